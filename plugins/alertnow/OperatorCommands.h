// The texts the alarm window sends for the operator: the operator events logged on the server
// (over the history connection), the guard commands for the device and the arming history
// request (over the online one), and the arming question over the device's zones.
//
// Every text that comes from outside (a comment typed by the operator, a line of the actions
// file, a zone name of a device record, a device name) goes through CleanCommandField first: the
// server splits a command at ";" and its fields at ",", so those and control characters never
// reach it inside a field. A command is built into a buffer of OPCMD_MAX characters and its
// zero; one that would not fit is refused (false), never sent cut.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "plugin.h"
#include "records.h"

#define OPCMD_MAX 512            // characters of one command, its terminating zero not counted
#define OPCMD_KIND 128           // the kind the operator events carry (the action log's rows)
#define OPCMD_ZONES_MAX 256      // the zone list of the arming question stays below this

// The field as it may stand inside a command: ";" and "," become "." and control characters
// (the byte 1 separator among them) a blank. out takes size characters with the zero.
void CleanCommandField(const char* in, char* out, size_t size);

// "sensor_event name,number,Оператор,1,4,action<1>choice,128;": an executed action.
bool ActionEventCommand(char* out, size_t size, const char* devName, int devNumber, const char* action,
                        const char* choice);
// The same with the code 0: a cancelled alarm ("Отмена" or "Отмена тревог по всем объектам").
bool CancelEventCommand(char* out, size_t size, const char* devName, int devNumber, const char* what,
                        const char* choice);
// "sensor_event name,number,Оператор,1,4,question,128;": an arming.
bool ArmingEventCommand(char* out, size_t size, const char* devName, int devNumber, const char* question);
// "set_param ol name_number 0;".
bool GuardParamCommand(char* out, size_t size, const char* devName, int devNumber);
// "get_evnt 5 object 254 4 from to;" with the server's date texts.
bool ArmingHistoryCommand(char* out, size_t size, UINT32 object, const char* from, const char* to);

// The device text that arms with the excluded-zone mask, and the one that disarms.
std::string ArmingDeviceText(BYTE mask);
extern const char kDisarmDeviceText[];

// The zones that arming switches off: the inputs 0..7 in the guard-zone mask, not excluded, and
// on in the last status. names gets their input names (cleaned) joined by ","; a name that would
// make the list OPCMD_ZONES_MAX characters or longer is left out; mask gets every qualifying
// input's bit. question gets the text the operator is asked.
void ArmingZones(const LastTo& entry, const OndrelDev& dev, std::string* names, BYTE* mask, std::string* question);

// The arming history answer (records ended by 2, fields by 1) as the window's lines: field 0,
// a UTC server date, in local time of zone (time first), then field 2. Empty when nothing.
std::string ArmingHistoryText(const BYTE* block, size_t length, const TIME_ZONE_INFORMATION* zone);

// A UTC time as the operator reads it: in the host's zone, date first.
std::string HostTimeText(PackedTime utc);

// The actions file: its section names (actions) and a section's lines (choices).
std::vector<std::string> ActionNames(const char* file);
std::vector<std::string> SectionLines(const char* file, const char* section);
// The actions file "operation.txt" of folder; created empty when it is missing.
std::string ActionsFilePath(const char* folder);

// Names of the actions with their own handling.
extern const char kActionArm[];        // "Постановка на охрану"
extern const char kActionCall[];       // "Вызов оперативной группы"
extern const char kActionCallOff[];    // "Отмена вызова оперативной группы"
extern const char kActionArrived[];    // "Прибытие оперативной группы"
extern const char kSectionCancel[];    // "Отмена"
extern const char kCancelAll[];        // "Отмена тревог по всем объектам"

// The message boxes of the alarm and base point windows go through this seam, so that a test
// answers them instead of a person.
typedef int (*AlarmAskProc)(HWND owner, const char* text, const char* caption, UINT type);
int AlarmAsk(HWND owner, const char* text, const char* caption, UINT type);
void SetAlarmAsk(AlarmAskProc proc);  // null: MessageBoxA

// A peer message that names a device (words 3 on the name, word 13 the number).
PluginMsg DeviceMsg(UINT32 id, const char* devName, int devNumber, UINT_PTR data = 0, UINT32 len = 0);
// The command through PM_SENDCMDHIST (the history connection) or PM_SENDCMDONLINE.
int SendHistoryCommand(const char* command, const char* devName, int devNumber);
int SendOnlineCommand(const char* command);
// The device text through PM_SENDBLOCKONLINE.
int SendDeviceText(const std::string& text, const char* devName, int devNumber);
