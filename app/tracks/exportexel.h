// The spreadsheet export of a route analysis: the statistics record ExportInExel (contract) that
// the route information window fills from a route's statistics and hands to gridout's
// ExShablon, and the export job of tag-value rows (ArrayInExcel) that the other senders hand to
// gridout with PM_EXPORTVIEW.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "plugin.h"
#include "records.h"

class Stat;

// Fills the job from the statistics (identification, fuel, times, inputs at stops, a copy of the
// stops that the job owns, places); sets st->fillTotal, st->drainTotal and each stop's fills,
// drains and fuel text. Nothing for a null argument. The previous stop copy of the job is freed
// first; when no copy can be made the job carries no stops (St null, stopCount 0).
void MakeExportInExel(Stat* st, ExportInExel* job);
// Frees the job's copy of the stops (St null, stopCount 0 afterwards).
void FreeExportStops(ExportInExel* job);

// A text from a route or a device as it may stand in a separated table: every separator, line
// break and tab becomes a blank, so that no text shifts a column.
void SeparatorSafeText(char* out, size_t size, const char* in, char separator);

// The job of PM_EXPORTVIEW: (tag, value) rows of 512 bytes in the order added, then the two
// paths. The exporter consumes rows (deletes each one it has used); the sender owns the job.
class ArrayInExcel : public KMultiStruct {
public:
    ArrayInExcel();
    ~ArrayInExcel();

    // Appends a row with at most 255 characters of each text (longer ones are cut). 0; -1 when
    // the row could not be added (out of memory) or a text is null.
    int Add(const char* tag, const char* value);
    void Free() override;
    void DeleteStruct(unsigned long index) override;
    using KMultiStruct::DeleteStruct;
    // The row i, or null.
    const ArrayInExcelRow* Row(unsigned long i);
};

// The record that crosses to gridout: the rows first, then the paths, nothing between.
struct ExportJob {
    ArrayInExcel rows;
    char templateFile[MAX_PATH];
    char outputFile[MAX_PATH];

    ExportJob() { templateFile[0] = outputFile[0] = 0; }
};

// Hands the job to the spreadsheet plug-in through the host (PM_EXPORTVIEW, word 1 the job);
// the paths are copied in first (cut to 259 characters). Answers false, and sends nothing, when
// there is no host function or a path is empty.
bool SendExportJob(PFN_XSendPluginsMessage send, ExportJob* job, const char* templateFile,
                   const char* outputFile);
