/*
 * Decides whether a file of an update may be put in place, and does the file work around that.
 * IsSafeUpdateName splits a name at its separators and tests each part. Digests come from Hasher,
 * which feeds memory or file contents to the system's SHA-256. UpdateManifest ties the two
 * together: Parse accepts a list only as a whole, and Matches looks a name up and compares a
 * freshly computed digest with the listed one. The last functions stand apart from this: they
 * delete a tree, create folders and start a program, and report failure by returning false.
 */
#include "updatecheck.h"

#include <bcrypt.h>
#include <shellapi.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "shifr.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part [p, p + n) is a device name, alone or with an extension.
bool IsDevicePart(const char* p, size_t n)
{
    // Only the text before the first dot counts: "nul.tar.gz" has the stem "nul" and is a device
    // name.
    size_t stem = 0;
    while (stem < n && p[stem] != '.')
        ++stem;
    char word[8];
    // The longest device name, CONOUT$, takes 7 characters and the NUL. A longer stem cannot match
    // and would overrun word.
    if (stem >= sizeof word)
        return false;
    for (size_t i = 0; i < stem; ++i)
        word[i] = (char)toupper((unsigned char)p[i]);
    word[stem] = 0;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* d : kDevices)
        if (!strcmp(word, d))
            return true;
    return stem == 4 && (!strncmp(word, "COM", 3) || !strncmp(word, "LPT", 3)) && word[3] >= '0' && word[3] <= '9';
}

bool IsSafePart(const char* p, size_t n)
{
    // An empty part comes from a doubled or trailing separator, as in "a//b" or "a/". Refusing it
    // here also keeps p[n - 1] below within the part.
    if (!n || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
        return false;
    if (p[n - 1] == '.' || p[n - 1] == ' ')
        return false;
    return !IsDevicePart(p, n);
}

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = IsSeparator(*a) ? '\\' : (char)tolower((unsigned char)*a);
        char y = IsSeparator(*b) ? '\\' : (char)tolower((unsigned char)*b);
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

// A hash object of the provider, closed with the provider when the object goes.
class Hasher {
public:
    // A failed step leaves m_hash null, which Ok reports. Add and Finish need that handle, so call
    // them only after Ok returned true.
    Hasher()
    {
        if (BCryptOpenAlgorithmProvider(&m_alg, BCRYPT_SHA256_ALGORITHM, 0, 0) != 0) {
            m_alg = 0;
            return;
        }
        if (BCryptCreateHash(m_alg, &m_hash, 0, 0, 0, 0, 0) != 0)
            m_hash = 0;
    }
    ~Hasher()
    {
        if (m_hash)
            BCryptDestroyHash(m_hash);
        if (m_alg)
            BCryptCloseAlgorithmProvider(m_alg, 0);
    }
    bool Ok() const { return m_hash != 0; }
    bool Add(const void* data, size_t length)
    {
        const unsigned char* p = (const unsigned char*)data;
        while (length) {
            // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1
            // GiB; 2.5 GiB takes three calls.
            ULONG n = length > 0x40000000u ? 0x40000000u : (ULONG)length;
            if (BCryptHashData(m_hash, (PUCHAR)p, n, 0) != 0)
                return false;
            p += n;
            length -= n;
        }
        return true;
    }
    bool Finish(unsigned char out[UPDATE_DIGEST_SIZE])
    {
        return BCryptFinishHash(m_hash, out, UPDATE_DIGEST_SIZE, 0) == 0;
    }

private:
    BCRYPT_ALG_HANDLE m_alg = 0;
    BCRYPT_HASH_HANDLE m_hash = 0;
};

}  // namespace

bool IsSafeUpdateName(const char* name)
{
    if (!name || !*name || IsSeparator(name[0]))
        return false;
    size_t length = strlen(name);
    if (length >= MAX_PATH - 40)
        return false;
    for (const char* c = name; *c; ++c) {
        unsigned char u = (unsigned char)*c;
        // u is never 0 here; strchr would otherwise find the NUL that ends its list.
        if (u < 32 || u == 127 || strchr(":*?\"<>|", u))
            return false;
    }
    const char* part = name;
    for (const char* c = name;; ++c) {
        // The closing NUL ends a part just as a separator does, so the last part is tested before
        // true is returned. "a/../b" fails at its second part.
        if (*c && !IsSeparator(*c))
            continue;
        if (!IsSafePart(part, (size_t)(c - part)))
            return false;
        if (!*c)
            return true;
        part = c + 1;
    }
}

bool UpdateDigest(const void* data, size_t length, unsigned char out[UPDATE_DIGEST_SIZE])
{
    Hasher h;
    unsigned char d[UPDATE_DIGEST_SIZE];
    if (!h.Ok() || !h.Add(data, length) || !h.Finish(d))
        return false;
    memcpy(out, d, sizeof d);
    return true;
}

bool UpdateFileDigest(const char* path, unsigned char out[UPDATE_DIGEST_SIZE], unsigned long long* size)
{
    // Sharing for reading only keeps others from opening the file for writing while it is hashed.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    Hasher h;
    bool ok = h.Ok();
    unsigned long long total = 0;
    std::vector<unsigned char> buffer(1 << 20);
    while (ok) {
        DWORD got = 0;
        if (!ReadFile(f, buffer.data(), (DWORD)buffer.size(), &got, 0)) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes is the end of the file, so an empty file gets the digest of
        // no bytes and size 0.
        if (!got)
            break;
        total += got;
        ok = h.Add(buffer.data(), got);
    }
    CloseHandle(f);
    unsigned char d[UPDATE_DIGEST_SIZE];
    if (!ok || !h.Finish(d))
        return false;
    memcpy(out, d, sizeof d);
    if (size)
        *size = total;
    return true;
}

void UpdateDigestText(const unsigned char digest[UPDATE_DIGEST_SIZE], char out[2 * UPDATE_DIGEST_SIZE + 1])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < UPDATE_DIGEST_SIZE; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[2 * UPDATE_DIGEST_SIZE] = 0;
}

bool ParseUpdateDigest(const char* text, unsigned char out[UPDATE_DIGEST_SIZE])
{
    if (!text)
        return false;
    char digits[2 * UPDATE_DIGEST_SIZE + 1];
    // Looks at no more than 65 characters. With n at least 64, text[64] is either a character of
    // the string or its NUL, so it can be read below.
    size_t n = strnlen(text, sizeof digits);
    if (n < 2 * UPDATE_DIGEST_SIZE)
        return false;
    // The digits are cut out because in a manifest line the file name follows them, and
    // ShifrParseKey must not see it.
    memcpy(digits, text, 2 * UPDATE_DIGEST_SIZE);
    digits[2 * UPDATE_DIGEST_SIZE] = 0;
    char after = text[2 * UPDATE_DIGEST_SIZE];
    if ((after && after != ' ' && after != '\t' && after != '\r' && after != '\n') || strpbrk(digits, " \t"))
        return false;
    unsigned char d[UPDATE_DIGEST_SIZE];
    if (ShifrParseKey(digits, d, UPDATE_DIGEST_SIZE) != UPDATE_DIGEST_SIZE)
        return false;
    memcpy(out, d, sizeof d);
    return true;
}

bool UpdateManifest::Parse(const char* text, size_t length)
{
    m_entries.clear();
    // Collected apart and swapped in at the end, so a bad line leaves the list empty rather than
    // half filled.
    std::vector<Entry> entries;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        std::string line(text + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        Entry e;
        // The shortest line is 66 characters: 64 digits, one blank and a one-letter name.
        if (line.size() < 2 * UPDATE_DIGEST_SIZE + 2 || !ParseUpdateDigest(line.c_str(), e.digest))
            return false;
        size_t name = 2 * UPDATE_DIGEST_SIZE;
        while (name < line.size() && (line[name] == ' ' || line[name] == '\t'))
            ++name;
        // ParseUpdateDigest also accepts a carriage return or a NUL after the digits, so the gap
        // must be checked here.
        if (name == 2 * UPDATE_DIGEST_SIZE)
            return false;
        // "sha256sum" marks a name read in binary mode with a star.
        if (name < line.size() && line[name] == '*')
            ++name;
        e.name = line.substr(name);
        // The name test stops at a NUL, so one inside the name would hide whatever follows it.
        if (memchr(e.name.data(), 0, e.name.size()) || !IsSafeUpdateName(e.name.c_str()))
            return false;
        for (const Entry& other : entries)
            if (SameName(other.name.c_str(), e.name.c_str()))
                return false;
        entries.push_back(e);
    }
    m_entries.swap(entries);
    return true;
}

bool UpdateManifest::Load(const char* path)
{
    m_entries.clear();
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20))
        text.append(buffer, got);
    bool whole = feof(f) != 0;
    fclose(f);
    return whole && Parse(text.data(), text.size());
}

// The result points into m_entries, so it holds only until the next Parse or Load.
const UpdateManifest::Entry* UpdateManifest::Find(const char* name) const
{
    if (!name)
        return 0;
    for (const Entry& e : m_entries)
        if (SameName(e.name.c_str(), name))
            return &e;
    return 0;
}

bool UpdateManifest::Matches(const char* name, const char* path) const
{
    const Entry* e = Find(name);
    unsigned char d[UPDATE_DIGEST_SIZE];
    return e && UpdateFileDigest(path, d) && !memcmp(d, e->digest, sizeof d);
}

bool UpdateManifest::Matches(const char* name, const void* data, size_t length) const
{
    const Entry* e = Find(name);
    unsigned char d[UPDATE_DIGEST_SIZE];
    return e && UpdateDigest(data, length, d) && !memcmp(d, e->digest, sizeof d);
}

namespace {

// A removal tried again for up to 100 ms: a file just closed may still be held a moment.
template <class F>
bool Retried(F remove)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (remove())
            return true;
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return true;
        // Unsigned subtraction stays right when the tick count wraps to 0, after about 49.7 days.
        if (GetTickCount() - start >= 100)
            return false;
        Sleep(5);
    }
}

}  // namespace

bool RemoveUpdateTree(const char* folder)
{
    if (!folder || !*folder)
        return false;
    DWORD a = GetFileAttributesA(folder);
    if (a == INVALID_FILE_ATTRIBUTES)
        return true;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return Retried([&] { return DeleteFileA(folder) != 0; });
    std::string pattern = std::string(folder) + "\\*";
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    bool ok = true;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
                continue;
            std::string child = std::string(folder) + "\\" + fd.cFileName;
            // The removal stands before "&& ok" so that one failure does not keep the remaining
            // entries from being tried.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ok = RemoveUpdateTree(child.c_str()) && ok;
            else {
                // DeleteFileA refuses a read-only file, so its attributes are reset first.
                SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ok = Retried([&] { return DeleteFileA(child.c_str()) != 0; }) && ok;
            }
        } while (FindNextFileA(h, &fd));
        // An open search keeps the folder in use, so it is closed before the folder itself is
        // removed.
        FindClose(h);
    }
    return Retried([&] { return RemoveDirectoryA(folder) != 0; }) && ok;
}

bool MakeUpdateFolders(const char* path, bool parentOnly)
{
    if (!path || !*path)
        return false;
    std::string p(path);
    for (char& c : p)
        if (c == '/')
            c = '\\';
    if (parentOnly) {
        size_t slash = p.find_last_of('\\');
        // A bare file name lies in the current folder, so there is nothing to make.
        if (slash == std::string::npos)
            return true;
        p.resize(slash);
    }
    // A drive ("C:") or a share's start is never made.
    size_t from = p.size() > 2 && p[1] == ':' ? 3 : (p.compare(0, 2, "\\\\") == 0 ? p.find('\\', p.find('\\', 2) + 1) : 1);
    // For "C:\a\b" the scan starts at index 3 and makes "C:\a" at the separator at index 4; the
    // call after the loop makes the full path. Results are ignored because creating an existing
    // folder fails too, so the attributes read at the end decide.
    for (size_t i = from; i != std::string::npos && i < p.size(); ++i)
        if (p[i] == '\\')
            CreateDirectoryA(p.substr(0, i).c_str(), 0);
    CreateDirectoryA(p.c_str(), 0);
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool StartUpdateProgram(const char* file, const char* parameters, HWND owner, const char* folder)
{
    SHELLEXECUTEINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info))
        return false;
    // The handle can be null even on success. Closing it does not end the program, and nothing
    // here waits for it.
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return true;
}
