/*
 * Keeps a splitter's pane shares in a settings file as two binary structs, the count first,
 * because the count decides how many bytes of shares are read back.
 */
#include "splitshares.h"

#include <windows.h>

#include "klistview.h"
#include "ksplitter.h"

bool LoadSplitShares(KSplitter& splitter, const char* ini, const char* section)
{
    int count = 0;
    if (!KLVReadStruct(ini, section, "coun", &count, sizeof count) || count <= 0)
        return false;
    // The cap keeps the read below inside the fixed shares array.
    if (count > KSPLIT_PROCENT)
        count = KSPLIT_PROCENT;
    float shares[KSPLIT_PROCENT];
    if (!KLVReadStruct(ini, section, "proc", shares, (unsigned)(count * sizeof(float))))
        return false;
    splitter.SetProcent(shares, (unsigned long)count);
    return true;
}

void SaveSplitShares(KSplitter& splitter, const char* ini, const char* section)
{
    unsigned long n = 0;
    float* shares = splitter.GetProcent(&n);
    if (!splitter.m_nCount || !shares || !n)
        return;
    if (n > KSPLIT_PROCENT)
        n = KSPLIT_PROCENT;
    // Written as an int because LoadSplitShares reads one.
    int count = (int)n;
    WritePrivateProfileStructA(section, "coun", &count, sizeof count, ini);
    WritePrivateProfileStructA(section, "proc", shares, (UINT)(n * sizeof(float)), ini);
}
