// gridout.dll: the spreadsheet export. Reached through PluginProc (353 an export job into a
// template, 354 a route's statistics, 550, 551 and 555 the table files) and through the named
// exports that the report, statistics and route windows call after loading it by file name.
// It has no window, no menu item and no settings; its only thread is the report run's worker.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include <exception>

#include "DbfTable.h"
#include "LExcel.h"
#include "MainThread.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "ZorbHelpers.h"
#include "exportexel.h"
#include "gridoutres.h"
#include "plugin.h"
#include "records.h"

namespace {

const char kName[] = "gridout";

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
MainThread* g_MainThread;
HWND g_hwndMain;

HINSTANCE Self()
{
    return (HINSTANCE)g_module.Self();
}

void Load()
{
    g_MainThread = new MainThread;
    g_MainThread->module = Self();
}

void Unload()
{
    delete g_MainThread;
    g_MainThread = 0;
}

// A path of a record that crosses from another module: at most 259 characters, terminated.
void CopyPath(char (&out)[MAX_PATH], const char* in)
{
    memcpy(out, in, MAX_PATH - 1);
    out[MAX_PATH - 1] = 0;
}

INT_PTR CALLBACK ProgressProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// The small dialog "Формирование файла" with its progress bar given to the wrapper; null when
// it cannot be made.
HWND ShowProgress(LExcel* excel)
{
    HWND dlg = CreateDialogParamA(Self(), MAKEINTRESOURCEA(IDD_GRIDOUT_PROGRESS), 0, ProgressProc, 0);
    if (dlg) {
        ShowWindow(dlg, SW_SHOW);
        excel->progress = GetDlgItem(dlg, IDC_GRIDOUT_PROGRESS);
    }
    return dlg;
}

// Shows the written workbook in the spreadsheet program and returns at once: the sender's
// thread is not held while the user keeps it open. When it cannot be started the user learns
// where the file is.
void ShowWorkbook(const char* file)
{
    char params[MAX_PATH + 4], folder[MAX_PATH];
    snprintf(params, sizeof params, "\"%s\"", file);
    CopyText(folder, sizeof folder, file);
    char* slash = strrchr(folder, '\\');
    if (slash)
        *slash = 0;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = g_hwndMain;
    info.lpFile = "excel.exe";
    info.lpParameters = params;
    info.lpDirectory = slash ? folder : 0;
    info.nShow = SW_SHOW;
    if (!ShellExecuteExA(&info)) {
        char text[MAX_PATH + 100];
        snprintf(text, sizeof text, "Не удалось запустить Excel.\nФайл сохранён: %s", file);
        ExportBox(text, "Excel");
        return;
    }
    if (info.hProcess)
        CloseHandle(info.hProcess);
}

int OnExportView(const PluginMsg& msg, void*)
{
    ExportJob* job = (ExportJob*)msg.data;
    if (!job)
        return 0;
    char templ[MAX_PATH], output[MAX_PATH];
    CopyPath(templ, job->templateFile);
    CopyPath(output, job->outputFile);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(templ, &found);
    if (h == INVALID_HANDLE_VALUE) {
        ExportBox("NO FILE", "error");
        return 0;
    }
    FindClose(h);
    HRESULT com = CoInitialize(0);
    LExcel* excel = new LExcel(Self());
    CopyFileA(templ, output, FALSE);
    HWND dlg = ShowProgress(excel);
    try {
        excel->Sablon(output, job);
    } catch (const std::exception& e) {
        plugkit::LogFault(kName, "PluginProc", PM_EXPORTVIEW, e.what());
    }
    delete excel;
    if (SUCCEEDED(com))
        CoUninitialize();
    if (dlg)
        DestroyWindow(dlg);
    ShowWorkbook(output);
    return 0;
}

int ExShablonBody(const char* templ, ExportInExel* record);

int OnExShablon(const PluginMsg& msg, void*)
{
    const ExShablonRequest* b = (const ExShablonRequest*)msg.data;
    if (!b || b->zero != 0)
        return 0;
    char templ[MAX_PATH];
    CopyPath(templ, b->templ);
    return ExShablonBody(templ, b->record);
}

// The Access table (550) needs the DAO engine and the list copy (551) column descriptors with
// table field names, neither of which this system has: nothing is written, 0 rows.
int OnTableFile(const PluginMsg& msg, void*)
{
    plugkit::LogFault(kName, "PluginProc", (long)msg.msg, "this table file is not written here");
    return 0;
}

// The trip table of the statistics records: word 1 the record array, word 2 the file (word 16
// in the 64-bit build, PluginMsgWord2Pointer), the low byte of word 14 the variant (1 machine
// hours).
int OnExportCells(const PluginMsg& msg, void*)
{
    const ExportCellsBlock* block = (const ExportCellsBlock*)msg.data;
    const char* file = (const char*)PluginMsgWord2Pointer(&msg);
    if (!block || !file)
        return 0;
    char path[MAX_PATH];
    CopyText(path, sizeof path, file);
    return WriteTripTable(path, block->records, block->count, msg.flags & 0xFF);
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_EXPORTVIEW, OnExportView},
    {PM_EXSHABLON, OnExShablon},
    {PM_EXPORTTABLE, OnTableFile},
    {PM_EXPORTLIST, OnTableFile},
    {PM_EXPORTCELLS, OnExportCells},
};

// The route report: a copy of the template filled with the record's values. The progress is
// the record's bar, or the library's small dialog; the result is shown in the spreadsheet
// program when the record asks for it, without holding the caller while it is open.
int ExShablonBody(const char* templ, ExportInExel* record)
{
    if (!templ || GetFileAttributesA(templ) == INVALID_FILE_ATTRIBUTES) {
        ExportBox("NO FILE SAMPLE", "error");
        ExportBox(templ ? templ : "", "error");
        return 0;
    }
    if (!record)
        return 0;
    char out[MAX_PATH];
    CopyPath(out, record->outFile);
    if (!out[0]) {
        plugkit::LogFault(kName, "ExShablon", -1, "the record names no output file");
        return 0;
    }
    HRESULT com = CoInitialize(0);
    LExcel* excel = new LExcel(Self());
    if (lstrcmpiA(templ, out))
        CopyFileA(templ, out, FALSE);
    excel->progress = record->progress;
    HWND dlg = excel->progress ? 0 : ShowProgress(excel);
    try {
        excel->FillTemplate(out, record);
    } catch (const std::exception& e) {
        plugkit::LogFault(kName, "ExShablon", -1, e.what());
    }
    delete excel;
    if (SUCCEEDED(com))
        CoUninitialize();
    if (record->openInExcel)
        ShowWorkbook(out);
    if (dlg)
        DestroyWindow(dlg);
    return 1;
}

}  // namespace

PLUGKIT_DLLMAIN(g_module)

PLUGKIT_PLUGINPROC(g_module, kName, kRows)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    plugkit::SetHwndMain(g_module, kName, main, &g_hwndMain, 0);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* name)
{
    g_module.Start();
    if (!name)
        return 0;
    return LoadStringA(Self(), IDS_GRIDOUT_NAME, name, 256);
}

TOLVA_PLUGIN_EXPORT char* TOLVA_CALL PGetNameWin(char* caption)
{
    if (caption)
        caption[0] = 0;
    return caption;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL ExStart(const char* outputFile, const char* sheetName, const char* bookTitle,
                                           const char* reportTitle)
{
    g_module.Start();
    g_MainThread->SetStart(outputFile, sheetName, bookTitle, reportTitle);
    return 1;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL ExExport(const char* sheetText, const int* items, UINT32 count,
                                            const char* generatedAt)
{
    g_module.Start();
    return plugkit::Fenced(kName, "ExExport", -1, 1, [&] {
        g_MainThread->SetExport(sheetText, items, count, generatedAt);
        return 1;
    });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL ExRun(void)
{
    g_module.Start();
    g_MainThread->thread.Run(g_MainThread, 0, 0);
    return 1;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL ExPreClose(void)
{
    g_module.Start();
    if (g_MainThread->thread.IsRun() == (int)STILL_ACTIVE)
        return 0;
    g_MainThread->thread.End(10000);
    return 1;
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL ExRunAllStat(void)
{
    g_module.Start();
    return plugkit::Fenced(kName, "ExRunAllStat", -1, 0, [] { return g_MainThread->RunFill(true) ? 1 : 0; });
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL ExShablon(const char* templatePath, ExportInExel* record)
{
    g_module.Start();
    return plugkit::Fenced(kName, "ExShablon", -1, 0, [&] { return ExShablonBody(templatePath, record); });
}
