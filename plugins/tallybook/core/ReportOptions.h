// The report options ParamOptiReport (the folder reports are saved in, whether the spreadsheet
// opens after a template report) in the options file, and the template list "models.txt": one
// full template path per line (CR LF), the first line the template in use.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ParamOptiReport {
    char folder[260];  // NUL-terminated
    BYTE openExcel;    // 1 open the written workbook, 0 do not
};

// Section "Report": "Dirsave" (when missing or empty: programFolder + "\Reports") and
// "Открывать Excel" (default 1; any value but 0 is on).
void LoadReportOptions(ParamOptiReport* out, const char* ini, const char* programFolder);
// Writes both keys ("Открывать Excel" as "%d"); false when the file could not be written.
bool SaveReportOptions(const ParamOptiReport& in, const char* ini);

// The lines of the list (line ends taken off, empty lines left out); empty when it cannot be read.
std::vector<std::string> ReadModels(const char* file);
bool WriteModels(const char* file, const std::vector<std::string>& lines);
// The first line; when the file is missing or its first line is empty the file is written anew
// holding pluginFolder + "\models\sample.xls", which is answered.
std::string FirstModel(const char* file, const char* pluginFolder);
// The line at index moves to the top, the ones before it down by one; false for no such line.
bool MoveModelToTop(const char* file, size_t index);
// A path already listed (case aside) moves to the top, another becomes the new first line.
bool AddModel(const char* file, const char* path);
// The file name part (after the last "\") of a path.
std::string ModelName(const std::string& path);
