/*
 * Keeps a set of simulated devices under "<name>_<number>" keys and answers the requests that read
 * or change them. Attach registers the handlers with the server; a handler that changes something
 * first asks Allowed, then takes the payload apart, looks the key up and replies. The tables are
 * shared between the handlers and the accessors, so each access is made under m_lock and the
 * accessors hand out copies. A device must be entered with AddDevice before a handler accepts it,
 * and needs SetMemory as well before memory commands are taken.
 */
#include "Devices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds the key shared by the device tables: "BZ" and 7 give "BZ_7". A null name counts as empty
// and gives "_7", which IsDeviceKey refuses.
std::string Key(const char* name, unsigned long number)
{
    char n[32];
    snprintf(n, sizeof n, "_%lu", number);
    return std::string(name ? name : "") + n;
}

// "<name>_<number>" with a name of no blank or ";" and a decimal number.
bool IsDeviceKey(const std::string& key)
{
    // The last underscore splits the key, so a name may hold underscores itself: "BZ_01_7" is
    // device "BZ_01", number 7.
    size_t u = key.rfind('_');
    if (u == std::string::npos || u == 0 || u + 1 >= key.size())
        return false;
    for (size_t i = 0; i < u; ++i)
        if ((unsigned char)key[i] <= ' ' || key[i] == ';')
            return false;
    for (size_t i = u + 1; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9')
            return false;
    return true;
}

}  // namespace

SimDevices::SimDevices() { InitializeCriticalSection(&m_lock); }
SimDevices::~SimDevices() { DeleteCriticalSection(&m_lock); }

void SimDevices::SetRights(const char* user, unsigned rights)
{
    EnterCriticalSection(&m_lock);
    // Replaces the user's whole bitmap rather than adding bits. A null user shares the empty name,
    // under which Allowed looks up a request without a session.
    m_rights[user ? user : ""] = rights;
    LeaveCriticalSection(&m_lock);
}

void SimDevices::AddDevice(const char* name, unsigned long number, const std::string& info)
{
    EnterCriticalSection(&m_lock);
    m_info[Key(name, number)] = info;
    LeaveCriticalSection(&m_lock);
}

std::string SimDevices::Info(const char* name, unsigned long number)
{
    EnterCriticalSection(&m_lock);
    auto it = m_info.find(Key(name, number));
    std::string v = it != m_info.end() ? it->second : std::string();
    LeaveCriticalSection(&m_lock);
    return v;
}

std::vector<std::string> SimDevices::Recomputes()
{
    EnterCriticalSection(&m_lock);
    std::vector<std::string> v = m_recomputes;
    LeaveCriticalSection(&m_lock);
    return v;
}

void SimDevices::SetMemory(const char* name, unsigned long number, const std::string& image,
                           const std::string& second)
{
    EnterCriticalSection(&m_lock);
    m_memory[Key(name, number)] = image;
    m_second[Key(name, number)] = second;
    LeaveCriticalSection(&m_lock);
}

// An empty result means either an unknown device or an empty image; the caller can't tell them
// apart.
std::string SimDevices::Memory(const char* name, unsigned long number, bool second)
{
    EnterCriticalSection(&m_lock);
    const auto& table = second ? m_second : m_memory;
    auto it = table.find(Key(name, number));
    std::string v = it != table.end() ? it->second : std::string();
    LeaveCriticalSection(&m_lock);
    return v;
}

// Sends the refusal itself, so a caller that gets false must return without another reply. A user
// with no entry has no rights. The lock covers just the lookup and is released before the reply
// goes out.
bool SimDevices::Allowed(SimRequest& r, unsigned right, const char* what)
{
    EnterCriticalSection(&m_lock);
    auto it = m_rights.find(r.session ? r.session->user : "");
    unsigned bits = it != m_rights.end() ? it->second : 0;
    LeaveCriticalSection(&m_lock);
    if (bits & right)
        return true;
    char text[160];
    snprintf(text, sizeof text, "send_msg Нет прав: %s;", what);
    r.Reply(text);
    return false;
}

void SimDevices::OnGetInfo(SimRequest& r)
{
    std::string key = r.rest;
    while (!key.empty() && (key.back() == ' ' || key.back() == ';'))
        key.pop_back();
    EnterCriticalSection(&m_lock);
    // A malformed key is treated like an unknown device, and both end in "err;".
    auto it = IsDeviceKey(key) ? m_info.find(key) : m_info.end();
    bool found = it != m_info.end();
    // The block names the device as every block does: its name, NUL, the 32-bit number.
    std::string payload;
    if (found) {
        size_t u = key.rfind('_');
        UINT32 number = (UINT32)strtoul(key.c_str() + u + 1, 0, 10);
        // For "BZ_7" this is "BZ", NUL, the bytes 07 00 00 00, then the information. The payload
        // is put together under the lock because the iterator points into the table, which
        // OnWriteInfo may change.
        payload = key.substr(0, u) + std::string(1, '\0') + std::string((const char*)&number, 4) + it->second;
    }
    LeaveCriticalSection(&m_lock);
    if (!found) {
        r.Reply("err;");
        return;
    }
    r.ReplyBlock(19, payload.data(), (unsigned long)payload.size());
}

void SimDevices::OnWriteInfo(SimRequest& r)
{
    if (!Allowed(r, SIMDEV_RIGHT_DEVICES, "изменение данных устройства"))
        return;
    const char* p = (const char*)r.payload;
    // The name ends at the first NUL; n equals payloadLength when there is none, and the n + 5
    // check then fails.
    size_t n = strnlen(p, r.payloadLength);
    UINT32 number = 0;
    // One NUL and four number bytes must follow the name. With a two-letter name the number is in
    // bytes 3 to 6 and the information starts at byte 7.
    if (n + 5 <= r.payloadLength)
        memcpy(&number, p + n + 5 - 4, 4);
    std::string key = Key(std::string(p, n).c_str(), number);
    EnterCriticalSection(&m_lock);
    bool known = n + 5 <= r.payloadLength && IsDeviceKey(key) && m_info.count(key);
    if (known)
        m_info[key] = std::string(p + n + 5, r.payloadLength - n - 5);
    LeaveCriticalSection(&m_lock);
    // A successful write gets no reply; the sender hears back just on failure.
    if (!known)
        r.Reply("err;");
}

void SimDevices::OnRecompute(SimRequest& r)
{
    if (!Allowed(r, SIMDEV_RIGHT_SENSORS, "пересчёт статистики"))
        return;
    std::string text((const char*)r.payload, strnlen((const char*)r.payload, r.payloadLength));
    int y, mo, d, h, mi, s, used = 0;
    char key[128] = "";
    // The %n isn't counted in the 7 conversions; it stores how much text was consumed, and
    // comparing that with the text size refuses anything after the key. The width 127 leaves room
    // for the NUL in key.
    bool ok = sscanf(text.c_str(), "makestat remake %4d-%2d-%2d %2d:%2d:%2d td %127s%n", &y, &mo, &d, &h, &mi, &s,
                     key, &used) == 7 &&
              used == (int)text.size() && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && IsDeviceKey(key);
    EnterCriticalSection(&m_lock);
    ok = ok && m_info.count(key);
    if (ok) {
        char entry[200];
        // The entry is written anew from the parsed numbers, so a month sent as "3" is kept as
        // "03".
        snprintf(entry, sizeof entry, "%04d-%02d-%02d %02d:%02d:%02d %s", y, mo, d, h, mi, s, key);
        m_recomputes.push_back(entry);
    }
    LeaveCriticalSection(&m_lock);
    r.Reply(ok ? "Ok;" : "err;");
}

namespace {

// Reads n hex digits at the given position, upper case only: "01AF" gives 431. On a short string
// or a bad digit it returns false and leaves *out unchanged.
bool Hex(const std::string& s, size_t at, size_t n, unsigned long* out)
{
    if (at + n > s.size())
        return false;
    unsigned long v = 0;
    for (size_t i = at; i < at + n; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        v = v * 16 + (unsigned long)d;
    }
    *out = v;
    return true;
}

}  // namespace

void SimDevices::OnMemoryCommands(SimRequest& r)
{
    if (!Allowed(r, SIMDEV_RIGHT_DEVICES, "изменение настроек устройства"))
        return;
    const char* p = (const char*)r.payload;
    size_t n = strnlen(p, r.payloadLength);
    if (n + 5 > r.payloadLength) {
        r.Reply("err;");
        return;
    }
    unsigned long number = 0;
    memcpy(&number, p + n + 1, 4);
    number &= 0xFFFFFFFFul;
    std::string key = Key(std::string(p, n).c_str(), number);
    std::string text(p + n + 5, r.payloadLength - n - 5);
    EnterCriticalSection(&m_lock);
    bool ok = IsDeviceKey(key) && m_info.count(key) && m_memory.count(key) && !text.empty();
    // The commands work on copies, which replace the stored images only if each line passes. A bad
    // third line thus leaves no trace of the first two.
    std::string image = ok ? m_memory[key] : std::string(), second = ok ? m_second[key] : std::string();
    size_t at = 0;
    while (ok && at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without its line feed fails the whole request.
        if (end == std::string::npos) {
            ok = false;
            break;
        }
        std::string line = text.substr(at, end - at);
        at = end + 1;
        unsigned long a = 0, v = 0;
        // The read commands are accepted and change nothing.
        if (line == "'readeprom'" || line == "'readexeprom'")
            continue;
        // 15 characters are 8 of command, 4 of address, 2 of data and the closing quote.
        // 'AT+TWEE001F7A' puts 0x7A at byte 31, so the image must hold at least 32 bytes.
        if (line.size() == 15 && line.compare(0, 8, "'AT+TWEE") == 0 && line.back() == '\'' && Hex(line, 8, 4, &a) &&
            Hex(line, 12, 2, &v) && a < image.size()) {
            image[a] = (char)v;
            continue;
        }
        // 141 is 8 + 4 + 128 + 1. Block 2 covers bytes 128 to 191 of the second image, and its
        // first byte must lie inside the image.
        if (line.size() == 141 && line.compare(0, 8, "'AT+TWEX") == 0 && line.back() == '\'' &&
            Hex(line, 8, 4, &a) && a * 64 < second.size()) {
            for (size_t i = 0; ok && i < 64; ++i) {
                ok = Hex(line, 12 + i * 2, 2, &v);
                // A last block may reach past the end: with an image of 100 bytes, block 1 fills
                // bytes 64 to 99 and its other 28 bytes are checked as hex and dropped.
                if (ok && a * 64 + i < second.size())
                    second[a * 64 + i] = (char)v;
            }
            continue;
        }
        ok = false;
    }
    if (ok) {
        m_memory[key] = image;
        m_second[key] = second;
    }
    LeaveCriticalSection(&m_lock);
    r.Reply(ok ? "Ok;" : "err;");
}

void SimDevices::Attach(SimServer& sim)
{
    // Both connection kinds get the same handlers and so see the same devices. The handlers hold
    // this object's address, so it must outlive their use by the server.
    for (unsigned char kind : {(unsigned char)SESSION_KIND_HISTORY, (unsigned char)SESSION_KIND_FETCH}) {
        sim.AddCommand(kind, "get_dev_info", [this](SimRequest& r) { OnGetInfo(r); });
        sim.AddBlock(kind, 19, [this](SimRequest& r) { OnWriteInfo(r); });
        sim.AddBlock(kind, 84, [this](SimRequest& r) { OnRecompute(r); });
        sim.AddBlock(kind, 53, [this](SimRequest& r) { OnMemoryCommands(r); });
    }
}
