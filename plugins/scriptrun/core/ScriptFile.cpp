/*
 * Turns a scrambled script file into a zero-terminated text in memory and back again. Open reads
 * the whole file and has Unpack unscramble it in place; FromText builds the same kind of buffer
 * from plain text. Seek, ReadLine, AtEnd and Position then work on the one read position kept in
 * the MFILE, which Seek and ReadLine hold at or below the length. Save goes the other way through
 * Pack. A buffer from Open or FromText belongs to the caller until Close.
 */
#include "ScriptFile.h"

#include <string.h>

#include "ReserveMemory.h"
#include "shifr.h"

const char kScriptKeyDefault[kScriptKeyBytes] = "qX7#tVr2!mKp";

void ScriptKeySetting(const char* iniPath, unsigned char out[kScriptKeyBytes])
{
    // Larger than a key, so an overlong value still measures longer than 12 and is refused instead
    // of being cut to a fitting length.
    char text[64] = "";
    if (iniPath && *iniPath)
        GetPrivateProfileStringA("Scripts", "Key", "", text, sizeof text, iniPath);
    bool good = strlen(text) == kScriptKeyChars;
    for (int i = 0; good && i < kScriptKeyChars; ++i)
        good = text[i] >= 0x20 && text[i] <= 0x7E;
    memcpy(out, good ? text : kScriptKeyDefault, kScriptKeyChars);
    out[kScriptKeyChars] = 0;
}

namespace {

// `direction` is true to scramble (Pack) and false to unscramble (Unpack). Both sides must pass
// the same 13 key bytes, the terminating zero included.
void Unscramble(unsigned char* bytes, unsigned long size, const unsigned char* key, bool direction)
{
    Shifr shifr;
    shifr.Init(key, kScriptKeyBytes);
    shifr.Scramble(bytes, (int)size, direction);
}

}  // namespace

long ScriptFile::Unpack(unsigned char* bytes, unsigned long size, const unsigned char key[kScriptKeyBytes])
{
    if (!bytes || size < 3)
        return -1;
    Unscramble(bytes, size, key, false);
    if (memcmp(bytes, "xpl", 3) != 0)
        return -1;
    // A header that runs past the end leaves no text: nothing is moved from beyond the buffer.
    unsigned long header = size > 3 ? 4ul + bytes[3] : size;
    // With size 20 and N = 1 the header takes 5 bytes, so 15 bytes of text move to offset 0 and
    // the zero lands at offset 15. The header is at least 3 bytes, so that zero fits inside
    // `size`.
    unsigned long length = size > header ? size - header : 0;
    if (length)
        memmove(bytes, bytes + header, length);
    bytes[length < size ? length : 0] = 0;
    return (long)length;
}

MFILE* ScriptFile::FromText(const char* text, unsigned long length)
{
    MFILE* file = nullptr;
    NEW_OBJ(file, MFILE);
    if (!file)
        return nullptr;
    NEW_MAS(file->text, char, length + 1);
    if (!file->text) {
        DEL_OBJ(file);
        return nullptr;
    }
    if (length)
        memcpy(file->text, text, length);
    file->text[length] = 0;
    file->length = length;
    file->pos = 0;
    return file;
}

MFILE* ScriptFile::Open(const char* path, const unsigned char key[kScriptKeyBytes])
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size;
    // The limit keeps the size within the int and long that Unpack works with, and leaves room for
    // the extra byte.
    if (!GetFileSizeEx(h, &size) || size.QuadPart > 0x7FFFFFF0) {
        CloseHandle(h);
        return nullptr;
    }
    unsigned long n = (unsigned long)size.QuadPart;
    unsigned char* bytes = nullptr;
    NEW_MAS_ZERO(bytes, unsigned char, n + 1);
    if (!bytes) {
        CloseHandle(h);
        return nullptr;
    }
    DWORD got = 0;
    // An empty file skips the read but still ends as none, because Unpack refuses fewer than 3
    // bytes.
    bool read = n == 0 || (ReadFile(h, bytes, n, &got, nullptr) && got == n);
    CloseHandle(h);
    long length = read ? Unpack(bytes, n, key) : -1;
    MFILE* file = nullptr;
    if (length >= 0)
        NEW_OBJ(file, MFILE);
    if (!file) {
        DEL_MAS(bytes);
        return nullptr;
    }
    // The read buffer itself becomes the text, so from here Close frees it.
    file->text = (char*)bytes;
    file->length = (unsigned long)length;
    file->pos = 0;
    return file;
}

void ScriptFile::Close(MFILE* file)
{
    if (!file)
        return;
    DEL_MAS(file->text);
    DEL_OBJ(file);
}

bool ScriptFile::AtEnd(const MFILE* file)
{
    return !file || file->pos >= file->length;
}

unsigned long ScriptFile::Position(const MFILE* file)
{
    return file ? file->pos : 0;
}

int ScriptFile::Seek(MFILE* file, long offset, int origin)
{
    if (!file)
        return 1;
    // Negating as unsigned gives the right magnitude even for the lowest long, where a signed
    // negation would overflow.
    unsigned long step = offset < 0 ? 0ul - (unsigned long)offset : (unsigned long)offset;
    unsigned long pos;
    switch (origin) {
    case 0:
        pos = step;
        break;
    case 1:
        pos = offset < 0 ? (step > file->pos ? 0 : file->pos - step) : file->pos + step;
        break;
    case 2:
        // The sign is ignored here too: with length 100, both 5 and -5 lead to 95.
        pos = step > file->length ? 0 : file->length - step;
        break;
    default:
        return 1;
    }
    file->pos = pos < file->length ? pos : file->length;
    return 0;
}

int ScriptFile::ReadLine(MFILE* file, char* dest, int capacity)
{
    if (dest && capacity > 0)
        *dest = 0;
    if (AtEnd(file))
        return -1;
    // Nothing is consumed in this case, so a loop that waits for -1 would not advance.
    if (!dest || capacity <= 0)
        return 0;
    const char* from = file->text + file->pos;
    unsigned long left = file->length - file->pos;
    unsigned long room = (unsigned long)capacity - 1;
    unsigned long n = 0;
    while (n < left && n < room && from[n] != '\n')
        ++n;
    memcpy(dest, from, n);
    dest[n] = 0;
    file->pos += n;
    // A line that exactly fills the room also loses its line feed: "abc\n" with capacity 4 gives 3
    // and moves on by 4, with no empty line after it. A CR before the line feed stays in the copy
    // and in the count.
    if (n < left && from[n] == '\n')
        ++file->pos;
    return (int)n;
}

std::vector<unsigned char> ScriptFile::Pack(const char* text, unsigned long length,
                                            const unsigned char key[kScriptKeyBytes])
{
    std::vector<unsigned char> bytes(5 + length);
    // The fourth byte is N = 1, so Unpack finds the text at 4 + 1 = 5, the offset used below.
    memcpy(bytes.data(), "xpl\x01\x01", 5);
    if (length)
        memcpy(bytes.data() + 5, text, length);
    Unscramble(bytes.data(), bytes.size(), key, true);
    return bytes;
}

bool ScriptFile::Save(const char* path, const char* text, unsigned long length,
                      const unsigned char key[kScriptKeyBytes])
{
    std::vector<unsigned char> bytes = Pack(text, length, key);
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    bool ok = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr) && put == bytes.size();
    // CloseHandle stands first so that the handle is released even after a failed write.
    return CloseHandle(h) && ok;
}
