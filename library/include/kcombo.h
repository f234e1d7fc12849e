// KComboBox: a combo box with the custom look (frame, drop button skin, own painting). Attached
// with the custom look it makes itself owner-drawn and wraps its edit field (KComboBoxEdit) and
// drop list (KComboBoxList); items, their data, the text and the selection are kept.
#pragma once

#include "kedit.h"

class ZORB_API KComboBoxEdit : public KWndCtrl {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class ZORB_API KComboBoxList : public KListBox {
public:
    KComboBoxList();
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnPaint() override;

    virtual HDC ReDrawInMem(HBITMAP& bitmap);
    virtual void ReDraw();
    // Draws item index into dc (null: the list's own window DC).
    virtual void DrawItem(int index, HDC dc);

    COLORREF backColor;
};

// Flags of KComboBox::state.
#define KCOMBO_HOVER 1
#define KCOMBO_PRESSED 2

class ZORB_API KComboBox : public KWndCtrl {
public:
    KComboBox();
    ~KComboBox() override;
    int Attach(HWND control) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(int keys, POINT point) override;
    void OnCreate() override;
    void OnSize(int type, SIZE size) override;
    LRESULT OnPaint() override;

    virtual void OnDrawSelect(HDC dc, RECT rect);
    virtual void OnDrawChecked(HDC dc, RECT rect);
    virtual void OnDrawItem(WORD id, WORD high, DRAWITEMSTRUCT* item);
    virtual void OnMouseMove(int keys, POINT point);
    virtual HDC DrawInMem(HBITMAP& bitmap);
    virtual void OnFillBkgr(HDC dc, RECT rect);

    // How the control became owner-drawn: 0 not converted (or already owner-drawn),
    // 1 rebuilt in place by its own procedure, 2 re-created as a new window.
    int ConvertPath() const { return m_nConvert; }

    unsigned char lookOn;
    KComboBoxEdit edit;
    int state;
    KComboBoxList list;

protected:
    // Rebuilds the control's parts owner-drawn through its own procedure; false when the
    // rebuilt control does not hold the same items, data and selection.
    virtual bool RebuildInPlace();
    // Puts a new owner-drawn combo box with the same id, items, data, text and selection in
    // place of the control and wraps it.
    bool Recreate();

private:
    void ReDraw();
    void PlaceEdit();
    // WndProc's handlers.
    void PassToPart(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT RedrawAfter(UINT message, WPARAM wParam, LPARAM lParam);
    int m_nConvert;
    struct KComboContent* m_pSaved;  // what the control held before the conversion
};
