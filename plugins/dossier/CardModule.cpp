/*
 * Keeps the state the card dialogs share: the module handle, the settings path, the text table and
 * whether a user record has come. The text and path getters go through CardInstance, which sets up
 * defaults on first use if SetCardModule has not run.
 */
#include "CardModule.h"

#include <string.h>

#include "ZorbHelpers.h"
#include "dossierres.h"
#include "klistview.h"
#include "ktooltip.h"
#include "shellhelp.h"

namespace {

HINSTANCE g_instance = 0;
char g_ini[MAX_PATH] = "";
LoadStr* g_LStr = 0;
volatile LONG g_userKnown = 0;

}  // namespace

void SetCardModule(HINSTANCE instance, const char* iniFile)
{
    g_instance = instance ? instance : GetModuleHandleA(0);
    if (iniFile)
        CopyText(g_ini, sizeof g_ini, iniFile);
    else if (!GetIniFileName(g_ini, g_instance, IDS_CARD_PLUGIN))
        g_ini[0] = 0;
    delete g_LStr;
    g_LStr = new LoadStr(g_instance, "helpstr.txt");
}

HINSTANCE CardInstance()
{
    if (!g_instance)
        SetCardModule(0, 0);
    return g_instance;
}

const char* CardIniFile()
{
    CardInstance();
    return g_ini;
}

void CardText(UINT id, char* out, int size)
{
    CardInstance();
    if (size <= 0)
        return;
    out[0] = 0;
    if (!g_LStr || !g_LStr->LoadStringA(id, out, size))
        out[0] = 0;
}

void DefaultColumnWidths(KListView& list, const char* section, const int* widths, int count)
{
    // A "siz" above 0 marks a layout already saved, which the defaults must not overwrite.
    if (!list.m_hWnd || GetPrivateProfileIntA(section, "siz", 0, CardIniFile()) > 0)
        return;
    for (int i = 0; i < count; ++i)
        SendMessageA(list.m_hWnd, LVM_SETCOLUMNWIDTH, i, widths[i]);
}

void SetCardUser(const void* record, unsigned size)
{
    // The record is stored before the flag is raised, so whoever sees the flag finds the record in
    // place.
    SetCurUserRecord(record, size);
    InterlockedExchange(&g_userKnown, 1);
}

bool CardUserKnown()
{
    return g_userKnown != 0;
}

bool CardRightGranted()
{
    return !CardUserKnown() || IsUserRight(4);
}
