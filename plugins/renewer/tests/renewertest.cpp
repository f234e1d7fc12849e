#include "renewertest.h"

#include <stdio.h>
#include <string.h>

namespace renewertest {

std::string StubPath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(0, path, sizeof path);
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + "renewer_stub.exe";
}

std::string ReadFile(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return std::string();
    std::string out;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    fclose(f);
    return out;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // a failure there counts too.
    return fclose(f) == 0 && ok;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// root stays fixed while rel grows by one folder a level, so entries come out as
// "sys\Plugins\x.dll".
void Walk(const std::string& root, const std::string& rel, std::set<std::string>* out)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((root + rel + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
            continue;
        std::string child = rel + fd.cFileName;
        out->insert(child);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Walk(root, child + "\\", out);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

}  // namespace

std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> out;
    std::string root = folder;
    if (!root.empty() && root.back() != '\\')
        root += "\\";
    Walk(root, "", &out);
    return out;
}

std::string Parent(const std::string& folder)
{
    std::string f = folder;
    // "C:\a\b\" first loses its last backslash and is then cut after the one before, giving
    // "C:\a\".
    while (!f.empty() && f.back() == '\\')
        f.pop_back();
    size_t slash = f.find_last_of('\\');
    return slash == std::string::npos ? f : f.substr(0, slash + 1);
}

HWND MakeMainWindow(const char* className, const char* title, WNDPROC proc)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = className;
    // A class name already registered fails here, and its first proc stays in force.
    RegisterClassA(&wc);
    return CreateWindowA(className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, 0, 0, wc.hInstance, 0);
}

}  // namespace renewertest
