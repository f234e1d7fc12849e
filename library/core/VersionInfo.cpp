// The version resource of a file, read for the login, the crash report and the text renderer's
// file information.
#include "ZorbHelpers.h"

#include "ReserveMemory.h"

#include <string.h>

// The block returned belongs to the caller, who passes it to FreeVersionBlock. A null path or a
// file with no version data gives null.
void* ReadVersionBlock(const char* path)
{
    if (!path)
        return nullptr;
    DWORD dummy = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &dummy);
    if (!size)
        return nullptr;
    unsigned char* block;
    NEW_MAS(block, unsigned char, size);
    if (block && !GetFileVersionInfoA(path, 0, size, block))
        DEL_MAS(block);
    return block;
}

void FreeVersionBlock(void* block)
{
    unsigned char* p = (unsigned char*)block;
    DEL_MAS(p);
}

bool ReadFixedVersion(const char* path, VS_FIXEDFILEINFO* out)
{
    if (!out)
        return false;
    void* block = ReadVersionBlock(path);
    if (!block)
        return false;
    // VerQueryValueA sets this to an address inside block, so the structure is copied out before
    // the block is freed. On failure out is left untouched.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    bool ok = VerQueryValueA(block, "\\", (void**)&fixed, &len) && fixed && len >= sizeof *fixed;
    if (ok)
        memcpy(out, fixed, sizeof *fixed);
    FreeVersionBlock(block);
    return ok;
}
