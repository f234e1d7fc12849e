// What the spreadsheet export's tests share: the automation stand-in loaded and registered, its
// call log, paths in the Unix form the outside readers take, and openpyxl run on a script.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace gridtest {

// The stand-in, loaded by full path (the same module the COM runtime then uses) and registered.
HMODULE Server();
std::string ServerLog();
void ClearServerLog();
void FailOn(const char* member);  // null clears
void HoldOn(const char* member);
void Release();
// The log lines that begin with one of the prefixes, in order.
std::vector<std::string> LogLines(const std::vector<std::string>& prefixes);

// The built gridout.dll and its folder.
std::string GridoutPath();
// The Unix path of a Windows path.
std::string UnixPath(const std::string& windowsPath);
// Runs python3 on the script with the arguments; answers its standard output (UTF-8), or
// "ERROR: ..." when it could not run or failed.
std::string Python(const std::string& script, const std::vector<std::string>& args);
// openpyxl's reading of a workbook: every cell of the first worksheet that holds something as a
// line "A1=value|type" (type as openpyxl gives it: s text, n number, f formula), then the extra
// script lines' output; in CP1251.
std::string CellDump(const std::string& file, const std::string& extra = std::string());
// A CP1251 text of a UTF-8 one and back.
std::string Ansi(const std::string& utf8);
std::string Utf8(const std::string& ansi);

}  // namespace gridtest
