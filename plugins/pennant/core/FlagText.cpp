/*
 * Turns a record and the settings into what a flag shows. BuildFlagLook clears the look, writes
 * either the bare name or the head, time, address and speed lines, picks the colours and mode,
 * adds the input lines and lastly lets the alarm and one extra bit change what was picked. Lines
 * are added at the text's end through Append, which keeps it within FLAGTEXT_LEN. PennantColour
 * stands apart and picks the small pennant's one colour, asking FlagInputActive about inputs as
 * the full look does.
 */
#include "FlagText.h"

#include <stdio.h>
#include <string.h>

#include "packedtime.h"

namespace {

void Append(char* out, const char* text)
{
    // Text that does not fit is cut: with 1020 characters present, three more and the terminator
    // go in.
    size_t n = strlen(out);
    if (n < FLAGTEXT_LEN - 1)
        lstrcpynA(out + n, text, (int)(FLAGTEXT_LEN - n));
}

void Break(char* out)
{
    // Nothing is added to an empty text, so a flag without a head does not begin with a blank
    // line.
    if (out[0])
        Append(out, "\n");
}

// The time functions' set-up asks the system for its own zone, which costs more than the rest
// of a flag's text and is not used here (the record brings the vehicle's zone): one is set up
// once and copied, with its year window taken from the clock again.
TimeFun FlagTimeFun()
{
    static const TimeFun proto;
    TimeFun tf = proto;
    SYSTEMTIME now;
    GetSystemTime(&now);
    tf.SetYearWindow((WORD)(now.wYear - 2000));
    return tf;
}

bool AnyActive(const FlagInfo& info, int last)
{
    for (int i = 0; i <= last; ++i)
        if (FlagInputActive(info, i))
            return true;
    return false;
}

}  // namespace

bool FlagInputActive(const FlagInfo& info, int i)
{
    // The range is tested first because the shift and the inputKinds index rely on it.
    return i >= 0 && i < FLAGINFO_INPUTS && (info.inputMask & (1u << i)) && GetDatch(info.state[0], info.state[1], i) != 0 &&
           info.inputKinds[i] != FLAGINFO_KIND_PASSIVE;
}

void WrapAtColumn(char* t, int column)
{
    if (!t)
        return;
    int len = (int)strlen(t);
    if (len <= column)
        return;
    int count = 0;
    for (int i = 0; i < len && len - i >= 7; ++i) {
        // With column 10 the search starts at index 11 on the first line and 10 characters into
        // later ones, as count restarts at 1 after a break. Words are never split, so a line may
        // run longer. Wrapping the same text again at that column changes nothing, since the
        // search stops at the breaks already made.
        if (count > column) {
            int j = i;
            while (j < len && t[j] != ' ' && t[j] != '\n')
                ++j;
            if (j >= len || j + 6 > len)
                break;
            t[j] = '\n';
            i = j;
            count = 1;
            continue;
        }
        count = t[i] == '\n' ? 1 : count + 1;
    }
}

COLORREF PennantColour(const FlagSettings& s, const FlagInfo& info)
{
    if (info.mode & FLAGINFO_GUARDMODE) {
        COLORREF c = (info.guard & FLAGINFO_GUARD_ARMED) ? s.colourGuardOn : s.colourGuardOff;
        // In guard mode an active input among 0 to 7 wins over both guard colours, armed or not.
        return AnyActive(info, 7) ? s.colourAlarm : c;
    }
    if (info.speed > 5)
        return s.colourMoving;
    return FlagInputActive(info, 0) ? s.colourStop : s.colourStopOff;
}

namespace {

// The full form's first lines: name and number, the user, the mark of an invalid position.
void HeadLines(const FlagSettings& s, const FlagInfo& info, const char* name, bool guardMode, FlagLook* out)
{
    out->icon = s.iconUsed ? 1 : 0;
    // A head with a name is cut at 25 characters. Number 42 shows as _000042 after the name, but
    // as plain 42 without one.
    char first[64] = {0};
    if (name && s.lineName) {
        if (s.lineNumber)
            snprintf(first, 26, "%s_%06lu", name, (unsigned long)info.number);
        else
            lstrcpynA(first, name, 26);
    } else if (s.lineNumber) {
        snprintf(first, sizeof first, "%d", (int)info.number);
    }
    Append(out->text, first);
    if (info.user && info.user[0] && s.lineUser) {
        Append(out->text, "\n");
        Append(out->text, info.user);
    }
    if (!info.valid && !guardMode) {
        Append(out->text, " (!)");
        out->mark = 5;
    }
}

void TimeLine(const FlagSettings& s, const FlagInfo& info, FlagLook* out)
{
    TimeFun tf = FlagTimeFun();
    tf.zone = info.tz;
    PackedTime t = info.time;
    tf.UtcToLocal(t);
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, se = 0;
    tf.UnpackTime(t, &y, &mo, &d, &h, &mi, &se);
    // Keeps the g_MonthShort index within 0 to 11 whatever was unpacked.
    if (mo < 1 || mo > 12)
        mo = 1;
    char line[64];
    if (s.lineTime && s.lineDate)
        snprintf(line, sizeof line, "%02d-%s-%02d %02d:%02d:%02d", d, g_MonthShort[mo - 1], y % 100, h, mi, se);
    else if (s.lineTime)
        snprintf(line, sizeof line, "%02d:%02d:%02d", h, mi, se);
    else
        snprintf(line, sizeof line, "%02d-%s-%02d", d, g_MonthShort[mo - 1], y % 100);
    Append(out->text, line);
}

// The full form's lines after the head: time, address, speed.
void TailLines(const FlagSettings& s, FlagInfo& info, bool guardMode, FlagLook* out)
{
    Break(out->text);
    if (s.lineTime || s.lineDate)
        TimeLine(s, info, out);
    if (info.text && info.text[0] && s.lineAddress) {
        WrapAtColumn(info.text, 10);
        Break(out->text);
        Append(out->text, info.text);
    }
    if (!guardMode && s.lineSpeed) {
        char line[32];
        snprintf(line, sizeof line, "%d %s", (int)info.speed, "км/ч");
        Break(out->text);
        Append(out->text, line);
    }
}

// Colours and the mode byte.
void LookColours(const FlagSettings& s, const FlagInfo& info, bool shortForm, FlagLook* out)
{
    bool guardMode = (info.mode & FLAGINFO_GUARDMODE) != 0;
    bool armed = (info.guard & FLAGINFO_GUARD_ARMED) != 0;
    // Inputs 8 to 11 can raise the alarm colour only for the short form in armed guard mode.
    int lastInput = shortForm ? 11 : 7;
    if (guardMode && armed) {
        out->mode = 1;
        out->background = AnyActive(info, lastInput) ? s.colourAlarm : s.colourGuardOn;
    } else if (guardMode) {
        out->mode = 2;
        out->background = s.colourGuardOff;
    } else {
        out->mode = 0;
        if (!info.valid && !shortForm)
            out->mark = 5;
        // Outside guard mode picture is set as well; in guard mode it stays 0, and TakeLook then
        // leaves the object's icon colour alone.
        if (armed) {
            out->picture = s.colourGuardOn;
            out->background = AnyActive(info, 7) ? s.colourAlarm : s.colourGuardOn;
        } else {
            out->picture = s.colourGuardOff;
            // A speed of 5 still counts as standing. The stop colour then needs input 0 in the
            // full form, but any of inputs 0 to 7 in the short one.
            bool on = shortForm ? AnyActive(info, 7) : FlagInputActive(info, 0);
            out->background = info.speed > 5 ? s.colourMoving : on ? s.colourStop : s.colourStopOff;
        }
    }
}

// One line per fitted input: its value and name.
void InputLines(const FlagInfo& info, FlagLook* out)
{
    for (int i = 0; i < FLAGINFO_INPUTS; ++i) {
        if (!(info.inputMask & (1u << i)))
            continue;
        char nm[FLAGINFO_INPUTLEN + 1];
        // The stored name may fill its whole field without a terminator, so it is copied and ended
        // here.
        memcpy(nm, info.inputNames[i], FLAGINFO_INPUTLEN);
        nm[FLAGINFO_INPUTLEN] = 0;
        unsigned long v = GetDatch(info.state[0], info.state[1], i);
        char line[64];
        // A percent input is shown as what is left of 100: a value of 30 gives 70.
        if (info.inputKinds[i] == FLAGINFO_KIND_PERCENT)
            snprintf(line, sizeof line, "\n%.0f - %s", 100.0 - (double)v, nm);
        else
            snprintf(line, sizeof line, "\n%lu - %s", v, nm);
        Append(out->text, line);
    }
}

}  // namespace

void BuildFlagLook(const FlagSettings& s, FlagInfo& info, FlagLook* out)
{
    // Append needs the empty string this leaves in text.
    memset(out, 0, sizeof *out);
    bool guardMode = (info.mode & FLAGINFO_GUARDMODE) != 0;
    // The short form requires the inputs detail to be off, so input lines never follow it.
    bool shortForm = s.nameOnlyUsed && !(info.detail & FLAGINFO_DETAIL_INPUTS);
    const char* name = info.name && info.name[0] ? info.name : 0;
    if (shortForm) {
        if (name)
            lstrcpynA(out->text, name, FLAGTEXT_LEN);
    } else {
        HeadLines(s, info, name, guardMode, out);
        TailLines(s, info, guardMode, out);
    }
    LookColours(s, info, shortForm, out);
    if (info.detail & FLAGINFO_DETAIL_INPUTS)
        InputLines(info, out);
    // Both steps must come after LookColours, which assigns background and mode outright and would
    // wipe them out.
    if (info.alarm)
        out->background = s.colourAlarm;
    if (info.extra1 & 0x08)
        out->mode |= 0x80;
}
