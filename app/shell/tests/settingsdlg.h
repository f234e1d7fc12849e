// The settings dialog as its tests reach it: the tree of its pages searched by caption.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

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

}  // namespace tolvatest
