// The function types of the exports that one plug-in calls in another, bound by name with
// GetProcAddress in the other plug-in's library (loaded by full path from the program folder).
// The caller finds the library by its file name; a missing library or export is never an error,
// the call is then left out. The rules of plugin.h hold: C calling convention, plain names,
// nothing thrown across the call, and pointers valid only while the call runs.
#pragma once

#include "plugin.h"
#include "records.h"

// Events plug-in (alertnow.dll), export "PSetCurEvent": one current event of a device. record is
// a copy of the device's state without its chain (null when the device is not in the online
// table), ext the event's extension (zero but for the second value when the server sent none).
// Answer: non-zero when the event was taken (the device's event flag is then set).
typedef int (TOLVA_CALL *PFN_PSetCurEvent)(UINT32 time, const char* name, int number, const char* text1,
                                           int value1, BYTE show, const char* text2, LastTo* record,
                                           int value2, BYTE kind, CurEventExt* ext);

// Events plug-in (alertnow.dll), export "PGetCurEvent": a copy of the stored event at index
// (0 the newest) into out; size must be sizeof(CurEventRecord). Answer: 1 when there is one.
typedef int (TOLVA_CALL *PFN_PGetCurEvent)(int index, void* out, int size);

// Device-state library (ondrel.dll), export "PSetCurEvent": the same event without the kind and
// the extension, for the older export of that library.
typedef int (TOLVA_CALL *PFN_PSetCurEventOndrel)(UINT32 time, const char* name, int number,
                                                 const char* text1, int value1, BYTE show,
                                                 const char* text2, LastTo* record, int value2);

// Object store (holdall.dll), export "PSetLastTo": the last known state of one device, once per
// device after the online table was loaded.
typedef void (TOLVA_CALL *PFN_PSetLastTo)(UINT32 time, const char* name, int number, const char* objName,
                                          UINT32 status1, UINT32 status2);

// Spreadsheet export (gridout.dll), export "ExShablon": fills a copy of the template workbook
// with the record's fields into record->outFile. 1 when done, 0 when the template is missing.
typedef int (TOLVA_CALL *PFN_ExShablon)(const char* templatePath, ExportInExel* record);
// The report run of the same library: ExStart (output file, sheet name, workbook title, report
// title) and ExExport (sheet text, item list, item count, generated-at text) store, 1; ExRun
// starts the run on the library's worker, 1; ExPreClose 0 while it runs, else 1; ExRunAllStat
// the all-statistics run on the caller's thread, 1 when it wrote the workbook, else 0.
typedef int (TOLVA_CALL *PFN_ExStart)(const char* outputFile, const char* sheetName, const char* bookTitle,
                                      const char* reportTitle);
typedef int (TOLVA_CALL *PFN_ExExport)(const char* sheetText, const int* items, UINT32 count,
                                       const char* generatedAt);
typedef int (TOLVA_CALL *PFN_ExRun)(void);
typedef int (TOLVA_CALL *PFN_ExPreClose)(void);
typedef int (TOLVA_CALL *PFN_ExRunAllStat)(void);

// Base-points plug-in (anchorsites.dll), export "PGetPoint": copies base point number index
// into out (whose size field the caller sets to 280 first); 1 when there is such a point, 0 past
// the last one. Callers walk the indexes from 0 until 0 comes back.
#define BASEPOINT_STATIONARY 16  // flags: the point of a stationary object
#pragma pack(push, 1)
typedef struct BasePointInfo {
    INT32 size;      // 0: 280
    float x;         // 4
    float y;         // 8
    INT32 flags;     // 12: BASEPOINT_STATIONARY
    char name[256];  // 16
    INT32 id;        // 272
    INT32 reserved;  // 276
} BasePointInfo;
#pragma pack(pop)
typedef int (TOLVA_CALL *PFN_PGetPoint)(int index, BasePointInfo* out);

// Route plug-in (routebook.dll), export "PGetLMarsh": copies the first LMARSH_HEAD_BYTES of the
// route at index (0-based, in the server's list order) into out and answers 1; 0 past the last
// route (out unchanged). Callers enumerate from 0 until 0 and own the buffer.
typedef int (TOLVA_CALL *PFN_PGetLMarsh)(int index, void* out);

// Tasks plug-in (tripwork.dll), export "PSetDeviceTask": assigns the task to the device
// ("<name>_<number>") from start to end (texts "YYYY-MM-DD hh:mm:ss"), sent to the server as
// they are; 1. "PGetCountTask": the number of task templates. "PGetNameTask": the name of
// template index (0-based) into out (at least 40 bytes); 1, or 0 past the last (out unchanged).
typedef int (TOLVA_CALL *PFN_PSetDeviceTask)(const char* device, const char* task, const char* start,
                                             const char* end);
typedef int (TOLVA_CALL *PFN_PGetCountTask)(void);
typedef int (TOLVA_CALL *PFN_PGetNameTask)(char* out, int index);

// Device memory editor (memtune.dll; ghostlink.dll for device numbers above 999999, with the
// same exports), export "PSetGroupUser": stores the current user group for the editor and
// answers it.
typedef int (TOLVA_CALL *PFN_PSetGroupUser)(int group);
// Export "PSetEDprom": the editor's modal dialog over the memory image, the key block, the
// key-name block and the second image, edited in place (each block may be read and written up
// to its length); 1 for OK.
typedef int (TOLVA_CALL *PFN_PSetEDprom)(HWND parent, BYTE* image, WORD imageLength, BYTE* key, WORD keyLength,
                                         BYTE* keyName, WORD keyNameLength, BYTE* second, WORD secondLength);

TOLVA_LAYOUT_CHECK(sizeof(BasePointInfo) == 280, "base point record");
TOLVA_LAYOUT_CHECK(offsetof(BasePointInfo, flags) == 12, "base point flags");
TOLVA_LAYOUT_CHECK(offsetof(BasePointInfo, id) == 272, "base point id");

// The card plug-in's embeddable card dialog (PGetHWNDCardObject answers its window): the alarm
// window gives it the card key of its device, "%s_%06lu" of the name and number cut to 24
// characters, as this window message (wParam = the key text); only cards of that key are shown.
#define CM_SETCARDKEY 9074
typedef HWND (TOLVA_CALL *PFN_PGetHWNDCardObject)(HWND parent);
