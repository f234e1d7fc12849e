// The registry of the document windows the main frame creates itself (map windows, route windows,
// plug-in windows), and the frame's start-up thread object.
#pragma once

#include <windows.h>

#include "KMultiStruct.h"
#include "KThread.h"
#include "kwnd.h"
#include "routeview.h"

// Window kinds (the "T" of the layout file).
enum ChildWndKind {
    CHILD_MAP = 1,        // ChildWndMap: analysis map window
    CHILD_ANALIZMAR = 2,  // ChildWndAnalizMar: list of analysed routes
    CHILD_MAPCUR = 3,     // CWMapCur: tracking map window
    CHILD_RESERVED = 4,   // nothing is ever created for it; its records are left alone
    CHILD_INFOMAR = 5,    // CWInfoMarsrut: route information window
    CHILD_GRAFDAT = 6,    // WCGrafDatMar: sensor graphs of a route
    CHILD_PLUGIN = 7,     // WCPlugin: document window of a plug-in
};

struct StructWndRec {
    INT32 zero;          // always 0
    unsigned char kind;  // ChildWndKind
    KWnd* wnd;           // owned by the registry
};
#ifndef _WIN64
static_assert(sizeof(StructWndRec) == 12, "registry record");
#endif

// Makes the object of one kind, without its window. The map kinds record their kind in the
// object themselves. Null when it cannot be made.
typedef KWnd* (*ChildWndFactory)(int kind);

class MapChildWnd;
class WndChild;

class StructWnd : public KMultiStruct {
public:
    StructWnd();   // record size of StructWndRec, capacity 1, growth 1
    ~StructWnd();  // deletes every remaining window object

    using KMultiStruct::DeleteStruct;
    void Free() override;
    // FreeStruct of the record, then the record is removed.
    void DeleteStruct(unsigned long index) override;

    // Who makes the objects of a kind (1, 2, 3, 5, 6, 7), with the class name the pool's records
    // show. The main frame sets the real classes; tests set stand-ins.
    void SetFactory(int kind, ChildWndFactory make, const char* typeName);

    // Makes and registers the object of a kind (not yet its window); null for kinds other than
    // 1, 2, 3, 5, 6, 7, for a kind without a factory and when memory runs out.
    KWnd* Create(int kind);
    // Deletes the record's object and clears the pointer; the record stays.
    void FreeStruct(StructWndRec* rec);
    // Kind searches (-1: any kind). Not reentrant: one walk at a time per registry.
    StructWndRec* GetFirst(int kind);
    StructWndRec* GetNext(int kind);
    StructWndRec* GetRec(unsigned long index) { return (StructWndRec*)GetStruct(index); }
    KWnd* GetWnd(unsigned long index);
    int GetKind(unsigned long index);
    // The index of the first record whose object has that window; -1 when none.
    int FindHwnd(HWND hwnd);
    // Deletes objects and records of kinds 1 to 7 (4 excepted) whose object is gone or has no
    // window any more.
    void DeleteClosed();

    // The record's window as a window that shows routes: null when it has no window (yet or any
    // more) or is not a RouteView.
    RouteView* GetRouteView(unsigned long index);
    // The record's object as a map window (the kinds 1 and 3), whether or not its window is made;
    // null for the other kinds.
    MapChildWnd* GetMapWnd(unsigned long index);
    // The record's object as a document window of the frame; null when it is none.
    WndChild* GetChild(unsigned long index);
    // Calls tell(view) for every window that shows routes, in registry order.
    template <class Tell>
    void TellRouteViews(Tell tell)
    {
        for (unsigned long i = 0; i < GetCount(); ++i)
            if (RouteView* view = GetRouteView(i))
                tell(view);
    }

    unsigned long m_Cursor;  // index of the record the last kind search returned

private:
    StructWndRec* Walk(unsigned long from, int kind);
    static bool Releasable(int kind);

    struct Maker {
        ChildWndFactory make;
        const char* type;
    };
    Maker m_Makers[8];
};

class MainFram;

// The frame's start-up thread: it has nothing left to do and ends at once.
class ThreadIni : public KThread {
public:
    ThreadIni() : m_Frame(0) {}
    void Set(MainFram* frame) { m_Frame = frame; }
    MainFram* GetFrame() const { return m_Frame; }
    unsigned long ThreadRead() override { return 0; }

private:
    MainFram* m_Frame;
};
