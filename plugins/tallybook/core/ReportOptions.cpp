/*
 * Loads and saves the report options in one ini section, and keeps the template paths in a text
 * file, one per line. The order of the lines carries the choice: FirstModel returns the top one.
 * AddModel and MoveModelToTop read the list, reorder it in memory and rewrite the whole file.
 */
#include "ReportOptions.h"

#include <stdio.h>
#include <string.h>

#include "Settings.h"
#include "ZorbHelpers.h"

namespace {

const char kSection[] = "Report";
const char kFolderKey[] = "Dirsave";
const char kOpenKey[] = "Открывать Excel";

}  // namespace

void LoadReportOptions(ParamOptiReport* out, const char* ini, const char* programFolder)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    GetPrivateProfileStringA(kSection, kFolderKey, "", out->folder, sizeof out->folder, ini);
    if (!out->folder[0])
        snprintf(out->folder, sizeof out->folder, "%s\\Reports", programFolder ? programFolder : "");
    out->openExcel = GetPrivateProfileIntA(kSection, kOpenKey, 1, ini) != 0 ? 1 : 0;
}

bool SaveReportOptions(const ParamOptiReport& in, const char* ini)
{
    char folder[sizeof in.folder];
    CopyText(folder, sizeof folder, in.folder);
    bool ok = WritePrivateProfileStringA(kSection, kFolderKey, folder, ini) != 0;
    // The number is written before ok is tested, so a failed folder write does not keep the other
    // option from being saved.
    return plugkit::WriteNumber(ini, kSection, kOpenKey, in.openExcel ? 1 : 0) && ok;
}

std::vector<std::string> ReadModels(const char* file)
{
    std::vector<std::string> lines;
    FILE* f = file ? fopen(file, "rb") : 0;
    if (!f)
        return lines;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() < (1u << 20))
        text.append(chunk, n);
    fclose(f);
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline ends at the text's end; at then passes the size and the
        // loop stops.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // Cut to 259 characters, so that a path and its zero byte fit a MAX_PATH buffer.
        if (line.size() >= MAX_PATH)
            line.resize(MAX_PATH - 1);
        if (!line.empty())
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool WriteModels(const char* file, const std::vector<std::string>& lines)
{
    FILE* f = file ? fopen(file, "wb") : 0;
    if (!f)
        return false;
    bool ok = true;
    for (const std::string& l : lines)
        ok = fprintf(f, "%s\r\n", l.c_str()) >= 0 && ok;
    // fclose flushes the buffered text, so a write error may show up only here.
    return fclose(f) == 0 && ok;
}

std::string FirstModel(const char* file, const char* pluginFolder)
{
    FILE* f = file ? fopen(file, "rb") : 0;
    char first[MAX_PATH] = "";
    if (f) {
        if (!fgets(first, sizeof first, f))
            first[0] = 0;
        fclose(f);
    }
    first[strcspn(first, "\r\n")] = 0;
    if (first[0])
        return first;
    std::string def = std::string(pluginFolder ? pluginFolder : "") + "\\models\\sample.xls";
    // The default is returned even when it can't be written, as with a null file.
    WriteModels(file, {def});
    return def;
}

bool MoveModelToTop(const char* file, size_t index)
{
    std::vector<std::string> lines = ReadModels(file);
    // The index counts the lines ReadModels returns, which leaves out blank ones. Index 2 of A, B,
    // C gives C, A, B.
    if (index >= lines.size())
        return false;
    std::string chosen = lines[index];
    lines.erase(lines.begin() + (long)index);
    lines.insert(lines.begin(), chosen);
    return WriteModels(file, lines);
}

bool AddModel(const char* file, const char* path)
{
    if (!path || !path[0])
        return false;
    std::vector<std::string> lines = ReadModels(file);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lstrcmpiA(lines[i].c_str(), path) == 0)
            return MoveModelToTop(file, i);
    lines.insert(lines.begin(), std::string(path).substr(0, MAX_PATH - 1));
    return WriteModels(file, lines);
}

std::string ModelName(const std::string& path)
{
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
