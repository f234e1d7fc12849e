// The wait window a plug-in shows while it works: a title strip, a centred message text, a
// progress bar and a Cancel button. The owner drives it (text, progress, the running bar of timer
// 1) and answers the Cancel command: WM_COMMAND with MAKEWPARAM(800, 2) and the wait window's
// handle, sent to the parent. The window does no work of its own.
//
// Two variants share the protocol: the current one (one bar; shown as a popup over the parent or
// as a child centred in it) and the older one of the reports plug-in (two bars, a larger child
// window, a second Show only shows the existing window again).
#pragma once

#include <windows.h>

#include "kwnd.h"
#include "progbar.h"

#define MSGWND_CANCEL_COMMAND 800
#define MSGWND_TEXTLEN 255
#define KWM_GETTABIMAGE_MSG 10041  // the tab picture query of the window library

class MsgWnd : public KWnd {
public:
    enum Variant { kCurrent = 0, kTwoBars = 1 };
    enum Placement { kChild = 0, kPopup = 1 };

    explicit MsgWnd(Variant variant = kCurrent);
    ~MsgWnd() override;
    MsgWnd(const MsgWnd&) = delete;
    MsgWnd& operator=(const MsgWnd&) = delete;

    // Creates the window with the title as its text (when given); nonzero = created. The older
    // variant only shows an existing window again and answers 0.
    int Show(HINSTANCE instance, HWND parent, const char* title, Placement placement = kChild);
    // At most 254 characters; repaints the text at once when the window exists. Null empties the
    // text without repainting.
    void SetText(const char* text);
    // Stops the running bar (current variant) and sets the bar's position.
    void SetProgress(float value);
    // The Cancel button's action; a derived window may replace it.
    virtual void OnCancel();

    const char* GetText() const { return m_text; }
    ProgBar& Bar() { return m_bar; }
    ProgBar& SecondBar() { return m_bar2; }
    HWND CancelButton() const { return m_cancel; }
    const RECT& TextRect() const { return m_textRect; }

    int OnCreate(CREATESTRUCTA* cs) override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnDestroy() override;
    void OnPaint() override;
    void OnSize(int type, SIZE size) override;
    void OnTimer(UINT_PTR id, void* procedure) override;

private:
    void DrawTextInfo(HDC dc);
    void DrawTitle(HDC dc, const RECT& client);

    Variant m_variant;
    HWND m_cancel;
    ProgBar m_bar;
    ProgBar m_bar2;
    RECT m_textRect;
    char m_text[MSGWND_TEXTLEN];
    HFONT m_textFont;
    HFONT m_titleFont;
};
