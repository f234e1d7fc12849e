#include "gridout_support.h"

#include <stdio.h>

#include "support.h"

namespace gridtest {

namespace {

typedef int(__cdecl* LogText)(char*, int);
typedef void(__cdecl* NoArgs)();
typedef void(__cdecl* Member)(const char*);

template <class F>
F Entry(const char* name)
{
    // A missing export gives null, so the callers test the pointer: the log then reads as empty
    // and the switches do nothing.
    return (F)GetProcAddress(Server(), name);
}

}  // namespace

HMODULE Server()
{
    // The static initializer runs once, even with several threads calling. A failed load is
    // remembered as null and not tried again, and the module is not freed here, so its state
    // carries over from test to test.
    static HMODULE lib = [] {
        std::string path = tolvatest::BuiltProgramDir() + "..\\standin\\sheetserver.dll";
        HMODULE m = LoadLibraryA(path.c_str());
        if (m) {
            typedef HRESULT(WINAPI * Reg)();
            Reg reg = (Reg)GetProcAddress(m, "DllRegisterServer");
            if (reg)
                reg();
        }
        return m;
    }();
    return lib;
}

std::string ServerLog()
{
    LogText f = Entry<LogText>("SheetLogText");
    if (!f)
        return std::string();
    // The first call, without a buffer, asks for the length. The second gets room for the closing
    // zero, which the resize then drops.
    int n = f(0, 0);
    std::string s(n + 1, '\0');
    f(&s[0], n + 1);
    s.resize(n);
    return s;
}

void ClearServerLog()
{
    if (NoArgs f = Entry<NoArgs>("SheetLogClear"))
        f();
}

void FailOn(const char* member)
{
    if (Member f = Entry<Member>("SheetFailOn"))
        f(member);
}

void HoldOn(const char* member)
{
    if (Member f = Entry<Member>("SheetHoldOn"))
        f(member);
}

void Release()
{
    if (NoArgs f = Entry<NoArgs>("SheetRelease"))
        f();
}

std::vector<std::string> LogLines(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    std::string log = ServerLog();
    size_t at = 0;
    while (at < log.size()) {
        // A last line without a newline still counts: it runs to the end of the log and ends the
        // loop.
        size_t nl = log.find('\n', at);
        std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? log.size() : nl + 1;
        for (const std::string& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) {
                // Leaving the loop at the first match keeps a line that fits two prefixes from
                // appearing twice. Prefixes are plain text, so "Workbook" also takes the
                // "Workbooks." lines.
                out.push_back(line);
                break;
            }
    }
    return out;
}

std::string GridoutPath()
{
    return tolvatest::BuiltProgramDir() + "sys\\Plugins\\gridout.dll";
}

std::string UnixPath(const std::string& windowsPath)
{
    typedef char*(CDECL * ToUnix)(LPCWSTR);
    // Wine's kernel32 exports this function and plain Windows does not; there the pointer is null
    // and the answer is an empty path.
    static ToUnix toUnix = (ToUnix)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    wchar_t wide[MAX_PATH];
    char full[MAX_PATH];
    GetFullPathNameA(windowsPath.c_str(), MAX_PATH, full, 0);
    MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH);
    char* unix = toUnix ? toUnix(wide) : 0;
    std::string out = unix ? unix : "";
    // Wine allocates the returned name on the process heap and leaves freeing it to the caller.
    if (unix)
        HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

std::string Ansi(const std::string& utf8)
{
    wchar_t wide[4096];
    // The text goes through UTF-16 and must fit 4096 units with its closing zero. A longer one
    // makes n zero, and the function answers an empty string instead of a cut one.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, 4096);
    char out[8192];
    WideCharToMultiByte(1251, 0, wide, n ? -1 : 0, out, sizeof out, 0, 0);
    return n ? out : "";
}

std::string Utf8(const std::string& ansi)
{
    wchar_t wide[4096];
    int n = MultiByteToWideChar(1251, 0, ansi.c_str(), -1, wide, 4096);
    // Four bytes for each of the 4096 wide characters, more than UTF-8 can need for them.
    char out[16384];
    WideCharToMultiByte(CP_UTF8, 0, wide, n ? -1 : 0, out, sizeof out, 0, 0);
    return n ? out : "";
}

std::string Python(const std::string& script, const std::vector<std::string>& args)
{
    char tmp[MAX_PATH], file[MAX_PATH], out[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    static LONG seq;
    // Process id and counter together keep the file names apart for parallel test processes and
    // for threads of one process.
    LONG k = InterlockedIncrement(&seq);
    snprintf(file, sizeof file, "%sgridtest_%lu_%ld.py", tmp, GetCurrentProcessId(), k);
    snprintf(out, sizeof out, "%sgridtest_%lu_%ld.out", tmp, GetCurrentProcessId(), k);
    FILE* f = fopen(file, "wb");
    if (!f)
        return "ERROR: no script file";
    // Wine does not see a Unix process end: the script's last line tells that it has.
    fputs("import sys, traceback\nsys.stdout = open(sys.argv[1] + '.part', 'w', encoding='utf-8')\n"
          "def main():\n", f);
    // Each script line is indented by four blanks to become the body of main(), so the script
    // needs at least one statement, and its top-level names are local to main.
    size_t at = 0;
    while (at < script.size()) {
        size_t nl = script.find('\n', at);
        fputs(("    " + script.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1)).c_str(), f);
        at = nl == std::string::npos ? script.size() : nl + 1;
    }
    // #END is printed only when main() returns normally. The output is renamed from .part after
    // closing, so the awaited name appears only with complete text.
    fputs("\ntry:\n    main()\n    print('#END')\nexcept Exception:\n    print('ERROR: ' + traceback.format_exc())\n"
          "sys.stdout.close()\nimport os\nos.rename(sys.argv[1] + '.part', sys.argv[1])\n", f);
    fclose(f);
    // The output path takes sys.argv[1], so the caller's arguments start at sys.argv[2].
    std::string cmd = "Z:\\usr\\bin\\python3 \"" + UnixPath(file) + "\" \"" + UnixPath(out) + "\"";
    for (const std::string& a : args)
        cmd += " \"" + a + "\"";
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessA(0, line.data(), 0, 0, FALSE, 0, 0, 0, &si, &pi))
        return "ERROR: python3 does not start (" + std::to_string(GetLastError()) + ")";
    // The wait is for the renamed file, not for the process handle, and gives up after 60 seconds.
    bool ended = tolvatest::WaitFor([&] { return GetFileAttributesA(out) != INVALID_FILE_ATTRIBUTES; }, 60000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::string text;
    if (FILE* r = fopen(out, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, r)) > 0)
            text.append(buf, n);
        fclose(r);
    }
    DeleteFileA(file);
    DeleteFileA(out);
    // Searching from the back finds the wrapper's own mark even if the script printed the same
    // line. A traceback has no mark after it and is returned as an error.
    size_t end = text.rfind("#END\n");
    if (!ended || end == std::string::npos)
        return "ERROR: python3 failed: " + text;
    return text.substr(0, end);
}

std::string CellDump(const std::string& file, const std::string& extra)
{
    // The workbook is passed as an open file because openpyxl refuses a path ending in .xls by its
    // extension alone. The extra lines join the same main() and can use wb and ws.
    static const char kDump[] =
        "import openpyxl\n"
        "wb = openpyxl.load_workbook(open(sys.argv[2], 'rb'))\n"
        "ws = wb.worksheets[0]\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if c.value is not None:\n"
        "            print('%s=%s|%s' % (c.coordinate, c.value, c.data_type))\n";
    return Ansi(Python(kDump + extra, {UnixPath(file)}));
}

}  // namespace gridtest
