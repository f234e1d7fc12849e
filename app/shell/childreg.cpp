/*
 * Keeps the frame's child window objects in an array of records and owns them. SetFactory stores
 * one maker for each kind; Create calls it and registers the object, whose window is made later.
 * FreeStruct deletes only the object, DeleteStruct removes the record too, and DeleteClosed sweeps
 * out objects without a window. The getters look a record up by index and narrow its object with
 * dynamic_cast, so a wrong type gives null.
 */
#include "childreg.h"

#include <cstring>

#include "ReserveMemory.h"
#include "mapwnds.h"

StructWnd::StructWnd() : m_Cursor(0)
{
    memset(m_Makers, 0, sizeof(m_Makers));
    Init(sizeof(StructWndRec), 1, 1);
}

StructWnd::~StructWnd()
{
    // Done here because the base destructor can no longer reach this class's overrides, and the
    // objects would be left undeleted.
    Free();
}

bool StructWnd::Releasable(int kind)
{
    // Also the bounds check for m_Makers: the highest kind let through is 7, the last of its 8
    // entries.
    return kind >= CHILD_MAP && kind <= CHILD_PLUGIN && kind != CHILD_RESERVED;
}

void StructWnd::SetFactory(int kind, ChildWndFactory make, const char* typeName)
{
    if (!Releasable(kind))
        return;
    m_Makers[kind].make = make;
    m_Makers[kind].type = typeName;
}

KWnd* StructWnd::Create(int kind)
{
    if (!Releasable(kind) || !m_Makers[kind].make)
        return 0;
    const char* tag = (kind == CHILD_MAP || kind == CHILD_MAPCUR) ? "map"
                      : kind == CHILD_ANALIZMAR                  ? "amar"
                                                                 : "hist";
    KWnd* wnd = m_Makers[kind].make(kind);
    // Counts the object, or writes the pool's out-of-memory warning when it is null.
    TrackNewObj(wnd, __FILE__, __LINE__, "StructWnd::Create", tag,
                m_Makers[kind].type ? m_Makers[kind].type : "KWnd");
    if (!wnd)
        return 0;
    StructWndRec rec;
    // Clears the padding after kind as well as the zero field.
    memset(&rec, 0, sizeof(rec));
    rec.kind = (unsigned char)kind;
    rec.wnd = wnd;
    if (!AddStruct(&rec)) {
        // No record owns the object yet, so it has to be deleted here. The delete depends on the
        // pool's tracker agreeing, as in FreeStruct.
        if (TrackDelObj(wnd, __FILE__, __LINE__, "StructWnd::Create", tag))
            delete wnd;
        return 0;
    }
    return wnd;
}

RouteView* StructWnd::GetRouteView(unsigned long index)
{
    KWnd* wnd = GetWnd(index);
    if (!wnd || !wnd->m_hWnd)
        return 0;
    return dynamic_cast<RouteView*>(wnd);
}

MapChildWnd* StructWnd::GetMapWnd(unsigned long index)
{
    return dynamic_cast<MapChildWnd*>(GetWnd(index));
}

WndChild* StructWnd::GetChild(unsigned long index)
{
    return dynamic_cast<WndChild*>(GetWnd(index));
}

void StructWnd::FreeStruct(StructWndRec* rec)
{
    if (!rec || !rec->wnd || !Releasable(rec->kind))
        return;
    KWnd* wnd = rec->wnd;
    rec->wnd = 0;  // cleared first: a window that reports its closing finds no stale record
    if (TrackDelObj(wnd, __FILE__, __LINE__, "StructWnd::FreeStruct", "wnd"))
        delete wnd;
}

void StructWnd::DeleteStruct(unsigned long index)
{
    StructWndRec* rec = GetRec(index);
    if (!rec)
        return;
    FreeStruct(rec);
    // Named with its class, since a plain call would come back to this override.
    KMultiStruct::DeleteStruct(index);
}

void StructWnd::Free()
{
    for (unsigned long i = 0; i < GetCount(); ++i)
        FreeStruct(GetRec(i));
    // The records go last, because the loop above still needs them to find the objects.
    KMultiStruct::Free();
    m_Cursor = 0;
}

StructWndRec* StructWnd::Walk(unsigned long from, int kind)
{
    for (unsigned long i = from; i < GetCount(); ++i) {
        // Moves on every step, not just on a match. After a search of 5 records without a hit it
        // stands at 4, so the next GetNext starts at 5 and returns null at once.
        m_Cursor = i;
        StructWndRec* rec = GetRec(i);
        if (rec && (kind == -1 || rec->kind == (unsigned char)(kind & 0xFF)))
            return rec;
    }
    return 0;
}

StructWndRec* StructWnd::GetFirst(int kind)
{
    return Walk(0, kind);
}

StructWndRec* StructWnd::GetNext(int kind)
{
    return Walk(m_Cursor + 1, kind);
}

KWnd* StructWnd::GetWnd(unsigned long index)
{
    StructWndRec* rec = GetRec(index);
    return rec ? rec->wnd : 0;
}

int StructWnd::GetKind(unsigned long index)
{
    StructWndRec* rec = GetRec(index);
    // 0 is below the first kind, CHILD_MAP, so it can stand for "no such record".
    return rec ? rec->kind : 0;
}

int StructWnd::FindHwnd(HWND hwnd)
{
    for (unsigned long i = 0; i < GetCount(); ++i) {
        StructWndRec* rec = GetRec(i);
        // The last test keeps a null handle from matching an object that has no window.
        if (rec && rec->wnd && rec->wnd->m_hWnd == hwnd && hwnd)
            return (int)i;
    }
    return -1;
}

void StructWnd::DeleteClosed()
{
    unsigned long i = 0;
    while (i < GetCount()) {
        StructWndRec* rec = GetRec(i);
        // An object whose window is not made yet counts as closed too, so a sweep between Create
        // and the making of the window would delete it.
        if (rec && Releasable(rec->kind) && (!rec->wnd || !rec->wnd->m_hWnd))
            DeleteStruct(i);
        else
            ++i;
    }
}
