// The picture window: the object's picture at its natural size, with "Изменить" handing the
// choice of a new picture file to the general page that opened it.
#include "CardPages.h"

#include <string.h>

#include "ZorbHelpers.h"
#include "dossierres.h"

DlgShowImage::~DlgShowImage()
{
    Drop();
}

// The handle and the size are zeroed together, so HasImage and ImageSize agree, and a second call,
// as from the destructor, finds nothing to delete.
void DlgShowImage::Drop()
{
    if (m_image)
        DeleteObject(m_image);
    m_image = 0;
    m_size.cx = m_size.cy = 0;
}

void DlgShowImage::SetImage(const char* pictureName, const BYTE* data, size_t count)
{
    // A null pointer counts as no bytes whatever the count says; OnInit then tries the name as a
    // file path.
    bytes.assign((const char*)data, data ? count : 0);
    CopyText(name, sizeof name, pictureName);
}

bool DlgShowImage::SetImageFile(const char* path)
{
    // A local size keeps a failed load from touching m_size or the picture now held.
    SIZE size;
    HBITMAP picture = LoadCardImageFile(path, &size);
    if (!picture)
        return false;
    bytes.clear();
    Drop();
    m_image = picture;
    m_size = size;
    if (m_hWnd) {
        FitWindow(false);
        SetWindowTextA(m_hWnd, name);
        InvalidateRect(m_hWnd, 0, TRUE);
    }
    return true;
}

void DlgShowImage::FitWindow(bool maximizeWhenLarger)
{
    RECT desk;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &desk, 0);
    int dw = desk.right - desk.left, dh = desk.bottom - desk.top;
    // A 100 x 50 picture asks for a 300 x 200 client area. AdjustWindowRectEx then adds the frame,
    // so the limits below compare outer sizes with the work area.
    RECT r = {0, 0, m_size.cx < 300 ? 300 : m_size.cx, m_size.cy < 200 ? 200 : m_size.cy};
    AdjustWindowRectEx(&r, (DWORD)GetWindowLongA(m_hWnd, GWL_STYLE), FALSE, (DWORD)GetWindowLongA(m_hWnd, GWL_EXSTYLE));
    int w = r.right - r.left, h = r.bottom - r.top;
    bool larger = w > dw || h > dh;
    if (w > dw)
        w = dw;
    if (h > dh)
        h = dh;
    MoveWindow(m_hWnd, desk.left + (dw - w) / 2, desk.top + (dh - h) / 2, w, h, TRUE);
    if (larger && maximizeWhenLarger)
        ShowWindow(m_hWnd, SW_MAXIMIZE);
}

void DlgShowImage::OnInit()
{
    if (readOnly) {
        ShowWindow(GetDlgItem(m_hWnd, IDC_CARD_CHOOSE), SW_HIDE);
        EnableWindow(GetDlgItem(m_hWnd, IDC_CARD_CHOOSE), FALSE);
    }
    // The object can outlive its window, so a bitmap from an earlier opening is freed before the
    // handle is overwritten.
    Drop();
    SIZE size;
    m_image = DecodeCardImage((const BYTE*)bytes.data(), bytes.size(), &size);
    if (m_image) {
        m_size = size;
    } else {
        // Bytes that do not decode are dropped, so bytes left after this are those of the picture
        // shown.
        bytes.clear();
        SIZE fileSize;
        m_image = LoadCardImageFile(name, &fileSize);
        if (m_image)
            m_size = fileSize;
    }
    if (!m_image)
        return;
    FitWindow(true);
    SetWindowTextA(m_hWnd, name);
}

void DlgShowImage::OnSize(int type, SIZE size)
{
    (void)type;
    HWND ok = GetDlgItem(m_hWnd, IDOK), change = GetDlgItem(m_hWnd, IDC_CARD_CHOOSE);
    RECT b;
    if (!ok || !GetWindowRect(ok, &b))
        return;
    int bw = b.right - b.left, bh = b.bottom - b.top;
    // With a client width of 400 and buttons 80 wide, OK starts at 318 and the chooser at 236,
    // which leaves 2 pixels between them and at the edge.
    MoveWindow(ok, size.cx - bw - 2, size.cy - bh - 2, bw, bh, TRUE);
    if (change)
        MoveWindow(change, size.cx - 2 * bw - 4, size.cy - bh - 2, bw, bh, TRUE);
    InvalidateRect(m_hWnd, 0, TRUE);
}

void DlgShowImage::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)code;
    (void)control;
    HWND owner = GetParent(m_hWnd);
    if (id == IDC_CARD_CHOOSE && owner)
        SendMessageA(owner, WM_COMMAND, MAKEWPARAM(IDC_CARD_CHOOSE, 0), 0);
}

LRESULT DlgShowImage::PreDlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT || !m_image)
        return KDialog::PreDlgCallBack(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, m_image);
    const RECT& r = ps.rcPaint;
    // Source and target coordinates are the same, so the picture stays at the client origin and
    // only the invalid part is copied.
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, SRCCOPY);
    // The bitmap must leave the memory DC before Drop can delete it: DeleteObject fails on a
    // bitmap that is still selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
    return 1;
}
