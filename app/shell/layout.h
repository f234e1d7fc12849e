// The window layout file (winopen.ini in the program folder): the frame's placement, the open
// document windows with their docks, the splitters and the rebar. Rebuilt from scratch at every
// save, through a temporary file that replaces the old one, so that a crash or a full disk
// never leaves the program without a layout; the previous layout is kept as "winopen_t.ini"
// and read when the layout file itself is missing.
#pragma once

#include <windows.h>

class KWnd;
class StructWnd;

// Which docking splitter a placement request goes to.
enum LayoutSplitter {
    LAYOUT_SIDE_SPLITTER = 1,   // "Spm": left and right docks
    LAYOUT_LOWER_SPLITTER = 2,  // "Spd": the bottom dock
};

// What the layout needs of the main frame and of its document windows. The frame implements it
// over the document window protocol; everything here runs on the frame's thread.
class LayoutHost {
public:
    virtual ~LayoutHost() {}
    virtual StructWnd* GetRegistry() = 0;
    virtual HWND GetFrameWindow() = 0;
    // The active document window, or null.
    virtual HWND GetActiveDocument() = 0;

    // Saving, per document window.
    // GetMainWndType(1): the panel (1 right dock, 2 left dock, 3 bottom dock, other centre);
    // GetMainWndType(2): the position code inside the panel.
    virtual int GetMainWndType(KWnd* wnd, int what) = 0;
    // Index of the window's dock panel among its container's panels (message 10031).
    virtual int GetDockPanelIndex(KWnd* wnd) = 0;
    // Kinds 1 and 3: the file of the window's map; false when it has none.
    virtual bool GetMapFile(KWnd* wnd, char* out, int size) = 0;
    // Kind 7: the file of the plug-in whose window it hosts; false when none.
    virtual bool GetPluginFile(KWnd* wnd, char* out, int size) = 0;
    // The splitters ("Spm", "Spr", "Spl", "Spd") and the rebar bands into the layout file.
    virtual void SaveSplitters(const char* ini) = 0;

    // Restoring.
    // Kinds 1 and 3, before the window exists: load the map file into the map collection and,
    // when it loads, give the window the map (restore rule of the detail factor) and the
    // time-zone record. A map that does not load leaves an empty map window.
    virtual void AttachMap(KWnd* wnd, int kind, const char* mapFile) = 0;
    // Kind 7: find the plug-in's window by file and let the host window take it. A plug-in that
    // is no longer installed leaves a window without content.
    virtual void AttachPlugin(KWnd* wnd, const char* pluginFile) = 0;
    // Adds the window to the frame (this creates its window); kind 7 takes its plug-in window
    // again and shows it. False when the window could not be made.
    virtual bool AddWindow(KWnd* wnd, int kind) = 0;
    // The placement request (KWM_CHILDCMD with the position code) to a docking splitter.
    virtual void RequestDock(KWnd* wnd, LayoutSplitter splitter, int code) = 0;
    // Places the window inside its panel (WndChild::ChildSetPos).
    virtual void ChildSetPos(KWnd* wnd, int pos) = 0;
    // Message 10032 with the panel index to the container of the window's dock panel.
    virtual void SetDockPanelIndex(KWnd* wnd, int index) = 0;
    virtual void LoadSplitters(const char* ini) = 0;
    // Activates the document window of the registry index in the tabbed client, selects its
    // tab, lays the side docking splitter out again and restores the rebar bands.
    virtual void ActivateDocument(int index) = 0;
};

// <program folder>\<string 106 of the module, "winopen">.ini; false when it does not fit.
bool GetLayoutPath(char* out, HINSTANCE strings);
// The copy of the previous layout beside it ("winopen_t.ini").
bool GetLayoutCopyPath(char* out, const char* layoutPath);

// The frame's placement ("MainFram" "pos") for the frame's creation, from the layout file or,
// when that is missing, from the kept copy. False when neither has one.
bool ReadFramePlacement(const char* layoutPath, WINDOWPLACEMENT* wp);

// Writes the layout file. False (and the old layout untouched) when the new one could not be
// written completely.
bool SaveLayout(LayoutHost* host, const char* layoutPath);
// Restores the layout; falls back to the kept copy when the layout file is missing or has no
// frame section. Answers the number of document windows restored, -1 when there was no layout.
int LoadPositions(LayoutHost* host, const char* layoutPath);

// The message a document window's former container gets when a placement moved the window.
#ifndef KWM_CHILDCLOSED
#define KWM_CHILDCLOSED 10024
#endif
