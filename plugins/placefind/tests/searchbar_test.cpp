// The map search bar loaded from a program folder by the test host, whose window holds the band
// container (child 3004) as the main window does: the band it builds, the requests it makes as
// the operator types and chooses, the centring of the maps and the mark it draws on a map picture.
// The requests are answered by the map engine over the demo town, or, where the rules of the list
// need exact answers, by a table of answers.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dialogguard.h"
#include "krebar.h"
#include "mapsearch.h"
#include "memorypicture.h"
#include "multimegamap.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

using namespace tolvatest;

namespace {

const COLORREF kTextBox = RGB(0xFF, 0xFF, 0xD2);  // the flag library's light yellow

typedef int(TOLVA_CALL* SetHwndMainInt)(HWND);

// A history "file" that cannot be read: a folder of that name.
const char kUnreadableHistory[] = "";

// A request as the bar sent it.
struct Asked {
    int mode;
    std::string text;
};

// The answers of the main program's map engine, as its message handler gives them: the texts in
// one buffer that stays until the next request.
class Engine {
public:
    virtual ~Engine() {}
    int Answer(const PluginMsg& m)
    {
        if (m.msg != PM_SEARCHINMAPS || !m.data)
            return 0;
        SearchRequest* r = (SearchRequest*)m.data;
        asked.push_back({r->mode, r->text});
        const char* list = Find(r->text, r->mode, &r->latitude, &r->longitude);
        r->answer = (UINT32)(UINT_PTR)list;
        return 0;
    }
    std::vector<Asked> asked;

protected:
    virtual const char* Find(const char* text, int mode, float* lat, float* lon) = 0;
};

// The map engine over the demo town.
class TownEngine : public Engine {
public:
    TownEngine() : maps(16) { town = maps.Load((BuiltProgramDir() + "Maps\\town.kmp").c_str()); }
    MultiMegaMap maps;
    MegaMap* town;

protected:
    const char* Find(const char* text, int mode, float* lat, float* lon) override
    {
        return maps.FindAdrInMap(text, mode, lat, lon);
    }
};

// A table: (mode, text) -> texts; a locate gives the position kept for its text (0, 0 when none).
class TableEngine : public Engine {
public:
    std::map<std::pair<int, std::string>, std::vector<std::string>> rows;
    std::map<std::string, std::pair<float, float>> at;

protected:
    const char* Find(const char* text, int mode, float* outLat, float* outLon) override
    {
        auto it = rows.find({mode, text});
        if (it == rows.end() || it->second.empty())
            return nullptr;
        buffer.clear();
        for (const std::string& t : it->second)
            buffer += t + '\0';
        buffer += '\0';
        if (mode == SEARCH_MODE_LOCATE) {
            auto p = at.find(text);
            *outLat = p == at.end() ? 0 : p->second.first;
            *outLon = p == at.end() ? 0 : p->second.second;
        }
        return buffer.data();
    }

private:
    std::string buffer;
};

struct Bar {
    ProgramFolder folder;
    PluginHost host;
    KReBar container;
    int answer = -1;
    HWND band = nullptr;
    HWND combo = nullptr;

    // withContainer false: a main window without the band container.
    explicit Bar(Engine* engine, bool withContainer = true, bool withFlags = true, const char* history = nullptr)
    {
        folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\placefind.dll", "sys\\Plugins\\placefind.dll");
        CreateDirectoryA((folder / "sys\\Plugins\\imgs").c_str(), nullptr);
        folder.CopyIn(BuiltProgramDir() + "sys\\Plugins\\imgs\\srchadr.bmp", "sys\\Plugins\\imgs\\srchadr.bmp");
        // The flag library beside the plug-in (the test program's own folder is not a program
        // folder).
        if (withFlags)
            folder.CopyIn(BuiltProgramDir() + "pennant.dll", "sys\\Plugins\\pennant.dll");
        if (history == kUnreadableHistory)
            CreateDirectoryA((folder / "sys\\Plugins\\placefind.cmb").c_str(), nullptr);
        else if (history)
            folder.Write("sys\\Plugins\\placefind.cmb", history);
        if (withContainer) {
            container.SetIniFile((folder / "rebarmain.ini").c_str());
            container.Create(GetModuleHandleA(nullptr), host.Window());
            SetWindowLongPtrA(container.m_hWnd, GWLP_ID, KREBAR_ID);
            MoveWindow(container.m_hWnd, 0, 0, 780, 27, TRUE);
        }
        if (engine)
            host.SetAnswer([engine](const PluginMsg& m, void*) { return engine->Answer(m); });
        if (!host.Load(folder / "sys\\Plugins\\placefind.dll", PluginHost::kLibrary))
            return;
        auto setMain = host.Entry<SetHwndMainInt>("PSetHwndMain");
        answer = setMain ? setMain(host.Window()) : -1;
        if (container.m_hWnd && container.GetBandCount())
            band = container.GetBand(container.GetBandCount() - 1)->info.hwndChild;
        combo = band ? GetDlgItem(band, 1000) : nullptr;
        ShowWindow(host.Window(), SW_SHOWNOACTIVATE);
    }
    ~Bar()
    {
        host.Unload();
        if (container.m_hWnd)
            DestroyWindow(container.m_hWnd);
    }
    HWND Edit() const
    {
        COMBOBOXINFO info = {};
        info.cbSize = sizeof info;
        return combo && GetComboBoxInfo(combo, &info) ? info.hwndItem : nullptr;
    }
    // Types the characters one by one into the combo box's edit field, as the keyboard does.
    void Type(const std::string& text)
    {
        for (unsigned char c : text)
            SendMessageA(Edit(), WM_CHAR, c, 1);
    }
    // Sets the edit text and tells the band it changed, as one typed change.
    void Replace(const std::string& text)
    {
        SetWindowTextA(combo, text.c_str());
        SendMessageA(band, WM_COMMAND, MAKEWPARAM(1000, CBN_EDITCHANGE), (LPARAM)combo);
    }
    void Choose() { SendMessageA(band, WM_COMMAND, MAKEWPARAM(1000, CBN_SELENDOK), (LPARAM)combo); }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> out;
        int n = (int)SendMessageA(combo, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char t[512] = "";
            SendMessageA(combo, CB_GETLBTEXT, (WPARAM)i, (LPARAM)t);
            out.push_back(t);
        }
        return out;
    }
    std::string Text() const
    {
        char t[512] = "";
        GetWindowTextA(combo, t, sizeof t);
        return t;
    }
    void CloseList() { SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0); }
    // The centrings asked for: each the two floats of message 901.
    std::vector<std::pair<float, float>> Centred() const
    {
        std::vector<std::pair<float, float>> out;
        for (const HostCall& c : host.Calls(PM_CENTERMAPS)) {
            float ll[2] = {0, 0};
            if (c.bytes.size() == sizeof ll)
                memcpy(ll, c.bytes.data(), sizeof ll);
            out.push_back({ll[0], ll[1]});
        }
        return out;
    }
};

// A map picture of w x h pixels around (lat, lon), spanning span degrees, drawn by the plug-in's
// PPreDrawMap; answers how many pixels of the text box's colour it holds.
int MarkPixels(PluginHost& host, float lat, float lon, float span, const char* picture = nullptr)
{
    MemoryPicture pic(400, 300, MemoryPicture::kTopDown32);
    pic.Fill();
    auto draw = host.Entry<PFN_PPreDrawMap>("PPreDrawMap");
    if (draw)
        draw(3, pic.dc(), pic.Width(), pic.Height(), lat - span, lon - span, lat + span, lon + span);
    DWORD want = (GetRValue(kTextBox) << 16) | (GetGValue(kTextBox) << 8) | GetBValue(kTextBox);
    int n = 0;
    for (int i = 0; i < pic.Width() * pic.Height(); ++i)
        n += (pic.Bits()[i] & 0xFFFFFF) == want;
    if (picture)
        SavePicture(pic.dc(), pic.Width(), pic.Height(), picture);
    return n;
}

}  // namespace

TEST(SearchBar, TheBandSitsInTheContainerWithItsHistoryAndButton)
{
    const std::string longLine(300, 'a');
    const std::string history = "Мира 10\r\n\r\nулица Ленина\nпроспект Победы 2\r\n" + longLine + "\n";
    const std::set<std::string> kept{"Мира 10", "улица Ленина", "проспект Победы 2", longLine.substr(0, 255)};
    struct Case {
        const char* what;
        bool container;
        int answer;
        const char* history;
        std::set<std::string> entries;
    } cases[] = {
        {"main window with the band container", true, 1, history.c_str(), kept},
        {"no container: the band cannot be made", false, 0, history.c_str(), {}},
        {"an unreadable history file: an empty list", true, 1, kUnreadableHistory, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bar bar(nullptr, c.container, true, c.history);
        EXPECT_EQ(bar.answer, c.answer);
        if (!c.container)
            continue;
        ASSERT_NE(bar.band, nullptr);
        ASSERT_NE(bar.combo, nullptr);
        char text[64] = "";
        GetWindowTextA(bar.band, text, sizeof text);
        EXPECT_STREQ(text, "Поиск объекта карты");
        EXPECT_STREQ(bar.container.GetBand(0)->name, "Поиск объекта карты");
        std::set<std::string> entries;
        for (const std::string& e : bar.Entries())
            entries.insert(e);
        EXPECT_EQ(entries, c.entries) << "lines cut to the combo's 255 characters";
        // The combo box, then the button, with room for both in the band.
        ASSERT_EQ(SendMessageA(bar.band, TB_BUTTONCOUNT, 0, 0), 2);
        TBBUTTON b = {};
        SendMessageA(bar.band, TB_GETBUTTON, 1, (LPARAM)&b);
        EXPECT_EQ(b.idCommand, 40001);
        EXPECT_NE(b.iBitmap, I_IMAGENONE) << "the picture srchadr.bmp";
        RECT br;
        SendMessageA(bar.band, TB_GETITEMRECT, 1, (LPARAM)&br);
        EXPECT_EQ(bar.container.GetBand(0)->info.cxMinChild, (UINT)(br.right - br.left + 300 + 5));
        RECT cr;
        GetWindowRect(bar.combo, &cr);
        EXPECT_EQ(cr.right - cr.left, 300);
        EXPECT_TRUE(IsWindowVisible(bar.combo));
    }
}

TEST(SearchBar, TheThirdTypedCharacterStartsTheSearch)
{
    TableEngine engine;
    engine.rows[{0, "ули"}] = {"улица"};
    engine.rows[{1, "ули"}] = {"улица Ленина", "улица Мира"};
    Bar bar(&engine);
    ASSERT_NE(bar.Edit(), nullptr);
    bar.Type("ул");
    EXPECT_TRUE(engine.asked.empty()) << "two characters send nothing";
    bar.Type("и");
    ASSERT_EQ(engine.asked.size(), 2u);
    EXPECT_EQ(engine.asked[0].mode, 0);
    EXPECT_EQ(engine.asked[0].text, "ули");
    EXPECT_EQ(engine.asked[1].mode, 1);
    EXPECT_EQ(engine.asked[1].text, "ули");
    EXPECT_EQ(bar.Entries(), (std::vector<std::string>{"улица Ленина", "улица Мира"}));
    EXPECT_EQ(bar.Text(), "ули") << "the typed text stays in the edit";
    DWORD start = 0, end = 0;
    SendMessageA(bar.combo, CB_GETEDITSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(end, 3u) << "the caret at the end";
    bar.CloseList();
}

// One word: the list holds the answer for the typed text (each text once). Several words: the
// answers for each word before the text, merged into the list as it stands; entries no word
// brings back go; at most 150 texts are taken in all. No word: the list is emptied.
TEST(SearchBar, TheListFollowsTheWordsOfTheAnswer)
{
    TableEngine engine;
    engine.rows[{0, "пер"}] = {"переулок"};
    engine.rows[{1, "пер"}] = {"переулок Садовый", "переулок Садовый", "Переулок садовый"};
    engine.rows[{0, "Сад"}] = {"Садовая", "Садовый"};
    engine.rows[{1, "Садовая Сад"}] = {"улица Садовая", "улица Садовая 1"};
    engine.rows[{1, "Садовый Сад"}] = {"переулок Садовый", "улица Садовая"};
    engine.rows[{0, "Мно"}] = {"Много", "Многое"};
    for (int i = 0; i < 100; ++i) {
        engine.rows[{1, "Много Мно"}].push_back("дом " + std::to_string(1000 + i));
        engine.rows[{1, "Многое Мно"}].push_back("корпус " + std::to_string(1000 + i));
    }
    Bar bar(&engine, true, true, "старая запись\r\n");
    struct Case {
        const char* typed;
        std::vector<std::string> list;  // sorted as the combo box sorts
        size_t count;                   // when the list is too long to spell out
    } cases[] = {
        {"пер", {"переулок Садовый", "Переулок садовый"}, 0},
        {"Сад", {"переулок Садовый", "улица Садовая", "улица Садовая 1"}, 0},
        {"Мно", {}, 150},
        {"нет", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        bar.Replace(c.typed);
        std::vector<std::string> list = bar.Entries();
        if (c.count) {
            EXPECT_EQ(list.size(), c.count);
            EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const std::string& s) { return s.find("дом") == 0; }),
                      100);
        } else {
            std::set<std::string> got(list.begin(), list.end()), want(c.list.begin(), c.list.end());
            EXPECT_EQ(got, want);
            EXPECT_EQ(list.size(), c.list.size());
        }
        EXPECT_EQ(bar.Text(), c.typed);
        bar.CloseList();
    }
    // The merge keeps what both answers hold: one word's answer for "Сад" after "Сад" again.
    engine.asked.clear();
    bar.Replace("Сад");
    EXPECT_EQ(engine.asked.size(), 3u);
    EXPECT_EQ(bar.Entries().size(), 3u);
    bar.CloseList();
}

// A choice locates the chosen text: the selected entry, else the edit text; a found position
// centres the maps and is marked until the next typing. The button and message 1034 choose too.
TEST(SearchBar, AChoiceCentresTheMapsAndMarksThePlace)
{
    const float lat = 56.01f, lon = 37.02f;
    TableEngine engine;
    engine.rows[{2, "улица Мира 10"}] = {"Заречный\nулица Мира\n10"};
    engine.rows[{2, "улица Ленина"}] = {"улица Ленина"};
    engine.at["улица Мира 10"] = engine.at["улица Ленина"] = {lat, lon};
    Bar bar(&engine, true, true, "улица Ленина\r\n");
    ASSERT_NE(bar.band, nullptr);
    RECT br;
    SendMessageA(bar.band, TB_GETITEMRECT, 1, (LPARAM)&br);
    LPARAM onButton = MAKELPARAM((br.left + br.right) / 2, (br.top + br.bottom) / 2);
    struct Case {
        const char* how;
        std::function<void()> choose;
        const char* asked;
    } cases[] = {
        {"the edit's text", [&] { SetWindowTextA(bar.combo, "улица Мира 10"); bar.Choose(); }, "улица Мира 10"},
        {"a list entry", [&] { SendMessageA(bar.combo, CB_SETCURSEL, 0, 0); bar.Choose(); }, "улица Ленина"},
        {"the button",
         [&] {
             SetWindowTextA(bar.combo, "улица Мира 10");
             SendMessageA(bar.band, WM_LBUTTONDOWN, MK_LBUTTON, onButton);
             SendMessageA(bar.band, WM_LBUTTONUP, 0, onButton);
         },
         "улица Мира 10"},
        {"message 1034", [&] { SetWindowTextA(bar.combo, "улица Мира 10"); SendMessageA(bar.band, 1034, 0, 0); },
         "улица Мира 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SendMessageA(bar.combo, CB_SETCURSEL, (WPARAM)-1, 0);
        bar.Replace("ул");  // forgets the last mark; two characters ask nothing
        EXPECT_EQ(MarkPixels(bar.host, lat, lon, 0.01f), 0);
        engine.asked.clear();
        bar.host.Forget();
        c.choose();
        ASSERT_EQ(engine.asked.size(), 1u);
        EXPECT_EQ(engine.asked[0].mode, 2);
        EXPECT_EQ(engine.asked[0].text, c.asked);
        ASSERT_EQ(bar.Centred().size(), 1u);
        EXPECT_EQ(bar.Centred()[0], std::make_pair(lat, lon));
        EXPECT_GT(MarkPixels(bar.host, lat, lon, 0.01f), 100) << "the light yellow text box";
    }
    // Off the picture nothing is drawn; typing again removes the mark.
    EXPECT_EQ(MarkPixels(bar.host, lat + 1, lon, 0.01f), 0);
    bar.Type("x");
    EXPECT_EQ(MarkPixels(bar.host, lat, lon, 0.01f), 0);
}

TEST(SearchBar, WhatCannotBeLocatedLeavesTheMapsAndTheMarkGoes)
{
    // wine64 faults in its text shaping (gdi32) drawing the mark after these Cyrillic edit texts.
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    const float lat = 56.01f, lon = 37.02f;
    TableEngine engine;
    engine.rows[{2, "улица Мира 10"}] = {"Заречный\nулица Мира\n10"};
    engine.at["улица Мира 10"] = {lat, lon};
    engine.rows[{2, "две улицы"}] = {"первая", "вторая"};  // found twice: at 0, 0
    Bar bar(&engine);
    struct Case {
        const char* text;
        size_t asked;
        bool markStays;
    } cases[] = {
        {"нет такой", 1, false},
        {"две улицы", 1, false},
        {"\x01служебное", 0, true},  // a text beginning with byte 1 is no choice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetWindowTextA(bar.combo, "улица Мира 10");
        bar.Choose();
        ASSERT_GT(MarkPixels(bar.host, lat, lon, 0.01f), 0);
        engine.asked.clear();
        bar.host.Forget();
        SetWindowTextA(bar.combo, c.text);
        bar.Choose();
        EXPECT_EQ(engine.asked.size(), c.asked);
        EXPECT_TRUE(bar.Centred().empty());
        EXPECT_EQ(MarkPixels(bar.host, lat, lon, 0.01f) > 0, c.markStays);
    }
}

// The demo town through the map engine: a house typed by its street and number, chosen from the
// list, centres the maps on the engine's position of it and is marked there; without the flag
// library the search and the centring work the same, without the mark.
TEST(SearchBar, AHouseOfTheDemoTownIsFoundCentredAndMarked)
{
    for (bool flags : {true, false}) {
        SCOPED_TRACE(flags ? "with the flag library" : "without the flag library");
        TownEngine engine;
        ASSERT_NE(engine.town, nullptr);
        Bar bar(&engine, true, flags);
        bar.Replace("Ленина");
        std::vector<std::string> list = bar.Entries();
        bar.CloseList();
        auto house = std::find(list.begin(), list.end(), "Заречный улица Ленина 3");
        ASSERT_NE(house, list.end());
        SendMessageA(bar.combo, CB_SETCURSEL, (WPARAM)(house - list.begin()), 0);
        bar.Choose();
        float lat = 0, lon = 0;
        std::vector<std::string> located;
        for (const char* p = engine.maps.FindAdrInMap("Заречный улица Ленина 3", 2, &lat, &lon); p && *p;
             p += strlen(p) + 1)
            located.push_back(p);
        ASSERT_EQ(located.size(), 1u);
        ASSERT_NE(lat, 0);
        ASSERT_EQ(bar.Centred().size(), 1u);
        EXPECT_EQ(bar.Centred()[0], std::make_pair(lat, lon));
        int marked = MarkPixels(bar.host, lat, lon, 0.005f, flags ? "town_house_marked.png" : nullptr);
        if (flags)
            EXPECT_GT(marked, 100);
        else
            EXPECT_EQ(marked, 0);
    }
}

// Keys come through the message queue as the keyboard's do, each typed character searching
// anew; once the last is taken the list holds the house.
TEST(SearchBar, AnAddressTypedThroughTheQueueIsListed)
{
    TownEngine engine;
    Bar bar(&engine);
    const char* address = "Заречный улица Мира 10";
    for (const char* c = address; *c; ++c)
        PostMessageA(bar.Edit(), WM_CHAR, (BYTE)*c, 1);
    DWORD t0 = GetTickCount();
    MSG m;
    while (GetTickCount() - t0 < 20000 && bar.Text() != address) {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    EXPECT_EQ(bar.Text(), address);
    std::vector<std::string> list = bar.Entries();
    EXPECT_NE(std::find(list.begin(), list.end(), address), list.end());
    bar.CloseList();
}
