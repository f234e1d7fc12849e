/*
 * Looks up, shows and saves the look of one event kept in an INI file. SetKey picks the sensor and
 * event, and GetAttr then answers each key from the narrowest section that has a value. Run opens
 * the dialog: OnInit fills the controls through that same lookup, and only OnOk writes, so a
 * cancelled dialog leaves the file as it was. textColor and backColor serve two ends, as the
 * fallback colours of the lookup and as the colours being edited.
 */
#include "EventAttr.h"

#include <commdlg.h>
#include <stdio.h>
#include <string.h>

#include "Helpers.h"
#include "Sound.h"
#include "ZorbHelpers.h"
#include "kfiledlg.h"

namespace {

// The custom colours of the colour dialog, kept for the plug-in's life.
COLORREF g_textColours[16];
COLORREF g_backColours[16];

HMODULE SelfModule()
{
    // The function's own address names the module that holds this code, so a DLL gets its own
    // handle and not the host program's. The reference count is left alone, so nobody has to free
    // the handle.
    HMODULE self = 0;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)&SelfModule, &self);
    return self;
}

}  // namespace

DlgAtributeEvent::DlgAtributeEvent(const char* file, const char* defaultSound)
    : kind(0), textColor(0), backColor(0xFFFFFF)
{
    sensor[0] = event[0] = 0;
    // When the program folder can't be had, the path is left empty rather than unset.
    if (file)
        CopyText(m_file, sizeof m_file, file);
    else if (!ProgramFolderPath(ATTR_FILE, m_file, sizeof m_file))
        m_file[0] = 0;
    if (defaultSound)
        CopyText(m_defaultSound, sizeof m_defaultSound, defaultSound);
    else if (!ModuleFolderPath(SelfModule(), "Sounds\\action.wav", m_defaultSound, sizeof m_defaultSound))
        m_defaultSound[0] = 0;
}

void DlgAtributeEvent::SetKey(const char* s, const char* e)
{
    // A null name is stored as an empty one, so the section text can be built without further
    // checks.
    CopyText(sensor, sizeof sensor, s ? s : "");
    CopyText(event, sizeof event, e ? e : "");
}

void DlgAtributeEvent::GetFileName(char* out, size_t size) const { CopyText(out, size, m_file); }

void DlgAtributeEvent::GetAttr(const char* key, char* out, size_t size)
{
    char section[520];
    // Each name holds at most 255 characters, so the longest section takes 255 + 1 + 255 and the
    // terminator, 512 bytes of the 520.
    snprintf(section, sizeof section, "%s/%s", sensor, event);
    out[0] = 0;
    // The default here is empty, so a missing key and a key with an empty value look alike: both
    // go on to the sensor's section.
    GetPrivateProfileStringA(section, key, "", out, (DWORD)size, m_file);
    if (out[0])
        return;
    // A key that is none of those below keeps the empty fallback. With nothing in the file the
    // font flags are 0 (plain) and the size is 1 (standard).
    char fallback[MAX_PATH] = "";
    if (!strcmp(key, "typefont"))
        strcpy(fallback, "0");
    else if (!strcmp(key, "sizefont"))
        strcpy(fallback, "1");
    else if (!strcmp(key, "colorfont"))
        snprintf(fallback, sizeof fallback, "%lu", (unsigned long)textColor);
    else if (!strcmp(key, "colorbkgr"))
        snprintf(fallback, sizeof fallback, "%lu", (unsigned long)backColor);
    else if (!strcmp(key, "sound"))
        CopyText(fallback, sizeof fallback, m_defaultSound);
    GetPrivateProfileStringA(sensor, key, fallback, out, (DWORD)size, m_file);
}

unsigned long DlgAtributeEvent::GetAttrNumber(const char* key)
{
    char text[64];
    GetAttr(key, text, sizeof text);
    return StrToUInt(text);
}

int DlgAtributeEvent::Run(HINSTANCE module, HWND parent) { return DoModal(module, parent, IDD_ATTR_EVENT); }

void DlgAtributeEvent::OnInit()
{
    char section[520];
    snprintf(section, sizeof section, "%s/%s", sensor, event);
    SetDlgItemTextA(m_hWnd, IDC_ATTR_SECTION, section);
    // The flags are bits: a typefont of 5 (1 + 4) checks bold and underline and leaves italic
    // clear.
    unsigned long type = GetAttrNumber("typefont");
    CheckDlgButton(m_hWnd, IDC_ATTR_BOLD, type & 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_ATTR_ITALIC, type & 2 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_ATTR_UNDERLINE, type & 4 ? BST_CHECKED : BST_UNCHECKED);
    unsigned long size = GetAttrNumber("sizefont");
    CheckDlgButton(m_hWnd, IDC_ATTR_STANDARD, size & 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(m_hWnd, IDC_ATTR_LARGE, size & 2 ? BST_CHECKED : BST_UNCHECKED);
    // The lookup falls back on the field's present value, so a colour found in neither section
    // stays as it is.
    textColor = GetAttrNumber("colorfont");
    backColor = GetAttrNumber("colorbkgr");
    char sound[MAX_PATH];
    GetAttr("sound", sound, sizeof sound);
    SetDlgItemTextA(m_hWnd, IDC_ATTR_SOUND, sound);
}

void DlgAtributeEvent::WriteSection(const char* section, unsigned typefont, unsigned sizefont, const char* sound)
{
    char number[16];
    // Sixteen bytes are enough for a 32-bit number: at most ten digits and the terminator. The
    // colours come from the fields, not from the parameters, so they must be set before the call.
    snprintf(number, sizeof number, "%u", typefont);
    WritePrivateProfileStringA(section, "typefont", number, m_file);
    snprintf(number, sizeof number, "%u", sizefont);
    WritePrivateProfileStringA(section, "sizefont", number, m_file);
    snprintf(number, sizeof number, "%lu", (unsigned long)textColor);
    WritePrivateProfileStringA(section, "colorfont", number, m_file);
    snprintf(number, sizeof number, "%lu", (unsigned long)backColor);
    WritePrivateProfileStringA(section, "colorbkgr", number, m_file);
    WritePrivateProfileStringA(section, "sound", sound, m_file);
}

void DlgAtributeEvent::OnOk()
{
    char section[520], sound[MAX_PATH];
    // The section is read back from the edit, not rebuilt from the key: cutting "T1/Fire" to "T1"
    // writes the defaults of the whole sensor T1.
    GetDlgItemTextA(m_hWnd, IDC_ATTR_SECTION, section, sizeof section);
    GetDlgItemTextA(m_hWnd, IDC_ATTR_SOUND, sound, sizeof sound);
    auto on = [this](int id) { return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? 1u : 0u; };
    // The reverse of OnInit's bits; << binds tighter than |, so bold with underline gives 1 | 0 |
    // 4 = 5.
    unsigned type = on(IDC_ATTR_BOLD) | on(IDC_ATTR_ITALIC) << 1 | on(IDC_ATTR_UNDERLINE) << 2;
    unsigned size = on(IDC_ATTR_STANDARD) | on(IDC_ATTR_LARGE) << 1;
    // With an empty section nothing is written, yet the dialog still ends with 1.
    if (section[0])
        WriteSection(section, type, size, sound);
    // A preview started by ChooseSound loops until it is stopped, so both ways out of the dialog
    // stop it.
    Sounds()->Stop();
    EndDialog(m_hWnd, 1);
}

void DlgAtributeEvent::OnCancel()
{
    Sounds()->Stop();
    EndDialog(m_hWnd, 2);
}

void DlgAtributeEvent::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    (void)high;
    if (!item || (id != IDC_ATTR_TEXTCOLOR && id != IDC_ATTR_BACKCOLOR))
        return;
    // A new brush is made for each drawing and must be deleted here, or every repaint would leak a
    // GDI object.
    HBRUSH brush = CreateSolidBrush(id == IDC_ATTR_TEXTCOLOR ? textColor : backColor);
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
}

void DlgAtributeEvent::ChooseColour(unsigned short id)
{
    CHOOSECOLORA cc;
    memset(&cc, 0, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = m_hWnd;
    // A reference, so the chosen colour lands straight in the field; on cancel the field keeps its
    // value.
    COLORREF& colour = id == IDC_ATTR_TEXTCOLOR ? textColor : backColor;
    cc.rgbResult = colour;
    cc.lpCustColors = id == IDC_ATTR_TEXTCOLOR ? g_textColours : g_backColours;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (ChooseColorA(&cc)) {
        colour = cc.rgbResult;
        // The repaint makes the button ask for its drawing again, and OnDrawItem fills it with the
        // new colour.
        InvalidateRect(GetDlgItem(m_hWnd, id), 0, TRUE);
    }
}

void DlgAtributeEvent::ChooseSound()
{
    char file[512] = "";
    // Pairs of label and pattern, each ended by a zero. The written last zero and the literal's
    // own one form the double zero that closes the list.
    char filter[] = "Звуковой файл (*.wav)\0*.wav\0Все файлы (*.*)\0*.*\0";
    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrTitle = "Выбор звукового файла для события";
    char ini[MAX_PATH];
    if (!ModuleFolderPath(SelfModule(), "CurEvent.ini", ini, sizeof ini))
        ini[0] = 0;
    KOpenSaveFile dlg;
    if (dlg.OpenLoadFileName(&ofn, file, sizeof file, filter, ini, (char*)"atrevent") && file[0]) {
        SetDlgItemTextA(m_hWnd, IDC_ATTR_SOUND, file);
        Sounds()->PlayLoop(file);
    }
}

void DlgAtributeEvent::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    (void)code;
    (void)control;
    if (id == IDC_ATTR_TEXTCOLOR || id == IDC_ATTR_BACKCOLOR)
        ChooseColour(id);
    else if (id == IDC_ATTR_BROWSE)
        ChooseSound();
}
