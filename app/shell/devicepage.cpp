#include "devicepage.h"

#include <cstdio>
#include <cstring>

#include "workdlgs.h"

// One read or store on its own thread, with its own copy of the record.
struct DeviceRequest {
    OndrelDev copy;
    DeviceStore* store;
    bool write;
    long number;
    HWND notify;
    CRITICAL_SECTION lock;
    volatile LONG refs;
    int result;

    void Release()
    {
        if (InterlockedDecrement(&refs) == 0) {
            DeleteCriticalSection(&lock);
            delete this;
        }
    }
    static DWORD WINAPI Run(void* arg)
    {
        DeviceRequest* r = (DeviceRequest*)arg;
        r->result = r->write ? r->store->Write(&r->copy) : r->store->Read(&r->copy);
        EnterCriticalSection(&r->lock);
        if (r->notify)
            PostMessageA(r->notify, XM_DEVREQDONE, (WPARAM)r->number, (LPARAM)r->result);
        LeaveCriticalSection(&r->lock);
        r->Release();
        return 0;
    }
};

namespace {

bool AllNamesEmpty(const OndrelDev& d)
{
    for (const auto& n : d.inputs)
        if (n[0])
            return false;
    return true;
}

void Put(char* out, size_t size, const char* text)
{
    strncpy(out, text, size - 1);
    out[size - 1] = 0;
}

}  // namespace

DlgDeviceProp::DlgDeviceProp()
    : m_pDevices(nullptr), m_nCount(0), m_pStore(nullptr), m_pShown(nullptr), m_pWanted(nullptr), m_bMayEdit(false),
      m_nPending(0), m_nRequests(0), m_pRead(nullptr)
{
    memset(&m_Zone, 0, sizeof m_Zone);
    m_szUser[0] = 0;
}

DlgDeviceProp::~DlgDeviceProp()
{
    if (m_pRead) {
        EnterCriticalSection(&m_pRead->lock);
        m_pRead->notify = nullptr;
        LeaveCriticalSection(&m_pRead->lock);
        m_pRead->Release();
    }
}

void DlgDeviceProp::SetDevices(OndrelDev* devices, int count, const TIME_ZONE_INFORMATION* zone, DeviceStore* store)
{
    m_pDevices = devices;
    m_nCount = count;
    if (zone)
        m_Zone = *zone;
    m_pStore = store;
}

void DlgDeviceProp::SetUser(const char* user, bool mayEdit)
{
    Put(m_szUser, sizeof m_szUser, user ? user : "");
    m_bMayEdit = mayEdit;
}

void DlgDeviceProp::Start(OndrelDev* device, bool write)
{
    if (!m_pStore || !device)
        return;
    DeviceRequest* r = new DeviceRequest;
    r->copy = *device;
    r->store = m_pStore;
    r->write = write;
    r->number = ++m_nRequests;
    r->notify = write ? nullptr : m_hWnd;  // a store is not waited for
    InitializeCriticalSection(&r->lock);
    r->refs = write ? 1 : 2;
    r->result = 0;
    HANDLE t = CreateThread(nullptr, 0, &DeviceRequest::Run, r, 0, nullptr);
    if (!t) {
        r->refs = 1;
        r->Release();
        return;
    }
    CloseHandle(t);
    if (!write) {
        m_pRead = r;
        m_nPending = r->number;
        m_pWanted = device;
        m_Rows.Enable(false);
        SetDlgItemTextA(m_hWnd, IDC_PAGE_HELP, "Чтение данных устройства...");
    }
}

void DlgDeviceProp::ShowDevice(OndrelDev* device)
{
    if (!device || device == m_pShown || m_nPending)
        return;
    if (m_pShown) {
        // The edits of the device left are its own: taken over and stored, not lost.
        TakeRows(m_pShown);
        if (AllNamesEmpty(*m_pShown))
            MessageBoxA(m_hWnd, "Error code 6", "Ошибка данных", MB_ICONERROR);
        else
            Start(m_pShown, true);
    }
    Start(device, false);
}

void DlgDeviceProp::Done(long number, int result)
{
    if (!m_pRead || number != m_nPending)
        return;
    DeviceRequest* r = m_pRead;
    m_pRead = nullptr;
    m_nPending = 0;
    m_Rows.Enable(true);
    SetDlgItemTextA(m_hWnd, IDC_PAGE_HELP, "");
    if (result) {
        *m_pWanted = r->copy;
        if (AllNamesEmpty(*m_pWanted))
            MessageBoxA(m_hWnd, "Error code 5", "Ошибка данных", MB_ICONERROR);
        m_pShown = m_pWanted;
        Fill();
    }
    r->Release();
}

void DlgDeviceProp::Fill()
{
    m_Rows.Clear();
    OndrelDev* d = m_pShown;
    if (!d)
        return;
    bool isVirtual = d->number > 999999;
    char t[256];
    m_Rows.AddRow("Имя устройства", d->name, 0, ROW_NONE);
    _snprintf(t, sizeof t - 1, "%06u", d->number);
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Номер Ondrel", t, (INT32)d->number, ROW_NONE);
    m_Rows.AddRow("Имя пользователя", d->username, 0, m_bMayEdit ? ROW_EDIT : ROW_NONE, 49);
    m_Rows.AddRow("Датчики", isVirtual ? "" : "Изменить", 0, isVirtual ? ROW_NONE : ROW_BUTTON);
    const char* type = isVirtual ? "Виртуальный"
                                 : (d->flags & ONDRELDEV_FIXEDPOS) || d->basePoint ? "Стационарный" : "Мобильный";
    m_Rows.AddRow("Тип устройства", type, d->basePoint, ROW_NONE);
    m_Rows.AddRow("Примечание", d->note, 0, ROW_EDIT, 255);
    bool link = d->linkFlags & 1;
    if (link)
        _snprintf(t, sizeof t - 1, "Вкл. %d сек.", d->linkPeriod);
    else
        strcpy(t, "Выкл.");
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Контроль канала связи", isVirtual ? "" : t, link ? d->linkPeriod : 0,
                  m_bMayEdit && !isVirtual ? ROW_LIST : ROW_NONE);
    m_Rows.SetChoices(6, {{t[0] == 'В' && link ? t : "Вкл. 60 сек.", link ? d->linkPeriod : 60}, {"Выкл.", 0}});
    m_Rows.AddRow("Настройка устройства", "Изменить", 7, m_bMayEdit ? ROW_BUTTON : ROW_NONE);
    m_Rows.AddRow("Служебные сообщения", isVirtual ? "" : "Изменить", 8,
                  m_bMayEdit && !isVirtual ? ROW_BUTTON : ROW_NONE);
    m_Rows.AddRow("Принадлежность", d->vip & 1 ? "VIP" : "Стандартный", d->vip & 1,
                  lstrcmpiA(m_szUser, "root") == 0 ? ROW_LIST : ROW_NONE);
    m_Rows.SetChoices(9, {{"Стандартный", 0}, {"VIP", 1}});
    // Only sensors 1 to 7 can correct coordinates: a stored 8 or more shows as off.
    int n = d->correctInput >= 1 && d->correctInput <= 7 ? d->correctInput : 0;
    if (!n)
        d->correctInput = 0;
    m_Rows.AddRow("Коррекция координат по датчику", n ? d->inputs[n - 1] : "Выкл.", n, ROW_LIST);
    std::vector<std::pair<std::string, INT32>> sensors = {{"Выкл.", 0}};
    for (int i = 1; i <= 7; ++i)
        sensors.push_back({d->inputs[i - 1][0] ? std::string(d->inputs[i - 1], strnlen(d->inputs[i - 1], 25))
                                               : "Датчик " + std::to_string(i),
                           i});
    m_Rows.SetChoices(10, sensors);
    _snprintf(t, sizeof t - 1, "%u", d->correctSpeed);
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Коррекция координат по скорости", t, d->correctSpeed, ROW_EDIT, 5);
    _snprintf(t, sizeof t - 1, "%0.2f", d->correctAccel / 100.0);
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Коррекция координат по ускорению", t, d->correctAccel, ROW_EDIT, 7);
    _snprintf(t, sizeof t - 1, "%u", d->speedPermitted);
    t[sizeof t - 1] = 0;
    m_Rows.AddRow("Разрешённая скорость", t, d->speedPermitted, ROW_EDIT, 5);
    char duress[sizeof d->duress];
    Put(duress, sizeof duress, d->duress);
    m_Rows.AddRow("Снятие под принуждением", duress, 0, ROW_EDIT, 23);
    m_Rows.AddRow("Рабочее время", d->workTime & 1 ? "Включено" : "Отключено", 0, ROW_BUTTON);
    m_Rows.AddRow("Норма расхода топлива", "Изменить", 0, ROW_BUTTON);
}

bool DlgDeviceProp::TakeRows(OndrelDev* d)
{
    if (!d || m_Rows.Count() < 17)
        return true;
    m_Rows.Commit();
    bool ok = true;
    Put(d->username, sizeof d->username, m_Rows.Row(2).value);
    Put(d->note, sizeof d->note, m_Rows.Row(5).value);
    if (m_Rows.Row(6).kind == ROW_LIST) {
        INT32 delay = m_Rows.Row(6).number;
        if (delay > 0 && delay <= 65535) {
            d->linkPeriod = (UINT16)delay;
            d->linkFlags |= 1;
        } else {
            d->linkFlags &= ~1u;
        }
    }
    if (m_Rows.Row(9).kind == ROW_LIST)
        d->vip = (BYTE)((d->vip & ~1) | (m_Rows.Row(9).number ? 1 : 0));
    INT32 sensor = m_Rows.Row(10).number;
    d->correctInput = (BYTE)(sensor >= 1 && sensor <= 7 ? sensor : 0);
    const char* bad = nullptr;
    long v;
    if (ParseWhole(m_Rows.Row(11).value, 0, 65535, &v))
        d->correctSpeed = (UINT16)v;
    else
        bad = m_Rows.Row(11).name;
    double a;
    if (ParseDecimal(m_Rows.Row(12).value, &a) && a * 100 <= 65535)
        d->correctAccel = (UINT16)(a * 100 + 1e-9);
    else
        bad = bad ? bad : m_Rows.Row(12).name;
    if (ParseWhole(m_Rows.Row(13).value, 0, 65535, &v))
        d->speedPermitted = (UINT16)v;
    else
        bad = bad ? bad : m_Rows.Row(13).name;
    memset(d->duress, 0, sizeof d->duress);
    Put(d->duress, sizeof d->duress, m_Rows.Row(14).value);
    if (bad) {
        char text[400];
        _snprintf(text, sizeof text - 1, "Неверное значение: %s.\nПрежнее значение сохранено.", bad);
        text[sizeof text - 1] = 0;
        MessageBoxA(m_hWnd, text, "Ошибка данных", MB_ICONERROR);
        ok = false;
    }
    return ok;
}

void DlgDeviceProp::OnRowButton(int row)
{
    if (!m_pShown)
        return;
    if (row == 15) {
        DlgWorkDayTime dlg;
        dlg.SetDevice(m_pShown, &m_Zone);
        if (dlg.DoModal(m_hModule, m_hWnd, IDD_WORKDAYTIME) == IDOK) {
            dlg.CopyWorkTime(m_pShown);
            m_Rows.SetValue(15, m_pShown->workTime & 1 ? "Включено" : "Отключено", 0);
        }
    } else if (row == 16) {
        DlgNormOutFuel dlg;
        dlg.SetDevice(m_pShown);
        if (dlg.DoModal(m_hModule, m_hWnd, IDD_NORMOUTFUEL) == IDOK)
            dlg.CopyNorms(m_pShown);
    }
}

void DlgDeviceProp::OnOk()
{
    if (m_pShown) {
        TakeRows(m_pShown);
        Start(m_pShown, true);
    }
    KDialog::OnOk();
}

LRESULT DlgDeviceProp::DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 3725) {  // XM_PAGESHOW
        if (lParam == 0 && wParam)
            ShowDevice((OndrelDev*)wParam);
        return TRUE;
    }
    if (message == XM_DEVREQDONE) {
        Done((long)wParam, (int)lParam);
        return TRUE;
    }
    return ListPage::DlgCallBack(hwnd, message, wParam, lParam);
}
