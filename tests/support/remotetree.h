// Walking a tree view of another process (the program's history trees) by the messages that
// carry no pointers: item handles only, so they work from outside the program's process.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace tolvatest {

inline HTREEITEM TreeNext(HWND tree, HTREEITEM item, UINT how)
{
    return (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, how, (LPARAM)item);
}

// The children of parent (null: the root items).
inline int TreeChildCount(HWND tree, HTREEITEM parent)
{
    int n = 0;
    for (HTREEITEM c = parent ? TreeNext(tree, parent, TVGN_CHILD) : TreeNext(tree, nullptr, TVGN_ROOT); c;
         c = TreeNext(tree, c, TVGN_NEXT))
        ++n;
    return n;
}

// The last child of parent, or null.
inline HTREEITEM TreeLast(HWND tree, HTREEITEM parent)
{
    HTREEITEM last = nullptr;
    for (HTREEITEM c = TreeNext(tree, parent, TVGN_CHILD); c; c = TreeNext(tree, c, TVGN_NEXT))
        last = c;
    return last;
}

}  // namespace tolvatest
