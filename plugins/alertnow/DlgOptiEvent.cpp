/*
 * Shows a settings page with four sound switches kept in a local ini file and three groups of
 * sensor events kept on the server. Fill takes the caller's switch array, lists it, fetches the
 * server's block into one member buffer and adds a row per group from it. The two halves are
 * stored differently: switch changes wait in the list's item data until OnOk copies them to the
 * array and the file, while a group edit goes to the server at once from EditGroup. A block is
 * checked after the fetch and again after an edit, before its names are shown or it is sent.
 */
#include "DlgOptiEvent.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "EventList.h"
#include "Helpers.h"
#include "HostCalls.h"
#include "OptionPage.h"
#include "Settings.h"
#include "ZorbHelpers.h"
#include "datch.h"
#include "plugin.h"

namespace {

struct StringRow {
    unsigned id;
    const char* text;
};
const StringRow kStrings[] = {
    {IDS_PLUGIN_FILE, "CurEvent"}, {IDS_EVENTS_CAPTION, "Текущие события"}, {IDS_OPTI_PAGE, "Сообщения"},
    {IDS_SOUND_ON, "Звук Вкл."},   {IDS_SOUND_OFF, "Звук Выкл."},           {IDS_PARAM_SECTION, "prmevent"},
};

// The rows of the page: the four switches, then the three groups of the server's settings.
const char* const kSwitchRows[PARAMEVENT_SIZE] = {"Прибытие", "Простой", "Опоздал", "Выехал"};
// Rows, keys and the bytes of the switch array share one index, so a change of order here must be
// made in kSwitchRows and in every user of the array too.
const char* const kSwitchKeys[PARAMEVENT_SIZE] = {"220", "217", "216", "219"};
const char* const kGroupRows[SENSOREVENT_GROUPS] = {"Канал связи", "Охрана", "Регистрация в GSM сети"};
// Rows 0 to 3 are the switches and 4 to 6 the groups, so row 5 is group 1.
const int kFirstGroupRow = PARAMEVENT_SIZE;

const char kFetchFailed[] = "Настройки событий датчиков не получены от сервера";
const char kBlockBad[] = "Сервер прислал настройки событий датчиков с ошибкой: они не показаны";
const char kCannotEdit[] = "Настройки событий датчиков не получены: изменить их нельзя";

// Copied bytewise because the field sits at offset 2 of a byte buffer and need not be aligned.
DWORD Get32(const BYTE* p)
{
    DWORD v;
    memcpy(&v, p, 4);
    return v;
}

// The module this code is linked into: its resources hold the page and the strings.
HMODULE CodeModule() { return (HMODULE)CurEventMainWnd::DialogModule(); }

}  // namespace

// Returns the caller's buffer, so a call can stand directly as an argument; an id found in neither
// the resources nor kStrings gives an empty string.
const char* EventString(unsigned id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return "";
    buffer[0] = 0;
    if (LoadStringA(CodeModule(), id, buffer, size) > 0)
        return buffer;
    for (const StringRow& s : kStrings)
        if (s.id == id)
            CopyText(buffer, (size_t)size, s.text);
    return buffer;
}

// Walks the items by their lengths and succeeds only when the walk lands exactly on the end. With
// a count of 7 the end is 13, and three empty items at 7, 9 and 11 fill it.
bool CheckSensorEventBlock(const BYTE* block, DWORD received)
{
    if (!block || received < 7 || block[0] != 0xFF || block[1] != 0)
        return false;
    // Summed in 64 bits: a count of 0xFFFFFFFF plus 6 would wrap to 5 in 32 bits.
    unsigned long long end = (unsigned long long)Get32(block + 2) + 6;
    if (end > received || end < 7 || block[6] != 0)
        return false;
    unsigned long long off = 7;
    for (BYTE k = 0; off < end; ++k) {
        // Stopping at 255 also keeps the BYTE index from wrapping to 0 on a long run of empty
        // items.
        if (off + 2 > end || k == 255)
            return false;
        DWORD n = (DWORD)block[off] | (DWORD)block[off + 1] << 8;
        if (off + 2 + n > end)
            return false;
        EventSensor records[EVENTSENSOR_MAS_MAX];
        // An unpack result of 0 means a bad item here, so empty items must skip the call.
        if (n && !UnpackEventSensorMas(records, block, k, (DWORD)end))
            return false;
        off += 2 + n;
    }
    return true;
}

void SensorEventNames(const BYTE* block, DWORD received, int group, char* out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = 0;
    if (group < 0 || group > 255 || !CheckSensorEventBlock(block, received))
        return;
    EventSensor records[EVENTSENSOR_MAS_MAX];
    int n = UnpackEventSensorMas(records, block, (BYTE)group, received);
    size_t used = 0;
    for (int i = 0; i < n && used + 1 < size; ++i) {
        int wrote = snprintf(out + used, size - used, "%s%s", i ? "," : "", records[i].name);
        if (wrote < 0)
            break;
        // snprintf returns the length it wanted, not what fitted. With size 256, 250 used and 11
        // wanted, used becomes 255 and the loop ends with the text cut but terminated.
        used += (size_t)wrote < size - used ? (size_t)wrote : size - used - 1;
    }
}

DlgOptiEvent::DlgOptiEvent() : m_bold(0), m_param(0), m_changed(0), m_valid(false), m_failed(false), m_length(0)
{
    m_buffer[0] = 0;
}

DlgOptiEvent::~DlgOptiEvent()
{
    // The window goes before the font, which its title control was given in OnInit.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    if (m_bold)
        DeleteObject(m_bold);
}

HMODULE DlgOptiEvent::Module() const { return CodeModule(); }

bool DlgOptiEvent::SettingsFile(char* out, size_t size) const
{
    char name[64], file[80];
    snprintf(file, sizeof file, "%s.ini", EventString(IDS_PLUGIN_FILE, name, sizeof name));
    return ModuleFolderPath(Module(), file, out, size);
}

// A missing key reads as on; a key present with an empty value leaves its byte alone, and text
// that is not a number counts as off.
void DlgOptiEvent::LoadParam(HMODULE module, BYTE* param)
{
    char ini[MAX_PATH], name[64], file[80], section[64];
    snprintf(file, sizeof file, "%s.ini", EventString(IDS_PLUGIN_FILE, name, sizeof name));
    if (!param || !ModuleFolderPath(module, file, ini, sizeof ini))
        return;
    EventString(IDS_PARAM_SECTION, section, sizeof section);
    for (int i = 0; i < PARAMEVENT_SIZE; ++i) {
        char value[32];
        value[0] = 0;
        GetPrivateProfileStringA(section, kSwitchKeys[i], "1", value, sizeof value, ini);
        if (value[0])
            param[i] = atoi(value) != 0 ? 1 : 0;
    }
}

void DlgOptiEvent::SaveParam()
{
    char ini[MAX_PATH], section[64];
    if (!m_param || !SettingsFile(ini, sizeof ini))
        return;
    EventString(IDS_PARAM_SECTION, section, sizeof section);
    for (int i = 0; i < PARAMEVENT_SIZE; ++i)
        plugkit::WriteNumber(ini, section, kSwitchKeys[i], m_param[i] ? 1 : 0);
}

void DlgOptiEvent::OnInit()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    RECT rect = {0, 0, client.right, client.bottom / 3};
    m_list.SetBkGraund(RGB(255, 255, 255));
    m_list.Create((HINSTANCE)Module(), m_hWnd, WS_CHILD | WS_VISIBLE, rect, IDC_OPTI_LIST);
    if (!m_bold)
        m_bold = plugkit::OptionTitleFont();
    SendDlgItemMessageA(m_hWnd, IDC_OPTI_TITLE, WM_SETFONT, (WPARAM)m_bold, FALSE);
}

void DlgOptiEvent::OnSize(int type, SIZE size)
{
    KDialog::OnSize(type, size);
    // The template's label shares the id 1001 with the list: it is found by its class.
    HWND label = FindWindowExA(m_hWnd, 0, "Static", 0);
    while (label && GetDlgCtrlID(label) != IDC_OPTI_LIST)
        label = FindWindowExA(m_hWnd, label, "Static", 0);
    plugkit::LayOutOptionPage(size, m_list.m_hWnd, GetDlgItem(m_hWnd, IDC_OPTI_FRAME),
                              GetDlgItem(m_hWnd, IDC_OPTI_TITLE), label);
}

// Keeps the pointer, not a copy: the array must hold PARAMEVENT_SIZE bytes and outlive the page's
// use, since OnOk writes through it. With null the switches show as off and OnOk stores nothing.
void DlgOptiEvent::Fill(BYTE* param)
{
    m_param = param;
    m_list.DeleteAll();
    char on[64], off[64];
    EventString(IDS_SOUND_ON, on, sizeof on);
    EventString(IDS_SOUND_OFF, off, sizeof off);
    for (int i = 0; i < PARAMEVENT_SIZE; ++i) {
        bool sound = param && param[i];
        m_list.AddItem(kSwitchRows[i], sound ? on : off, sound ? 1 : 0, TL_EDIT_LIST);
    }
    FetchServerBlock();
    ShowGroups();
}

// One buffer carries the request out and the reply back. The length starts at the full buffer
// size, which the range test below refuses, so a length left unchanged counts as no reply.
void DlgOptiEvent::FetchServerBlock()
{
    memset(m_buffer, 0, sizeof m_buffer);
    CopyText((char*)m_buffer, sizeof m_buffer, "get_gworckmsg;");
    int length = SENSOREVENT_BUFFER;
    m_failed = AskServer(m_buffer, SENSOREVENT_BUFFER - 1, 0, &length) == 0;
    // The service writes its terminator after the reply: the reply is at most the capacity.
    m_length = !m_failed && length > 0 && length < SENSOREVENT_BUFFER ? (DWORD)length : 0;
    m_valid = m_length && CheckSensorEventBlock(m_buffer, m_length);
    if (!m_valid)
        m_length = 0;
}

void DlgOptiEvent::ShowGroups()
{
    for (int g = 0; g < SENSOREVENT_GROUPS; ++g) {
        char names[256] = "";
        if (m_valid)
            SensorEventNames(m_buffer, m_length, g, names, sizeof names);
        // Added even without a valid block, so that row numbers still map to groups in EditGroup.
        m_list.AddItem(kGroupRows[g], names, 0, TL_EDIT_BUTTON);
    }
    const char* state = m_failed ? kFetchFailed : m_valid ? "" : kBlockBad;
    SetDlgItemTextA(m_hWnd, IDC_OPTI_TITLE, state);
    m_list.Draw();
}

void DlgOptiEvent::OfferSoundChoices()
{
    char on[64], off[64];
    // The values 1 and 0 match the item data Fill sets and OnOk reads back.
    const plugkit::OptionPage::Choice choices[2] = {{EventString(IDS_SOUND_ON, on, sizeof on), 1},
                                                    {EventString(IDS_SOUND_OFF, off, sizeof off), 0}};
    plugkit::OfferChoices(m_list.GetEditor(), choices, 2);
}

void DlgOptiEvent::EditGroup(int row)
{
    int group = row - kFirstGroupRow;
    if (group < 0 || group >= SENSOREVENT_GROUPS)
        return;
    if (!m_valid) {
        SetDlgItemTextA(m_hWnd, IDC_OPTI_TITLE, m_failed ? kCannotEdit : kBlockBad);
        return;
    }
    // Preset to a value other than 1, so an unanswered message counts as no change.
    int result = 65535;
    PluginMsg msg = MakePluginMsg(PM_EDITSENSOREVENT, (UINT_PTR)m_buffer, m_length);
    m_list.GetItemName(row, msg.name, sizeof msg.name);  // the row's name, cut to the field
    msg.flags = (UINT32)group;
    msg.spare = (UINT_PTR)&result;
    SendPluginsMessage(msg);
    if (result != 1)
        return;
    // The host rebuilt the block in place: it is checked again before it goes to the server.
    DWORD whole = Get32(m_buffer + 2) + 6;
    // The edit may have changed the block's size, so the length comes from its head and must fit
    // the buffer before the check reads that far.
    if (whole > sizeof m_buffer || !CheckSensorEventBlock(m_buffer, whole)) {
        SetDlgItemTextA(m_hWnd, IDC_OPTI_TITLE, kBlockBad);
        return;
    }
    m_length = whole;
    PluginMsg send = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)m_buffer, whole);
    send.flags = SENSOREVENT_BLOCK_TYPE;
    SendPluginsMessage(send);
    char names[256];
    SensorEventNames(m_buffer, m_length, group, names, sizeof names);
    m_list.SetItemText(row, names);
    m_list.Draw();
}

void DlgOptiEvent::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id == IDC_OPTI_LIST && code == TL_NOTIFY_EDITOR) {
        if (m_list.m_nSel >= 0 && m_list.m_nSel < kFirstGroupRow)
            OfferSoundChoices();
        return;
    }
    if (id == TL_ID_BUTTON) {
        EditGroup(m_list.m_nSel);
        return;
    }
    KDialog::OnCommand(id, code, control);
}

void DlgOptiEvent::OnOk()
{
    // The editor is closed before the rows' item data is read.
    m_list.CloseEditor(false);
    if (m_param) {
        for (int i = 0; i < PARAMEVENT_SIZE; ++i)
            m_param[i] = m_list.GetItemData(i) ? 1 : 0;
        // Saving and the callback both read the array, so they follow the copy above.
        SaveParam();
        if (m_changed)
            m_changed(m_param);
    }
    KDialog::OnOk();
}
