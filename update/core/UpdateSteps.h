// What the update program does to the program folder, apart from its dialog: the release in
// "Sys\UpDate" checked against its list of digests before anything moves, the files it
// replaces moved aside into a fresh backup, the new files moved into place, and on any
// failure every moved file moved back, so that the folder is as it was before.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#define UPDATE_NEW_FOLDER "Sys\\UpDate"
#define UPDATE_BACKUP_FOLDER "Sys\\LastUpDate"
// The backup being made; it becomes "Sys\LastUpDate" once the install went through, so that
// the backup of the update before stays until then.
#define UPDATE_BACKUP_NEXT "Sys\\LastUpDate.next"

// The files of the release: paths relative to "Sys\UpDate", in the order the file system lists
// them (folders after the files beside them), the digest list itself left out.
std::vector<std::string> ReleaseFiles(const std::string& programFolder);

// Every file of the release has a safe name and the digest "update.sha256" lists for it; false
// with the reason in *why (nothing was moved).
bool CheckRelease(const std::string& programFolder, const std::vector<std::string>& files, std::string* why);

// How a move that fails is answered: the error, the two paths and the attempt (1 to 4); true
// tries again. The dialog shows the failure; null: no second try.
typedef std::function<bool(DWORD error, const std::string& from, const std::string& to, int attempt)> MoveRetry;
// A file that is loaded as a module of this process cannot be replaced: it is shown.
typedef std::function<void(const std::string& path)> InUse;

struct InstallResult {
    bool ok = false;
    std::string why;
    int installed = 0;   // new files moved into place (0 again after a roll-back)
    bool rolledBack = false;
};

// The whole install: the check, the backup pass, the install pass, and on a failure the
// roll-back of both passes. The old files are backed up into UPDATE_BACKUP_NEXT, which
// replaces "Sys\LastUpDate" only when the install succeeded.
InstallResult InstallRelease(const std::string& programFolder, const MoveRetry& retry, const InUse& inUse);

// The main window handle after "hw" in a command line (leading blanks allowed); 0 without.
HWND ReadMainWindow(const char* commandLine);
// The number after "wait" (ms the main program is given to end), or def.
DWORD ReadWaitLimit(const char* commandLine, DWORD def);
