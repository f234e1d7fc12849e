// What the library's tests share: a log folder of their own and reading log files back.
#pragma once

#include "ReserveMemory.h"
#include "support.h"

#include <sstream>
#include <string>
#include <vector>

namespace zorbtest {

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

inline bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (auto& l : lines)
        if (l == line)
            return true;
    return false;
}

inline int CountOf(const std::vector<std::string>& lines, const std::string& line)
{
    int n = 0;
    for (auto& l : lines)
        n += l == line;
    return n;
}

// A temporary program folder whose "logs" is this module's log folder while the object lives.
class LogFolder {
public:
    LogFolder()
    {
        old_ = GetLogDir();
        dir_ = folder_.Path() + "logs";
        SetLogDir(dir_.c_str());
    }
    ~LogFolder() { SetLogDir(old_.c_str()); }
    const std::string& Dir() const { return dir_; }
    std::string Read(const std::string& name) const { return folder_.Read("logs\\" + name); }
    std::vector<std::string> ReadLines(const std::string& name) const { return Lines(Read(name)); }
    const tolvatest::ProgramFolder& Folder() const { return folder_; }

private:
    tolvatest::ProgramFolder folder_;
    std::string dir_;
    std::string old_;
};

// Makes `pool` this module's pool for the length of a scope.
class UsePool {
public:
    explicit UsePool(ReserveMemory* pool) : old_(g_ResMem) { g_ResMem = pool; }
    ~UsePool() { g_ResMem = old_; }

private:
    ReserveMemory* old_;
};

}  // namespace zorbtest
