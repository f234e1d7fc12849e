// The groups of the online list: saved filters over the current-state records, the wildcard
// matcher they use, the small sensor expression, and the checks that keep names that reach a
// server command or the groups file harmless.
#pragma once

#include <windows.h>

#include <time.h>

#include <string>
#include <vector>

#include "records.h"

struct GroupRec {
    char name[20];        // also the tab text and the INI section
    INT32 timeLimit;      // seconds: > 0 at least this old, < 0 at most |limit| old, 0 none
    UINT16 buildMin;      // 0 = none
    UINT16 buildMax;      // 0 = none
    BYTE mobile;          // 0 or 1
    BYTE stat;            // 0 or 1
    BYTE online;          // 0 not in real-time mode, 1 in it, 2 or more any
    BYTE guard;           // bit 0: devices in guard pass
    char sensors[256];    // sensor expression, empty = none
    INT32 sort;           // the list's sort key while the group is shown; 0 = the window's key
    char userMask[40];
    char devMask[40];
    BYTE vip;             // 1: only devices with bit 0 of the lock byte
    INT32 guardTime;      // seconds since the stamp at 728, when above 0
    BYTE guard2;          // bit 0: devices not in guard pass
};

// The filter that lets every device pass (the window's start, a tab without a group).
GroupRec OpenGroup();
// The dialog's empty record: all zero, real-time setting and guard 2.
GroupRec EmptyGroup();

// Latin capitals and every Cyrillic capital of code page 1251 (Ё included) made small.
unsigned char LowerCaseLetter(unsigned char c);
// "*" any run of characters, "?" one character, letter case ignored; a full match with
// backtracking, so "*ab" matches "aab".
bool MatchMask(const char* text, const char* pattern);

// Sensor i of the current point, as the list and the groups read it: 0 or 1 for 0 to 7, the
// 10-bit value for 8 to 11.
int GetDatch(DWORD status1, DWORD status2, int sensor);
// The sensor expression over one record: true when the device passes.
bool SensorsPass(const char* expression, const LastTo& r);
// "%s_%06lu" of name and number, at most 24 characters: the user text of a device without one.
void DeviceKeyText(const LastTo& r, char out[25]);
// Seconds from a packed UTC stamp to now (a stamp in the future gives a negative age).
long long AgeSeconds(PackedTime t, time_t nowUtc);
bool PassesGroup(const LastTo& r, const GroupRec& g, time_t nowUtc);

// The groups file: one section per group.
std::vector<GroupRec> ReadGroups(const char* iniFile);
bool SaveGroups(const char* iniFile, const std::vector<GroupRec>& groups);
void DeleteGroupSection(const char* iniFile, const char* name);

// A name that goes into a server command as one word: refused (false) when empty or holding a
// blank, ";", a comma, an apostrophe or a control character.
bool SafeCommandWord(const char* name);
// A group name as typed: control characters dropped, the characters that would change the INI
// file or a command (";", "[", "]", "=", "'") replaced by "_", blanks trimmed, at most 19
// characters. False (out empty) when nothing is left.
bool SanitizeGroupName(const char* in, char out[20]);

// The three-state buttons of the group dialog: the record keeps only the check (0, 1, or the
// "any" value), never the button's highlight or focus bits. An indeterminate button keeps the
// record's own "any" value when it had one, so opening and closing the dialog changes nothing.
BYTE TriStateFromButton(UINT buttonState, BYTE old);
UINT TriStateToButton(BYTE value);
