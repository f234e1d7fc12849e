// The ban list: events the operator does not want to see in the current events list, matched by
// device number, sensor, event text, value and state. An empty field matches anything. The
// list lives in the text file "events.fbn" of the program folder, one ban a line, the five
// fields separated by commas; lines beginning with "#" or ";" are comments.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#pragma pack(push, 1)
struct BanRecord {
    char number[40];
    char sensor[128];
    char event[128];
    char value[128];
    char status[128];
};
#pragma pack(pop)
static_assert(sizeof(BanRecord) == 552, "ban record");

#define BAN_FILE "events.fbn"

class StBanEvent {
public:
    // Reads the file, created empty when missing. 0 when it cannot be opened (the store is then
    // left as it was), else 1. Comment lines are kept for the next Save.
    int Load(const char* path);
    // The same from bytes in memory (the file's content).
    void LoadBytes(const char* bytes, size_t length);
    // Rewrites the file: the comment lines as they were read, then every ban as
    // "%s,%s,%s,%s,%s\r\n". 0 when it cannot be opened, else 1.
    int Save(const char* path) const;
    // Stores a copy (commas of the first four fields become blanks); null for a ban whose number
    // begins with "#" or ";", the stored one when an equal ban is there.
    const BanRecord* Add(const BanRecord& record);
    const BanRecord* FindEqual(const char* number, const char* sensor, const char* event, const char* value,
                               const char* status) const;
    // 0 when some ban matches (the event is barred), 1 otherwise. Case is ignored.
    int IsAllowed(const char* number, const char* sensor, const char* event, const char* value,
                  const char* status) const;
    // Removes the ban at index; false past the end.
    bool Delete(size_t index);

    size_t Count() const { return m_bans.size(); }
    const BanRecord& At(size_t index) const { return m_bans[index]; }
    const std::vector<std::string>& Comments() const { return m_comments; }
    void Clear()
    {
        m_bans.clear();
        m_comments.clear();
    }

private:
    void TakeLine(const char* line, size_t length);

    std::vector<BanRecord> m_bans;
    std::vector<std::string> m_comments;  // comment lines, without their line ends
};

// A ban pre-filled from an event's cells (each cut to its field).
BanRecord MakeBan(const char* number, const char* sensor, const char* event, const char* value, const char* status);
