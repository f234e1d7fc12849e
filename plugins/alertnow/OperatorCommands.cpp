/*
 * Builds the text commands behind the operator's actions, wraps them in plug-in messages, and
 * turns the actions file and the arming history into text. Device names, actions and choices pass
 * through CleanCommandField before a format sees them. Build gives either the whole command or an
 * empty text and false, so callers look at the result before sending. The messages carry pointers
 * to the caller's text, which has to stay alive for the length of the send.
 */
#include "OperatorCommands.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "DateText.h"
#include "EventList.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"
#include "datch.h"
#include "packedtime.h"

// The action names are compared with the text chosen in the list, and kActionCall and
// kSectionCancel also name sections of the actions file, so a changed spelling stops matching that
// file.
const char kActionArm[] = "Постановка на охрану";
const char kActionCall[] = "Вызов оперативной группы";
const char kActionCallOff[] = "Отмена вызова оперативной группы";
const char kActionArrived[] = "Прибытие оперативной группы";
const char kSectionCancel[] = "Отмена";
const char kCancelAll[] = "Отмена тревог по всем объектам";
const char kDisarmDeviceText[] = "'AT+TTCM0700'\n";

namespace {

const char kOperator[] = "Оператор";
const char kTrailing[] = "CurEvent";

AlarmAskProc g_ask = 0;

// The whole command into out, or false (out emptied) when it would pass OPCMD_MAX characters.
bool Build(char* out, size_t size, const char* format, ...)
{
    if (!out || size == 0)
        return false;
    out[0] = 0;
    char text[OPCMD_MAX + 2];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf gives the full length even when its buffer is too small, so a long command shows
    // in n and is refused rather than sent cut.
    if (n < 0 || n > OPCMD_MAX || (size_t)n >= size)
        return false;
    memcpy(out, text, (size_t)n + 1);
    return true;
}

// The event command of an operator: code 4 an action, 0 a cancel; choice null for the arming form.
bool EventCommand(char* out, size_t size, const char* devName, int devNumber, int code, const char* action,
                  const char* choice)
{
    char name[64], what[OPCMD_MAX + 1], picked[OPCMD_MAX + 1];
    CleanCommandField(devName, name, sizeof name);
    CleanCommandField(action, what, sizeof what);
    // A null choice leaves out the byte 1 that parts action from choice; an empty choice keeps
    // that byte with nothing after it.
    if (!choice)
        return Build(out, size, "sensor_event %s,%d,%s,1,%d,%s,%d;", name, devNumber, kOperator, code, what, OPCMD_KIND);
    CleanCommandField(choice, picked, sizeof picked);
    return Build(out, size, "sensor_event %s,%d,%s,1,%d,%s%c%s,%d;", name, devNumber, kOperator, code, what, 1, picked,
                 OPCMD_KIND);
}

}  // namespace

// Commas and semicolons part and end the commands, so they become full stops, and control
// characters become spaces: "Gate 1, north;" turns into "Gate 1. north.". A null text gives an
// empty field, and one too long for out is cut.
void CleanCommandField(const char* in, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    size_t n = 0;
    // Read as unsigned, since Cyrillic bytes taken as negative chars would count as below 32 and
    // turn into spaces.
    for (const unsigned char* c = (const unsigned char*)(in ? in : ""); *c && n + 1 < size; ++c) {
        unsigned char b = *c;
        out[n++] = b == ';' || b == ',' ? '.' : b < 32 || b == 127 ? ' ' : (char)b;
    }
    out[n] = 0;
}

bool ActionEventCommand(char* out, size_t size, const char* devName, int devNumber, const char* action,
                        const char* choice)
{
    return EventCommand(out, size, devName, devNumber, 4, action, choice ? choice : "");
}

bool CancelEventCommand(char* out, size_t size, const char* devName, int devNumber, const char* what,
                        const char* choice)
{
    return EventCommand(out, size, devName, devNumber, 0, what, choice ? choice : "");
}

bool ArmingEventCommand(char* out, size_t size, const char* devName, int devNumber, const char* question)
{
    return EventCommand(out, size, devName, devNumber, 4, question, 0);
}

bool GuardParamCommand(char* out, size_t size, const char* devName, int devNumber)
{
    char name[64];
    CleanCommandField(devName, name, sizeof name);
    return Build(out, size, "set_param ol %s_%d %d;", name, devNumber, 0);
}

bool ArmingHistoryCommand(char* out, size_t size, UINT32 object, const char* from, const char* to)
{
    return Build(out, size, "get_evnt 5 %lu %d 4 %s %s;", (unsigned long)object, 254, from, to);
}

// Mask 5, zones 0 and 2, gives 'AT+TTCM0905' in the first line; the second line is fixed.
std::string ArmingDeviceText(BYTE mask)
{
    char text[48];
    snprintf(text, sizeof text, "'AT+TTCM09%02X'\n'AT+TTCM0701'", mask);
    return text;
}

// Collects the zones to switch off: set in sensorMask, not set in maskOut and with a value other
// than 0. With sensorMask 7, maskOut 2 and nonzero values throughout, zones 0 and 2 remain and the
// mask is 5.
void ArmingZones(const LastTo& entry, const OndrelDev& dev, std::string* names, BYTE* mask, std::string* question)
{
    names->clear();
    *mask = 0;
    for (int l = 0; l < 8; ++l) {
        if (!(entry.sensorMask >> l & 1) || (entry.maskOut >> l & 1))
            continue;
        if (GetDatchValue(entry.cur.status1, entry.cur.status2, GetDatchKind((BYTE)l)) == 0)
            continue;
        *mask |= (BYTE)(1u << l);
        char zone[sizeof dev.inputs[0] + 1];
        memcpy(zone, dev.inputs[l], sizeof dev.inputs[l]);
        zone[sizeof dev.inputs[l]] = 0;
        char clean[sizeof zone];
        CleanCommandField(zone, clean, sizeof clean);
        size_t grown = names->size() + (names->empty() ? 0 : 1) + strlen(clean);
        // A name that would make the list too long is left out, but its bit is already in the
        // mask. A shorter name later on may still fit.
        if (grown >= OPCMD_ZONES_MAX)
            continue;
        if (!names->empty())
            *names += ",";
        *names += clean;
    }
    *question = *mask ? std::string("Поставить на охрану c отключением зон: ") + *names : std::string("Поставить на охрану");
}

// Byte 1 ends a field and byte 2 a row. Field 0 is shown as a time in the given zone, or as UTC
// without a zone or when the conversion fails; field 2 is kept as text and the others are dropped.
std::string ArmingHistoryText(const BYTE* block, size_t length, const TIME_ZONE_INFORMATION* zone)
{
    std::string out, field;
    int index = 0;
    for (size_t i = 0; block && i < length; ++i) {
        BYTE b = block[i];
        if (b == 2) {
            out += "\n";
            index = 0;
            field.clear();
        } else if (b == 1) {
            if (index == 0) {
                SYSTEMTIME utc = {}, local = {};
                TextToSystemTime(field.c_str(), &utc);
                if (!zone || !TimeFun::TzSystemTimeToLocalTime(*zone, utc, &local))
                    local = utc;
                char text[DATETEXT_MON_SIZE];
                SystemTimeToTextMon(text, local, true);
                out += text;
                out += " ";
            } else if (index == 2) {
                out += field;
                out += " ";
            }
            ++index;
            field.clear();
        } else if (field.size() < 256) {
            field += (char)b;
        }
    }
    return out;
}

std::string HostTimeText(PackedTime utc)
{
    TimeFun tf;
    if (const TIME_ZONE_INFORMATION* zone = EventListZone())
        tf.zone = *zone;
    PackedTime t = utc;
    tf.UtcToLocal(t);
    char text[TIMETEXT_SIZE + 8];
    tf.TimeToTextMon(text, t, FALSE);
    return text;
}

std::vector<std::string> SectionLines(const char* file, const char* section)
{
    std::vector<std::string> lines;
    char text[1026];
    DWORD n = GetPrivateProfileSectionA(section, text, 1024, file);
    for (DWORD i = 0; i < n && text[i];) {
        std::string line(text + i);
        i += (DWORD)line.size() + 1;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ActionNames(const char* file)
{
    std::vector<std::string> names;
    std::vector<char> text(32768);
    DWORD n = GetPrivateProfileSectionNamesA(text.data(), (DWORD)text.size(), file);
    for (DWORD i = 0; i < n && text[i];) {
        std::string name(&text[i]);
        i += (DWORD)name.size() + 1;
        // The cancel section serves DlgMsg::CancelCurrent and is not offered as an action. Arming
        // is added last, even when the file has no sections.
        if (lstrcmpiA(name.c_str(), kSectionCancel) != 0)
            names.push_back(name);
    }
    names.push_back(kActionArm);
    return names;
}

std::string ActionsFilePath(const char* folder)
{
    std::string path = std::string(folder ? folder : "") + "\\operation.txt";
    // OPEN_ALWAYS makes an empty file when there is none and leaves the text of an existing one
    // alone. The path is returned even if opening fails.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, 0);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return path;
}

// A procedure set with SetAlarmAsk answers in place of the message box.
int AlarmAsk(HWND owner, const char* text, const char* caption, UINT type)
{
    return g_ask ? g_ask(owner, text, caption, type) : MessageBoxA(owner, text, caption, type);
}

void SetAlarmAsk(AlarmAskProc proc) { g_ask = proc; }

PluginMsg DeviceMsg(UINT32 id, const char* devName, int devNumber, UINT_PTR data, UINT32 len)
{
    PluginMsg m = MakePluginMsg(id, data, len);
    CopyText(m.name, sizeof m.name, devName ? devName : "");
    m.number = (UINT32)devNumber;
    return m;
}

// The length counts the terminator here, while SendOnlineCommand passes the length of the text
// alone.
int SendHistoryCommand(const char* command, const char* devName, int devNumber)
{
    PluginMsg m = DeviceMsg(PM_SENDCMDHIST, devName, devNumber, (UINT_PTR)command, (UINT32)strlen(command) + 1);
    return SendPluginsMessage(m, (void*)kTrailing);
}

int SendOnlineCommand(const char* command)
{
    return SendPluginsMessage(MakePluginMsg(PM_SENDCMDONLINE, (UINT_PTR)command, (UINT32)strlen(command)));
}

int SendDeviceText(const std::string& text, const char* devName, int devNumber)
{
    PluginMsg m = DeviceMsg(PM_SENDBLOCKONLINE, devName, devNumber, (UINT_PTR)text.c_str(), (UINT32)text.size());
    m.flags = 31;
    return SendPluginsMessage(m);
}
