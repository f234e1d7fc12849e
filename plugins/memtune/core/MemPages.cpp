/*
 * Shows a device's memory in a dialog of six tabbed pages and writes the user's changes back into
 * the caller's buffers. The blocks have to be set before the dialog runs, because the title and
 * the pages are filled from them. A field page remembers what its controls showed after loading
 * and later stores just the fields that differ. On OK the pages are first checked and then stored,
 * while group 0 makes the whole dialog view-only.
 */
#include "MemPages.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

#include "ZorbHelpers.h"

const char kDeviceNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#%_:()<>+-=.";
const char kBadNameText[] = "Имя устройства имеет запрещённые символы!";
const char kRangeText[] = "Значение вне допустимого диапазона (%d - %d).";

namespace {

const char kOldProc[] = "memtune.nameedit";
// Same order as kTabTexts and DlgMain's m_pages, since one index picks the template, the tab and
// the page.
const int kTemplates[6] = {MEMPAGE_MAIN, MEMPAGE_INTERNET, MEMPAGE_SENSORS, MEMPAGE_EVENTS, MEMPAGE_SERVICE,
                           MEMPAGE_TABLES};
const char* const kTabTexts[6] = {"Основные", "Интернет", "Датчики", "События", "Служебные", "Таблицы"};

bool NameAllowed(const char* text)
{
    for (; *text; ++text)
        if (!strchr(kDeviceNameChars, *text))
            return false;
    return true;
}

void WarnBadName(HWND edit)
{
    MessageBoxA(GetParent(edit), kBadNameText, "Внимание!", MB_ICONWARNING | MB_OK);
}

// The clipboard's text; false when it has none or cannot be opened.
bool ClipboardText(HWND owner, std::string* out)
{
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(owner))
        return false;
    HANDLE data = GetClipboardData(CF_TEXT);
    const char* text = data ? (const char*)GlobalLock(data) : nullptr;
    // The memory belongs to the clipboard, so the text is copied before the block is unlocked and
    // the clipboard closed.
    if (text) {
        *out = text;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text != nullptr;
}

// The device-name edit: only the allowed characters are typed; a set or pasted text with others
// is warned about and taken all the same.
LRESULT CALLBACK NameEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC old = (WNDPROC)GetPropA(edit, kOldProc);
    switch (message) {
    case WM_KEYDOWN:
        if ((GetWindowLongA(edit, GWL_STYLE) & WS_TABSTOP) && SendMessageA(GetParent(edit), message, wParam, lParam))
            return 0;
        break;
    case WM_CHAR: {
        // Ctrl+C, Backspace, Tab, Enter and Ctrl+V arrive as characters too and must pass, or
        // copying, erasing and pasting by keyboard would stop working.
        bool control = wParam == 3 || wParam == 8 || wParam == 9 || wParam == 13 || wParam == 22;
        if (!control && (wParam > 0xFF || !wParam || !strchr(kDeviceNameChars, (int)wParam)))
            return 0;
        break;
    }
    case WM_SETTEXT:
        if (lParam && !NameAllowed((const char*)lParam))
            WarnBadName(edit);
        break;
    case WM_PASTE: {
        std::string text;
        if (!ClipboardText(edit, &text))
            return 0;
        if (!NameAllowed(text.c_str()))
            WarnBadName(edit);
        break;
    }
    case WM_NCDESTROY:
        // The window is going away. The former procedure was read at the top, so the property can
        // be removed and this message still reaches it.
        RemovePropA(edit, kOldProc);
        SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)old);
        break;
    default: break;
    }
    return CallWindowProcA(old, edit, message, wParam, lParam);
}

std::string ControlText(HWND dlg, int id)
{
    char text[256] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}

}  // namespace

// ---- the field pages -------------------------------------------------------------------------

void FieldPage::OnInit()
{
    size_t n = 0;
    const MemField* fields = MemFields(&n);
    // Both arrays are indexed by the row in the whole field table; the rows of other pages just
    // stay empty.
    m_texts.assign(n, std::string());
    m_states.assign(n, -1);
    for (size_t i = 0; i < n && m_blocks.image; ++i) {
        const MemField& f = fields[i];
        if (f.page != m_page)
            continue;
        HWND control = GetDlgItem(m_hWnd, f.control);
        int entries = 0;
        const char* const* choices = MemChoices(f.kind, &entries);
        if (f.kind == MEMF_FLAG) {
            m_states[i] = MemFieldFlag(f, m_blocks.image);
            CheckDlgButton(m_hWnd, f.control, m_states[i] ? BST_CHECKED : BST_UNCHECKED);
        } else if (choices) {
            SendMessageA(control, CB_RESETCONTENT, 0, 0);
            for (int k = 0; k < entries; ++k)
                SendMessageA(control, CB_ADDSTRING, 0, (LPARAM)choices[k]);
            SendMessageA(control, CB_SETCURSEL, (WPARAM)MemFieldChoice(f, m_blocks.image), 0);
            // Read back from the control, because that is what OnOk compares with; a zone without
            // an entry gives -1 both times.
            m_states[i] = (int)SendMessageA(control, CB_GETCURSEL, 0, 0);
        } else {
            SetWindowTextA(control, MemFieldText(f, m_blocks.image, m_blocks.ext).c_str());
            // The control may hold a different text than it was given, for example a shorter one.
            // Taking its own text keeps an untouched field from looking edited.
            m_texts[i] = ControlText(m_hWnd, f.control);
        }
    }
}

bool FieldPage::Check()
{
    size_t n = 0;
    const MemField* fields = MemFields(&n);
    for (size_t i = 0; i < n && m_blocks.image && m_hWnd && i < m_texts.size(); ++i) {
        const MemField& f = fields[i];
        int low = 0, high = 0;
        if (f.page != m_page || !MemFieldRange(f, &low, &high))
            continue;
        std::string text = ControlText(m_hWnd, f.control);
        if (text == m_texts[i] || MemFieldTextFits(f, text.c_str()))
            continue;
        char message[128];
        snprintf(message, sizeof message, kRangeText, low, high);
        MessageBoxA(GetParent(GetParent(m_hWnd)), message, "Внимание!", MB_ICONWARNING | MB_OK);
        SetFocus(GetDlgItem(m_hWnd, f.control));
        return false;
    }
    return true;
}

void FieldPage::OnOk()
{
    size_t n = 0;
    const MemField* fields = MemFields(&n);
    int whole = -1;  // the byte a changed zone has just written whole: its summer-time bit follows
    for (size_t i = 0; i < n && m_blocks.image && m_hWnd && i < m_texts.size(); ++i) {
        const MemField& f = fields[i];
        if (f.page != m_page)
            continue;
        int entries = 0;
        if (f.kind == MEMF_FLAG) {
            bool on = IsDlgButtonChecked(m_hWnd, f.control) == BST_CHECKED;
            // An unchanged flag is skipped unless a new zone has just cleared it. With 0x83 and
            // entry 5 chosen the byte becomes 0x05, and storing the still checked bit 7 makes it
            // 0x85.
            if ((int)on != m_states[i] || f.offset == whole)
                StoreMemFieldFlag(f, on, m_blocks.image);
        } else if (MemChoices(f.kind, &entries)) {
            int chosen = (int)SendDlgItemMessageA(m_hWnd, f.control, CB_GETCURSEL, 0, 0);
            if (chosen == m_states[i])
                continue;
            StoreMemFieldChoice(f, chosen, m_blocks.image);
            if (f.kind == MEMF_ZONE)
                whole = f.offset;
        } else {
            std::string text = ControlText(m_hWnd, f.control);
            // A name that fills its 16 bytes would lose its last character if stored again, so
            // unchanged texts are left alone.
            if (text != m_texts[i])
                StoreMemFieldText(f, text.c_str(), m_blocks.image, m_blocks.ext);
        }
    }
}

void DlgProperties::OnInit()
{
    // The name is loaded before the edit is subclassed, so a name with other characters already in
    // the device causes no warning here.
    FieldPage::OnInit();
    HWND name = GetDlgItem(m_hWnd, 1001);
    // A second pass must not save NameEditProc as its own predecessor, or it would call itself
    // without end. The property is set before the swap because NameEditProc reads it at each
    // message.
    if (name && !GetPropA(name, kOldProc)) {
        SetPropA(name, kOldProc, (HANDLE)GetWindowLongPtrA(name, GWLP_WNDPROC));
        SetWindowLongPtrA(name, GWLP_WNDPROC, (LONG_PTR)NameEditProc);
    }
}

// ---- the dialog ------------------------------------------------------------------------------

DlgMain::DlgMain(HINSTANCE instance, int group)
    : m_instance(instance), m_group(group),
      m_pages{&m_main, &m_internet, &m_sensors, &m_events, &m_service, &m_tables}
{
}

// Later code indexes the blocks by fixed offsets, so a block below its minimum length is treated
// as absent.
MemBlocks CheckedBlocks(const MemBlocks& blocks)
{
    MemBlocks b = blocks;
    if (!b.image || b.imageLength < MEM_IMAGE_MIN) {
        b.image = nullptr;
        b.imageLength = 0;
    }
    if (!b.ext || b.extLength < MEM_EXTENDED_MIN) {
        b.ext = nullptr;
        b.extLength = 0;
    }
    return b;
}

// The pages get pointers to the caller's memory, which must stay valid until the dialog has
// closed.
void DlgMain::SetBlocks(const MemBlocks& blocks)
{
    MemBlocks b = CheckedBlocks(blocks);
    m_suffix = b.image ? MemTitleSuffix(b.image, m_group) : std::string();
    for (DlgProp* page : m_pages)
        page->SetBlocks(b);
}

int DlgMain::Run(HWND parent) { return DoModal(m_instance, parent, IDD_MEMTUNE_MAIN); }

void DlgMain::OnInit()
{
    // Group 0 is for viewing, so the OK button goes and the pages are disabled below.
    if (!m_group)
        DestroyWindow(GetDlgItem(m_hWnd, IDOK));
    char title[256] = "";
    GetWindowTextA(m_hWnd, title, sizeof title);
    std::string whole = std::string(title) + " " + m_suffix;
    CopyText(title, sizeof title, whole.c_str());
    SetWindowTextA(m_hWnd, title);
    HWND strip = GetDlgItem(m_hWnd, IDC_MEMTUNE_TABS);
    m_tabs.Attach(strip);
    // The pages fill the strip below its row of tabs.
    m_tabs.AddItem((char*)kTabTexts[0], nullptr, nullptr);
    RECT area, tab = {0, 0, 0, 0};
    GetClientRect(strip, &area);
    // Measures the row of tabs by the one tab added above, which is then removed. With a 400 by
    // 300 strip and a tab bottom of 20, the pages get the area from 2,22 to 398,298.
    TabCtrl_GetItemRect(strip, 0, &tab);
    TabCtrl_DeleteAllItems(strip);
    InflateRect(&area, -2, -2);
    area.top = tab.bottom + 2;
    for (int i = 0; i < 6; ++i) {
        m_pages[i]->CreateDlg(m_instance, strip, (unsigned)kTemplates[i]);
        HWND page = m_pages[i]->m_hWnd;
        m_tabs.AddItem((char*)kTabTexts[i], page, nullptr);
        if (!page)
            continue;
        MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, FALSE);
        if (!m_group)
            EnableWindow(page, FALSE);
    }
    // Selecting a tab from code sends no TCN_SELCHANGE, so the page has to be shown by a direct
    // call.
    TabCtrl_SetCurSel(strip, 0);
    ShowSelected();
}

void DlgMain::ShowSelected()
{
    int selected = TabCtrl_GetCurSel(m_tabs.m_hWnd);
    HWND shown = (HWND)m_tabs.GetParamItem(selected);
    for (DlgProp* page : m_pages)
        if (page->m_hWnd)
            ShowWindow(page->m_hWnd, page->m_hWnd == shown ? SW_SHOW : SW_HIDE);
}

LRESULT DlgMain::OnNotify(int id, NMHDR* header)
{
    if (id == IDC_MEMTUNE_TABS && header && header->code == TCN_SELCHANGE)
        ShowSelected();
    return 0;
}

void DlgMain::OnOk()
{
    // Enter can raise IDOK even when the dialog has no such button.
    if (!m_group)
        return;
    // The pages are all checked before the first one is stored, so a refused number leaves the
    // memory unchanged and the dialog open.
    for (DlgProp* page : m_pages)
        if (!page->Check())
            return;
    for (DlgProp* page : m_pages)
        page->OnOk();
    KDialog::OnOk();
}
