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

// A hidden report list view with the caption, the columns "Кол1", "Кол2"... and the rows' texts.
HWND MakeList(const char* caption, int cols, const std::vector<std::vector<std::string>>& rows);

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
// A workbook written by openpyxl: worksheets of the names ("a|b": two), the first with the cells (address, CP1251
// text) and the merged areas ("B2:E6"); "" when it was written, else the error.
std::string WriteTemplate(const std::string& file, const std::string& sheet,
                          const std::vector<std::pair<std::string, std::string>>& cells,
                          const std::vector<std::string>& merges = {});
// openpyxl's reading of every worksheet: "<sheet>!A1=value|type" per cell that holds something,
// then "<sheet>!A1 edges=ltrb h=left" for a cell with a border or an alignment (the letters of
// its lined edges), "<sheet>!merge=A1:F1" per merged area and "<sheet>!width B=12.5" per set
// column width; in CP1251.
std::string BookDump(const std::string& file);
// The PNG pictures stored in a workbook file as "WxH" (pixels), in file order.
std::vector<std::string> Pictures(const std::string& file);
// The first worksheet as headless LibreOffice converts it into comma-separated text, in CP1251.
std::string Csv(const std::string& file);
// A CP1251 text of a UTF-8 one and back.
std::string Ansi(const std::string& utf8);
std::string Utf8(const std::string& ansi);

}  // namespace gridtest
