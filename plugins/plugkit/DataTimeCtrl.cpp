/*
 * OnCheck sees command notifications before the base class handles the message, so the flag has
 * already flipped by then.
 */
#include "DataTimeCtrl.h"

LRESULT DataTimeCtrl::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        OnCheck(HIWORD(wParam));
    return KTimeDateCtrl::WndProc(message, wParam, lParam);
}

void DataTimeCtrl::OnRButtonDown(int, POINT) {}

void DataTimeCtrl::OnCheck(int code)
{
    if (code == 1)
        enabled = enabled ? 0 : 1;
}
