#include "childreg.h"

#include <gtest/gtest.h>

#include <vector>

#include "layout_standins.h"
#include "routewindows.h"

namespace {

using standin::Doc;

struct ChildRegistry : ::testing::Test {
    StructWnd reg;
    HWND parent = 0;
    unsigned number = 800;
    void SetUp() override
    {
        standin::SetStandInFactories(reg);
        parent = CreateWindowExA(0, "STATIC", "parent", WS_OVERLAPPED, 0, 0, 400, 300, NULL, NULL,
                                 GetModuleHandleA(NULL), NULL);
    }
    void TearDown() override
    {
        reg.Free();
        DestroyWindow(parent);
        EXPECT_EQ(0, Doc::live);
    }
    Doc* Open(int kind)
    {
        Doc* d = static_cast<Doc*>(reg.Create(kind));
        RECT r = {0, 0, 100, 80};
        if (d)
            d->Create(GetModuleHandleA(NULL), parent, WS_CHILD, r, number++, 0);
        return d;
    }
};

TEST_F(ChildRegistry, CreatesOnlyTheKnownKinds)
{
    struct Row {
        int kind;
        bool made;
    } rows[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false},
                {5, true},  {6, true}, {7, true}, {8, false}, {-1, false}};
    unsigned long expected = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        KWnd* w = reg.Create(r.kind);
        EXPECT_EQ(r.made, w != nullptr);
        if (w) {
            ++expected;
            EXPECT_EQ(r.kind, static_cast<Doc*>(w)->kind);
            EXPECT_EQ(w, reg.GetWnd(expected - 1));
            EXPECT_EQ(r.kind, reg.GetKind(expected - 1));
            EXPECT_EQ(0, reg.GetRec(expected - 1)->zero);
        }
        EXPECT_EQ(expected, reg.GetCount());
    }
    EXPECT_EQ(nullptr, reg.GetWnd(99));
    // a kind without a maker gives nothing
    StructWnd bare;
    EXPECT_EQ(nullptr, bare.Create(1));
    EXPECT_EQ(0u, bare.GetCount());
}

TEST_F(ChildRegistry, FindsWindowsByKind)
{
    Open(1);  // 0
    Open(5);  // 1
    Open(3);  // 2
    Open(5);  // 3
    Open(7);  // 4
    StructWndRec* r = reg.GetFirst(-1);
    ASSERT_TRUE(r);
    EXPECT_EQ(reg.GetRec(0), r);
    struct Walk {
        int kind;
        std::vector<unsigned long> indexes;
    } walks[] = {{5, {1, 3}}, {1, {0}}, {7, {4}}, {6, {}}, {-1, {0, 1, 2, 3, 4}}};
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.kind);
        std::vector<unsigned long> got;
        for (StructWndRec* rec = reg.GetFirst(w.kind); rec; rec = reg.GetNext(w.kind))
            got.push_back(reg.m_Cursor);
        EXPECT_EQ(w.indexes, got);
    }
    // a kind that no later record has
    ASSERT_TRUE(reg.GetFirst(3));
    EXPECT_EQ(2u, reg.m_Cursor);
    EXPECT_EQ(nullptr, reg.GetNext(1));
    // only the low eight bits of a kind count
    EXPECT_EQ(reg.GetRec(4), reg.GetFirst(0x107));
}

TEST_F(ChildRegistry, FindHwndAndDeleteClosed)
{
    Doc* map = Open(1);
    Doc* plugin = Open(7);
    Doc* info = Open(5);
    reg.Create(2);  // an object without a window
    StructWndRec reserved = {0, 4, nullptr};
    reg.AddStruct(&reserved);  // kind 4: left alone by the clean-up
    EXPECT_EQ(0, reg.FindHwnd(map->m_hWnd));
    EXPECT_EQ(1, reg.FindHwnd(plugin->m_hWnd));
    EXPECT_EQ(2, reg.FindHwnd(info->m_hWnd));
    EXPECT_EQ(-1, reg.FindHwnd(parent));
    EXPECT_EQ(-1, reg.FindHwnd(NULL));

    HWND old = plugin->m_hWnd;
    DestroyWindow(old);
    EXPECT_EQ(-1, reg.FindHwnd(old));
    EXPECT_EQ(5u, reg.GetCount());  // the record stays until the clean-up
    EXPECT_EQ(4, Doc::live);
    reg.DeleteClosed();
    // the kind-7 record and the windowless kind-2 record went, with their objects
    ASSERT_EQ(3u, reg.GetCount());
    EXPECT_EQ(2, Doc::live);
    EXPECT_EQ(1, reg.GetKind(0));
    EXPECT_EQ(5, reg.GetKind(1));
    EXPECT_EQ(4, reg.GetKind(2));
    EXPECT_EQ(1, reg.FindHwnd(info->m_hWnd));
}

TEST_F(ChildRegistry, DeleteAndFreeReleaseTheObjects)
{
    Doc* a = Open(6);
    Open(3);
    HWND ah = a->m_hWnd;
    reg.FreeStruct(reg.GetRec(0));
    EXPECT_EQ(2u, reg.GetCount());  // the record stays, without object
    EXPECT_EQ(nullptr, reg.GetWnd(0));
    EXPECT_FALSE(IsWindow(ah));  // the object took its window with it
    EXPECT_EQ(1, Doc::live);
    reg.DeleteStruct(1);
    EXPECT_EQ(1u, reg.GetCount());
    EXPECT_EQ(0, Doc::live);
    Open(1);
    Open(1);
    {
        StructWnd* owned = new StructWnd;
        standin::SetStandInFactories(*owned);
        owned->Create(5);
        owned->Create(7);
        EXPECT_EQ(4, Doc::live);
        delete owned;  // closing the frame deletes every remaining object
    }
    EXPECT_EQ(2, Doc::live);
    reg.Free();
    EXPECT_EQ(0u, reg.GetCount());
    EXPECT_EQ(0, Doc::live);
}

// A document window that shows routes: it notes the order in which the windows were told.
class Viewer : public Doc, public RouteView {
public:
    explicit Viewer(int k) : Doc(k) {}
    void OnRouteDeleted(AdvMarshrut*) override { told.push_back(this); }
    static std::vector<Viewer*> told;
};
std::vector<Viewer*> Viewer::told;

TEST_F(ChildRegistry, TellsTheWindowsThatShowRoutesInRegistryOrder)
{
    reg.SetFactory(2, [](int kind) -> KWnd* { return new Viewer(kind); }, "Viewer");
    reg.SetFactory(5, [](int kind) -> KWnd* { return new Viewer(kind); }, "Viewer");
    Viewer* second = static_cast<Viewer*>(Open(5));
    Open(1);                  // shows no routes
    Viewer* first = static_cast<Viewer*>(Open(2));
    reg.Create(5);            // no window yet
    Viewer* closed = static_cast<Viewer*>(Open(2));
    DestroyWindow(closed->m_hWnd);
    EXPECT_EQ(nullptr, reg.GetRouteView(1));
    EXPECT_EQ(nullptr, reg.GetRouteView(3));
    EXPECT_EQ(nullptr, reg.GetRouteView(4));
    EXPECT_EQ(nullptr, reg.GetRouteView(99));
    Viewer::told.clear();
    reg.TellRouteViews([](RouteView* v) { v->OnRouteDeleted(nullptr); });
    EXPECT_EQ((std::vector<Viewer*>{second, first}), Viewer::told);
}

// A route window stand-in: it holds the one route it was given.
class Holder : public Doc, public RouteView {
public:
    explicit Holder(int k) : Doc(k) {}
    bool HoldsRoute(const AdvMarshrut* r) override { return r && r == route; }
    bool ShowsNoRoute() override { return !route; }
    const AdvMarshrut* route = nullptr;
};

// Routes are only compared here: any distinct addresses serve.
const int kRouteBytes[3] = {};
const AdvMarshrut* RouteNo(int n) { return reinterpret_cast<const AdvMarshrut*>(&kRouteBytes[n]); }

struct RouteWindowChoice : ChildRegistry {
    void SetUp() override
    {
        ChildRegistry::SetUp();
        for (int kind : {CHILD_INFOMAR, CHILD_GRAFDAT})
            reg.SetFactory(kind, [](int k) -> KWnd* { return new Holder(k); }, "Holder");
    }
    // A window of the kind holding route n (-1: none); without its window when `made` is false.
    Holder* Add(int kind, int n, bool made = true)
    {
        Holder* h = made ? static_cast<Holder*>(Open(kind)) : static_cast<Holder*>(reg.Create(kind));
        h->route = n >= 0 ? RouteNo(n) : nullptr;
        return h;
    }
};

TEST_F(RouteWindowChoice, FindsTheWindowOfTheKindThatHoldsTheRoute)
{
    Add(CHILD_INFOMAR, 0);
    Add(CHILD_GRAFDAT, 0);
    Open(CHILD_MAP);  // shows no routes
    Add(CHILD_INFOMAR, 1);
    Add(CHILD_INFOMAR, 2, false);  // no window yet
    Holder* closed = Add(CHILD_GRAFDAT, 1);
    DestroyWindow(closed->m_hWnd);
    struct Row {
        int kind, route, index;
    } rows[] = {
        {CHILD_INFOMAR, 0, 0}, {CHILD_GRAFDAT, 0, 1}, {CHILD_INFOMAR, 1, 3},  {CHILD_INFOMAR, 2, -1},
        {CHILD_GRAFDAT, 1, -1}, {CHILD_MAP, 0, -1},   {CHILD_INFOMAR, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " route " << r.route);
        EXPECT_EQ(r.index, FindRouteHolder(reg, r.kind, r.route >= 0 ? RouteNo(r.route) : nullptr));
    }
}

// The countWin-th window of the kind, or an earlier empty one, is reused; only when there is
// none is a window made. Windows of another kind and closed ones are not counted.
TEST_F(RouteWindowChoice, ReusesTheCountedOrAnEmptyWindowElseMakesOne)
{
    const int kMade = 42;
    struct Win {
        int kind, route;
        bool closed;
    };
    struct Row {
        const char* name;
        std::vector<Win> windows;
        int countWin, want;
    } rows[] = {
        {"none yet", {}, 1, kMade},
        {"fewer than the count", {{5, 0, false}, {5, 1, false}}, 3, kMade},
        {"the count reached", {{5, 0, false}, {5, 1, false}, {5, 2, false}}, 2, 1},
        {"a count of one", {{5, 0, false}, {5, 1, false}}, 1, 0},
        {"an empty one first", {{5, 0, false}, {5, -1, false}, {5, 1, false}}, 5, 1},
        {"another kind is not counted", {{6, -1, false}, {5, 0, false}, {6, 1, false}, {5, 1, false}}, 2, 3},
        {"a closed one is not counted", {{5, -1, true}, {5, 0, false}}, 2, kMade},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        reg.Free();
        for (const Win& w : r.windows) {
            Holder* h = Add(w.kind, w.route);
            if (w.closed)
                DestroyWindow(h->m_hWnd);
        }
        int made = 0;
        int got = ChooseRouteWindow(reg, CHILD_INFOMAR, r.countWin, [&] {
            ++made;
            return kMade;
        });
        EXPECT_EQ(r.want, got);
        EXPECT_EQ(r.want == kMade ? 1 : 0, made);
    }
}

TEST(ThreadIniTest, EndsAtOnce)
{
    ThreadIni t;
    MainFram* frame = reinterpret_cast<MainFram*>(&t);
    t.Set(frame);
    EXPECT_EQ(frame, t.GetFrame());
    EXPECT_EQ(0u, t.ThreadRead());
}

}  // namespace
