/*
 * Keeps the arguments of an export run and carries the run out from start to finish. SetStart and
 * SetExport copy the caller's texts and item list into the object, so both belong before RunFill
 * and not during it. RunFill keeps the wrapper's life inside one COM session on the thread that
 * calls it. Thread makes that call with the report fill; a direct call can choose either fill.
 */
#include "MainThread.h"

#include <ole2.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <new>

#include "LExcel.h"
#include "PlugTable.h"
#include "ZorbHelpers.h"

MainThread::MainThread() : module(0), itemCount(0), m_wList(0), m_LExcel(0)
{
    outputFile[0] = sheetName[0] = bookTitle[0] = sheetText[0] = generatedAt[0] = reportTitle[0] = 0;
}

MainThread::~MainThread()
{
    // The run reads m_wList and uses m_LExcel, so the worker must have ended before either is
    // freed.
    thread.Join();
    delete[] m_wList;
    delete m_LExcel;
}

void MainThread::SetStart(const char* out, const char* sheet, const char* title, const char* report)
{
    CopyText(outputFile, sizeof outputFile, out ? out : "");
    CopyText(sheetName, sizeof sheetName, sheet ? sheet : "");
    CopyText(bookTitle, sizeof bookTitle, title ? title : "");
    CopyText(reportTitle, sizeof reportTitle, report ? report : "");
}

bool MainThread::SetExport(const char* text, const int* items, unsigned count, const char* generated)
{
    CopyText(sheetText, sizeof sheetText, text ? text : "");
    CopyText(generatedAt, sizeof generatedAt, generated ? generated : "");
    // The old list goes first: a failed allocation then leaves a null pointer and count 0, which
    // RunFill treats as no list.
    delete[] m_wList;
    m_wList = 0;
    itemCount = 0;
    if (!count || !items)
        return true;
    m_wList = new (std::nothrow) int[count];
    if (!m_wList)
        return false;
    memcpy(m_wList, items, count * sizeof(int));
    itemCount = count;
    return true;
}

int MainThread::RunFill(bool allStat)
{
    HRESULT com = CoInitialize(0);
    delete m_LExcel;
    m_LExcel = new (std::nothrow) LExcel(module);
    int wrote = 0;
    if (m_LExcel && (!itemCount || !m_wList)) {
        // Without a list there is nothing to write: no workbook is made.
        plugkit::LogFault("gridout", allStat ? "ExRunAllStat" : "ExRun", -1, "no list was given, nothing is written");
    } else if (m_LExcel) {
        try {
            if (m_LExcel->Start(outputFile, sheetName, bookTitle))
                wrote = allStat ? m_LExcel->FillAllStat(sheetText, m_wList, itemCount, generatedAt, reportTitle)
                                : m_LExcel->FillReport(sheetText, m_wList, itemCount, generatedAt, reportTitle);
        } catch (const std::exception& e) {
            plugkit::LogFault("gridout", allStat ? "ExRunAllStat" : "ExRun", -1, e.what());
            char text[600];
            snprintf(text, sizeof text, "Ошибка при записи в Excel: %s\nФайл: %s", e.what(), outputFile);
            ExportBox(text, "Формирование файла");
            wrote = 0;
        }
        delete m_LExcel;
        m_LExcel = 0;
    }
    // S_FALSE, the answer on a thread already initialised, counts as success and needs its own
    // CoUninitialize; a failed CoInitialize must not be paired with one.
    if (SUCCEEDED(com))
        CoUninitialize();
    return wrote;
}

unsigned long MainThread::Thread(long)
{
    RunFill(false);
    return 0;
}
