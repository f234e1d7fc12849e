// The program's own symmetric byte scrambler: a changing key XORed over the data and a one-bit
// rotation of the whole buffer. It keeps stored values from casual reading; it is no cipher.
#pragma once

#include <windows.h>

// Keys the program has always used. They are the defaults of settings now (ShifrKeySetting), so
// that a site can change them while everything stored with the defaults stays readable.
extern const unsigned char kShifrMainKeyDefault[10];  // stored server passwords
extern const unsigned char kShifrMapKeyDefault[14];   // map set files (*.kmp)

class Shifr {
public:
    Shifr();
    ~Shifr();
    Shifr(const Shifr&) = delete;
    Shifr& operator=(const Shifr&) = delete;

    // Takes a copy of the key; a null key or a length of 0 or less changes nothing.
    void Init(const unsigned char* key, int length);
    // direction true scrambles, false unscrambles, in place.
    void Scramble(unsigned char* data, int length, bool direction);

    // Rotates the whole buffer (byte 0 first, bit 7 first) by one bit: left for direction <= 0,
    // right for direction > 0.
    static void RotateBits(unsigned char* buffer, int length, int direction);
    // XORs the key, read backwards, over the data; the key changes after every keyLength bytes,
    // and the changed key is left in `key`.
    static void XorKey(unsigned char* data, int length, unsigned char* key, int keyLength);

    int KeyLength() const { return m_KeyLen; }
    const unsigned char* Key() const { return m_Key; }

private:
    unsigned char* m_KeyT;  // working copy, rebuilt for every call of Scramble
    unsigned char* m_Key;
    int m_KeyLen;
};

// Reads a key setting: `value` is the key written as hexadecimal digits (blanks allowed between
// bytes). Answers the number of bytes written to `out` (at most `capacity`), or 0 when the text is
// empty, holds anything but hexadecimal pairs or is longer than `capacity` bytes, so that a
// mistyped setting falls back to the default instead of silently using a shortened key.
int ShifrParseKey(const char* value, unsigned char* out, int capacity);

// The key kept in an INI file (section, key) as hexadecimal text, or `defaultKey` when the file,
// the key or a valid value is missing. Answers the length written to `out`.
int ShifrKeySetting(const char* iniPath, const char* section, const char* keyName,
                    const unsigned char* defaultKey, int defaultLength,
                    unsigned char* out, int capacity);
