// The inputs page: the device's twelve inputs with their names and configured sensor events.
#include "CardPages.h"

#include <stdio.h>
#include <string.h>

#include "CardModule.h"
#include "ZorbHelpers.h"
#include "datch.h"
#include "dossierres.h"

namespace {

const UINT kColumns[3] = {IDS_INPUT_KIND, IDS_INPUT_NAME, IDS_INPUT_EVENTS};
const int kInputs = 12;
// Inputs 1 to 8 are labelled digital, 9 to 12 analog.
const int kDigital = 8;

// Unpacks the events of one input (counted from 0) and joins their names with commas: two events
// "a" and "b" give "a,b", no events give an empty text. Each name is read up to its field size,
// since a full field may have no terminator.
std::string EventNames(const OndrelDev& device, int input)
{
    EventSensor events[EVENTSENSOR_MAS_MAX];
    int n = UnpackEventSensorMas(events, device.inputEvents, (BYTE)input, sizeof device.inputEvents);
    std::string names;
    for (int i = 0; i < n; ++i) {
        if (i)
            names += ",";
        names.append(events[i].name, strnlen(events[i].name, sizeof events[i].name));
    }
    return names;
}

}  // namespace

DlgDatchZon::DlgDatchZon()
{
    memset(&device, 0, sizeof device);
    ClearColumns(columns, 3);
}

void DlgDatchZon::OnInit()
{
    static const int widths[3] = {110, 160, 300};
    AttachList("listzon", columns, kColumns, widths, 3);
}

void DlgDatchZon::SetDevice(const OndrelDev& record)
{
    // The copy is taken even without a list; rows are made only by a call that comes after the
    // list is attached.
    memcpy(&device, &record, sizeof device);
    if (!list.m_hWnd)
        return;
    // One byte more than the field, so a name that fills it completely still gets its terminator.
    char digital[64], analog[64], kind[64], name[sizeof device.inputs[0] + 1];
    CardText(IDS_INPUT_DIGITAL, digital, sizeof digital);
    CardText(IDS_INPUT_ANALOG, analog, sizeof analog);
    KListView::FillScope fill(&list);
    SendMessageA(list.m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    for (int n = 1; n <= kInputs; ++n) {
        snprintf(kind, sizeof kind, "%s %d", n <= kDigital ? digital : analog, n);
        size_t len = strnlen(device.inputs[n - 1], sizeof device.inputs[n - 1]);
        memcpy(name, device.inputs[n - 1], len);
        name[len] = 0;
        // The row index counts from 0 while the item's data holds the input number from 1: input 9
        // is row 8.
        int row = list.InsertItem(n - 1, kind, columns[0].text, (LPARAM)n);
        if (row < 0)
            continue;
        list.SetItemText(row, columns[1].text, name);
        std::string events = EventNames(device, n - 1);
        list.SetItemText(row, columns[2].text, (char*)events.c_str());
    }
}

// After the zero fill each column gets its place in the array as its number and -1 as its column.
void CardListPage::ClearColumns(KStList* columns, int count)
{
    memset(columns, 0, sizeof(KStList) * count);
    for (int i = 0; i < count; ++i) {
        columns[i].number = i;
        columns[i].column = -1;
    }
}

bool CardListPage::AttachList(const char* section, KStList* columns, const UINT* ids, const int* widths, int count)
{
    // The header texts must be in place before Init receives the columns; the pages later address
    // cells by these same texts.
    for (int i = 0; i < count; ++i)
        CardText(ids[i], columns[i].text, sizeof columns[i].text);
    HWND control = GetDlgItem(m_hWnd, IDC_CARD_LIST);
    KListView& list = List();
    if (!control || !list.Attach(control))
        return false;
    SendMessageA(control, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    list.Init((char*)CardIniFile(), (char*)section, columns, count);
    // Comes after Init, because the widths are set on columns that must already exist.
    DefaultColumnWidths(list, section, widths, count);
    ShowWindow(control, SW_SHOW);
    return true;
}

void CardListPage::OnSize(int type, SIZE size)
{
    (void)type;
    KListView& list = List();
    if (list.m_hWnd)
        MoveWindow(list.m_hWnd, 0, 0, size.cx, size.cy, TRUE);
}

void CardListPage::OnDrawItem(unsigned short id, unsigned short high, DRAWITEMSTRUCT* item)
{
    (void)id;
    (void)high;
    KListView& list = List();
    // Windows sends the owner-draw request to the list's parent, so the page passes it back to the
    // list; items of other controls are left alone.
    if (item && list.m_hWnd && item->hwndItem == list.m_hWnd)
        SendMessageA(list.m_hWnd, KWM_DRAWITEM, (WPARAM)item, 0);
}
