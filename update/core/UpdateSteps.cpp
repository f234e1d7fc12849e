/*
 * Replaces program files with those of a release folder, or moves the old ones back when a step
 * fails. InstallRelease lists the files, has CheckRelease compare them with the manifest, moves
 * the old files into a backup folder and then the new ones into place; the lists of what was moved
 * drive the roll-back. A file keeps the same relative path in all three folders. Two small parsers
 * read the main window and the wait limit from a command line.
 */
#include "UpdateSteps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "updatecheck.h"

namespace {

std::string Join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    return b.empty() ? a : a + "\\" + b;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Walk(const std::string& root, const std::string& rel, std::vector<std::string>* out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((Join(root, rel) + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::string> folders;
    do {
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
            continue;
        std::string child = Join(rel, fd.cFileName);
        // The manifest is left out at the top level only; a file of that name deeper down counts
        // as a release file.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(child);
        else if (!rel.empty() || _stricmp(fd.cFileName, UPDATE_MANIFEST_NAME))
            out->push_back(child);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    for (const std::string& f : folders)
        Walk(root, f, out);
}

// One move of the backup pass: tried up to four times while retry agrees; a missing file is
// nothing to back up.
bool MoveAside(const std::string& from, const std::string& to, const MoveRetry& retry, bool* moved)
{
    *moved = false;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        if (MoveFileA(from.c_str(), to.c_str())) {
            *moved = true;
            return true;
        }
        DWORD e = GetLastError();
        // Success with moved left false: a file new in this release has nothing to restore on
        // roll-back.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return true;
        if (!retry || attempt == 4 || !retry(e, from, to, attempt))
            return false;
    }
    return false;
}

}  // namespace

std::vector<std::string> ReleaseFiles(const std::string& programFolder)
{
    std::vector<std::string> files;
    Walk(Join(programFolder, UPDATE_NEW_FOLDER), "", &files);
    return files;
}

bool CheckRelease(const std::string& programFolder, const std::vector<std::string>& files, std::string* why)
{
    std::string root = Join(programFolder, UPDATE_NEW_FOLDER);
    // An empty release passes without a manifest, and InstallRelease then succeeds with no files
    // installed.
    if (files.empty())
        return true;
    UpdateManifest manifest;
    if (!manifest.Load(Join(root, UPDATE_MANIFEST_NAME).c_str())) {
        *why = "no readable " UPDATE_MANIFEST_NAME;
        return false;
    }
    for (const std::string& f : files) {
        if (!IsSafeUpdateName(f.c_str())) {
            *why = "a name that leads out of the program folder: " + f;
            return false;
        }
        if (!manifest.Find(f.c_str())) {
            *why = "not in the release's list: " + f;
            return false;
        }
        if (!manifest.Matches(f.c_str(), Join(root, f).c_str())) {
            *why = "not the listed bytes: " + f;
            return false;
        }
    }
    return true;
}

InstallResult InstallRelease(const std::string& programFolder, const MoveRetry& retry, const InUse& inUse)
{
    InstallResult r;
    std::vector<std::string> files = ReleaseFiles(programFolder);
    // The whole list is checked before the first move, so a refusal leaves the program folder as
    // it was.
    if (!CheckRelease(programFolder, files, &r.why))
        return r;
    std::string fresh = Join(programFolder, UPDATE_NEW_FOLDER);
    std::string backup = Join(programFolder, UPDATE_BACKUP_NEXT);
    // A backup left by an interrupted run would block the moves below: MoveFileA fails when the
    // target exists.
    RemoveUpdateTree(backup.c_str());
    // Backup pass: every file the release replaces goes aside.
    std::vector<std::string> backedUp;
    bool ok = true;
    for (const std::string& f : files) {
        std::string old = Join(programFolder, f);
        std::string bak = Join(backup, f);
        MakeUpdateFolders(bak.c_str(), true);
        bool moved = false;
        if (!MoveAside(old, bak, retry, &moved)) {
            r.why = "cannot move aside: " + old;
            ok = false;
            break;
        }
        if (moved)
            backedUp.push_back(f);
    }
    // Install pass.
    std::vector<std::string> installed;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const std::string& f = files[i];
        std::string old = Join(programFolder, f);
        if (GetModuleHandleA(old.c_str())) {
            if (inUse)
                inUse(old);
            r.why = "in use by the update program: " + old;
            ok = false;
            break;
        }
        // Clears the place if a file has appeared there since the backup pass. The result is not
        // checked: normally there is nothing to move, and the next move fails if the place is
        // still taken.
        MoveFileA(old.c_str(), Join(backup, f).c_str());
        if (!MoveFileA(Join(fresh, f).c_str(), old.c_str())) {
            r.why = "cannot move into place: " + old;
            ok = false;
            break;
        }
        installed.push_back(f);
    }
    if (ok) {
        r.ok = true;
        r.installed = (int)installed.size();
        // The previous backup goes only now, after success, so a failed update keeps it. A release
        // without files makes no new backup and leaves the previous one too.
        if (!backedUp.empty() || Exists(backup)) {
            RemoveUpdateTree(Join(programFolder, UPDATE_BACKUP_FOLDER).c_str());
            MoveFileA(backup.c_str(), Join(programFolder, UPDATE_BACKUP_FOLDER).c_str());
        }
        return r;
    }
    // Roll-back: the new files back into the release folder, the old ones into their places.
    for (size_t i = installed.size(); i-- > 0;)
        MoveFileA(Join(programFolder, installed[i]).c_str(), Join(fresh, installed[i]).c_str());
    // Runs after the new files have left, as MoveFileA needs a free target. With three entries i
    // visits 2, 1, 0.
    for (size_t i = backedUp.size(); i-- > 0;)
        MoveFileA(Join(backup, backedUp[i]).c_str(), Join(programFolder, backedUp[i]).c_str());
    RemoveUpdateTree(backup.c_str());
    r.rolledBack = true;
    return r;
}

HWND ReadMainWindow(const char* commandLine)
{
    const char* hw = commandLine ? strstr(commandLine, "hw") : 0;
    if (!hw)
        return 0;
    return (HWND)(INT_PTR)strtol(hw + 2, 0, 10);
}

DWORD ReadWaitLimit(const char* commandLine, DWORD def)
{
    const char* w = commandLine ? strstr(commandLine, "wait") : 0;
    if (!w)
        return def;
    // wait 5000 gives 5000 and wait -1 gives def, but wait without a number gives 0, not def.
    long v = strtol(w + 4, 0, 10);
    return v >= 0 ? (DWORD)v : def;
}
