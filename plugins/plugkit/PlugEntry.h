// The bodies of the entry points that every plug-in answers alike: the names (PGetNameWin,
// PGetNamePlugin), the icon file of message 56, and PSetHwndMain (the main window kept, the host
// calls bound). The exports themselves stay in each plug-in with their own return types; the
// macros below write the common forms of them.
#pragma once

#include <windows.h>

#include "HostCalls.h"
#include "PlugTable.h"
#include "plugin.h"

namespace plugkit {

// The 256-byte name buffer of PGetNameWin and PGetNamePlugin: text copied, cut to fit. Answers
// the length written; 0 without a buffer.
int CopyName(char* buffer, const char* text);

// Message 56: file ("\imgs\x.bmp") appended where word 1 points, within the room word 2 gives
// (cut to fit); nothing without a buffer or room. Answers 0 (the host reads the buffer).
int AnswerIconFile(const PluginMsg& msg, const char* file);

// The same as a message table row: {PM_GETICONFILE, plugkit::IconFileRow<kIcon>} with kIcon a
// character array of the plug-in.
template <const char* File>
int IconFileRow(const PluginMsg& msg, void*)
{
    return AnswerIconFile(msg, File);
}

// PSetHwndMain: the module's start, then inside the fence the main window kept in *kept (when
// given), the host calls of the mask bound (none when 0), and more() for what the plug-in adds.
template <class F>
void SetHwndMain(Module& module, const char* plugin, HWND main, HWND* kept, unsigned mask, F&& more) noexcept
{
    module.Start();
    FencedVoid(plugin, "PSetHwndMain", [&] {
        if (kept)
            *kept = main;
        if (mask)
            BindHostCalls(0, main, mask);
        more();
    });
}

inline void SetHwndMain(Module& module, const char* plugin, HWND main, HWND* kept, unsigned mask) noexcept
{
    SetHwndMain(module, plugin, main, kept, mask, [] {});
}

}  // namespace plugkit

// A plug-in's PSetHwndMain that keeps the main window in kept and binds the host calls of mask.
#define PLUGKIT_SETHWNDMAIN(module, name, kept, mask)                   \
    TOLVA_PLUGIN_EXPORT void TOLVA_CALL PSetHwndMain(HWND main)          \
    {                                                                    \
        plugkit::SetHwndMain(module, name, main, &(kept), mask);         \
    }

// A plug-in's PGetNameWin (the window's caption) and PGetNamePlugin (its own name), each
// answering the length written, after the module's start.
#define PLUGKIT_GETNAMEWIN(module, text)                                 \
    TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNameWin(char* buffer)         \
    {                                                                    \
        (module).Start();                                                \
        return plugkit::CopyName(buffer, text);                          \
    }
#define PLUGKIT_GETNAMEPLUGIN(module, text)                              \
    TOLVA_PLUGIN_EXPORT int TOLVA_CALL PGetNamePlugin(char* buffer)      \
    {                                                                    \
        (module).Start();                                                \
        return plugkit::CopyName(buffer, text);                          \
    }
// Both names the same title.
#define PLUGKIT_NAMES(module, title) PLUGKIT_GETNAMEWIN(module, title) PLUGKIT_GETNAMEPLUGIN(module, title)
