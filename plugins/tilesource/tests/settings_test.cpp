// The tile plug-in's settings file and its options page: defaults and ranges, the password
// stored protected, what OK takes from the page and what it refuses.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "DlgOptiServMap.h"
#include "TileSettings.h"
#include "secretstore.h"
#include "support.h"

using tolvatest::ProgramFolder;

namespace {

// Checks the path of the tile settings from the ini file into ServMapParam and back, first through
// LoadParam and SaveParam and then through the options page. Read loads a file with the key that
// is also used for saving, and the tests compare its result with rows of expected values. Page
// builds a real dialog over a folder of its own and records the boxes, clear requests and OKs that
// the dialog reports through callbacks. The page tests act on its controls, send OK or a click,
// and then look at those records, the controls or the file.
const unsigned char kKey[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

std::string IniOf(const ProgramFolder& dir) { return dir / "tilesource.ini"; }

// The form tells how the password was stored; callers that need only the values leave the pointer
// null.
ServMapParam Read(const std::string& ini, TilePasswordForm* form = 0)
{
    ServMapParam p;
    TilePasswordForm f = DlgOptiServMap::LoadParam(ini.c_str(), &p, kKey, sizeof kKey);
    if (form)
        *form = f;
    return p;
}

}  // namespace

TEST(TileSettings, DefaultsAndRangesOfTheFile)
{
    // A null text means no file at all. Values out of range are not treated alike: scale 40
    // becomes 17 and -3 becomes 0, the nearest limit, while port 70000 goes back to the default
    // 17240. Provider 9 becomes 0, which is not the default of 1, and a cache size of 0 is a valid
    // value that must not turn into 50.
    struct Row {
        const char* name;
        const char* text;
        int same, port, kind, scale, provider, view, cache;
        float lat, lon;
    } rows[] = {
        {"no file", 0, 0, 17240, 3, 11, 1, 0, 50, 59.478966f, 31.201172f},
        {"no section", "[other]\r\nscale=4\r\n", 0, 17240, 3, 11, 1, 0, 50, 59.478966f, 31.201172f},
        {"values", "[main]\r\nmsrv=1\r\nport=1234\r\ntype=1\r\nscale=7\r\ntypemap=4\r\nviewmap=2\r\nsizeimj=0\r\n"
                   "lat=56.5\r\nlon=-3.25\r\n", 1, 1234, 1, 7, 4, 2, 0, 56.5f, -3.25f},
        {"out of range", "[main]\r\nmsrv=7\r\nport=70000\r\ntype=2\r\nscale=40\r\ntypemap=9\r\nviewmap=5\r\n", 1, 17240, 3,
         17, 0, 0, 50, 59.478966f, 31.201172f},
        {"below range", "[main]\r\nport=0\r\nscale=-3\r\ntypemap=-1\r\n", 0, 17240, 3, 0, 0, 0, 50, 59.478966f,
         31.201172f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so the "no file" case really finds none and no row sees
        // another's keys.
        ProgramFolder dir;
        if (row.text)
            ASSERT_TRUE(dir.Write("tilesource.ini", row.text));
        ServMapParam p = Read(IniOf(dir));
        EXPECT_EQ(p.sameConnection, row.same);
        EXPECT_EQ(p.port, row.port);
        EXPECT_EQ(p.kind, row.kind);
        EXPECT_EQ(p.scale, row.scale);
        EXPECT_EQ(p.provider, row.provider);
        EXPECT_EQ(p.view, row.view);
        EXPECT_EQ(p.cacheSize, row.cache);
        // The coordinates pass through decimal text, so they are compared as floats with a few
        // units of rounding allowed.
        EXPECT_FLOAT_EQ(p.lat, row.lat);
        EXPECT_FLOAT_EQ(p.lon, row.lon);
    }
}

TEST(TileSettings, EveryKeyRoundTripsAndThePasswordIsNeverInTheClear)
{
    struct Row {
        const char* name;
        bool protection;
        // The form expected after saving; before it, both rows start from a password in the clear.
        TilePasswordForm form;
    } rows[] = {{"protected", true, TILEPASS_PROTECTED}, {"no data protection", false, TILEPASS_SCRAMBLED}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramFolder dir;
        // A password written by hand is read as it stands.
        ASSERT_TRUE(dir.Write("tilesource.ini", "[main]\r\nuser=karta\r\npass=Tajna77\r\n"));
        TilePasswordForm form;
        ServMapParam p = Read(IniOf(dir), &form);
        EXPECT_EQ(form, TILEPASS_PLAIN);
        EXPECT_STREQ(p.password, "Tajna77");
        // Only the save runs with protection switched off. It is allowed again before the file is
        // read, so the second row also shows that a scrambled password loads while protection is
        // on.
        SetSecretProtectionDisabled(!row.protection);
        strcpy(p.server, "tiles.example");
        // The numbers set from here on all differ from the defaults, so a key that was not saved
        // or not read would show: port 4321 against 17240, scale 5 against 11, provider 6 against
        // 1.
        p.port = 4321;
        p.sameConnection = 1;
        p.cacheSize = 200;
        p.kind = 1;
        p.scale = 5;
        p.lat = 56.0135f;
        p.lon = 37.024f;
        p.provider = 6;
        p.view = 1;
        ASSERT_TRUE(DlgOptiServMap::SaveParam(IniOf(dir).c_str(), p, kKey, sizeof kKey));
        SetSecretProtectionDisabled(false);
        // Reads the raw text instead of going through LoadParam, which would hand back the decoded
        // password and show nothing about the file.
        std::string file = dir.Read("tilesource.ini");
        EXPECT_EQ(file.find("Tajna77"), std::string::npos) << file;
        ServMapParam back = Read(IniOf(dir), &form);
        EXPECT_EQ(form, row.form);
        EXPECT_STREQ(back.password, "Tajna77");
        // The user was not touched after loading, so this value has travelled from the handwritten
        // file through load and save.
        EXPECT_STREQ(back.user, "karta");
        EXPECT_STREQ(back.server, "tiles.example");
        EXPECT_EQ(back.port, 4321);
        EXPECT_EQ(back.sameConnection, 1);
        EXPECT_EQ(back.cacheSize, 200);
        EXPECT_EQ(back.kind, 1);
        EXPECT_EQ(back.scale, 5);
        EXPECT_FLOAT_EQ(back.lat, 56.0135f);
        EXPECT_FLOAT_EQ(back.lon, 37.024f);
        EXPECT_EQ(back.provider, 6);
        EXPECT_EQ(back.view, 1);
    }
}

TEST(TileSettings, TypedNumbers)
{
    // A negative size is treated like one that is too large: -5 gives 512 and a warning. 512
    // itself and 0 pass unchanged.
    struct Row {
        int size, stored;
        bool warn;
    } sizes[] = {{600, 512, true}, {-5, 512, true}, {513, 512, true}, {512, 512, false}, {0, 0, false}, {1, 1, false}};
    for (const Row& r : sizes) {
        SCOPED_TRACE(r.size);
        bool warn = false;
        EXPECT_EQ(CheckCacheSize(r.size, &warn), r.stored);
        EXPECT_EQ(warn, r.warn);
    }
    // A leading space is accepted and trailing letters are not: " 1" gives 1 while "12a" is
    // refused. The last text is too large for 32 bits and must not wrap round into a valid port.
    struct Port {
        const char* text;
        int port;   // 0: refused
    } ports[] = {{"17240", 17240}, {" 1", 1}, {"65535", 65535}, {"65536", 0}, {"0", 0}, {"", 0}, {"12a", 0},
                 {"-80", 0}, {"99999999999", 0}};
    for (const Port& p : ports) {
        SCOPED_TRACE(p.text);
        // No row expects 7, so a call that reports success without writing the port fails the
        // comparison below.
        unsigned short got = 7;
        EXPECT_EQ(ParsePort(p.text, &got), p.port != 0);
        if (p.port)
            EXPECT_EQ(got, p.port);
    }
}

// ---- the options page ------------------------------------------------------------------------

namespace {

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The callbacks capture this object's address, so a Page must stay where it was built; the tests
// pass it by reference. The folder is declared before the dialog object and therefore outlives it.
struct Page {
    ProgramFolder dir;
    HWND parent = 0;
    DlgOptiServMap page;
    struct Box {
        std::string text, caption;
        UINT flags;
    };
    std::vector<Box> boxes;
    // The button the next box "presses". The asker reads it when it is called, so a test may
    // change it after construction.
    int answer = IDYES;
    int clears = 0;
    std::vector<bool> accepted;   // the reconnect flag of each OK

    // A null text leaves the settings file out, and the page then starts from the defaults.
    explicit Page(const char* ini)
    {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        if (ini)
            EXPECT_TRUE(dir.Write("tilesource.ini", ini));
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleA(0);
        wc.lpszClassName = "TilePageParent";
        // Every Page registers the class again. After the first time the call fails because the
        // name is taken, and the class already there is used, so the result is ignored.
        RegisterClassA(&wc);
        parent = CreateWindowA("TilePageParent", "page", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, 0, 0, wc.hInstance, 0);
        // The file and the callbacks are set before CreateDlg, since the controls must show the
        // stored settings as soon as the constructor is done.
        page.SetFile(IniOf(dir).c_str(), kKey, sizeof kKey);
        // Stands in for the message box: it records the text, caption and flags and answers at
        // once, so no modal window stops the test.
        page.SetAsker([this](const char* t, const char* c, UINT f) {
            boxes.push_back({t, c, f});
            return answer;
        });
        page.SetClearer([this] { ++clears; });
        page.SetAccepted([this](bool r) { accepted.push_back(r); });
        EXPECT_EQ(page.CreateDlg(GetModuleHandleA(0), parent, IDD_OPTISERVMAP), 1);
    }
    ~Page()
    {
        // The page goes before its parent. Destroying the parent first would destroy the child
        // with it and leave m_hWnd naming a dead window.
        if (page.m_hWnd)
            DestroyWindow(page.m_hWnd);
        DestroyWindow(parent);
    }
    HWND Item(int id) const { return GetDlgItem(page.m_hWnd, id); }
    bool Checked(int id) const { return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }
    // Sends the notification without pressing the button, so the control does not change its own
    // check mark. Whatever changes afterwards was done by the page's handler.
    void Click(int id) { SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)Item(id)); }
    void Type(int id, const char* text) { SetWindowTextA(Item(id), text); }
    void Ok() { SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0); }
    // The view radios as a string of checked (x), unchecked (-) and disabled (d) marks.
    std::string Views() const
    {
        std::string s;
        // A capital D marks a view that is checked and disabled at once. No expected text contains
        // it, so such a state fails every comparison.
        for (int id : DlgOptiServMap::kViewIds)
            s += !Enabled(id) ? (Checked(id) ? 'D' : 'd') : (Checked(id) ? 'x' : '-');
        return s;
    }
};

}  // namespace

TEST(TileOptionsPage, ShowsTheStoredSettings)
{
    // Provider 9 is outside the range and shows as the first one. That provider offers no second
    // view, so the stored view 1 shows as the first view, giving "xdd" below.
    Page p("[main]\r\nmsrv=1\r\nadr=tiles.local\r\nport=4000\r\nuser=karta\r\npass=Tajna77\r\nsizeimj=80\r\n"
           "typemap=9\r\nviewmap=1\r\n");
    ASSERT_TRUE(p.page.m_hWnd);
    EXPECT_FALSE(IsWindowVisible(p.page.m_hWnd)) << "the settings dialog shows the page";
    EXPECT_TRUE(GetWindowLongA(p.page.m_hWnd, GWL_STYLE) & WS_CHILD);
    char text[64];
    GetWindowTextA(p.Item(IDC_TS_SERVER), text, sizeof text);
    EXPECT_STREQ(text, "tiles.local");
    GetWindowTextA(p.Item(IDC_TS_PORT), text, sizeof text);
    EXPECT_STREQ(text, "4000");
    GetWindowTextA(p.Item(IDC_TS_CACHE), text, sizeof text);
    EXPECT_STREQ(text, "80");
    EXPECT_TRUE(GetWindowLongA(p.Item(IDC_TS_PASSWORD), GWL_STYLE) & ES_PASSWORD);
    EXPECT_TRUE(p.Checked(IDC_TS_SAME));
    // Relies on the resource numbers from the server field to the password field being
    // consecutive.
    for (int id = IDC_TS_SERVER; id <= IDC_TS_PASSWORD; ++id)
        EXPECT_FALSE(p.Enabled(id)) << id << ": the main connection's parameters are used";
    EXPECT_TRUE(p.Checked(DlgOptiServMap::kProviderIds[0])) << "a stored provider of 9 shows as the first";
    EXPECT_EQ(p.Views(), "xdd");
    // The box is still checked at this first click, as Click does not toggle it. It is then
    // unchecked by message, and the second click lets the page enable the fields.
    p.Click(IDC_TS_SAME);
    SendMessageA(p.Item(IDC_TS_SAME), BM_SETCHECK, BST_UNCHECKED, 0);
    p.Click(IDC_TS_SAME);
    EXPECT_TRUE(p.Enabled(IDC_TS_SERVER));
    EXPECT_TRUE(p.Enabled(IDC_TS_PASSWORD));
}

TEST(TileOptionsPage, ProvidersOfferOnlyTheirViews)
{
    struct Row {
        int provider;        // clicked, with "Гибрид" checked before
        const char* views;   // after: x checked, - unchecked, d disabled
    } rows[] = {{0, "xdd"}, {5, "xdd"}, {3, "-xd"}, {1, "--x"}, {2, "--x"}, {4, "--x"}, {6, "--x"}};
    // One page serves all the rows, so each row must first bring it back to a known state.
    Page p("[main]\r\ntypemap=2\r\nviewmap=2\r\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.provider);
        // Provider 2 allows "Гибрид", which makes every row start from "--x". A provider without
        // that view must then move the mark: provider 3 to its second view, providers 0 and 5 to
        // the first.
        p.Click(DlgOptiServMap::kProviderIds[2]);
        p.Click(IDC_TS_HYBRID);
        ASSERT_EQ(p.Views(), "--x");
        p.Click(DlgOptiServMap::kProviderIds[row.provider]);
        EXPECT_EQ(p.Views(), row.views);
        // All seven marks are checked, because the page itself has to clear the old provider when
        // a new one is chosen.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(p.Checked(DlgOptiServMap::kProviderIds[i]), i == row.provider) << i;
    }
}

TEST(TileOptionsPage, OkTakesWhatIsValidAndSaysWhatItRefuses)
{
    struct Row {
        const char* name;
        // What the user does on the page before OK; the fields after it are what the file must
        // hold and what must be reported.
        std::function<void(Page&)> type;
        int cache;
        unsigned short port;
        const char* user;
        const char* password;
        // An empty text means that a box must appear but its wording is not compared.
        const char* box;   // the box shown, or null
        // True when the server, the port or the main connection box changed. A new password, cache
        // size, provider or view alone gives false, and so does a refused port, since the old one
        // stays in use.
        bool reconnect;
        int provider, view;
    } rows[] = {
        {"nothing changed", [](Page&) {}, 50, 4000, "karta", "Tajna77", 0, false, 2, 1},
        {"only the password", [](Page& p) { p.Type(IDC_TS_PASSWORD, "Novyj1"); }, 50, 4000, "karta", "Novyj1", 0, false, 2, 1},
        {"the server", [](Page& p) { p.Type(IDC_TS_SERVER, "other.local"); }, 50, 4000, "karta", "Tajna77", 0, true, 2, 1},
        {"the port", [](Page& p) { p.Type(IDC_TS_PORT, "4001"); }, 50, 4001, "karta", "Tajna77", 0, true, 2, 1},
        {"the box", [](Page& p) { SendMessageA(p.Item(IDC_TS_SAME), BM_SETCHECK, BST_CHECKED, 0); }, 50, 4000, "karta",
         "Tajna77", 0, true, 2, 1},
        {"a port out of range", [](Page& p) { p.Type(IDC_TS_PORT, "70000"); }, 50, 4000, "karta", "Tajna77",
         "Порт сервера карт - число от 1 до 65535. Сохранён прежний порт.", false, 2, 1},
        {"a size of 600", [](Page& p) { p.Type(IDC_TS_CACHE, "600"); }, 512, 4000, "karta", "Tajna77",
         "Максимальный размер файлы 512 Мб", false, 2, 1},
        {"a size of -5", [](Page& p) { p.Type(IDC_TS_CACHE, "-5"); }, 512, 4000, "karta", "Tajna77",
         "Максимальный размер файлы 512 Мб", false, 2, 1},
        {"a size of 512", [](Page& p) { p.Type(IDC_TS_CACHE, "512"); }, 512, 4000, "karta", "Tajna77", 0, false, 2, 1},
        {"a user the session cannot send", [](Page& p) { p.Type(IDC_TS_USER, "kar ta;"); }, 50, 4000, "karta",
         "Tajna77", "", false, 2, 1},
        {"a provider and view", [](Page& p) {
             // The provider is clicked before the view, because choosing a provider can move the
             // view mark.
             p.Click(DlgOptiServMap::kProviderIds[6]);
             p.Click(IDC_TS_SCHEME);
         }, 50, 4000, "karta", "Tajna77", 0, false, 6, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Page p("[main]\r\nadr=tiles.local\r\nport=4000\r\nuser=karta\r\npass=Tajna77\r\nsizeimj=50\r\n"
               "typemap=2\r\nviewmap=1\r\n");
        row.type(p);
        p.Ok();
        // OK is reported exactly once even when a value was refused; the refusal affects that
        // field and the others are still stored.
        ASSERT_EQ(p.accepted.size(), 1u);
        EXPECT_EQ(p.accepted[0], row.reconnect);
        if (row.box) {
            ASSERT_EQ(p.boxes.size(), 1u);
            if (row.box[0])
                EXPECT_EQ(p.boxes[0].text, row.box);
            EXPECT_EQ(p.boxes[0].caption, "Внимание!");
            EXPECT_TRUE(p.boxes[0].flags & MB_ICONWARNING);
        } else {
            EXPECT_TRUE(p.boxes.empty());
        }
        TilePasswordForm form;
        // The result is read back from the file, so a value that changed only in the controls does
        // not count.
        ServMapParam s = Read(IniOf(p.dir), &form);
        EXPECT_EQ(s.cacheSize, row.cache);
        EXPECT_EQ(s.port, row.port);
        EXPECT_STREQ(s.user, row.user);
        EXPECT_STREQ(s.password, row.password);
        // Holds for "nothing changed" as well: the password given in the clear must no longer be
        // so after OK.
        EXPECT_EQ(form, SecretProtectionAvailable() ? TILEPASS_PROTECTED : TILEPASS_SCRAMBLED);
        EXPECT_EQ(p.dir.Read("tilesource.ini").find(row.password), std::string::npos);
        EXPECT_EQ(s.provider, row.provider);
        EXPECT_EQ(s.view, row.view);
    }
}

TEST(TileOptionsPage, ClearingAsksFirst)
{
    struct Row {
        int answer;
        int clears;
    } rows[] = {{IDYES, 1}, {IDNO, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        // Without a settings file the button must still ask, and ask only once.
        Page p(0);
        p.answer = row.answer;
        p.Click(IDC_TS_CLEAR);
        ASSERT_EQ(p.boxes.size(), 1u);
        EXPECT_EQ(p.boxes[0].text, "Удалить файл изображений?");
        EXPECT_EQ(p.boxes[0].caption, "Внимание");
        EXPECT_EQ(p.boxes[0].flags, (UINT)(MB_ICONQUESTION | MB_YESNO));
        // The clearer runs once after Yes and not at all after No.
        EXPECT_EQ(p.clears, row.clears);
    }
}
