// The settings dialog as its tests reach it: a main frame of its own to open it on, and the tree
// of its pages searched by caption.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "mainfram.h"
#include "support.h"

namespace tolvatest {

// The item with the caption, depth first from `from` (the root when null), or null.
inline HTREEITEM TreeItem(HWND tree, const std::string& text, HTREEITEM from = nullptr)
{
    HTREEITEM item = from ? from : (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    for (; item; item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
        char t[256] = "";
        TVITEMA it = {};
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = t;
        it.cchTextMax = sizeof t;
        SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&it);
        if (text == t)
            return item;
        HTREEITEM child = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)item);
        if (child)
            if (HTREEITEM hit = TreeItem(tree, text, child))
                return hit;
    }
    return nullptr;
}

// A main frame in a fresh program folder; command 144 opens its settings dialog. The settings
// file names an operator and the loopback server, and holds the one key the test wants fixed
// before the frame reads it.
struct SettingsFrame {
    ProgramFolder folder;
    MainFram frame;
    std::string ini = folder / "Tolvaran.ini";
    bool Start(const char* sec, const char* key, const char* value)
    {
        WritePrivateProfileStringA("ServerNet", "Пользователь", "oper", ini.c_str());
        WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
        WritePrivateProfileStringA(sec, key, value, ini.c_str());
        frame.SetProgramDir(folder.Path().c_str());
        frame.m_QuitOnDestroy = false;
        RECT r = {40, 40, 840, 640};
        return frame.Create(GetModuleHandleA(nullptr), nullptr, WS_OVERLAPPEDWINDOW, r, 9, 109) == 1;
    }
    ~SettingsFrame()
    {
        if (frame.m_hWnd && IsWindow(frame.m_hWnd))
            DestroyWindow(frame.m_hWnd);
    }
    // A stored key as a number, -9999 when it is missing.
    int IntKey(const char* sec, const char* key) const
    {
        return (int)GetPrivateProfileIntA(sec, key, -9999, ini.c_str());
    }
    std::string Key(const char* sec, const char* key) const
    {
        char t[64] = "";
        GetPrivateProfileStringA(sec, key, "", t, sizeof t, ini.c_str());
        return t;
    }
};

}  // namespace tolvatest
