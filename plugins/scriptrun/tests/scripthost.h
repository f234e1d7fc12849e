// A script written into a temporary folder and loaded into an interpreter, for the tests.
#pragma once

#include <string>
#include <vector>

#include "Interpritator.h"
#include "support.h"

class TestScript {
public:
    explicit TestScript(const std::string& text, bool caching = true)
    {
        path_ = dir_ / "test.xpl";
        Write(text);
        in.SetCaching(caching);
        in.SetFile(path_.c_str());
    }
    void Write(const std::string& text)
    {
        ScriptFile::Save(path_.c_str(), text.data(), (unsigned long)text.size(),
                         (const unsigned char*)kScriptKeyDefault);
    }
    // Runs a function as a handler in the table `locals` (kept for the checks); the result text.
    std::string Run(const char* function, const std::vector<std::string>& args = {})
    {
        std::vector<const char*> list;
        for (const std::string& a : args)
            list.push_back(a.c_str());
        char out[kResultRoom] = "?";
        answer = in.RunHandler(function, list.data(), (int)list.size(), out, &locals);
        return out;
    }
    // A local of the last run; "<none>" when it has none of that name.
    std::string Local(const char* name)
    {
        const Peremen* v = locals.Find(name, kVariable);
        return v ? v->value : "<none>";
    }
    std::string Global(const char* name, int kind = kVariable)
    {
        const Peremen* v = in.Globals().Find(name, kind);
        return v ? v->value : "<none>";
    }
    const std::string& Path() const { return path_; }
    const tolvatest::ProgramFolder& Folder() const { return dir_; }

    Interpritator in;
    LocalPeremen locals;
    int answer = 0;

private:
    tolvatest::ProgramFolder dir_;
    std::string path_;
};

// The lines joined with CR LF, as the script editor writes them.
inline std::string Lines(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}
