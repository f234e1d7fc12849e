// The object card plug-in: its exports and messages, the three places that show a card (the
// card window, the card viewer, the card dialog embedded in the alarm window) and the road of
// cards and pictures to them. Cards and pictures arrive on the history connection's thread; a
// copy of each is posted to the plug-in's message window on the host's window thread, where the
// windows take it.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <type_traits>

#include "CardModule.h"
#include "CardWindows.h"
#include "HostCalls.h"
#include "OptionPage.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "dossierres.h"
#include "peers.h"
#include "plugin.h"

namespace {

const char kName[] = "dossier";
const UINT WM_CARD_ARRIVED = WM_APP + 1;
const UINT WM_PICTURE_ARRIVED = WM_APP + 2;

// One card or picture on its way to the window thread. PostArrival allocates it, and once its
// message is posted PostProc owns and frees it.
struct Arrival {
    std::string name;
    UINT32 number;
    std::string bytes;
};

HWND g_main = 0;
HWND g_post = 0;   // message window on the host's window thread
// The plug-in's copy of the device base (the records' owned blocks stay the history plug-in's).
struct CardDevices final : OndDevices {};
CardDevices* g_OndDevices = 0;
CardObjMainWnd* g_MainWnd = 0;
DlgShowCard* g_DlgShowCard = 0;
DlgCardObj* g_DlgObj = 0;
// In force until Load hands the structure to LoadParam; OptionsOk changes and saves it later.
ParamCard g_ParamCard = {3, 0};
DlgOpti* g_DlgOpti = 0;

void Load();
void Unload();
plugkit::Module g_module(Load, Unload);

// Creates the objects the exports and PostProc work on. g_DlgOpti stays null until PSetAddInOpt
// first needs it.
void Load()
{
    SetCardModule(g_module.Self(), 0);
    g_OndDevices = new CardDevices;
    g_MainWnd = new CardObjMainWnd(g_OndDevices);
    g_DlgShowCard = new DlgShowCard;
    g_DlgObj = new DlgCardObj;
    DlgOpti::LoadParam(&g_ParamCard, CardIniFile());
}

// The message window goes first, so that no arrival is delivered into objects being deleted.
// g_MainWnd goes before g_OndDevices, whose pointer it was constructed with. The zeroed pointers
// keep the null tests in PostProc and PSetPreExit true.
void Unload()
{
    if (g_post)
        DestroyWindow(g_post);
    g_post = 0;
    delete g_MainWnd;
    delete g_OndDevices;
    delete g_DlgShowCard;
    delete g_DlgOpti;
    delete g_DlgObj;
    g_MainWnd = 0;
    g_OndDevices = 0;
    g_DlgShowCard = 0;
    g_DlgOpti = 0;
    g_DlgObj = 0;
}

// Offers the card to all three places, whichever of them asked for it. The embedded dialog ignores
// a card whose name and number do not give the key it holds.
void DeliverCard(const Arrival& a)
{
    g_MainWnd->TakeCard(a.name.c_str(), a.number, a.bytes.data(), a.bytes.size());
    g_DlgShowCard->TakeCard(a.name.c_str(), a.number, a.bytes.data(), a.bytes.size());
    if (g_DlgObj->m_hWnd)
        g_DlgObj->SetCardObject(a.name.c_str(), a.number, a.bytes.data(), a.bytes.size());
}

// The read-only flags are set before each OnImageReply because that call can open the picture
// window, which offers its change button or not by them.
void DeliverPicture(const Arrival& a)
{
    const void* p = a.bytes.data();
    if (g_MainWnd->card.m_hWnd) {
        g_MainWnd->card.general.pictureReadOnly = g_MainWnd->card.readOnly;
        g_MainWnd->card.OnImageReply(a.name.c_str(), a.number, p, a.bytes.size());
    }
    if (g_DlgShowCard->card.m_hWnd) {
        // The viewer's picture window never offers "Изменить".
        g_DlgShowCard->card.readOnly = g_DlgShowCard->opening;
        g_DlgShowCard->card.general.pictureReadOnly = g_DlgShowCard->opening;
        g_DlgShowCard->card.OnImageReply(a.name.c_str(), a.number, p, a.bytes.size());
    }
    if (g_DlgObj->m_hWnd) {
        g_DlgObj->general.pictureReadOnly = 1;
        g_DlgObj->OnImageReply(a.name.c_str(), a.number, p, a.bytes.size());
    }
}

LRESULT CALLBACK PostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_CARD_ARRIVED && message != WM_PICTURE_ARRIVED)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // From here the arrival belongs to this procedure. The delete stands after the fenced call, so
    // an arrival that finds g_MainWnd null is freed as well.
    Arrival* a = (Arrival*)lParam;
    plugkit::FencedVoid(kName, message == WM_CARD_ARRIVED ? "card" : "picture", [&] {
        if (a && g_MainWnd)
            message == WM_CARD_ARRIVED ? DeliverCard(*a) : DeliverPicture(*a);
    });
    delete a;
    return 0;
}

// A window's messages are dispatched on the thread that created it, so the thread that runs this
// is the one on which cards and pictures are delivered.
void MakePostWindow()
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = PostProc;
    wc.hInstance = g_module.Self();
    wc.lpszClassName = "TolvaranCardPost";
    // The result is not looked at: registering the class a second time fails and leaves the first
    // registration in place.
    RegisterClassA(&wc);
    if (!g_post)
        g_post = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, wc.hInstance, 0);
}

// A copy of the bytes to the windows' thread; false when it cannot go.
bool PostArrival(UINT message, const char* name, UINT32 number, const void* bytes, size_t length)
{
    // Without nothrow an allocation failure would leave PSetCardObject as an exception; this way
    // its caller gets 0.
    Arrival* a = new (std::nothrow) Arrival;
    if (!a)
        return false;
    try {
        // Reads at most 60 bytes of the name, so one without a terminating zero is cut there.
        a->name = name ? std::string(name, strnlen(name, 60)) : std::string();
        a->number = number;
        a->bytes.assign((const char*)bytes, bytes ? length : 0);
    } catch (...) {
        delete a;
        return false;
    }
    // After a successful post the window thread may already have deleted the arrival, so it must
    // not be touched again. When the post fails it is still ours to free.
    if (!g_post || !PostMessageA(g_post, message, 0, (LPARAM)a)) {
        delete a;
        return false;
    }
    return true;
}

// The lock spans the count and every record read, as GetDev returns pointers into the base. The
// selection is made after the lock is released.
void FillList(int select)
{
    if (!g_MainWnd->m_hWnd)
        return;
    g_MainWnd->BeginRefill();
    g_OndDevices->Lock();
    for (unsigned long i = 0; i < g_OndDevices->Count(); ++i)
        g_MainWnd->AddDevice(*g_OndDevices->GetDev(i));
    g_OndDevices->Unlock();
    g_MainWnd->Select(select);
}

// The right is checked on each call, so a window opened under an earlier user is closed once the
// right is gone. An existing window is reused, but its list is filled anew.
HWND GetWin()
{
    if (!CardRightGranted()) {
        if (g_MainWnd->m_hWnd)
            DestroyWindow(g_MainWnd->m_hWnd);
        MessageBoxA(g_main, "Недостаточно прав,обратитесь к администратору", "Ошибка", MB_OK | MB_ICONERROR);
        return 0;
    }
    if (!g_MainWnd->m_hWnd) {
        // Set only before creation: a position changed on the options page reaches the window when
        // it is next created.
        g_MainWnd->dock = g_ParamCard.pos;
        if (!g_MainWnd->CreateDlg(CardInstance(), g_main, IDD_CARD_WINDOW))
            return 0;
    }
    FillList(-1);
    return g_MainWnd->m_hWnd;
}

// Opens the viewer for one device; regardless overrides the option that keeps it closed. The
// window comes up first and is filled when the requested card arrives through PSetCardObject.
void OpenViewer(const char* name, UINT32 number, bool regardless)
{
    if (!g_ParamCard.viewOnSelect && !regardless)
        return;
    g_OndDevices->Lock();
    OndrelDev* d = g_OndDevices->Find(name, number);
    // The user name is copied under the lock because d points into the base; after Unlock d is
    // only compared with null.
    char user[64] = "";
    if (d) {
        size_t n = strnlen(d->username, sizeof d->username);
        memcpy(user, d->username, n);
        user[n] = 0;
    }
    g_OndDevices->Unlock();
    // The old viewer closes even when the new device is not in the base, so it never goes on
    // showing the previous device.
    if (g_DlgShowCard->m_hWnd)
        DestroyWindow(g_DlgShowCard->m_hWnd);
    if (!d)
        return;
    g_DlgShowCard->opening = 1;
    if (!g_DlgShowCard->CreateDlg(CardInstance(), g_main, IDD_CARD_VIEWER))
        return;
    char caption[128], key[CARD_KEY_SIZE], text[256];
    GetWindowTextA(g_DlgShowCard->m_hWnd, caption, sizeof caption);
    MakeCardKey(key, name, number);
    // The key goes in before the card is requested, so that the answer can be matched to it.
    g_DlgShowCard->card.SetCardKey(key);
    // A device without a user name is captioned by its key: bus number 1 gives "(bus_000001)"
    // after the resource's caption.
    snprintf(text, sizeof text, "%s (%s)", caption, user[0] ? user : key);
    SetWindowTextA(g_DlgShowCard->m_hWnd, text);
    GetCardObject(name, (int)number);
    ShowWindow(g_DlgShowCard->m_hWnd, SW_SHOW);
}

// The name field may be filled to its last byte without a zero, hence the bounded length.
std::string NameOf(const PluginMsg& msg)
{
    return std::string(msg.name, strnlen(msg.name, sizeof msg.name));
}

constexpr char kIcon[] = "\\imgs\\cardobj.bmp";

// Only the low byte of flags forces the viewer open: 0x01 does, 0x100 leaves it to the option.
int MsgShowCard(const PluginMsg& msg, void*)
{
    std::string name = NameOf(msg);
    OpenViewer(name.c_str(), msg.number, (msg.flags & 0xFF) != 0);
    return 0;
}

int MsgPicture(const PluginMsg& msg, void*)
{
    std::string name = NameOf(msg);
    PostArrival(WM_PICTURE_ARRIVED, name.c_str(), msg.number, (const void*)msg.data, msg.data ? msg.len : 0);
    return 0;
}

// A name takes precedence; without one, data is taken as a list position. Data 0 counts as absent
// and leaves the selection alone.
int MsgCurDevice(const PluginMsg& msg, void*)
{
    std::string name = NameOf(msg);
    if (g_MainWnd->m_hWnd && !name.empty())
        g_MainWnd->SelectDevice(name.c_str(), msg.number);
    else if (g_MainWnd->m_hWnd && msg.data)
        g_MainWnd->Select((int)msg.data);
    return 0;
}

int MsgCurUser(const PluginMsg& msg, void*)
{
    if (!msg.data)
        return 0;
    // A length of 0 or of 255 and more becomes 255: 40 stays 40, 300 becomes 255. The right is
    // asked for afterwards, so it is the new user's.
    SetCardUser((const void*)msg.data, msg.len && msg.len < 255 ? msg.len : 255);
    if (!CardRightGranted() && g_MainWnd->m_hWnd)
        DestroyWindow(g_MainWnd->m_hWnd);
    return 0;
}

constexpr plugkit::MsgRow kRows[] = {
    {PM_GETICONFILE, plugkit::IconFileRow<kIcon>},
    {PM_SHOWCARDOBJ, MsgShowCard},
    {PM_CARDOBJREPLY, MsgPicture},
    {710, MsgCurDevice},
    {PM_SETCURDEVICE, MsgCurDevice},
    {PM_SETCURUSER, MsgCurUser},
};

// The options page.
const plugkit::OptionPage::Row kOptionRows[2] = {
    {"Позиция", "Расположение окна при открытии.", plugkit::kPanelChoices, 4, plugkit::PanelText},
    {"Текущие объекты",
     "Если включена данная опция,то при выделении объекта в \"Список текущих объектов\",открывается "
     "информационное окно карточки объекта.",
     plugkit::kOnOffChoices, 2, nullptr},
};

// The values come in the order of kOptionRows, position first and the on/off choice second.
// PSetAddInOpt fills its array in the same order, so the three must change together.
void OptionsOk(const int* values, int count, void*)
{
    if (count < 2)
        return;
    g_ParamCard.pos = (BYTE)values[0];
    g_ParamCard.viewOnSelect = values[1] != 0;
    DlgOpti::SaveParam(g_ParamCard, CardIniFile());
}

}  // namespace

PLUGKIT_DLLMAIN(g_module)

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)
{
    // Until MakePostWindow has run, g_post is null and PostArrival refuses cards and pictures.
    plugkit::SetHwndMain(g_module, kName, main, &g_main, HOSTCALL_SEND | HOSTCALL_GETCARD | HOSTCALL_WRITECARD,
                         MakePostWindow);
}

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* buffer)
{
    g_module.Start();
    if (!buffer)
        return 0;
    CardText(IDS_CARD_PLUGIN, buffer, 256);
    return (int)strlen(buffer);
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PGetNameWin(char* buffer)
{
    g_module.Start();
    if (buffer)
        CardText(IDS_CARD_TITLE, buffer, 256);
}

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetWin(void)
{
    g_module.Start();
    HWND w = 0;
    plugkit::FencedVoid(kName, "PGetWin", [&] { w = GetWin(); });
    return w;
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char*, int, const char*, const char*)
{
    g_module.Start();
    g_OndDevices->Lock();
    g_OndDevices->Free();
    g_OndDevices->Unlock();
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetGrinwich(TIME_ZONE_INFORMATION)
{
    g_module.Start();
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetBase(char* records, int count)
{
    g_module.Start();
    plugkit::FencedVoid(kName, "PSetBase", [&] {
        // A negative count gives an empty base, and so does a null records pointer, since the loop
        // below then does not run.
        g_OndDevices->Rebuild(count > 0 ? (unsigned long)count : 0, 5);
        const OndrelDev* devices = (const OndrelDev*)records;
        for (int i = 0; records && i < count; ++i) {
            OndrelDev copy = devices[i];
            // The copies never own the history plug-in's blocks.
            copy.myear = 0;
            copy.eprom = copy.dmemtune = copy.dmemtune_key = copy.dmemtune_namekey = 0;
            g_OndDevices->Add(copy);
        }
        FillList(-1);
    });
}
// Stops the build when the export's signature departs from the type its callers use.
static_assert(std::is_same<decltype(&PSetBase), PFN_PSetBase>::value, "the device base export");

TOLVA_PLUGIN_EXPORT int TOLVA_CALL PSetCardObject(const char* name, int number, void* body, unsigned length)
{
    g_module.Start();
    // 1 means the copy was posted, not that a window has shown the card.
    return PostArrival(WM_CARD_ARRIVED, name, (UINT32)number, body, length) ? 1 : 0;
}
static_assert(std::is_same<decltype(&PSetCardObject), PFN_PSetCardObject>::value, "the card export");

TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PGetHWNDCardObject(HWND parent)
{
    g_module.Start();
    HWND w = 0;
    plugkit::FencedVoid(kName, "PGetHWNDCardObject", [&] {
        // There is one embedded dialog object, so a new request closes the window given to an
        // earlier parent. Layout and read-only flag must be set before CreateDlg.
        if (g_DlgObj->m_hWnd)
            DestroyWindow(g_DlgObj->m_hWnd);
        g_DlgObj->readOnly = 1;
        g_DlgObj->viewLayout = 1;
        if (g_DlgObj->CreateDlg(CardInstance(), parent, IDD_CARD_DIALOG)) {
            ShowWindow(g_DlgObj->m_hWnd, SW_SHOW);
            w = g_DlgObj->m_hWnd;
        }
    });
    return w;
}
static_assert(std::is_same<decltype(&PGetHWNDCardObject), PFN_PGetHWNDCardObject>::value, "the embeddable card");

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetAddInOpt(void* tree)
{
    g_module.Start();
    if (!tree || !g_main)
        return;
    plugkit::FencedVoid(kName, "PSetAddInOpt", [&] {
        // The page object is made once and kept; its values are set on every call, so it shows the
        // current settings.
        if (!g_DlgOpti)
            g_DlgOpti = new DlgOpti("Карточка объекта",
                                    "Параметры редактора карточки дополнительной информации объекта.",
                                    kOptionRows, 2);
        if (!g_DlgOpti->m_hWnd)
            g_DlgOpti->Make(g_module.Self(), g_main);
        g_DlgOpti->SetOk(OptionsOk, 0);
        int values[2] = {g_ParamCard.pos, g_ParamCard.viewOnSelect};
        g_DlgOpti->ShowValues(values);
        Interface* pages = (Interface*)tree;
        pages->AddPage(0, "Информационные окна", 0, 0);
        if (g_DlgOpti->m_hWnd)
            pages->AddPage("Информационные окна", "Карточка объекта", g_DlgOpti->m_hWnd, 0);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit(void)
{
    // Asks Started instead of calling Start, so that leaving the program does not load a module
    // that was never used.
    if (!g_module.Started())
        return;
    plugkit::FencedVoid(kName, "PSetPreExit", [] {
        if (g_MainWnd && g_MainWnd->m_hWnd)
            DestroyWindow(g_MainWnd->m_hWnd);
    });
}

TOLVA_PLUGIN_EXPORT void TOLVA_CALL PPreDrawMap(int, HDC, int, int, float, float, float, float) {}

PLUGKIT_PLUGINPROC(g_module, kName, kRows)
