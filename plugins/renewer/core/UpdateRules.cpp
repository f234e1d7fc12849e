/*
 * Reads the update settings, a host's check answer and the release's file list into plain
 * structures, and makes the decisions that follow from them. A check answer goes through
 * ParseCheckAnswer first and then IsOfferable, since parsing accepts names and digests that may
 * not be offered. The file list goes through ParseUpdateList, whose records IsFileNeeded compares
 * one by one with the version words FileVersionWords reads from disk. Nothing is kept between
 * calls.
 */
#include "UpdateRules.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ZorbHelpers.h"

UpdateSettings ReadUpdateSettings(const char* ini)
{
    UpdateSettings s;
    memset(&s, 0, sizeof s);
    s.mode = ReadUpdateMode(ini);
    static const char* const kKeys[2] = {"host1", "host2"};
    static const char* const kDefaults[2] = {"update1.tolvaran", "update2.tolvaran"};
    for (int i = 0; i < 2; ++i)
        GetPrivateProfileStringA(UPDATE_SECTION, kKeys[i], kDefaults[i], s.hosts[i], sizeof s.hosts[i], ini);
    UINT port = GetPrivateProfileIntA(UPDATE_SECTION, "port", UPDATE_DEFAULT_PORT, ini);
    // 0 and values above 65535 fall back to the default; the cast alone would turn 70000 into
    // 4464.
    s.port = (unsigned short)(port && port < 65536 ? port : UPDATE_DEFAULT_PORT);
    return s;
}

int ReadUpdateMode(const char* ini)
{
    char text[32] = "";
    if (!ini || !*ini)
        return UPDATE_MODE_OFF;
    GetPrivateProfileStringA(UPDATE_SECTION, UPDATE_KEY_MODE, "2", text, sizeof text, ini);
    // Text without a leading number gives 0, which is UPDATE_MODE_START; a missing key gives 2,
    // off. Other numbers are returned unchecked.
    return atoi(text);
}

bool WriteUpdateMode(const char* ini, int mode)
{
    char text[16];
    snprintf(text, sizeof text, "%d", mode);
    return ini && *ini && WritePrivateProfileStringA(UPDATE_SECTION, UPDATE_KEY_MODE, text, ini) != 0;
}

bool ParseCheckAnswer(const char* body, unsigned long length, CheckAnswer* out)
{
    memset(out, 0, sizeof *out);
    if (!body)
        return false;
    std::string text(body, length);
    size_t first = text.find("\r\n");
    if (first == std::string::npos)
        return false;
    // A first line of 24 characters fits whole with its terminator; one of 30 keeps its first 19.
    CopyText(out->build, first <= 24 ? first + 1 : 20, text.c_str());
    out->build[first <= 24 ? first : 19] = 0;
    const char* b = out->build;
    while (*b == ' ')
        ++b;
    out->number = StrToUInt(b);
    size_t second = text.find("\r\n", first + 2);
    // Without a second line break the name is cut to 64 characters and hasDigest stays false, so
    // IsOfferable refuses the answer.
    std::string file = second == std::string::npos ? text.substr(first + 2, 64) : text.substr(first + 2, second - first - 2);
    if (file.size() > 259)
        file.resize(259);
    CopyText(out->file, sizeof out->file, file.c_str());
    if (second != std::string::npos)
        out->hasDigest = ParseUpdateDigest(text.c_str() + second + 2, out->digest);
    return true;
}

bool IsOfferable(const CheckAnswer& a)
{
    size_t n = strlen(a.file);
    // The length test refuses a bare ".exe" and keeps the suffix pointer inside the string.
    return a.hasDigest && n > 4 && !_stricmp(a.file + n - 4, ".exe") && !strpbrk(a.file, "\\/") &&
           IsSafeUpdateName(a.file);
}

unsigned long ProgramBuild(const char* path)
{
    VS_FIXEDFILEINFO info;
    memset(&info, 0, sizeof info);
    if (!path || !ReadFixedVersion(path, &info))
        return 0;
    return info.dwFileVersionLS;
}

bool ParseUpdateList(const unsigned char* payload, unsigned long length, std::vector<UpdateRecord>* out)
{
    out->clear();
    unsigned long at = 0;
    while (at < length) {
        const unsigned char* end = (const unsigned char*)memchr(payload + at, 0, length - at);
        // The terminator and 20 bytes of numbers must still fit: "a.exe" at offset 0 needs a
        // length of 26, and the next record starts at 26.
        if (!end || (unsigned long)(end - payload) + 1 + 20 > length)
            return false;
        UpdateRecord r;
        r.name.assign((const char*)payload + at, end - (payload + at));
        const unsigned char* p = end + 1;
        for (int i = 0; i < 4; ++i)
            memcpy(&r.version[i], p + 4 * i, 4);
        memcpy(&r.size, p + 16, 4);
        out->push_back(r);
        at = (unsigned long)(p + 20 - payload);
    }
    return true;
}

void FileVersionWords(const char* path, unsigned long out[4])
{
    memset(out, 0, 4 * sizeof out[0]);
    VS_FIXEDFILEINFO info;
    memset(&info, 0, sizeof info);
    if (!path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES || !ReadFixedVersion(path, &info))
        return;
    out[0] = info.dwProductVersionMS;
    out[1] = info.dwProductVersionLS;
    out[2] = info.dwFileVersionMS;
    out[3] = info.dwFileVersionLS;
}

bool IsFileNeeded(const char* path, const UpdateRecord& record)
{
    unsigned long local[4];
    FileVersionWords(path, local);
    bool allZero = true;
    for (int i = 0; i < 4; ++i) {
        // The first differing word decides. A missing file reads as zeros, so it is needed when
        // the record has a version.
        if (local[i] != record.version[i])
            return local[i] < record.version[i];
        allZero = allZero && !local[i];
    }
    if (!allZero)
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // With zeros on both sides, a missing file is not needed.
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // The record's size has 32 bits, so a file of 4 GB or more always differs.
    return data.nFileSizeHigh != 0 || data.nFileSizeLow != record.size;
}
