#include "gridout_support.h"

#include <commctrl.h>
#include <stdio.h>

#include "support.h"

namespace gridtest {

namespace {

// These types must agree with the library's exports in arguments and calling convention. Entry
// casts without any check, so a wrong one shows only when the call goes astray.
typedef int(__cdecl* LogText)(char*, int);
typedef void(__cdecl* NoArgs)();
typedef void(__cdecl* Member)(const char*);

template <class F>
F Entry(const char* name)
{
    return (F)GetProcAddress(Server(), name);
}

}  // namespace

// The work is done at the first call and the result kept, also a null one: a library that failed
// to load is not tried again. It is never freed, so addresses taken from it stay good to the end
// of the process.
HMODULE Server()
{
    static HMODULE lib = [] {
        std::string path = tolvatest::BuiltProgramDir() + "..\\standin\\sheetserver.dll";
        HMODULE m = LoadLibraryA(path.c_str());
        if (m) {
            typedef HRESULT(WINAPI * Reg)();
            Reg reg = (Reg)GetProcAddress(m, "DllRegisterServer");
            // The result of the registration is not looked at; a handle from Server() tells only
            // that the library has loaded.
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
    // Asked without a buffer, the function gives the length. The second call gets one byte more
    // for the closing zero, which resize then cuts off.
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

// Like the other switches here it does nothing, without a word, when the library lacks the
// function. A test that depends on it should check Server() beforehand.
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

// Gives the log lines that begin with one of the prefixes, in log order. "Range.Formula" also
// takes the lines of "Range.FormulaLocal", so a prefix must be long enough to tell them apart.
std::vector<std::string> LogLines(const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    std::string log = ServerLog();
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // A last line without a line break is still taken; setting the position to the end then
        // stops the loop.
        at = nl == std::string::npos ? log.size() : nl + 1;
        for (const std::string& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) {
                out.push_back(line);
                // A line that fits several prefixes is listed once.
                break;
            }
    }
    return out;
}

// Makes a list view in report form that is never shown, with columns named from "Кол1" on. Every
// row needs at least one cell, since the first is read without a check. The caller has to destroy
// the window.
HWND MakeList(const char* caption, int cols, const std::vector<std::vector<std::string>>& rows)
{
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, caption, WS_POPUP | LVS_REPORT, 0, 0, 600, 300, 0, 0, 0, 0);
    for (int c = 0; c < cols; ++c) {
        char name[32];
        snprintf(name, sizeof name, "Кол%d", c + 1);
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = name;
        col.cx = 50;
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT;
        item.iItem = (int)r;
        item.pszText = (char*)rows[r][0].c_str();
        // The first cell creates the row, as a list view takes new items only with sub-item 0. The
        // other cells can be set only after that, with the row number in wParam.
        SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        for (size_t c = 1; c < rows[r].size(); ++c) {
            item.iSubItem = (int)c;
            item.pszText = (char*)rows[r][c].c_str();
            SendMessageA(list, LVM_SETITEMTEXTA, r, (LPARAM)&item);
        }
    }
    return list;
}

std::string GridoutPath()
{
    return tolvatest::BuiltProgramDir() + "sys\\Plugins\\gridout.dll";
}

// Asks Wine for the Unix name of a file. Where kernel32 has no such function, as on Windows
// itself, the answer is an empty text.
std::string UnixPath(const std::string& windowsPath)
{
    typedef char*(CDECL * ToUnix)(LPCWSTR);
    static ToUnix toUnix = (ToUnix)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    wchar_t wide[MAX_PATH];
    char full[MAX_PATH];
    // Made a full path first, so that a relative name is resolved against the current folder of
    // this process.
    GetFullPathNameA(windowsPath.c_str(), MAX_PATH, full, 0);
    MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH);
    char* unix = toUnix ? toUnix(wide) : 0;
    std::string out = unix ? unix : "";
    // Wine allocates the name on the process heap and leaves it to the caller to free.
    if (unix)
        HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

namespace {

// Goes through UTF-16, as Windows has no direct way between two byte encodings. Both steps run
// twice, first for the size, then for the text. An empty text returns early because the conversion
// treats a length of 0 as an error.
std::string Recode(const std::string& text, UINT from, UINT to)
{
    if (text.empty())
        return text;
    int n = MultiByteToWideChar(from, 0, text.data(), (int)text.size(), 0, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(from, 0, text.data(), (int)text.size(), &wide[0], n);
    int m = WideCharToMultiByte(to, 0, wide.data(), n, 0, 0, 0, 0);
    std::string out(m, '\0');
    WideCharToMultiByte(to, 0, wide.data(), n, &out[0], m, 0, 0);
    return out;
}

}  // namespace

std::string Ansi(const std::string& utf8)
{
    return Recode(utf8, CP_UTF8, 1251);
}

std::string Utf8(const std::string& ansi)
{
    return Recode(ansi, 1251, CP_UTF8);
}

// Runs the script as the body of a function and returns what it printed. sys.argv[1] is the result
// file used here, so the caller's arguments start at sys.argv[2].
std::string Python(const std::string& script, const std::vector<std::string>& args)
{
    char tmp[MAX_PATH], file[MAX_PATH], out[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    static LONG seq;
    // Process number and counter together keep the files of parallel test runs and of repeated
    // calls apart.
    LONG k = InterlockedIncrement(&seq);
    snprintf(file, sizeof file, "%sgridtest_%lu_%ld.py", tmp, GetCurrentProcessId(), k);
    snprintf(out, sizeof out, "%sgridtest_%lu_%ld.out", tmp, GetCurrentProcessId(), k);
    FILE* f = fopen(file, "wb");
    if (!f)
        return "ERROR: no script file";
    // Wine does not see a Unix process end: the script's last line tells that it has.
    fputs("import sys, traceback\nsys.stdout = open(sys.argv[1] + '.part', 'w', encoding='utf-8')\n"
          "def main():\n", f);
    // Four spaces go before every line to put it inside main(), so a text literal running over
    // several lines would get them too.
    size_t at = 0;
    while (at < script.size()) {
        size_t nl = script.find('\n', at);
        fputs(("    " + script.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1)).c_str(), f);
        at = nl == std::string::npos ? script.size() : nl + 1;
    }
    // "#END" is printed only if main() came through; an exception prints its trace instead. The
    // file gets its final name after it is closed, so once it can be seen under that name it is
    // complete.
    fputs("\ntry:\n    main()\n    print('#END')\nexcept Exception:\n    print('ERROR: ' + traceback.format_exc())\n"
          "sys.stdout.close()\nimport os\nos.rename(sys.argv[1] + '.part', sys.argv[1])\n", f);
    fclose(f);
    std::string cmd = "Z:\\usr\\bin\\python3 \"" + UnixPath(file) + "\" \"" + UnixPath(out) + "\"";
    for (const std::string& a : args)
        cmd += " \"" + a + "\"";
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessA(0, line.data(), 0, 0, FALSE, 0, 0, 0, &si, &pi))
        return "ERROR: python3 does not start (" + std::to_string(GetLastError()) + ")";
    // Waits for the result file, not for the process, for up to 60 seconds.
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
    // The last marker counts, so a script may print the same line itself. A script that prints
    // nothing gives an empty text, which is how WriteTemplate reports success.
    size_t end = text.rfind("#END\n");
    if (!ended || end == std::string::npos)
        return "ERROR: python3 failed: " + text;
    return text.substr(0, end);
}

// One line per filled cell of the first sheet, such as "A3=42|n". The file is opened by the script
// because openpyxl refuses a path ending in .xls but takes an open file. extra is further script
// at the same level and can use wb and ws.
std::string CellDump(const std::string& file, const std::string& extra)
{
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

// LibreOffice computes the formulas and writes the cells as they are shown. HOME points into a
// folder beside the workbook, which keeps the user's own profile out of the run. check=True turns
// a failed conversion into an "ERROR:" text.
std::string Csv(const std::string& file)
{
    static const char kToCsv[] =
    "import os, subprocess\n"
    "d = sys.argv[2] + '.csv.d'\n"
    "env = dict(os.environ, HOME=d + '/home')\n"
    "subprocess.run(['/usr/bin/soffice', '--headless', '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76',\n"
    "                '--outdir', d, sys.argv[2]], env=env, check=True, timeout=120,\n"
    "               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
    "name = os.path.splitext(os.path.basename(sys.argv[2]))[0] + '.csv'\n"
    "sys.stdout.write(open(os.path.join(d, name), encoding='utf-8').read())\n";
    return Ansi(Python(kToCsv, {UnixPath(file)}));
}

namespace {

// A Python text literal of a CP1251 text.
std::string PyText(const std::string& ansi)
{
    // Recoded before the quoting: in UTF-8 the bytes of a Cyrillic letter are all above 127 and
    // can't be taken for a quote or backslash. A text such as it's becomes 'it\'s'.
    std::string out = "'";
    for (char c : Utf8(ansi)) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

std::string WriteTemplate(const std::string& file, const std::string& sheet,
                          const std::vector<std::pair<std::string, std::string>>& cells,
                          const std::vector<std::string>& merges)
{
    std::string script = "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n";
    size_t at = 0;
    // Splits the sheet names at the bars. For "A|B" the position goes 0, 2, 4 and stops: A renames
    // the sheet a new workbook has, B is added. Because of <= an empty name still passes once.
    for (size_t bar; at <= sheet.size(); at = bar + 1) {
        bar = sheet.find('|', at);
        if (bar == std::string::npos)
            bar = sheet.size();
        std::string name = PyText(sheet.substr(at, bar - at));
        script += at == 0 ? "ws.title = " + name + "\n" : "wb.create_sheet(" + name + ")\n";
    }
    for (const auto& c : cells)
        script += "ws['" + c.first + "'] = " + PyText(c.second) + "\n";
    // Merging comes after the values, since openpyxl makes all cells of the area but the top left
    // one read-only and drops what they held.
    for (const std::string& m : merges)
        script += "ws.merge_cells('" + m + "')\n";
    script += "wb.save(sys.argv[2])\n";
    return Python(script, {UnixPath(file)});
}

// Covers every sheet, with its name before each line: values first, then borders and alignment,
// merges and column widths. Edges come in the order l, t, r, b, so a cell with left and right
// borders reads "edges=lr". Merges and widths are sorted to keep the text the same from run to
// run.
std::string BookDump(const std::string& file)
{
    static const char kDump[] =
        "import openpyxl\n"
        "wb = openpyxl.load_workbook(open(sys.argv[2], 'rb'))\n"
        "for ws in wb.worksheets:\n"
        "    n = ws.title\n"
        "    for row in ws.iter_rows():\n"
        "        for c in row:\n"
        "            if c.value is not None:\n"
        "                print('%s!%s=%s|%s' % (n, c.coordinate, c.value, c.data_type))\n"
        "    for row in ws.iter_rows():\n"
        "        for c in row:\n"
        "            b = c.border\n"
        "            e = ''.join(k for k, s in (('l', b.left), ('t', b.top), ('r', b.right), ('b', b.bottom)) if s.style)\n"
        "            h = c.alignment.horizontal\n"
        "            if e or (h and h != 'general'):\n"
        "                print('%s!%s edges=%s h=%s' % (n, c.coordinate, e, h))\n"
        "    for m in sorted(str(r) for r in ws.merged_cells.ranges):\n"
        "        print('%s!merge=%s' % (n, m))\n"
        "    for k, d in sorted(ws.column_dimensions.items()):\n"
        "        if d.width:\n"
        "            print('%s!width %s=%g' % (n, k, d.width))\n";
    return Ansi(Python(kDump, {UnixPath(file)}));
}

// Gives the sizes of the embedded pictures, as "301x150", in the order of their names in the
// archive. Only PNG fits: its header holds width and height as big-endian numbers in bytes 16 to
// 23.
std::vector<std::string> Pictures(const std::string& file)
{
    static const char kPictures[] =
        "import struct, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[2])\n"
        "for n in sorted(z.namelist()):\n"
        "    if n.startswith('xl/media/'):\n"
        "        d = z.read(n)\n"
        "        w, h = struct.unpack('>II', d[16:24])\n"
        "        print('%dx%d' % (w, h))\n";
    std::string text = Python(kPictures, {UnixPath(file)});
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    // Text without a closing line break is an error message from Python. Kept as an entry, it
    // makes a comparison fail instead of passing for a workbook without pictures.
    if (at < text.size())
        out.push_back(text.substr(at));
    return out;
}

}  // namespace gridtest
