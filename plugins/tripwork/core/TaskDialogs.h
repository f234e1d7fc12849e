// The two modal dialogs of the task window: "Новое задание" (dialog 105, a new task template:
// its name, the loading and unloading places offered by the base point plug-in, the shift and
// the allowed routes offered by the route plug-in) and "Назначение задания" (dialog 106, one
// task for one device over a period). The base point and route libraries are loaded by full
// path from the program folder (then the plug-in's own folder) and freed when the lists are
// filled; without them the choices stay empty.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "DataTimeCtrl.h"
#include "TCTripwork.h"
#include "kdatetime.h"
#include "kdialog.h"
#include "plugin.h"

#define IDD_TRIPS 102
#define IDD_CREATE_TASK 105
#define IDD_ASSIGN_TASK 106
#define IDC_TZ_ROUTES 1001
#define IDC_TZ_POINTA 1002
#define IDC_TZ_POINTB 1003
#define IDC_TZ_NAME 1004
#define IDC_TZ_START 1005
#define IDC_TZ_END 1006
#define IDC_TZ_ADD 1007
#define IDC_TZ_REMOVE 1008
#define IDC_TZ_ALLOWED 1009
#define IDC_AT_DEVICE 1002
#define IDC_AT_NAME 1004
#define IDC_AT_START 1005
#define IDC_AT_END 1006
#define IDC_TRIPS_TABS 1006

#define TASK_DATE_FORMAT "dd-MMM-yy HH:mm"
extern const char kTaskBadDate[];     // "Неправильный ввод даты."
extern const char kTaskBadName[];     // a name with ";", a blank or a control character

// The assignment of a task to a device (340 bytes in the 32-bit build).
#pragma pack(push, 1)
struct TaskAssignment {
    char task[256];
    INT32 number;
    char device[40];
    SYSTEMTIME start;
    SYSTEMTIME end;
    OndrelDev* devices;
    INT32 count;
};
#pragma pack(pop)
#ifndef _WIN64
static_assert(sizeof(TaskAssignment) == 340, "assignment record");
static_assert(offsetof(TaskAssignment, start) == 300, "assignment start");
#endif

// "Новое задание".
class DlgCreateTZ : public KDialog {
public:
    explicit DlgCreateTZ(HMODULE module = 0);
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    // The record the dialog's answers make (after OK).
    TaskRecord Record() const;

    SYSTEMTIME shiftStart, shiftEnd;
    char pointA[255], pointB[255], name[255];
    INT32 idA, idB;
    INT32 routes[TASK_ROUTES];

private:
    void FillPlaces();
    bool FillRoutes();
    HMODULE m_module;
};

// "Назначение задания" over a record the caller owns; OK only once a device is chosen.
class DlgAddTask : public KDialog {
public:
    explicit DlgAddTask(TaskAssignment* record) : m_record(record) {}
    void OnInit() override;
    void OnOk() override;

private:
    TaskAssignment* m_record;
};

// The command of an assignment: "set_device_task <name>_<number> <start> <end> <task>;".
std::string AssignmentCommand(const TaskAssignment& a);
