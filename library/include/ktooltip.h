// KToolTipWnd: a balloon-shaped popup with a text whose tail points at a spot on the screen; it
// closes on a click or when the mouse moves more than 10 pixels away.
// LoadStr: texts by string id, looked up first in a text file next to the module ("helpstr.txt"),
// so that texts can be replaced without rebuilding, else in the module's string table.
#pragma once

#include <windows.h>

#include "kedit.h"
#include "kwnd.h"

#define KTT_EDIT_ID 5000   // id of a child edit field whose text the tooltip reads back
#define KTT_TAIL_RIGHT 0   // tail at the bottom right
#define KTT_TAIL_LEFT 1    // tail at the bottom left

class ZORB_API KToolTipWnd : public KWnd {
public:
    KToolTipWnd();
    ~KToolTipWnd() override;

    using KWnd::Create;
    // A visible popup whose tail points at (rect.left, rect.top); the size is the text's.
    int Create(HINSTANCE instance, HWND owner, unsigned long style, RECT rect);

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnLButtonUp(int keys, POINT point) override;
    void OnMouseMove(int keys, POINT point) override;
    void OnMoving(RECT* rect) override;
    void OnMove(POINT position) override;
    void OnPaint() override;
    void OnRButtonDown(int keys, POINT point) override;
    void OnSize(int type, SIZE size) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // What OnPaint draws: the balloon's fill, its frame and the text.
    void PaintTo(HDC dc);
    void SetText(const char* text);  // at most 1024 characters; before Create
    const char* GetText() { return m_szText; }

    KEditText m_Edit;
    char m_szText[1025];
    POINT m_ptStart;  // cursor on the screen when the tooltip opened
    int m_nSide;      // KTT_TAIL_*

private:
    SIZE TextSize();
    HRGN MakeShape(int width, int height);
    HFONT m_hFont;
};

class ZORB_API LoadStr {
public:
    LoadStr(HINSTANCE instance, const char* fileName);
    virtual ~LoadStr();

    // The text of the id from the file, else from the module's string table; false when
    // neither has it. The file is only read: a lookup never creates or changes it.
    bool LoadStringA(unsigned int id, char* buffer, int size);

    HINSTANCE m_hInst;
    char m_szFolder[260];  // the module's folder with a trailing backslash
    char m_szFile[260];

private:
    bool FromFile(unsigned int id, char* buffer, int size);
};
