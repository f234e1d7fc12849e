/*
 * Holds bans as fixed-size records, reads and writes them as comma-separated lines, and tells
 * whether an event is barred by one of them. Load hands the file's bytes to LoadBytes, which cuts
 * them into lines for TakeLine; parsed lines end in Add, so bans from the file meet the same rules
 * as bans given by a caller. IsAllowed cuts an event's cells to the field sizes and blanks their
 * commas before comparing, so a long or comma-bearing text can still meet its stored form. Changes
 * stay in memory until Save.
 */
#include "BanList.h"

#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"

namespace {

void NoCommas(char* text)
{
    for (; *text; ++text)
        if (*text == ',')
            *text = ' ';
}

// i is the column in the file, 0 for the number to 4 for the status, and must stay in that range.
// The size handed back counts the terminator.
char* FieldAt(BanRecord& r, int i, size_t* size)
{
    char* fields[5] = {r.number, r.sensor, r.event, r.value, r.status};
    static const size_t sizes[5] = {sizeof r.number, sizeof r.sensor, sizeof r.event, sizeof r.value,
                                    sizeof r.status};
    *size = sizes[i];
    return fields[i];
}

// The texts are compared whole, without case: "Door" matches "DOOR" but not "Door 2".
bool Matches(const char* ban, const char* given) { return !ban[0] || !lstrcmpiA(ban, given); }

}  // namespace

BanRecord MakeBan(const char* number, const char* sensor, const char* event, const char* value, const char* status)
{
    BanRecord r;
    memset(&r, 0, sizeof r);
    CopyText(r.number, sizeof r.number, number ? number : "");
    CopyText(r.sensor, sizeof r.sensor, sensor ? sensor : "");
    CopyText(r.event, sizeof r.event, event ? event : "");
    CopyText(r.value, sizeof r.value, value ? value : "");
    CopyText(r.status, sizeof r.status, status ? status : "");
    return r;
}

void StBanEvent::TakeLine(const char* line, size_t length)
{
    if (length && line[length - 1] == '\r')
        --length;  // only a trailing CR goes
    if (length && (line[0] == '#' || line[0] == ';')) {
        m_comments.push_back(std::string(line, length));
        return;
    }
    if (!length)
        return;
    BanRecord r;
    memset(&r, 0, sizeof r);
    int field = 0;
    size_t start = 0;
    // The end of the line closes a field just as a comma does. "12,,Fire" gives number "12", an
    // empty sensor and event "Fire", with the rest left empty by the memset; text after a fifth
    // comma is dropped.
    for (size_t i = 0; i <= length && field < 5; ++i) {
        if (i == length || line[i] == ',') {
            size_t size;
            char* out = FieldAt(r, field, &size);
            size_t n = i - start;
            if (n > size - 1)
                n = size - 1;
            memcpy(out, line + start, n);
            out[n] = 0;
            ++field;
            start = i + 1;
        }
    }
    Add(r);
}

// Adds to the bans already held; a caller that wants a fresh list clears first, as Load does.
void StBanEvent::LoadBytes(const char* bytes, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n') {
            TakeLine(bytes + start, i - start);
            start = i + 1;
        }
    }
    if (start < length)
        TakeLine(bytes + start, length - start);  // the last line without a line feed
}

int StBanEvent::Load(const char* path)
{
    HANDLE f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    DWORD size = GetFileSize(f, 0);
    const DWORD kMax = 16u << 20;  // a ban file is a few lines; anything beyond is not one
    // A file at or over the limit, or one whose size can't be had, is taken as empty and still
    // counts as loaded.
    std::vector<char> bytes(size != INVALID_FILE_SIZE && size < kMax ? size : 0);
    DWORD got = 0;
    if (!bytes.empty() && !ReadFile(f, bytes.data(), (DWORD)bytes.size(), &got, 0))
        got = 0;
    CloseHandle(f);
    // Cleared after the open has succeeded, so a failed open keeps the old list.
    Clear();
    LoadBytes(bytes.data(), got);
    return 1;
}

int StBanEvent::Save(const char* path) const
{
    HANDLE f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    SetFilePointer(f, 0, 0, FILE_BEGIN);
    // Cut to nothing first, or a shorter list would leave the tail of the old text behind.
    SetEndOfFile(f);
    std::string text;
    for (const std::string& c : m_comments)
        text += c + "\r\n";
    for (const BanRecord& b : m_bans) {
        char line[1024];
        // The longest ban fits: 39 + 4 * 127 characters, four commas and the line end make 553.
        snprintf(line, sizeof line, "%s,%s,%s,%s,%s\r\n", b.number, b.sensor, b.event, b.value, b.status);
        text += line;
    }
    DWORD put = 0;
    BOOL ok = text.empty() || WriteFile(f, text.data(), (DWORD)text.size(), &put, 0);
    CloseHandle(f);
    // A short write counts as failure too; an empty list writes nothing and succeeds.
    return ok && put == text.size() ? 1 : 0;
}

// Here an empty field equals only another empty one, unlike in IsAllowed. The pointer leads into
// m_bans and goes stale when the list changes.
const BanRecord* StBanEvent::FindEqual(const char* number, const char* sensor, const char* event, const char* value,
                                       const char* status) const
{
    for (const BanRecord& b : m_bans)
        if (!lstrcmpiA(b.number, number) && !lstrcmpiA(b.sensor, sensor) && !lstrcmpiA(b.event, event) &&
            !lstrcmpiA(b.value, value) && !lstrcmpiA(b.status, status))
            return &b;
    return 0;
}

const BanRecord* StBanEvent::Add(const BanRecord& record)
{
    BanRecord r = record;
    // The record may come from a caller that left a field full to its last byte, so the ends are
    // set before any text function runs.
    r.number[sizeof r.number - 1] = r.sensor[sizeof r.sensor - 1] = r.event[sizeof r.event - 1] = 0;
    r.value[sizeof r.value - 1] = r.status[sizeof r.status - 1] = 0;
    NoCommas(r.number);
    NoCommas(r.sensor);
    NoCommas(r.event);
    NoCommas(r.value);
    // Such a ban would be read back from the file as a comment line.
    if (r.number[0] == '#' || r.number[0] == ';')
        return 0;
    if (const BanRecord* same = FindEqual(r.number, r.sensor, r.event, r.value, r.status))
        return same;
    m_bans.push_back(r);
    return &m_bans.back();
}

int StBanEvent::IsAllowed(const char* number, const char* sensor, const char* event, const char* value,
                          const char* status) const
{
    BanRecord given = MakeBan(number, sensor, event, value, status);
    NoCommas(given.number);
    NoCommas(given.sensor);
    NoCommas(given.event);
    NoCommas(given.value);
    NoCommas(given.status);
    for (const BanRecord& b : m_bans)
        if (Matches(b.number, given.number) && Matches(b.sensor, given.sensor) && Matches(b.event, given.event) &&
            Matches(b.value, given.value) && Matches(b.status, given.status))
            return 0;
    return 1;
}

bool StBanEvent::Delete(size_t index)
{
    if (index >= m_bans.size())
        return false;
    // Later bans move down by one, so indexes held by a caller shift.
    m_bans.erase(m_bans.begin() + index);
    return true;
}
