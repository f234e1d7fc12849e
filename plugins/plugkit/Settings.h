// A plug-in's parameters in its settings file: numbers under the keys of a section, and records
// kept whole as profile structs (hex bytes with a checksum byte).
#pragma once

#include <windows.h>

#include <type_traits>

namespace plugkit {

// The key's leading decimal digits as a number, at most max; def when the key is missing. A
// value that starts with anything else reads 0.
unsigned long ReadNumber(const char* ini, const char* section, const char* key, unsigned long def,
                         unsigned long max = 0x7FFFFFFFul);
// Writes the value as "%ld"; false when the file could not be written.
bool WriteNumber(const char* ini, const char* section, const char* key, long value);

// Reads a struct of exactly size bytes: out changes only when the key holds that many bytes with
// a good checksum (false otherwise, out as it was).
bool LoadStruct(const char* ini, const char* section, const char* key, void* out, unsigned size);
bool SaveStruct(const char* ini, const char* section, const char* key, const void* in, unsigned size);

// A parameter record stored whole, checked against its own size.
template <class Record>
bool LoadRecord(const char* ini, const char* section, const char* key, Record* out)
{
    static_assert(std::is_trivially_copyable<Record>::value, "a record is stored as its bytes");
    return LoadStruct(ini, section, key, out, sizeof(Record));
}
template <class Record>
bool SaveRecord(const char* ini, const char* section, const char* key, const Record& in)
{
    static_assert(std::is_trivially_copyable<Record>::value, "a record is stored as its bytes");
    return SaveStruct(ini, section, key, &in, sizeof(Record));
}

}  // namespace plugkit
