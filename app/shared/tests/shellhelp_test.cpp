/*
 * Exercises the shell helpers, StrToUInt and the logged GDI creators, using real windows and
 * dialogs where these are needed. Text and path helpers run through tables of input and expected
 * output. Message tests build windows with MakeWnd, whose AnswerProc returns a preset answer and
 * marks the window as asked. ChooseFolder blocks until its dialog closes, so a second thread has
 * to press the button. The user record and the handle log are shared by the whole process, so
 * tests set them up or compare against a starting value.
 */
#include "shellhelp.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ReserveMemory.h"
#include "support.h"

namespace {

TEST(ShellHelp, TrimSpacesTable)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"", ""},
        {"   \t\r\n ", ""},
        {"abc", "abc"},
        {"  abc", "abc"},
        {"abc \t", "abc"},
        {"\r\n host name \r\n", "host name"},
        {"\ta b\tc\n", "a b\tc"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        char buf[64];
        // Copied because TrimSpaces writes in place and a string literal must not be changed.
        strcpy(buf, r.in);
        TrimSpaces(buf);
        EXPECT_STREQ(r.out, buf);
    }
    TrimSpaces(nullptr);  // must not crash
}

// The answer is compared as a signed int, so the largest unsigned value, with all 32 bits set,
// shows as -1. Reading stops at the first character that is not a digit, and a minus sign already
// counts as one.
TEST(ShellHelp, StrToUIntTable)
{
    struct Row {
        const char* in;
        int out;
    } rows[] = {
        {"", 0},
        {"abc", 0},
        {"  42abc", 42},
        {"-5", 0},
        {" -5", 0},
        {"\t7", 0},  // only spaces are skipped
        {"0012", 12},
        {"17240;", 17240},
        {"4294967295", -1},  // the largest 32-bit value
        {"4294967296", -1},  // and a larger one stays there
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(r.out, StrToUInt(r.in));
    }
    EXPECT_EQ(0, StrToUInt(nullptr));
    EXPECT_FLOAT_EQ(2.5f, FAbs(-2.5f));
    EXPECT_FLOAT_EQ(2.5f, FAbs(2.5f));
}

TEST(ShellHelp, InsertBeforeExtTable)
{
    // The rows cover names with several dots, where the last one counts, and a name that begins
    // with its dot, as in ".ini", where the text lands in front of it.
    struct Row {
        const char* in;
        const char* text;
        const char* out;
    } rows[] = {
        {"winopen.ini", "_t", "winopen_t.ini"},
        {"a.b.txt", "_1", "a.b_1.txt"},
        {"C:\\prog\\winopen.ini", "_t", "C:\\prog\\winopen_t.ini"},
        // a dot in a folder name is not the extension
        {"C:\\my.folder\\winopen", "_t", "C:\\my.folder\\winopen_t"},
        {"C:/my.folder/name", "_t", "C:/my.folder/name_t"},
        {"name", "_t", "name_t"},
        {"", "_t", "_t"},
        {"C:\\prog\\.ini", "x", "C:\\prog\\x.ini"},
        {"C:\\a\\list.tar.gz", "_1", "C:\\a\\list.tar_1.gz"},
        {"C:\\my.dir\\file", "_1", "C:\\my.dir\\file_1"},
        {"name.ini", "old", "nameold.ini"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        // InsertBeforeExt takes no size and checks against MAX_PATH, so even short names need a
        // buffer of that length.
        char buf[MAX_PATH];
        strcpy(buf, r.in);
        EXPECT_TRUE(InsertBeforeExt(buf, r.text));
        EXPECT_STREQ(r.out, buf);
    }
}

TEST(ShellHelp, InsertBeforeExtStaysInsideItsBuffer)
{
    // The buffer is exactly MAX_PATH with a guard after it.
    struct {
        // Both members are char arrays with no padding between them, so a write past the end of
        // path would change guard.
        char path[MAX_PATH];
        char guard[16];
    } b;
    memset(b.guard, 0x5A, sizeof(b.guard));
    // 255 letters and ".ini" make 259 characters, which with the terminator fill the 260 bytes.
    // Two more would need 262, so the call must refuse and leave the path as it was.
    std::string longName(MAX_PATH - 5, 'a');
    longName += ".ini";  // 259 characters: the longest path that fits
    strcpy(b.path, longName.c_str());
    EXPECT_FALSE(InsertBeforeExt(b.path, "_t"));
    EXPECT_STREQ(longName.c_str(), b.path);
    for (char c : b.guard)
        ASSERT_EQ(0x5A, (unsigned char)c);
    // one short of full: a one-character insert fits exactly
    std::string shorter(MAX_PATH - 6, 'a');
    shorter += ".ini";
    strcpy(b.path, shorter.c_str());
    EXPECT_TRUE(InsertBeforeExt(b.path, "_"));
    EXPECT_EQ(MAX_PATH - 1, (int)strlen(b.path));
    EXPECT_FALSE(InsertBeforeExt(nullptr, "_"));
}

TEST(ShellHelp, SplitPathTable)
{
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"C:\\maps\\city.kmp", "city.kmp"},
        {"\\city.kmp", ""},  // the only backslash is the first character
        {"city.kmp", ""},
        {"", ""},
        {"C:\\maps\\", ""},
        {"a\\b", "b"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        char name[MAX_PATH];
        // The old content shows that the name is emptied even when the path yields nothing.
        strcpy(name, "junk");
        SplitPath(r.in, name);
        EXPECT_STREQ(r.out, name);
    }
    char name[MAX_PATH] = "junk";
    SplitPath(nullptr, name);
    EXPECT_STREQ("", name);
    // With no output buffer the call has to return without writing.
    SplitPath("a\\b", nullptr);
    // a name longer than the buffer is cut, not overrun
    std::string path = "C:\\" + std::string(400, 'n');
    struct {
        char name[MAX_PATH];
        char guard[8];
    } g;
    memset(g.guard, 0x33, sizeof(g.guard));
    SplitPath(path.c_str(), g.name);
    EXPECT_EQ(MAX_PATH - 1, (int)strlen(g.name));
    for (char c : g.guard)
        ASSERT_EQ(0x33, (unsigned char)c);
}

TEST(ShellHelp, IsUserRightTable)
{
    unsigned char rec[kUserRecordSize] = {};
    rec[0] = 0x12;  // bits 1 and 4
    rec[1] = 0x02;  // bit 9
    rec[251] = 0x80;  // bit 2015, the last of the bitmap
    SetCurUserRecord(rec, sizeof(rec));
    // Neighbours of set bits are asked too, to catch a wrong byte or bit order. Bit 2015 is byte
    // 251, bit 7. Bit 2016 would fall in byte 252, which is inside the record but past the bitmap,
    // so it must be false.
    struct Row {
        int n;
        bool set;
    } rows[] = {{0, false}, {1, true}, {2, false}, {4, true}, {8, false},
                {9, true},  {10, false}, {2015, true}, {2016, false}, {-1, false},
                {100000, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(r.set, IsUserRight(r.n));
    }
    // a short record leaves the rest cleared
    unsigned char one = 0x02;
    // Bit 9 was set by the record before, so its being false now shows that the old bytes were
    // cleared and not just partly overwritten.
    SetCurUserRecord(&one, 1);
    EXPECT_TRUE(IsUserRight(1));
    EXPECT_FALSE(IsUserRight(9));
    // A null record takes all rights away.
    SetCurUserRecord(nullptr, 0);
    EXPECT_FALSE(IsUserRight(1));
}

// The string numbers refer to the test program's own resources, which must hold a plain name, a
// Russian one and one too long to fit, while 9199 must stay undefined.
TEST(ShellHelp, GetIniFileNameFromTheModuleStrings)
{
    HMODULE self = GetModuleHandleA(NULL);
    char exe[MAX_PATH];
    GetModuleFileNameA(self, exe, MAX_PATH);
    std::string dir(exe);
    // The + 1 keeps the backslash, so a file name can be appended directly.
    dir = dir.substr(0, dir.rfind('\\') + 1);
    char buf[MAX_PATH];
    ASSERT_TRUE(GetIniFileName(buf, self, 9101));
    EXPECT_EQ(dir + "shelltest.ini", buf);
    // a Russian name comes out in the program's code page
    ASSERT_TRUE(GetIniFileName(buf, self, 9103));
    EXPECT_EQ(dir + "тестоболочки.ini", buf);
    // a missing string and a too long result both leave an empty path
    strcpy(buf, "junk");
    EXPECT_FALSE(GetIniFileName(buf, self, 9199));
    EXPECT_STREQ("", buf);
    strcpy(buf, "junk");
    EXPECT_FALSE(GetIniFileName(buf, self, 9102));
    EXPECT_STREQ("", buf);
}

// Walks the log from its first record and answers the first one for this handle, or null. A handle
// that was deleted through the log is expected to be gone.
const DebugLog::Record* FindRecord(void* handle)
{
    for (unsigned long i = 0; i < g_DebugLog->GetRecCount(); ++i) {
        if (g_DebugLog->GetRecord(i)->handle == handle)
            return g_DebugLog->GetRecord(i);
    }
    return nullptr;
}

TEST(ShellHelp, TrackedFontAndDibSectionAreCountedAndRecorded)
{
    // The log is one object for the process and may already exist, so it is created only when
    // needed.
    if (!g_DebugLog)
        ModuleLogsInit(100000, "shelltest_mem.log", 0xFFFFFFFF, "shelltest_gdi.log", 0xFFFFFFFF);
    ASSERT_TRUE(g_DebugLog);
    g_DebugLog->StartLog(true, "shelltest_gdi.log", 0xFFFFFFFF);
    // Other handles may be live already, so the checks compare with this count instead of fixed
    // numbers.
    long live = g_DebugLog->m_CountLive;

    // Path, signature and line are made-up values. The record should keep the bare file name, the
    // function without return type and parameters, and the line: "view.cpp View::Paint 4242".
    HFONT font = DbgCreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0,
                               "Arial", "C:\\src\\app\\view.cpp", "void View::Paint(int)", 4242);
    ASSERT_TRUE(font);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = 8;
    bmi.bmiHeader.biHeight = 8;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = DbgCreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0,
                                      "C:\\src\\app\\draw.cpp", "Draw::Fill", 17);
    ASSERT_TRUE(dib);
    EXPECT_TRUE(bits);
    EXPECT_EQ(live + 2, g_DebugLog->m_CountLive);
    struct Row {
        void* handle;
        const char* text;  // after the running number and a tab
    } rows[] = {{font, "view.cpp View::Paint 4242"}, {dib, "draw.cpp Draw::Fill 17"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const DebugLog::Record* rec = FindRecord(r.handle);
        ASSERT_TRUE(rec);
        std::string text = rec->text;
        // The running number before the tab depends on what was logged earlier, so it only has to
        // be positive, and the text after the tab is compared exactly.
        size_t tab = text.find('\t');
        ASSERT_NE(std::string::npos, tab);
        EXPECT_GT(atoi(text.c_str()), 0);
        EXPECT_EQ(r.text, text.substr(tab + 1));
    }
    // a failed creation is neither counted nor recorded
    bmi.bmiHeader.biBitCount = 7;
    long serial = g_DebugLog->m_Serial;
    EXPECT_EQ(NULL, DbgCreateDIBSection(NULL, &bmi, DIB_RGB_COLORS, &bits, NULL, 0, DBGPOS));
    EXPECT_EQ(serial, g_DebugLog->m_Serial);
    EXPECT_EQ(live + 2, g_DebugLog->m_CountLive);
    // Deleting through the logged function has to bring the count back to its start and drop the
    // record.
    DbgDeleteObject(font, DBGPOS);
    DbgDeleteObject(dib, DBGPOS);
    EXPECT_EQ(live, g_DebugLog->m_CountLive);
    EXPECT_EQ(nullptr, FindRecord(font));
    g_DebugLog->StartLog(false, nullptr, 0xFFFFFFFF);
}

// The answer is kept in the window's user data and the mark in a window property, so every window
// of the chain has its own without any global state. Other messages get the default handling.
LRESULT CALLBACK AnswerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_APP + 5) {
        LONG_PTR answer = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        SetPropA(hwnd, "asked", (HANDLE)1);
        return answer;
    }
    return DefWindowProcA(hwnd, msg, w, l);
}

HWND MakeWnd(HWND parent, LONG_PTR answer)
{
    // The class can be registered only once in a process, while several tests create windows of
    // it.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = AnswerProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "ShellHelpTestWnd";
        RegisterClassA(&wc);
        registered = true;
    }
    HWND h = CreateWindowExA(0, "ShellHelpTestWnd", "", parent ? WS_CHILD : WS_OVERLAPPED, 0, 0,
                             100, 100, parent, NULL, GetModuleHandleA(NULL), NULL);
    // Set after creation; until then the user data is zero, which SendMessageToParents takes as no
    // answer.
    SetWindowLongPtrA(h, GWLP_USERDATA, answer);
    return h;
}

bool Asked(HWND h)
{
    return GetPropA(h, "asked") != NULL;
}

// The chain is top, mid, low, leaf. The leaf would answer 55, so getting 77 proves that the walk
// began at its parent and went on past the two zeros.
TEST(ShellHelp, SendMessageToParentsStopsAtFirstAnswer)
{
    HWND top = MakeWnd(NULL, 77);
    HWND mid = MakeWnd(top, 0);
    HWND low = MakeWnd(mid, 0);
    HWND leaf = MakeWnd(low, 55);
    // the window itself is not asked; mid and low answer 0, top answers
    EXPECT_EQ(77, SendMessageToParents(leaf, WM_APP + 5, 0, 0));
    EXPECT_FALSE(Asked(leaf));
    EXPECT_TRUE(Asked(low));
    EXPECT_TRUE(Asked(mid));
    // a nearer answer stops the walk
    RemovePropA(top, "asked");
    SetWindowLongPtrA(mid, GWLP_USERDATA, 9);
    EXPECT_EQ(9, SendMessageToParents(leaf, WM_APP + 5, 0, 0));
    EXPECT_FALSE(Asked(top));
    // a top-level window has nobody to ask
    EXPECT_EQ(0, SendMessageToParents(top, WM_APP + 5, 0, 0));
    EXPECT_FALSE(Asked(top));
    EXPECT_EQ(0, SendMessageToParents(NULL, WM_APP + 5, 0, 0));
    // Destroying top destroys its child windows as well.
    DestroyWindow(top);
}

TEST(ShellHelp, ComboFindItemData)
{
    HWND top = MakeWnd(NULL, 0);
    // Without a sort style the items keep the order in which they are added, so their indexes
    // match those of the data array.
    HWND combo = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 200,
                                 top, NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_TRUE(combo);
    EXPECT_EQ(-1, ComboFindItemData(combo, 40));  // an empty list
    // The value 7 stands at indexes 1 and 3, and the search has to answer 1.
    const LPARAM data[] = {40, 7, 1200, 7};
    for (LPARAM d : data) {
        LRESULT i = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)"item");
        SendMessageA(combo, CB_SETITEMDATA, i, d);
    }
    EXPECT_EQ(0, ComboFindItemData(combo, 40));
    EXPECT_EQ(1, ComboFindItemData(combo, 7));  // the first of two
    EXPECT_EQ(2, ComboFindItemData(combo, 1200));
    EXPECT_EQ(-1, ComboFindItemData(combo, 5));
    DestroyWindow(top);
}

TEST(ShellHelp, TrackingToolTipBesideTheCursor)
{
    HWND top = MakeWnd(NULL, 0);
    SetCursorPos(200, 150);
    POINT cursor;
    // Read back rather than assumed, since the system may not have put the cursor exactly where it
    // was asked to.
    GetCursorPos(&cursor);
    HWND tip = CreateTrackingToolTip(GetModuleHandleA(NULL), top, "Подсказка",
                                     TTF_TRACK | TTF_ABSOLUTE, 0);
    ASSERT_TRUE(tip);
    char cls[64];
    GetClassNameA(tip, cls, sizeof cls);
    EXPECT_STREQ(TOOLTIPS_CLASSA, cls);
    EXPECT_EQ(NULL, GetWindow(tip, GW_OWNER));
    EXPECT_EQ(1, (int)SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0));
    char text[80] = "";
    TOOLINFOA ti = {};
    // The text is fetched with the same structure size, window and id that the tool was added
    // with; a different pair would name another tool.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = top;
    ti.uId = (UINT_PTR)top;
    ti.lpszText = text;
    // wParam gives the room in text, and the tooltip copies into the buffer that lpszText points
    // to.
    SendMessageA(tip, TTM_GETTEXTA, sizeof text, (LPARAM)&ti);
    EXPECT_STREQ("Подсказка", text);
    RECT rc;
    GetWindowRect(tip, &rc);
    // the tooltip's own border may take a pixel
    EXPECT_NEAR(cursor.x + 15, rc.left, 1);
    EXPECT_NEAR(cursor.y + 15, rc.top, 1);
    DestroyWindow(tip);
    DestroyWindow(top);
}

// Answers the folder browser once its status text shows `want` (or the deadline passed), so
// that the answer never races the browser's own selection of the start folder.
class FolderAnswerer {
public:
    // The thread starts in the constructor's body, when all members are initialised, so Run can
    // use them at once.
    FolderAnswerer(std::string want, int button) : want_(std::move(want)), button_(button)
    {
        thread_ = std::thread([this] { Run(); });
    }
    // Stopping comes before joining: if the dialog never showed up, Run would otherwise loop for
    // ever. Destroying a thread that is still joinable would end the program.
    ~FolderAnswerer()
    {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> sawWanted{false};

private:
    void Run()
    {
        // A loaded machine can take many seconds to list the drives under the browser.
        DWORD deadline = GetTickCount() + 60000;
        while (!stop_) {
            // ChooseFolderProc sets this title as its last step of preparation, so finding the
            // window by it means the start folder has been requested already.
            HWND box = FindWindowA(NULL, "Выбор директория");
            if (box && IsWindowVisible(box)) {
                std::string text = tolvatest::WindowStaticText(box);
                // Both texts are lowered in place, because the shell may write a path in another
                // letter case.
                CharLowerA(&text[0]);
                std::string want = want_;
                CharLowerA(&want[0]);
                bool seen = text.find(want) != std::string::npos;
                // After the deadline the button is pressed all the same, so the test fails on
                // sawWanted instead of hanging in the dialog.
                if (seen || GetTickCount() > deadline) {
                    // Stored before the click is posted, so the value is ready when ChooseFolder
                    // returns.
                    sawWanted = seen;
                    // Posted, not sent, so this thread does not wait for the dialog to handle the
                    // click.
                    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                                 (LPARAM)GetDlgItem(box, button_));
                    return;
                }
            }
            Sleep(10);
        }
    }
    std::string want_;
    int button_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ShellHelp, ChooseFolderAnswersTheChoice)
{
    tolvatest::ProgramFolder folder;
    // Drops the last character of the folder's path before it is used as the start folder and as
    // the expected answer.
    std::string current = folder.Path().substr(0, folder.Path().size() - 1);
    char out[MAX_PATH] = "unchanged";
    {
        // The answerer has to exist before the call, which returns only after the dialog is
        // closed. Cancelling must leave out untouched.
        tolvatest::BoxAnswerer cancel("Выбор директория", IDCANCEL);
        EXPECT_EQ(0, ChooseFolder(NULL, current.c_str(), out));
        EXPECT_EQ(1, cancel.Count());
        EXPECT_STREQ("unchanged", out);
    }
    {
        // the start folder is selected and its path shown as status text
        FolderAnswerer ok(current, IDOK);
        EXPECT_EQ(1, ChooseFolder(NULL, current.c_str(), out));
        EXPECT_TRUE(ok.sawWanted);
        // Compared without regard to case, as the browser may return the same folder in different
        // letters.
        EXPECT_EQ(0, lstrcmpiA(current.c_str(), out)) << out;
    }
}

}  // namespace
