// Stand-ins of the document windows (map, route, graph and plug-in windows) and of the main
// frame, for the registry and layout tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "childreg.h"
#include "layout.h"

namespace standin {

// A document window of any kind with the facts the frame protocol would give.
class Doc : public KWnd {
public:
    explicit Doc(int k) : kind(k) { ++live; }
    ~Doc() override { --live; }
    int kind;
    std::string mapFile, pluginFile;
    int panel = 0, pos = 0, dockIndex = 0;
    int childSetPos = -1, setDockIndex = -1;
    static int live;
};

inline KWnd* MakeDoc(int kind)
{
    return new Doc(kind);
}

inline void SetStandInFactories(StructWnd& reg)
{
    for (int kind : {1, 2, 3, 5, 6, 7})
        reg.SetFactory(kind, MakeDoc, "standin::Doc");
}

inline Doc* AsDoc(KWnd* w)
{
    return static_cast<Doc*>(w);
}

// A plain window that records what it was told.
struct Recorder {
    HWND hwnd = 0;
    std::vector<std::pair<UINT, WPARAM>> got;
};

HWND MakeRecorder(Recorder* rec, HWND parent, const char* text);

// The frame: a top-level window with a tabbed client and two docking splitters.
class Frame : public LayoutHost {
public:
    Frame();
    ~Frame() override;

    // A document window of a kind made now, in the tabbed client.
    Doc* Open(int kind, RECT placement);

    StructWnd reg;
    HWND frame = 0;
    Recorder client, side, lower;
    HWND active = 0;
    int activated = -1;
    std::string splitterLoaded;
    std::vector<std::string> calls;
    unsigned number = 0;

    StructWnd* GetRegistry() override { return &reg; }
    HWND GetFrameWindow() override { return frame; }
    HWND GetActiveDocument() override { return active; }
    int GetMainWndType(KWnd* wnd, int what) override
    {
        return what == 1 ? AsDoc(wnd)->panel : AsDoc(wnd)->pos;
    }
    int GetDockPanelIndex(KWnd* wnd) override { return AsDoc(wnd)->dockIndex; }
    bool GetMapFile(KWnd* wnd, char* out, int size) override;
    bool GetPluginFile(KWnd* wnd, char* out, int size) override;
    void SaveSplitters(const char* ini) override;
    void AttachMap(KWnd* wnd, int kind, const char* mapFile) override;
    void AttachPlugin(KWnd* wnd, const char* pluginFile) override;
    bool AddWindow(KWnd* wnd, int kind) override;
    void RequestDock(KWnd* wnd, LayoutSplitter splitter, int code) override;
    void ChildSetPos(KWnd* wnd, int pos) override;
    void SetDockPanelIndex(KWnd* wnd, int index) override;
    void LoadSplitters(const char* ini) override;
    void ActivateDocument(int index) override;
};

}  // namespace standin
