// What an update may bring into the program folder, checked alike by the update plug-in that
// fetches the files and by the update program that moves them into place: a file's name must
// stay inside the folder, and its bytes must carry the digest the release lists for it.
//
// A release lists its files with their SHA-256 digests in "update.sha256", one line per file:
// the digest in 64 hexadecimal digits, two blanks (or any blanks or a tab), the name. The check
// answer of the HTTP road carries the installer's digest on its third line.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define UPDATE_MANIFEST_NAME "update.sha256"
#define UPDATE_DIGEST_SIZE 32

// A name relative to the program folder that cannot lead out of it: not empty, no ".." or "."
// part, not absolute, no leading "\" or "/", no drive letter, no ":" (alternate streams), no
// wildcard or control character, no part ending in a dot or a blank, and no device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an extension) as any part.
// "\" and "/" both separate parts.
bool IsSafeUpdateName(const char* name);

// The SHA-256 digest of bytes, through the system's cryptography provider. False when the
// provider cannot be opened (out unchanged).
bool UpdateDigest(const void* data, size_t length, unsigned char out[UPDATE_DIGEST_SIZE]);
// The same of a file's contents; its size in *size when given. False when it cannot be read.
bool UpdateFileDigest(const char* path, unsigned char out[UPDATE_DIGEST_SIZE], unsigned long long* size = 0);
// 64 lower-case hexadecimal digits and a NUL.
void UpdateDigestText(const unsigned char digest[UPDATE_DIGEST_SIZE], char out[2 * UPDATE_DIGEST_SIZE + 1]);
// Exactly 64 hexadecimal digits (any case) at text, followed by the end, a blank or a line end.
bool ParseUpdateDigest(const char* text, unsigned char out[UPDATE_DIGEST_SIZE]);

// The list of "update.sha256".
class UpdateManifest {
public:
    struct Entry {
        std::string name;
        unsigned char digest[UPDATE_DIGEST_SIZE];
    };
    // Reads the lines; false (and nothing kept) when a line is malformed, a name is not safe or
    // a name comes twice. Empty lines are skipped.
    bool Parse(const char* text, size_t length);
    bool Load(const char* path);
    // The entry of the name, compared without regard to case and with "/" taken as "\" (the
    // folder's file system does not tell them apart); null when the release does not list it.
    const Entry* Find(const char* name) const;
    // Whether the file at path has the digest the release lists for name.
    bool Matches(const char* name, const char* path) const;
    bool Matches(const char* name, const void* data, size_t length) const;
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

// Removes a folder with every file and folder in it (each removal tried for up to 100 ms);
// true when it is gone or was never there.
bool RemoveUpdateTree(const char* folder);
// Creates every missing folder of path (with parentOnly, of the folder path lies in).
bool MakeUpdateFolders(const char* path, bool parentOnly);

// Starts a program of the update (an installer, the update program, the main program again) by
// the shell: owner, parameters and folder as given (each may be null), shown normally, no error
// box of the shell. True when it started.
bool StartUpdateProgram(const char* file, const char* parameters, HWND owner, const char* folder);
