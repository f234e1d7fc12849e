/*
 * Keeps the one environment record of the plug-in and resolves texts and settings paths against
 * it. InitEnv has to run before the path functions, because they prefix the folder it stores. The
 * options and layout files take their names from the same text lookup as the dialogs, so changing
 * those texts changes which file is opened.
 */
#include "ReportEnv.h"

#include <commctrl.h>

#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"
#include "ktooltip.h"
#include "tallybookres.h"

namespace {

// Static storage starts zeroed, so before InitEnv ReportStr finds neither strings nor module and
// falls back to builtIn.
ReportEnv g_env;

void FolderOf(HMODULE module, char* out)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (slash)
        *slash = 0;
    CopyText(out, MAX_PATH, path);
}

bool NamedIni(unsigned id, const char* builtIn, char* out, size_t size)
{
    char name[64], file[80];
    snprintf(file, sizeof file, "%s.ini", ReportStr(id, builtIn, name, sizeof name));
    return PluginPath(file, out, size);
}

}  // namespace

ReportEnv& Env() { return g_env; }

void InitEnv(HINSTANCE self)
{
    g_env.self = self;
    FolderOf(self, g_env.folder);
    FolderOf(0, g_env.programFolder);
    InitReportControls();
}

void InitReportControls()
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
}

const char* ReportStr(unsigned id, const char* builtIn, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return builtIn;
    buffer[0] = 0;
    if (g_env.strings && g_env.strings->LoadStringA(id, buffer, size) && buffer[0])
        return buffer;
    if (g_env.self && LoadStringA(g_env.self, id, buffer, size) > 0)
        return buffer;
    CopyText(buffer, size, builtIn ? builtIn : "");
    return buffer;
}

bool PluginPath(const char* relative, char* out, size_t size)
{
    if (!out || !size)
        return false;
    int n = snprintf(out, size, "%s\\%s", g_env.folder, relative ? relative : "");
    // snprintf returns the length it needed, so n equal to size already means a lost character;
    // out is emptied so that no cut path is left in it.
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool DialogIni(char* out, size_t size) { return PluginPath("tallybook.ini", out, size); }
bool OptionsIni(char* out, size_t size) { return NamedIni(IDS_PLUGIN, "Report", out, size); }
bool LayoutIni(char* out, size_t size) { return NamedIni(IDS_LAYOUT, "prlist1", out, size); }
