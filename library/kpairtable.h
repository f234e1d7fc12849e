// The table behind the window and control bases: one pair {HWND, object} per window, or per object
// still waiting for its WM_NCCREATE. Each base keeps its own table; like the windows themselves
// it belongs to the thread that runs their message loop, so nothing is locked.
#pragma once

#include <windows.h>

#include "ReserveMemory.h"

template <class Pair, class Object>
struct KPairTable {
    Pair* data = nullptr;
    int count = 0;

    // Appends a pending pair for obj; its window is bound to it at WM_NCCREATE.
    void AddPending(Object* obj)
    {
        Pair* bigger;
        NEW_MAS(bigger, Pair, count + 1);
        if (!bigger)
            return;
        for (int i = 0; i < count; i++)
            bigger[i] = data[i];
        bigger[count].hWnd = nullptr;
        bigger[count].pWnd = obj;
        if (data)
            DEL_MAS(data);
        data = bigger;
        count++;
    }

    // The table is released with its last pair.
    void RemoveAt(int index)
    {
        for (int i = index; i + 1 < count; i++)
            data[i] = data[i + 1];
        count--;
        if (count == 0 && data)
            DEL_MAS(data);
    }

    int Find(HWND hwnd) const
    {
        for (int i = 0; i < count; i++)
            if (data[i].hWnd == hwnd)
                return i;
        return -1;
    }

    // Takes every pair of obj out: pending ones of a failed creation, and the bound one of an
    // object that goes away while its window lives on.
    void Forget(Object* obj)
    {
        for (int i = count - 1; i >= 0; i--)
            if (data[i].pWnd == obj)
                RemoveAt(i);
    }
};
