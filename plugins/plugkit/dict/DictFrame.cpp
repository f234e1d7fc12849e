/*
 * Keeps the state of a book module in one static Frame and answers the host's messages from it.
 * Load fills the frame and takes over the window object, which the handlers then reach through
 * TheFrame. Requests leave through SendRequest; replies come back through MsgReply, which passes
 * them to the window. At the end PreExit destroys the window, while the object behind it lives
 * until Unload.
 */
#include "DictFrame.h"

#include <stdio.h>
#include <string.h>

#include "DictWnd.h"
#include "HostCalls.h"
#include "PlugEntry.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace dictframe {

Frame& TheFrame()
{
    static Frame frame;
    return frame;
}

void Load(HMODULE self, const FrameSetup& setup, DictWnd* wnd)
{
    Frame& f = TheFrame();
    f.setup = setup;
    f.self = self;
    char folder[MAX_PATH] = "";
    GetModuleDir(folder, self);
    std::string logs = std::string(folder) + "\\logs";
    SetLogDir(logs.c_str());
    ModuleLogsInit(setup.poolSize, setup.memLog, 600000, setup.gdiLog, 100000);
    // Zone and user start zeroed, so HasRight answers false for every right until a user record
    // arrives.
    memset(&f.zone, 0, sizeof f.zone);
    memset(f.user, 0, sizeof f.user);
    f.baseReady = false;
    f.wnd = wnd;
    if (wnd)
        wnd->SetFolder(folder);
}

void Unload()
{
    Frame& f = TheFrame();
    // The frame owns the window object given to Load, so it must come from new.
    delete f.wnd;
    f.wnd = 0;
    ModuleLogsFree();
}

bool HasRight(int n)
{
    // The bitmap is the first 252 bytes of the record, so the highest right is 251 * 8 + 7 = 2015.
    // Right 7 is the top bit of byte 0.
    if (n < 0 || n / 8 >= 252)
        return false;
    return (TheFrame().user[n / 8] >> (n % 8)) & 1;
}

int SendRequest(const void* bytes, unsigned length)
{
    PluginMsg m = MakePluginMsg(PM_SENDMASCMD, (UINT_PTR)bytes, length);
    m.flags = TheFrame().setup.blockType;
    return SendPluginsMessage(m);
}

int SendRequest(const MakeMasCmd& block)
{
    return SendRequest(block.GetData(), block.GetLength());
}

std::string ChangeErrorText(int code, const char* serverText, const char* duplicate, const char* inUse)
{
    if (code == 1062)
        return duplicate;
    if (code == 1451)
        return inUse;
    char text[256];
    int n = snprintf(text, sizeof text, "Ошибка!\nКод ошибки: %d\n", code);
    // The server's text goes in only behind a prefix that was written whole, and is cut to the
    // room left.
    if (n > 0 && n < (int)sizeof text)
        CopyText(text + n, sizeof text - n, serverText ? serverText : "");
    return text;
}

int MsgGetNameWin(const PluginMsg& msg, void*)
{
    if (msg.data && msg.len)
        CopyText((char*)msg.data, msg.len, TheFrame().setup.caption);
    return 1;
}

int MsgSetGrinwich(const PluginMsg& msg, void*)
{
    if (msg.data)
        memcpy(&TheFrame().zone, (const void*)msg.data, sizeof(TIME_ZONE_INFORMATION));
    return 0;
}

int MsgPluginKind(const PluginMsg& msg, void*)
{
    if (msg.data)
        ((INT32*)msg.data)[1] = 3;
    return 0;
}

int MsgIconFile(const PluginMsg& msg, void*)
{
    const char* file = TheFrame().setup.iconFile;
    // Without an icon file the answer is an empty string, still reported as handled.
    if (!file || !file[0]) {
        if (msg.data && msg.len)
            *(char*)msg.data = 0;
        return 1;
    }
    plugkit::AnswerIconFile(msg, file);
    return 1;
}

int MsgGetWin(const PluginMsg&, void*)
{
    Frame& f = TheFrame();
    if (!f.wnd)
        return 0;
    // Window handles carry only 32 significant bits, so the int result holds one in a 64-bit
    // process too.
    return (int)(INT_PTR)f.wnd->CreateChild(f.self, f.main);
}

void KeepUser(const PluginMsg& msg)
{
    Frame& f = TheFrame();
    memset(f.user, 0, sizeof f.user);
    // A length of 0, or of 255 and more, copies 255 bytes. A shorter one, say 40, leaves the rest
    // zero from the memset, so no right of the previous user survives.
    if (msg.data)
        memcpy(f.user, (const void*)msg.data, msg.len && msg.len < sizeof f.user ? msg.len : sizeof f.user);
}

int MsgSetCurUser(const PluginMsg& msg, void*)
{
    KeepUser(msg);
    Frame& f = TheFrame();
    if (f.wnd)
        f.wnd->LayoutSoon();   // the online plug-in sends it from its connection thread
    return 0;
}

void SetHwndMain(HWND main)
{
    TheFrame().main = main;
    BindHostCalls(0, main, HOSTCALL_SEND);
}

int MsgReply(const PluginMsg& msg, void*)
{
    DictWnd* w = TheFrame().wnd;
    if (w)
        w->Hand(msg.msg, (const BYTE*)msg.data, msg.len);
    return 0;
}

void RelayoutLater()
{
    DictWnd* w = TheFrame().wnd;
    // Posted, not called, because Layout may run only on the window's own thread.
    if (w && w->m_hWnd)
        PostMessageA(w->m_hWnd, DICT_WM_LAYOUT, 0, 0);   // the host's hand-over thread
}

void PreExit()
{
    DictWnd* w = TheFrame().wnd;
    if (!w)
        return;
    // Runs while the window still exists, so a book can close what depends on it.
    w->BeforeExit();
    if (w->m_hWnd && IsWindow(w->m_hWnd))
        DestroyWindow(w->m_hWnd);
}

}  // namespace dictframe
