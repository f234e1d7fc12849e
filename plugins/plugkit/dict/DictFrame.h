// What the reference book plug-ins (machinery, zones, people) share: the module's state, the
// plug-in messages every one of them answers alike, the request sent as a block through the
// history plug-in, and the texts of a refused change.
//
// A book keeps one Frame (its window object given at load) and lists the frame's handlers among
// the rows of its own message table. Replies reach the window's thread before they touch the
// table: a reply arriving on another thread is copied and posted to the window (DictWnd::Hand).
#pragma once

#include <windows.h>

#include <string>

#include "MakeMasCmd.h"
#include "PlugTable.h"
#include "plugin.h"

namespace dictframe {

class DictWnd;

// What a book tells the frame at its load.
struct FrameSetup {
    const char* plugin;       // the name in the fault log
    const char* caption;      // the tab caption
    const char* iconFile;     // the answer of message 56 ("\imgs\x.bmp"), "" for none
    unsigned long poolSize;   // the memory pool
    const char* memLog;       // the pool's log
    const char* gdiLog;       // the handle log
    BYTE blockType;           // the type of the book's request blocks
};

enum { kUserRecord = 255, kRightBooks = 7 };

struct Frame {
    FrameSetup setup = {};
    HMODULE self = 0;
    HWND main = 0;
    DictWnd* wnd = 0;
    TIME_ZONE_INFORMATION zone = {};   // message 53; zero until then
    BYTE user[kUserRecord] = {};       // message 800: the rights bitmap first
    bool baseReady = false;            // message 252
};

// The one frame of this module.
Frame& TheFrame();

// The module's start: the log folder under the library's folder, the pool and the handle log,
// the window object kept (null: no window, every message that needs it does nothing).
void Load(HMODULE self, const FrameSetup& setup, DictWnd* wnd);
// The window object, the pool and the logs freed.
void Unload();

// Right n of the current user: bit n mod 8 of byte n / 8 of the rights bitmap.
bool HasRight(int n);
inline bool MayEdit() { return HasRight(kRightBooks); }

// The request block sent through the history plug-in (504) with the book's block type; what
// the history plug-in answered (0 when nobody took it).
int SendRequest(const MakeMasCmd& block);
int SendRequest(const void* bytes, unsigned length);

// The text of a refused change: the book's own texts for the codes 1062 (a duplicate) and 1451
// (still in use), else "Ошибка!\nКод ошибки: %d\n" and the server's text, within 255
// characters.
std::string ChangeErrorText(int code, const char* serverText, const char* duplicate, const char* inUse);

// The common rows of PluginProc.
int MsgGetNameWin(const PluginMsg& msg, void*);     // 51: the caption into w1 (w2 bytes); 1
int MsgSetGrinwich(const PluginMsg& msg, void*);    // 53: the 172-byte record kept; 0
int MsgPluginKind(const PluginMsg& msg, void*);     // 54: 3 into the block's second int; 0
int MsgIconFile(const PluginMsg& msg, void*);       // 56: the icon path appended; 1
int MsgGetWin(const PluginMsg& msg, void*);         // 251: the window made once; 0 after that
int MsgSetCurUser(const PluginMsg& msg, void*);     // 800: the user record kept, the window laid out
// The user record of message 800 copied into the frame (no layout).
void KeepUser(const PluginMsg& msg);

// The book's server replies (825, 845, 850): handed to the window (DictWnd::Hand); 0.
int MsgReply(const PluginMsg& msg, void*);

// PSetHwndMain's body: the main window kept and XSendPluginsMessage bound.
void SetHwndMain(HWND main);
// PSetParamServerNet's body: the window laid out again on its own thread.
void RelayoutLater();
// PSetPreExit's body: the window's own end (DictWnd::BeforeExit), then the window destroyed.
void PreExit();

}  // namespace dictframe

// The exports every book has alike: PSetHwndMain, PSetParamServerNet (only the layout follows
// the settings) and PSetPreExit, each after the module's start and inside the fence.
#define DICTFRAME_EXPORTS(module, name)                                                                 \
    TOLVA_PLUGIN_EXPORT HWND TOLVA_CALL PSetHwndMain(HWND main)                                         \
    {                                                                                                   \
        (module).Start();                                                                               \
        plugkit::FencedVoid(name, "PSetHwndMain", [&] { dictframe::SetHwndMain(main); });               \
        return main;                                                                                    \
    }                                                                                                   \
    TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetParamServerNet(const char*, int, const char*, const char*) \
    {                                                                                                   \
        (module).Start();                                                                               \
        plugkit::FencedVoid(name, "PSetParamServerNet", [] { dictframe::RelayoutLater(); });            \
    }                                                                                                   \
    TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetPreExit()                                                   \
    {                                                                                                   \
        (module).Start();                                                                               \
        plugkit::FencedVoid(name, "PSetPreExit", [] { dictframe::PreExit(); });                         \
    }
