// Tests of dialogs whose edits take Cyrillic texts.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

// wine64 8.0 faults inside its own OpenType positioning (GPOS mark-to-mark) when a dialog's
// edits take Cyrillic texts; the 32-bit build runs these tests.
#ifdef _WIN64
#define TOLVA_SKIP_WHERE_EDITS_FAULT()                                                  \
    do {                                                                                \
        if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))          \
            GTEST_SKIP() << "wine64's text shaping faults in this dialog's edits";     \
    } while (0)
#else
#define TOLVA_SKIP_WHERE_EDITS_FAULT() \
    do {                               \
    } while (0)
#endif
