// What the update client's tests share: the stand-in program beside the test program, whole
// files read and written, and a folder's listing for "nothing was written outside".
#pragma once

#include <windows.h>

#include <set>
#include <string>

namespace renewertest {

// "<test program folder>\renewer_stub.exe": it notes its arguments in "<its path>.ran".
std::string StubPath();
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Every file and folder under folder (relative paths), at any depth.
std::set<std::string> Listing(const std::string& folder);
// The parent folder of a folder with a trailing backslash.
std::string Parent(const std::string& folder);
// A visible top-level window of this thread standing in for the main program's: its class
// registered with proc on first use.
HWND MakeMainWindow(const char* className, const char* title, WNDPROC proc);

}  // namespace renewertest
