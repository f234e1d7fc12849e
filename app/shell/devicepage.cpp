/*
 * Shows the record of one device as rows and exchanges it with the server store on worker threads.
 * ShowDevice takes the rows into the record being left, starts its store and then a read of the
 * new device; the worker posts XM_DEVREQDONE, and Done copies the result and fills the rows. While
 * m_nPending is non-zero, ShowDevice ignores further selections. TakeRows, OnRowButton and
 * OnRowSelected address rows by number, which is the order of the AddRow calls in Fill, so these
 * methods have to change together.
 */
#include "devicepage.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "devicecmds.h"
#include "peers.h"
#include "plugins.h"
#include "sensordlgs.h"
#include "workdlgs.h"
#include "ZorbHelpers.h"

// One read or store on its own thread, with its own copy of the record.
struct DeviceRequest {
    // Taken when the request starts, so later edits of the page's record do not mix into a running
    // store.
    OndrelDev copy;
    DeviceStore* store;
    bool write;
    long number;
    // The window to tell, or null for a store. The page's destructor clears it under the lock.
    HWND notify;
    CRITICAL_SECTION lock;
    // One reference belongs to the worker and, for a read, a second one to the page's m_pRead.
    volatile LONG refs;
    int result;

    // The side that brings the count to zero deletes the request, so neither side may touch it
    // after its own Release.
    void Release()
    {
        if (InterlockedDecrement(&refs) == 0) {
            DeleteCriticalSection(&lock);
            delete this;
        }
    }
    // Runs on the worker thread. The message is posted inside the lock, so the destructor either
    // clears notify first and nothing is posted, or waits until the post is done. It carries only
    // the request number and the result; the data itself stays in copy for Done to fetch.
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

// A record without a single sensor name is taken as one that holds no usable data: the page then
// reports an error instead of storing it on a device change or opening the sensor editor.
bool AllNamesEmpty(const OndrelDev& d)
{
    for (const auto& n : d.inputs)
        if (n[0])
            return false;
    return true;
}

}  // namespace

DlgDeviceProp::DlgDeviceProp()
    : m_pDevices(nullptr), m_nCount(0), m_pStore(nullptr), m_pShown(nullptr), m_pWanted(nullptr), m_bMayEdit(false),
      m_nPending(0), m_nRequests(0), m_pRead(nullptr), m_bStartSensors(false), m_bStartMemory(false)
{
    memset(&m_Zone, 0, sizeof m_Zone);
    m_szUser[0] = 0;
    char path[MAX_PATH] = "";
    // GetModuleFileNameA returns the buffer size when the path was cut, so only a smaller count is
    // used. The folder keeps its trailing backslash, because file names are appended to it
    // directly.
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = n && n < sizeof path ? strrchr(path, '\\') : nullptr;
    if (slash)
        slash[1] = 0;
    else
        path[0] = 0;
    CopyText(m_szProgDir, sizeof m_szProgDir, path);
}

void DlgDeviceProp::SetProgramDir(const char* dir) { CopyText(m_szProgDir, sizeof m_szProgDir, dir ? dir : ""); }

// Tries the program folder first, then its plug-in folder. A file that exists but does not load
// does not end the search. The caller frees the library.
HMODULE DlgDeviceProp::LoadHelper(const char* file)
{
    // Only the program's own folders, and always by full path: never the search path.
    const char* const folders[] = {"", "sys\\Plugins\\"};
    for (const char* f : folders) {
        char path[MAX_PATH];
        int n = _snprintf(path, sizeof path - 1, "%s%s%s", m_szProgDir, f, file);
        // Without a program folder the path would be relative, and a cut path would name another
        // file, so both cases are passed over.
        if (n <= 0 || n >= (int)sizeof path - 1 || !m_szProgDir[0])
            continue;
        path[n] = 0;
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
            continue;
        // With this flag and a full path, Windows looks for the library's own dependencies in the
        // library's folder.
        HMODULE m = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m)
            return m;
    }
    return nullptr;
}

// Walks the library's points by index until PGetPoint returns 0; the limit of 100000 ends the walk
// even if that never happens. Points without the stationary flag are left out. The result is empty
// when the library or its function is absent.
ListPage::Choices DlgDeviceProp::BasePoints()
{
    Choices out;
    HMODULE lib = LoadHelper("Anchorsites.dll");
    if (!lib)
        return out;
    PFN_PGetPoint get = (PFN_PGetPoint)GetProcAddress(lib, "PGetPoint");
    BasePointInfo p;
    for (int i = 0; get && i < 100000; ++i) {
        memset(&p, 0, sizeof p);
        p.size = sizeof p;
        if (!get(i, &p))
            break;
        // Terminates the name whatever the library left in the last byte, since it is used as a C
        // string next.
        p.name[sizeof p.name - 1] = 0;
        if (p.flags & BASEPOINT_STATIONARY)
            out.push_back({p.name, (unsigned)p.id});
    }
    FreeLibrary(lib);
    return out;
}

// Searches the same list as BasePoints for one id. The output pointers may be null, and what they
// point to stays unchanged when the result is false.
bool DlgDeviceProp::BasePointAt(int id, float* x, float* y, std::string* name)
{
    HMODULE lib = LoadHelper("Anchorsites.dll");
    if (!lib)
        return false;
    PFN_PGetPoint get = (PFN_PGetPoint)GetProcAddress(lib, "PGetPoint");
    BasePointInfo p;
    bool found = false;
    for (int i = 0; get && !found && i < 100000; ++i) {
        memset(&p, 0, sizeof p);
        p.size = sizeof p;
        if (!get(i, &p))
            break;
        p.name[sizeof p.name - 1] = 0;
        if ((p.flags & BASEPOINT_STATIONARY) && p.id == id) {
            found = true;
            if (x)
                *x = p.x;
            if (y)
                *y = p.y;
            if (name)
                *name = p.name;
        }
    }
    FreeLibrary(lib);
    return found;
}

// A read still under way is not waited for: the page takes itself out as the receiver and drops
// its reference, and the worker frees the request later. The worker still calls the store, which
// therefore has to outlive the requests, not just the page.
DlgDeviceProp::~DlgDeviceProp()
{
    if (m_pRead) {
        EnterCriticalSection(&m_pRead->lock);
        m_pRead->notify = nullptr;
        LeaveCriticalSection(&m_pRead->lock);
        m_pRead->Release();
    }
}

// The device array and the store are kept as pointers, not copied, so they must stay valid while
// the page uses them. A null zone keeps the earlier one.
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
    CopyText(m_szUser, sizeof m_szUser, user ? user : "");
    m_bMayEdit = mayEdit;
}

// Copies the record into a request and hands it to a new thread. A store runs on by itself without
// reporting back; a read also becomes m_pRead and marks the page busy until Done sees its number.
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
    // Set before the thread exists, because the worker may reach its Release at once.
    r->refs = write ? 1 : 2;
    r->result = 0;
    HANDLE t = CreateThread(nullptr, 0, &DeviceRequest::Run, r, 0, nullptr);
    if (!t) {
        // No worker will drop its reference, so the count is cut to the one released here. Nothing
        // was marked as pending, and the page stays usable.
        r->refs = 1;
        r->Release();
        return;
    }
    CloseHandle(t);
    if (!write) {
        // The worker may have finished already, but its message is posted to this thread's queue
        // and is handled after these fields are set.
        m_pRead = r;
        m_nPending = r->number;
        m_pWanted = device;
        EnableRows(false);
        SetDlgItemTextA(m_hWnd, IDC_PAGE_HELP, "Чтение данных устройства...");
    }
}

// A device already shown is not read again, and a selection made during a read is ignored. The
// store copies the old record before the read of the next one starts, and m_pShown changes only in
// Done, so a failed read leaves the previous device on the page.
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

// Runs on the page's thread. The number must match the running read, so a message left from
// another request changes nothing. Result 0 gives the rows back without touching any record.
void DlgDeviceProp::Done(long number, int result)
{
    if (!m_pRead || number != m_nPending)
        return;
    DeviceRequest* r = m_pRead;
    m_pRead = nullptr;
    EnableRows(true);
    SetDlgItemTextA(m_hWnd, IDC_PAGE_HELP, "");
    if (result) {
        *m_pWanted = r->copy;
        if (AllNamesEmpty(*m_pWanted))
            MessageBoxA(m_hWnd, "Error code 5", "Ошибка данных", MB_ICONERROR);
        m_pShown = m_pWanted;
        Fill();
    }
    // Busy until the rows show the device read: nothing may take rows of the one before.
    m_nPending = 0;
    r->Release();
    // The start flags work once. If both are set, this read opens the sensors and the memory flag
    // waits for the next successful read.
    if (result && m_pShown) {
        if (m_bStartSensors) {
            m_bStartSensors = false;
            OnRowButton(m_List.m_nSel);
        } else if (m_bStartMemory) {
            m_bStartMemory = false;
            m_List.m_nSel = 7;
            m_List.Draw();
            OnRowSelected(7);
            EditMemory();
        }
    }
}

// Rebuilds the rows from m_pShown. The rows count from 0 in the order added, from the device name
// at 0 to the fuel norms at 16; a row inserted in between shifts the numbers used by TakeRows and
// the row handlers.
void DlgDeviceProp::Fill()
{
    ClearRows();
    OndrelDev* d = m_pShown;
    if (!d)
        return;
    // Numbers beyond six digits are virtual devices: 999999 is an ordinary one, 1000000 is
    // virtual. Several rows then show an empty text and cannot be edited.
    bool isVirtual = d->number > 999999;
    char t[256];
    AddRow("Имя устройства", d->name, 0, TL_EDIT_NONE, 313);
    _snprintf(t, sizeof t - 1, "%06u", d->number);
    t[sizeof t - 1] = 0;
    AddRow("Номер Ondrel", t, d->number, TL_EDIT_NONE, 314);
    AddRow("Имя пользователя", d->username, 0, m_bMayEdit ? TL_EDIT_FIELD : TL_EDIT_NONE, 315, Choices(), 49);
    AddRow("Датчики", isVirtual ? "" : "Изменить", 0, isVirtual ? TL_EDIT_NONE : TL_EDIT_BUTTON, 316);
    std::string type = isVirtual ? "Виртуальный"
                                 : (d->flags & ONDRELDEV_FIXEDPOS) || d->basePoint ? "Стационарный" : "Мобильный";
    bool typeList = m_bMayEdit && !isVirtual;
    Choices points;
    // The first choice carries 0, which TakeRows reads as "no base point"; the others carry the
    // point's id.
    if (typeList) {
        points.push_back({"Мобильный", 0u});
        Choices stationary = BasePoints();
        points.insert(points.end(), stationary.begin(), stationary.end());
    }
    if (!isVirtual && d->basePoint) {
        std::string name;
        if (BasePointAt(d->basePoint, nullptr, nullptr, &name) && !name.empty())
            type = name;
    }
    AddRow("Тип устройства", type.c_str(), (unsigned)d->basePoint, typeList ? TL_EDIT_LIST : TL_EDIT_NONE, 317,
           points);
    AddRow("Примечание", d->note, 0, TL_EDIT_FIELD, 0, Choices(), 240);
    bool link = d->linkFlags & 1;
    if (link)
        _snprintf(t, sizeof t - 1, "Вкл. %d сек.", d->linkPeriod);
    else
        strcpy(t, "Выкл.");
    t[sizeof t - 1] = 0;
    // Both texts begin with the same letter, so it is link that decides. With a stored period of
    // 30 the first choice is "Вкл. 30 сек." with data 30; when switched off, 60 seconds are
    // offered. Data 0 means off.
    AddRow("Контроль канала связи", isVirtual ? "" : t, link ? d->linkPeriod : 0,
           m_bMayEdit && !isVirtual ? TL_EDIT_LIST : TL_EDIT_NONE, 263,
           {{t[0] == 'В' && link ? t : "Вкл. 60 сек.", link ? d->linkPeriod : 60u}, {"Выкл.", 0u}});
    AddRow("Настройка устройства", "Изменить", 7, m_bMayEdit ? TL_EDIT_BUTTON : TL_EDIT_NONE, 0);
    AddRow("Служебные сообщения", isVirtual ? "" : "Изменить", 8, m_bMayEdit && !isVirtual ? TL_EDIT_BUTTON : TL_EDIT_NONE,
           365);
    AddRow("Принадлежность", d->vip & 1 ? "VIP" : "Стандартный", d->vip & 1,
           lstrcmpiA(m_szUser, "root") == 0 ? TL_EDIT_LIST : TL_EDIT_NONE, 383, {{"Стандартный", 0}, {"VIP", 1}});
    // Only sensors 1 to 7 can correct coordinates: a stored 8 or more shows as off.
    int n = d->correctInput >= 1 && d->correctInput <= 7 ? d->correctInput : 0;
    if (!n)
        d->correctInput = 0;
    Choices sensors = {{"Выкл.", 0}};
    // Choice i stands for inputs[i - 1], since 0 is taken by "off". An input without a name is
    // listed by its number.
    for (int i = 1; i <= 7; ++i)
        sensors.push_back({d->inputs[i - 1][0] ? std::string(d->inputs[i - 1], strnlen(d->inputs[i - 1], 25))
                                               : "Датчик " + std::to_string(i),
                           (unsigned)i});
    AddRow("Коррекция координат по датчику", n ? d->inputs[n - 1] : "Выкл.", (unsigned)n, TL_EDIT_LIST, 402, sensors);
    _snprintf(t, sizeof t - 1, "%u", d->correctSpeed);
    t[sizeof t - 1] = 0;
    AddRow("Коррекция координат по скорости", t, d->correctSpeed, TL_EDIT_FIELD, 403, Choices(), 5);
    // Stored in hundredths: 125 is shown as 1.25, and TakeRows multiplies by 100 again.
    _snprintf(t, sizeof t - 1, "%0.2f", d->correctAccel / 100.0);
    t[sizeof t - 1] = 0;
    AddRow("Коррекция координат по ускорению", t, d->correctAccel, TL_EDIT_FIELD, 404, Choices(), 7);
    _snprintf(t, sizeof t - 1, "%u", d->speedPermitted);
    t[sizeof t - 1] = 0;
    AddRow("Разрешённая скорость", t, d->speedPermitted, TL_EDIT_FIELD, 505, Choices(), 5);
    char duress[sizeof d->duress];
    CopyText(duress, sizeof duress, d->duress);
    AddRow("Снятие под принуждением", duress, 0, TL_EDIT_FIELD, 0, Choices(), 23);
    AddRow("Рабочее время", d->workTime & 1 ? "Включено" : "Отключено", 0, TL_EDIT_BUTTON, 0);
    AddRow("Норма расхода топлива", "Изменить", 0, TL_EDIT_BUTTON, 0);
}

// Fewer than 17 rows means that Fill has not completed a page, so nothing is taken and the result
// is true. A bad number does not stop the rest: the other rows are still taken over, the field
// keeps its old value, and the message names the first bad row.
bool DlgDeviceProp::TakeRows(OndrelDev* d)
{
    if (!d || RowCount() < 17)
        return true;
    bool ok = true;
    CopyText(d->username, sizeof d->username, RowText(2).c_str());
    if (RowKind(4) == TL_EDIT_LIST) {
        INT32 id = (INT32)RowData(4);
        float x = 0, y = 0;
        // The point is looked up again for its coordinates. An id that is no longer found leaves
        // the base point, the flag and the position as they were.
        if (id && BasePointAt(id, &x, &y, nullptr)) {
            d->basePoint = id;
            d->flags |= ONDRELDEV_FIXEDPOS;
            d->fixX = x;
            d->fixY = y;
        } else if (!id) {
            d->basePoint = 0;
            d->flags &= (BYTE)~ONDRELDEV_FIXEDPOS;
        }
    }
    CopyText(d->note, sizeof d->note, RowText(5).c_str());
    if (RowKind(6) == TL_EDIT_LIST) {
        INT32 delay = (INT32)RowData(6);
        // A period of 1 to 65535 sets bit 0 of the flags. Otherwise only that bit is cleared, and
        // the stored period stays.
        if (delay > 0 && delay <= 65535) {
            d->linkPeriod = (UINT16)delay;
            d->linkFlags |= 1;
        } else {
            d->linkFlags &= ~1u;
        }
    }
    if (RowKind(9) == TL_EDIT_LIST)
        d->vip = (BYTE)((d->vip & ~1) | (RowData(9) ? 1 : 0));
    INT32 sensor = (INT32)RowData(10);
    d->correctInput = (BYTE)(sensor >= 1 && sensor <= 7 ? sensor : 0);
    std::string bad;
    long v;
    if (ParseWhole(RowText(11).c_str(), 0, 65535, &v))
        d->correctSpeed = (UINT16)v;
    else
        bad = RowName(11);
    double a;
    // The small addition makes up for binary fractions: 0.29 * 100 comes out as 28.999999999999996
    // and would be cut to 28 instead of 29.
    if (ParseDecimal(RowText(12).c_str(), &a) && a * 100 <= 65535)
        d->correctAccel = (UINT16)(a * 100 + 1e-9);
    else if (bad.empty())
        bad = RowName(12);
    if (ParseWhole(RowText(13).c_str(), 0, 65535, &v))
        d->speedPermitted = (UINT16)v;
    else if (bad.empty())
        bad = RowName(13);
    // The whole field is cleared first, so that nothing of a longer old text remains behind the
    // new one.
    memset(d->duress, 0, sizeof d->duress);
    CopyText(d->duress, sizeof d->duress, RowText(14).c_str());
    if (!bad.empty()) {
        char text[400];
        _snprintf(text, sizeof text - 1, "Неверное значение: %s.\nПрежнее значение сохранено.", bad.c_str());
        text[sizeof text - 1] = 0;
        MessageBoxA(m_hWnd, text, "Ошибка данных", MB_ICONERROR);
        ok = false;
    }
    return ok;
}

// The working time and fuel dialogs change the record here, but it goes to the server only with a
// later store, at OK or on a change of device. Rows 9 to 14 do nothing here; the rows not named
// otherwise open the sensors.
void DlgDeviceProp::OnRowButton(int row)
{
    if (!m_pShown)
        return;
    if (row == 7) {
        EditMemory();
    } else if (row == 8) {
        EditServiceMessages();
    } else if (row == 15) {
        DlgWorkDayTime dlg;
        dlg.SetDevice(m_pShown, &m_Zone);
        if (dlg.DoModal(m_hModule, m_hWnd, IDD_WORKDAYTIME) == IDOK) {
            dlg.CopyWorkTime(m_pShown);
            SetRowText(15, m_pShown->workTime & 1 ? "Включено" : "Отключено");
        }
    } else if (row == 16) {
        DlgNormOutFuel dlg;
        dlg.SetDevice(m_pShown);
        if (dlg.DoModal(m_hModule, m_hWnd, IDD_NORMOUTFUEL) == IDOK)
            dlg.CopyNorms(m_pShown);
    } else if (row < 9 || row > 14) {
        EditSensors();
    }
}

void DlgDeviceProp::OnRowSelected(int row)
{
    // The memory images are fetched ahead, so that they are on hand when the editor opens.
    if (row == 7 && m_pShown && m_pStore)
        m_pStore->RequestMemory(*m_pShown);
}

int DlgDeviceProp::Ask(const char* text, const char* caption)
{
    return MessageBoxA(m_hWnd, text, caption, MB_ICONWARNING | MB_YESNO);
}

// The dialog edits its own m_Dev. Only IDOK copies that back, stores it and rebuilds the rows;
// after a cancel the record still keeps the typed rows taken over below.
void DlgDeviceProp::EditSensors()
{
    if (AllNamesEmpty(*m_pShown)) {
        MessageBoxA(m_hWnd, "Error code 3", "Ошибка данных", MB_ICONERROR);
        return;
    }
    // The rows typed so far are the record's before the sensors are edited on a copy of it.
    TakeRows(m_pShown);
    std::unique_ptr<DlgParamDatch> dlg(new DlgParamDatch);
    dlg->SetDevice(m_pShown);
    // The program folder's settings file and list settings file.
    char name[64] = "";
    if (LoadStringA(m_hModule, 103, name, sizeof name) <= 0)
        lstrcpynA(name, "Tolvaran", sizeof name);
    std::string dir = m_szProgDir;
    dlg->SetIniPath((dir + name + ".ini").c_str());
    dlg->m_List.SetIniPath((dir + "listprdat.ini").c_str());
    DeviceStore* store = m_pStore;
    // Captures the store pointer by value, and answers 0, "not sent", when there is none.
    dlg->m_SendCommand = [store](char* text, int size) { return store ? store->SendServerCommand(text, size) : 0; };
    if (dlg->DoModal(m_hModule, m_hWnd, IDD_PARAMDATCH) != IDOK)
        return;
    *m_pShown = dlg->m_Dev;
    Start(m_pShown, true);
    Fill();
}

// Same course as EditSensors: rows first, then a dialog on its own record, then copy back, store
// and refill after IDOK.
void DlgDeviceProp::EditServiceMessages()
{
    TakeRows(m_pShown);
    std::unique_ptr<DlgWorkMsg> dlg(new DlgWorkMsg);
    dlg->SetDevice(m_pShown);
    dlg->m_List.SetIniPath((std::string(m_szProgDir) + "listprdat.ini").c_str());
    if (dlg->DoModal(m_hModule, m_hWnd, IDD_WORKMSG) != IDOK)
        return;
    *m_pShown = dlg->m_Dev;
    Start(m_pShown, true);
    Fill();
}

namespace {

// Runs work on a worker thread while this thread goes on dispatching its messages (the page is
// disabled meanwhile, so nothing starts twice); back when the work ended.
void RunOffThread(HWND page, const std::function<void()>& work)
{
    // Lives on this function's stack, which holds because the function does not return before the
    // thread has ended.
    struct Job {
        std::function<void()> work;
        static DWORD WINAPI Run(void* arg)
        {
            ((Job*)arg)->work();
            return 0;
        }
    } job = {work};
    // If no thread can be made, the work is done right here and blocks the window for that time.
    HANDLE t = CreateThread(nullptr, 0, &Job::Run, &job, 0, nullptr);
    if (!t) {
        work();
        return;
    }
    // Remembered so that a page that was already disabled is not enabled at the end.
    bool wasEnabled = page && IsWindowEnabled(page);
    if (wasEnabled)
        EnableWindow(page, FALSE);
    // WAIT_OBJECT_0 + 1 reports new messages, WAIT_OBJECT_0 the end of the thread. The queue is
    // emptied on each turn, because the wait does not return again for messages it has already
    // reported.
    while (MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    CloseHandle(t);
    if (wasEnabled)
        EnableWindow(page, TRUE);
}

}  // namespace

// Fetches the record, lets the helper library edit copies of the memory images, fetches the record
// again and turns the differences into commands. Since messages are dispatched during both
// fetches, the shown device is compared afterwards and the edit is dropped if it changed.
void DlgDeviceProp::EditMemory()
{
    if (!m_pShown || !m_pStore)
        return;
    struct Copy {
        std::vector<BYTE> bytes;
        WORD length = 0;
        BYTE* Data() { return bytes.empty() ? nullptr : bytes.data(); }
        void From(const BYTE* p, WORD n)
        {
            length = n;
            // The 1024 zero bytes behind the data give the editor spare room; length still counts
            // the data alone. Data() is thus null only for an image that From was not called on.
            bytes.assign((size_t)n + 1024, 0);
            if (p && n)
                memcpy(bytes.data(), p, n);
        }
    } image, second, key, keyName;
    std::unique_ptr<OndrelDev> rec(new OndrelDev);
    // The record comes with the device's data read from the server: not on this thread.
    OndrelDev* shown = m_pShown;
    DeviceStore* store = m_pStore;
    bool got = false;
    RunOffThread(m_hWnd, [&] {
        // Up to 11 attempts, each from a cleared record with just size, number and name set. An
        // answer without the main image does not count.
        for (int attempt = 0; attempt < 11 && !got; ++attempt) {
            memset(rec.get(), 0, sizeof *rec);
            rec->size = ONDRELDEV_SIZE;
            rec->number = shown->number;
            memcpy(rec->name, shown->name, sizeof rec->name);
            got = store->GetRecord(rec.get()) && rec->eprom;
        }
    });
    if (!got || m_pShown != shown)
        return;
    // Copied out because the editor works on these bytes and rec is cleared for the second fetch.
    image.From(rec->eprom, rec->leneprom);
    if (rec->lendmemtune)
        second.From(rec->dmemtune, rec->lendmemtune);
    key.From(rec->dmemtune_key, rec->lendmemtune_key);
    keyName.From(rec->dmemtune_namekey, rec->lendmemtune_namekey);
    bool outside = m_pShown->number > 999999;
    HMODULE lib = LoadHelper(outside ? "ghostlink.dll" : "memtune.dll");
    if (!lib)
        return;
    PFN_PSetEDprom edit = (PFN_PSetEDprom)GetProcAddress(lib, "PSetEDprom");
    PFN_PSetGroupUser group = (PFN_PSetGroupUser)GetProcAddress(lib, "PSetGroupUser");
    if (!edit) {
        FreeLibrary(lib);
        return;
    }
    if (group)
        group(Plugins::GetCurrentUserGroup());
    // Only the result 1 goes on to the commands; after any other the edited copies are dropped.
    int r = edit(m_hWnd, image.Data(), image.length, key.Data(), key.length, keyName.Data(), keyName.length,
                 second.Data(), second.length);
    FreeLibrary(lib);
    if (r != 1 || !m_pShown)
        return;
    // The edits are compared with the images as they are now, not with those from before the
    // editor opened, so a byte that already has the wanted value gives no command.
    int again = 0;
    RunOffThread(m_hWnd, [&] {
        memset(rec.get(), 0, sizeof *rec);
        rec->size = ONDRELDEV_SIZE;
        rec->number = shown->number;
        memcpy(rec->name, shown->name, sizeof rec->name);
        again = store->GetRecord(rec.get());
    });
    if (!again || m_pShown != shown)
        return;
    std::string text = BuildMemoryCommands(rec->eprom, rec->leneprom, image.Data(), image.length, rec->dmemtune,
                                           rec->lendmemtune, second.Data(), second.length);
    if (text.empty())
        return;
    text += "'readeprom'\n";
    char path[MAX_PATH];
    _snprintf(path, sizeof path - 1, "%stemp.txt", m_szProgDir);
    path[sizeof path - 1] = 0;
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD put = 0;
        WriteFile(f, text.data(), (DWORD)text.size(), &put, nullptr);
        CloseHandle(f);
    }
    char question[MAX_PATH + 64];
    _snprintf(question, sizeof question - 1, "Создан файл %s\nОтправить на сервер?", path);
    question[sizeof question - 1] = 0;
    // The text is sent from memory, not read back from the file, and the file stays whatever the
    // answer is.
    if (Ask(question, "Внимание!") == IDYES)
        m_pStore->SendMemoryCommands(*m_pShown, text);
}

// The dialog closes even if TakeRows reported a bad value, whose field then goes out with its old
// content. The store works on its own copy and does not need the page any more.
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
    // lParam 0 with a device pointer in wParam selects that device; without a pointer the page
    // stays as it is.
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
