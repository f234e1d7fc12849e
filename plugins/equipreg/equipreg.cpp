// The machinery register plug-in, "Техника": its life, its exports and the plug-in messages it
// answers. The register, the window and the dialogs are in core/; what every reference book
// shares is the dictionary frame's.
#include <windows.h>

#include <new>
#include <string.h>

#include "DictFrame.h"
#include "MachineryWnd.h"
#include "PlugEntry.h"
#include "PlugTable.h"
#include "plugin.h"

namespace {

// Ties the module's loading and unloading to the dictionary frame and turns plug-in messages into
// calls on the one window that the frame holds. The host's message is matched in kRows to a
// handler; handlers that need the window or its register fetch it through Wnd() and answer 0 when
// there is none. Settings, version and base messages all end in ApplyVersion, which decides
// whether the list is shown.
void Load();
void Unload();
plugkit::Module g_module(Load, Unload);
const char kName[] = "equipreg";

// The cast holds because Load gives the frame a MachineryWnd.
equipreg::MachineryWnd* Wnd() { return (equipreg::MachineryWnd*)dictframe::TheFrame().wnd; }

void Load()
{
    static const dictframe::FrameSetup setup = {kName, "Техника", "\\imgs\\machinery.bmp", 1000000,
                                                "machinery_mem.log", "machinery_gdi.log", equipreg::kBlockType};
    // A failed allocation yields null instead of an exception, so the handlers test Wnd() before
    // use.
    dictframe::Load(g_module.Self(), setup, new (std::nothrow) equipreg::MachineryWnd());
}

void Unload() { dictframe::Unload(); }

int MsgServerParams(const PluginMsg&, void*)
{
    if (Wnd())
        Wnd()->ApplyVersion(equipreg::ServerVersion());
    return 0;
}

int MsgServerVersion(const PluginMsg& msg, void*)
{
    equipreg::ServerVersion v;
    // The size comes from v.v, not from the message, so the sender must supply all four numbers.
    if (msg.data)
        memcpy(v.v, (const void*)msg.data, sizeof v.v);
    if (Wnd())
        Wnd()->ApplyVersion(v);
    return 0;
}

int MsgSetBase(const PluginMsg&, void*)
{
    if (!Wnd())
        return 0;
    Wnd()->RequestList();
    // The stored version is applied again, unchanged, to bring the window in line with it.
    Wnd()->ApplyVersion(Wnd()->version);
    return 0;
}

int MsgSetCurUser(const PluginMsg& msg, void*)
{
    // Copied only; the window keeps its layout until the next version or settings change.
    dictframe::KeepUser(msg);
    return 0;
}

int MsgTankerParam(const PluginMsg& msg, void*)
{
    MachineryRecord r;
    // The dialog gets a copy of the record; an unknown device id opens nothing.
    if (!Wnd() || !Wnd()->reg.FindByDeviceId((INT32)msg.data, &r))
        return 0;
    equipreg::DlgTankerParams dlg;
    dlg.record = r;
    dlg.sink = equipreg::MachineryWnd::SendBlock;
    dlg.mayEdit = dictframe::MayEdit();
    // In this message len carries the owner window's handle, not a length.
    dlg.DoModal(g_module.Self(), (HWND)(UINT_PTR)msg.len, equipreg::IDD_TANKERPARAMS);
    return 0;
}

int MsgGet(const PluginMsg& msg, void*) { return Wnd() ? Wnd()->reg.AnswerGet(msg) : 0; }
int MsgCount(const PluginMsg& msg, void*) { return Wnd() ? Wnd()->reg.AnswerCount(msg) : 0; }
int MsgList(const PluginMsg& msg, void*) { return Wnd() ? Wnd()->reg.AnswerList(msg) : 0; }
int MsgType(const PluginMsg& msg, void*) { return equipreg::Register::AnswerType(msg); }

constexpr plugkit::MsgRow kRows[] = {
    {PM_SETPARAMSERVERNET, MsgServerParams}, {PM_GETNAMEWIN, dictframe::MsgGetNameWin},
    {PM_SETGRINWICH, dictframe::MsgSetGrinwich}, {PM_GETPLUGINKIND, dictframe::MsgPluginKind},
    {PM_GETICONFILE, dictframe::MsgIconFile}, {PM_SERVERVERSION, MsgServerVersion},
    {PM_GETWIN, dictframe::MsgGetWin}, {PM_SETBASE, MsgSetBase},
    {PM_SETCURUSER, MsgSetCurUser}, {PM_GETTANKERPARAM, MsgTankerParam},
    {PM_MACHINERYREPLY, dictframe::MsgReply}, {PM_GETMACHINERY, MsgGet},
    {PM_GETMACHINERYPARAM, MsgCount}, {PM_GETMACHINERYLIST, MsgList},
    {PM_GETMACHINERYTYPE, MsgType},
};

}  // namespace

PLUGKIT_DLLMAIN(g_module)
PLUGKIT_PLUGINPROC(g_module, kName, kRows)

DICTFRAME_EXPORTS(g_module, kName)
