// Secrets kept in INI files (stored passwords): protected with the platform's per-user data
// protection, so that a copied settings file is of no use on another account or machine.
// Each module that stores a login compiles in its own copy.
#pragma once

#include <windows.h>

#include <vector>

// How a value was found in the file.
enum SecretForm {
    kSecretMissing = 0,    // no key, or a value that is neither of the forms below
    kSecretProtected = 1,  // the protected form (written by WriteProtectedStruct)
    kSecretLegacy = 2,     // a profile struct of exactly the expected length, as older versions wrote
    kSecretScrambled = 3,  // the scrambled fallback form (written when protection is unavailable)
};

// True when the platform's data protection can be used in this process (crypt32 loads from the
// system folder and a round trip works).
bool SecretProtectionAvailable();
// Switches the protection off for this process (true) or back on: what a machine without it
// does, for the tests of the fallback.
void SetSecretProtectionDisabled(bool disabled);
bool ProtectSecret(const void* data, unsigned size, std::vector<unsigned char>& blob);
// True when blob has the layout of a protected value (head, every length-prefixed part inside
// the blob, nothing after the last); UnprotectSecret refuses any other before the platform sees it.
bool IsWellFormedProtectedBlob(const unsigned char* blob, unsigned size);
bool UnprotectSecret(const unsigned char* blob, unsigned size, std::vector<unsigned char>& data);

// A profile struct of any length: the bytes, when the text is pairs of hexadecimal digits with a
// correct trailing sum byte; false otherwise (also for a missing key).
bool ReadProfileStructAny(const char* ini, const char* section, const char* key,
                          std::vector<unsigned char>& bytes);
bool WriteProfileStructBytes(const char* ini, const char* section, const char* key,
                             const void* data, unsigned size);

// Writes size bytes protected under the key; false (nothing written) when protection failed.
bool WriteProtectedStruct(const char* ini, const char* section, const char* key,
                          const void* data, unsigned size);
// Writes the fallback form: a marker and the bytes as the caller scrambled them.
bool WriteScrambledStruct(const char* ini, const char* section, const char* key,
                          const void* scrambled, unsigned size);
// Reads a secret of size bytes into out. Protected values come back in the clear. Legacy and
// scrambled values come back as stored: the caller knows how they were hidden. Missing values
// leave out zeroed. Values of another length are cut or padded with zeros to size.
SecretForm ReadSecretStruct(const char* ini, const char* section, const char* key, void* out,
                            unsigned size);
