// Script files ("*.xpl" in the plug-in's "scripts" folder): the envelope and the in-memory text
// that the statement reader walks line by line.
//
// The whole file is scrambled with the program's scrambler under the script key. After
// unscrambling it holds the letters "xpl", a header length N, N header bytes (skipped unread) and
// the script text in Windows-1251 (lines end in CR LF or LF; no terminating zero is stored).
#pragma once

#include <windows.h>

#include <vector>

// The script key: 12 ASCII characters; the scrambler gets them with their terminating zero.
enum { kScriptKeyChars = 12, kScriptKeyBytes = kScriptKeyChars + 1 };
extern const char kScriptKeyDefault[kScriptKeyBytes];

// The key kept in the plug-in's settings file (section "Scripts", key "Key"): exactly 12
// printable ASCII characters, or the default when the file, the key or such a value is missing.
// `out` receives the 12 characters and the terminating zero.
void ScriptKeySetting(const char* iniPath, unsigned char out[kScriptKeyBytes]);

// The text of an opened script file (named "MFILE" in the module's memory log). The text area is
// one byte longer than the text and holds a zero after it.
struct MFILE {
    char* text;
    unsigned long length;
    unsigned long pos;  // read position, 0 = start
};

class ScriptFile {
public:
    // Loads and unscrambles a script file: none when it cannot be opened or held in memory, or
    // when the unscrambled bytes do not begin with "xpl". A file too short for its own header is
    // an empty text.
    static MFILE* Open(const char* path, const unsigned char key[kScriptKeyBytes]);
    // A text buffer over a copy of `length` bytes of `text` (none when memory runs out).
    static MFILE* FromText(const char* text, unsigned long length);
    static void Close(MFILE* file);

    static bool AtEnd(const MFILE* file);
    static unsigned long Position(const MFILE* file);
    // origin 0 = from the start (a negative offset counts as its absolute value), 1 = relative to
    // the position (stops at 0), 2 = back from the end; the result is clamped to the length.
    // Answers 0, or 1 for another origin (nothing changes then).
    static int Seek(MFILE* file, long offset, int origin);
    // Copies the characters up to the next line feed (not included), at most capacity - 1 of
    // them, and terminates the copy; a line feed that ended the line is stepped over, so the rest
    // of a line longer than the capacity comes back as the next line. Answers the number of
    // characters copied, or -1 when the buffer is at its end.
    static int ReadLine(MFILE* file, char* dest, int capacity);

    // Unscrambles `size` bytes in place and moves the text to offset 0, writing a zero after it
    // inside the buffer. Answers the text length, or -1 when the magic letters are missing. No
    // byte at or past `size` is read or written.
    static long Unpack(unsigned char* bytes, unsigned long size, const unsigned char key[kScriptKeyBytes]);
    // The bytes of a script file holding `text`, as the script editor writes it (N = 1, one header
    // byte of value 1), scrambled.
    static std::vector<unsigned char> Pack(const char* text, unsigned long length,
                                           const unsigned char key[kScriptKeyBytes]);
    // Writes such a file; false when it could not be written whole.
    static bool Save(const char* path, const char* text, unsigned long length,
                     const unsigned char key[kScriptKeyBytes]);
};
