// Using the project's test plug-ins (testplug.cpp) from a host test: where they are, putting them
// into a program folder, configuring what they answer and reading the journal of their calls.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support.h"

namespace tolvatest {

// Folder of the built test plug-ins: "plugins\" beside the running test program.
inline std::string TestPluginDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    std::string s(path, n);
    size_t slash = s.find_last_of("\\/");
    return s.substr(0, slash + 1) + "plugins\\";
}

// Copies the named test plug-ins (without ".dll") into the folder's sys\Plugins.
inline bool InstallTestPlugins(const ProgramFolder& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        std::string from = TestPluginDir() + name + ".dll";
        if (!folder.CopyIn(from, std::string("sys\\Plugins\\") + name + ".dll"))
            return false;
    }
    return true;
}

// What a test plug-in answers: "key=value;key=value" (see testplug.cpp). Empty clears it.
inline void ConfigureTestPlugin(const std::string& name, const std::string& settings)
{
    std::string var = "TOLVA_TP_";
    for (char c : name)
        var += (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    SetEnvironmentVariableA(var.c_str(), settings.empty() ? nullptr : settings.c_str());
}

// The lines of a journal file that its writers may still be appending to, from byte `from` on.
// With completeOnly a last line without its line feed (still being written) is left out.
inline std::vector<std::string> ReadJournalLines(const std::string& path, bool completeOnly, LONGLONG from = 0)
{
    std::vector<std::string> out;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return out;
    LARGE_INTEGER at;
    at.QuadPart = from;
    if (from && !SetFilePointerEx(f, at, nullptr, FILE_BEGIN)) {
        CloseHandle(f);
        return out;
    }
    std::string all;
    char buf[8192];
    DWORD got;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got)
        all.append(buf, got);
    CloseHandle(f);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            if (completeOnly)
                break;
            end = all.size();
        }
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The journal the test plug-ins append to while the object lives; clears every plug-in setting
// named in `plugins` when it goes.
class PluginJournal {
public:
    explicit PluginJournal(const std::string& path, std::initializer_list<const char*> plugins = {})
        : path_(path), plugins_(plugins.begin(), plugins.end())
    {
        DeleteFileA(path_.c_str());
        SetEnvironmentVariableA("TOLVA_TP_JOURNAL", path_.c_str());
    }
    ~PluginJournal()
    {
        SetEnvironmentVariableA("TOLVA_TP_JOURNAL", nullptr);
        for (const std::string& p : plugins_)
            ConfigureTestPlugin(p, "");
    }
    PluginJournal(const PluginJournal&) = delete;
    PluginJournal& operator=(const PluginJournal&) = delete;

    std::vector<std::string> Lines() const { return ReadJournalLines(path_, false, start_); }
    // Lines that contain every one of the given parts.
    std::vector<std::string> Matching(std::initializer_list<const char*> parts) const
    {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            bool all = true;
            for (const char* p : parts)
                all = all && l.find(p) != std::string::npos;
            if (all)
                out.push_back(l);
        }
        return out;
    }
    // Forgets the lines written so far. The file stays: a plug-in thread may be appending to it
    // at this moment, and a file deleted while it is open takes the lines written to it after
    // the deletion with it (Wine lets such a file be opened again until its last handle closes).
    // Every journal line is one appending write, so the size is always at a line's end.
    void Clear()
    {
        WIN32_FILE_ATTRIBUTE_DATA a;
        start_ = GetFileAttributesExA(path_.c_str(), GetFileExInfoStandard, &a)
                     ? ((LONGLONG)a.nFileSizeHigh << 32) | a.nFileSizeLow
                     : 0;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> plugins_;
    LONGLONG start_ = 0;  // where the lines not yet cleared begin
};

}  // namespace tolvatest
