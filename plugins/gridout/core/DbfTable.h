// The dBASE III tables of the export (no memo fields): the trip table of the statistics records
// of several objects, one record each, in its two variants.
#pragma once

#include <windows.h>

#include "records.h"

// Variant 1 the machine-hours table, any other the trip table. The file is replaced. Answers the
// record count; 0 when the file cannot be created (no file then) or the count is 0 (the file
// then holds the header and no records).
int WriteTripTable(const char* path, const ExportInExel* records, UINT32 count, int variant);
