/*
 * Plays event sounds through a replaceable player and turns a received sound name into a path that
 * can be opened, with "action.wav" as the fallback.
 */
#include "Sound.h"

#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

namespace {

class SystemSound : public SoundSeam {
public:
    void PlayLoop(const char* path) override { PlaySoundA(path, 0, SND_FILENAME | SND_LOOP | SND_ASYNC | SND_NODEFAULT); }
    void Stop() override { PlaySoundA(0, 0, 0); }
};

SystemSound g_system;
SoundSeam* volatile g_seam = &g_system;

bool PlainFileName(const char* name)
{
    // Two dots are refused anywhere, so "a..b.wav" fails as well.
    if (!name[0] || !strcmp(name, ".") || strstr(name, ".."))
        return false;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':' || (unsigned char)*p < 32)
            return false;
    return true;
}

}  // namespace

SoundSeam* Sounds() { return g_seam; }

void SetSounds(SoundSeam* seam) { g_seam = seam ? seam : &g_system; }

void ResolveSound(const char* folder, const char* name, char* out, size_t size)
{
    // At most 23 characters are read, so a full 24-byte field needs no terminator; a longer name
    // is cut before it is checked.
    char plain[24];
    size_t n = strnlen(name ? name : "", sizeof plain - 1);
    memcpy(plain, name ? name : "", n);
    plain[n] = 0;
    if (PlainFileName(plain)) {
        int w = snprintf(out, size, "%s\\%s", folder, plain);
        // A path that did not fit in out is not tried.
        if (w > 0 && (size_t)w < size) {
            HANDLE f = CreateFileA(out, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
            if (f != INVALID_HANDLE_VALUE) {
                CloseHandle(f);
                return;
            }
        }
    }
    snprintf(out, size, "%s\\action.wav", folder);
}
