// The sensor-event dialog from the program's own template, driven through its controls: the list
// loaded from a packed event block and packed again, an event shown and stored, the action list
// with its value questions (the real value dialogs answered by posted keys), colours, the sound
// file, and the main frame's use of it for a plug-in's request.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "eventdlg.h"
#include "hostlogic.h"
#include "mainfram.h"
#include "support.h"

using tolvatest::BoxAnswerer;
using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

// Drives the sensor-event dialog on the test's own thread and checks what it shows, stores and
// packs. Event, Section and Block build the packed bytes a test loads; Open creates the hidden
// dialog and sends it the messages its controls would send; PackAll and Unpacked turn the result
// back into records as a reader gets them. TestDlg replaces the questions to the user with
// recorded calls and prepared answers, or passes them on to the real dialogs. Those are modal and
// block the test's thread, so a helper on another thread must be started before the click that
// opens them.
typedef std::vector<BYTE> Bytes;

HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Marks a value as counted in hundredths: H | 150 is 1.50, while a plain 150 is the whole number
// 150.
const DWORD H = EVVALUE_HUNDREDTHS;

// Fields that are not given stay zero, which is not the same as everything off: some action bits
// are inverted, so a zero kind shows the history row as checked. Names are cut to 49 characters
// and sounds to 23, leaving room for the final zero.
EventSensor Event(const char* name, const char* sound = "", BYTE actions = 0)
{
    EventSensor e;
    memset(&e, 0, sizeof e);
    lstrcpynA(e.name, name, 50);
    lstrcpynA(e.text, sound, 24);
    e.kind = actions;
    return e;
}

// The packed length depends on the event, so the result is cut to what PackEventSensor returned.
Bytes Packed(const EventSensor& e)
{
    BYTE buf[EVENTSENSOR_PACKED_MAX + 8];
    int n = PackEventSensor(buf, e);
    return Bytes(buf, buf + n);
}

// A section is a two-byte length, low byte first, followed by its events end to end. The length
// leaves out its own two bytes, so an empty section is 00 00.
Bytes Section(const std::vector<EventSensor>& events)
{
    Bytes body;
    for (const EventSensor& e : events) {
        Bytes p = Packed(e);
        body.insert(body.end(), p.begin(), p.end());
    }
    Bytes s = {(BYTE)body.size(), (BYTE)(body.size() >> 8)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The length at bytes 2 to 5 counts from byte 6 on, so it takes in the zero byte there and the
// sections. One empty section gives 9 bytes in all and a length of 3.
Bytes Block(const std::vector<Bytes>& sections)
{
    Bytes b = {0xFF, 0x00, 0, 0, 0, 0, 0};
    for (const Bytes& s : sections)
        b.insert(b.end(), s.begin(), s.end());
    DWORD len = (DWORD)b.size() - 6;
    memcpy(&b[2], &len, 4);
    return b;
}

// The events of a section as every reader sees them.
std::vector<EventSensor> Unpacked(const Bytes& section)
{
    // The reader works on a whole block and a section index, so the section is wrapped as the only
    // one, at index 0.
    Bytes block = Block({section});
    EventSensor out[EVENTSENSOR_MAS_MAX];
    int n = UnpackEventSensorMas(out, block.data(), 0, (DWORD)block.size());
    return std::vector<EventSensor>(out, out + n);
}

// Asks the dialog for the size first, so that nothing is left out for lack of room. A result of
// zero or less gives an empty vector.
Bytes PackAll(DlgEventSensor& dlg)
{
    Bytes out(dlg.PackedSize());
    int n = dlg.PackEvents(out.data(), (DWORD)out.size());
    out.resize(n > 0 ? (size_t)n : 0);
    return out;
}

// A string that is missing from the resources gives an empty text, so a test that compares two
// loaded strings should first check that one is not empty.
std::string LoadText(UINT id)
{
    char buf[256] = "";
    LoadStringA(Exe(), id, buf, sizeof buf);
    return buf;
}

// The dialog with what it would ask the user answered by the test.
class TestDlg : public DlgEventSensor {
public:
    // One question as the dialog put it, with the starting values it offered, taken before the
    // answer overwrites them.
    struct Ask {
        unsigned templateId;
        std::string title;
        DWORD v1, v2;
    };
    bool realValues = false;
    std::vector<Ask> asks;
    // By default a question is accepted with both values 0. A test that only wants the question
    // out of the way sets this to false, so that the event's own values stay.
    bool answer = true;
    DWORD answer1 = 0, answer2 = 0;

    bool realColours = false;
    int picks = 0;
    bool pickOk = true;
    COLORREF pickColour = 0;

    bool realRefuse = false;
    std::vector<std::string> refusals;

    std::string proposed, folderSeen, chosen;  // chosen empty: the chooser is cancelled
    std::vector<std::string> plays;            // "" = stop

    // The question is recorded before the answer is looked at, so cancelled ones count too. With
    // realValues set nothing is recorded, and a Typist has to answer the dialog.
    bool AskValue(unsigned templateId, const char* title, DWORD* v1, DWORD* v2) override
    {
        if (realValues)
            return DlgEventSensor::AskValue(templateId, title, v1, v2);
        asks.push_back({templateId, title, *v1, *v2});
        if (!answer)
            return false;
        *v1 = answer1;
        *v2 = answer2;
        return true;
    }
    // Cancelled picks are counted as well, and they leave the colour as it was passed in. The
    // custom colours are not touched here.
    bool PickColour(COLORREF* colour, COLORREF* custom) override
    {
        if (realColours)
            return DlgEventSensor::PickColour(colour, custom);
        ++picks;
        if (!pickOk)
            return false;
        *colour = pickColour;
        return true;
    }
    // The path is used both ways: it comes in with the proposed file and goes out with the chosen
    // one, so the proposal has to be copied first.
    bool ChooseSoundFile(char* path, int size, const char* folder) override
    {
        proposed = path;
        folderSeen = folder;
        if (chosen.empty())
            return false;
        lstrcpynA(path, chosen.c_str(), size);
        return true;
    }
    // A null path means stop and is kept as an empty string, so the list shows starts and stops in
    // their order.
    void PlaySoundLoop(const char* path) override { plays.push_back(path ? path : ""); }
    // The text is recorded even when the real box is shown too, so the count of refusals covers
    // both ways.
    void Refuse(const char* text) override
    {
        refusals.push_back(text);
        if (realRefuse)
            DlgEventSensor::Refuse(text);
    }
};

// The dialog made from template IDD_EVENTSENSOR of the test program (which carries the
// program's resources), hidden, on the test's thread; driven by sending it what its controls
// would send.
struct Open {
    TestDlg dlg;
    HWND h = nullptr;

    // A successful OK has already closed the dialog and cleared m_hWnd, so only a dialog that is
    // still open is destroyed here.
    ~Open()
    {
        if (dlg.m_hWnd)
            DestroyWindow(dlg.m_hWnd);
    }
    // Events and options must be set on dlg before this call, since the dialog fills its controls
    // from them while it is created. The copy in h is not cleared when the dialog closes, so after
    // Ok only dlg may be asked.
    bool Start()
    {
        if (dlg.CreateDlg(Exe(), nullptr, IDD_EVENTSENSOR) != 1)
            return false;
        h = dlg.m_hWnd;
        return h != nullptr;
    }
    HWND Item(int id) { return GetDlgItem(h, id); }
    // The command is sent, not posted, so the dialog's handler has finished when this returns. It
    // goes straight to the dialog, so the button's own check state does not change.
    void Click(int id) { SendMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)Item(id)); }
    void Set(int id, const char* text) { SetDlgItemTextA(h, id, text); }
    std::string Text(int id)
    {
        char buf[512] = "";
        GetDlgItemTextA(h, id, buf, sizeof buf);
        return buf;
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        int n = (int)SendDlgItemMessageA(h, IDC_EV_LIST, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char buf[128] = "";
            SendDlgItemMessageA(h, IDC_EV_LIST, LB_GETTEXT, (WPARAM)i, (LPARAM)buf);
            out.push_back(buf);
        }
        return out;
    }
    // Setting the selection by message sends the dialog no notification; the dialog reads the
    // selection when a button is clicked. The search ignores case, so names in one test must
    // differ in more than that.
    bool Select(const char* name)
    {
        LRESULT at = SendDlgItemMessageA(h, IDC_EV_LIST, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)name);
        if (at == LB_ERR)
            return false;
        SendDlgItemMessageA(h, IDC_EV_LIST, LB_SETCURSEL, (WPARAM)at, 0);
        return true;
    }
    // The assertion leaves only this helper when the name is missing. The test goes on with
    // nothing clicked, and the failure message carries the name.
    void Edit(const char* name)
    {
        ASSERT_TRUE(Select(name)) << name;
        Click(IDC_EV_EDIT);
    }
    // A list view keeps its check boxes as state images: image 1 is an empty box and image 2 a
    // checked one.
    bool Checked(int row)
    {
        UINT s = (UINT)SendDlgItemMessageA(h, IDC_EV_ACTIONS, LVM_GETITEMSTATE, (WPARAM)row, LVIS_STATEIMAGEMASK);
        return (s & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
    }
    // Changing the state image makes the list view notify the dialog as a click on the box does.
    // Setting the state a row already has changes nothing and so brings no question, which is why
    // tests uncheck a row before checking it.
    void Check(int row, bool on)
    {
        LVITEMA it = {};
        it.stateMask = LVIS_STATEIMAGEMASK;
        it.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        SendDlgItemMessageA(h, IDC_EV_ACTIONS, LVM_SETITEMSTATE, (WPARAM)row, (LPARAM)&it);
    }
    std::string RowText(int row)
    {
        char buf[256] = "";
        LVITEMA it = {};
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        SendDlgItemMessageA(h, IDC_EV_ACTIONS, LVM_GETITEMTEXTA, (WPARAM)row, (LPARAM)&it);
        return buf;
    }
    // The structure starts zeroed, so a row that does not exist gives 0, which no real row has.
    LPARAM RowParam(int row)
    {
        LVITEMA it = {};
        it.mask = LVIF_PARAM;
        it.iItem = row;
        SendDlgItemMessageA(h, IDC_EV_ACTIONS, LVM_GETITEMA, 0, (LPARAM)&it);
        return it.lParam;
    }
    std::string KindText()
    {
        HWND c = Item(IDC_EV_KIND);
        LRESULT at = SendMessageA(c, CB_GETCURSEL, 0, 0);
        char buf[128] = "";
        if (at != CB_ERR)
            SendMessageA(c, CB_GETLBTEXT, (WPARAM)at, (LPARAM)buf);
        return buf;
    }
    // Checks a row as a click on its box would and waits until the dialog has answered it.
    void CheckAndWait(int row, const std::function<bool()>& answered)
    {
        Check(row, true);
        EXPECT_TRUE(WaitFor(answered, 10000)) << "row " << row;
    }
    // True only when the dialog has closed with the result 1. A refused event keeps the dialog
    // open, and this gives false. OK also stores the event being edited if its name is not empty.
    bool Ok()
    {
        Click(IDOK);
        return dlg.m_hWnd == nullptr && dlg.GetReturnValu() == 1;
    }
};

// The centre pixel of an owner-drawn button as the dialog paints it.
COLORREF ButtonPixel(HWND button)
{
    RECT r;
    GetClientRect(button, &r);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // The bitmap is made for the screen and not for the new memory DC, which starts out monochrome
    // and would lose the colours being compared. Painting into memory also works while the dialog
    // is hidden.
    HBITMAP bmp = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    SendMessageA(button, WM_PRINTCLIENT, (WPARAM)mem, PRF_CLIENT);
    COLORREF c = GetPixel(mem, r.right / 2, r.bottom / 2);
    // The bitmap has to be out of the DC before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return c;
}

// Answers the first window of this process with `caption` that comes up: reads its edits, types
// into them with posted keys, then presses `button` - the way a user at the keyboard would,
// without touching the window from this thread in any other way.
class Typist {
public:
    Typist(std::string caption, std::vector<std::pair<int, std::string>> fields, int button = IDOK)
        : caption_(std::move(caption)), fields_(std::move(fields)), button_(button)
    {
        // Started in the body, when the members that Run reads have been set up, including those
        // declared after the thread's other data.
        thread_ = std::thread([this] { Run(); });
    }
    ~Typist()
    {
        // Without the stop flag a window that never comes up would leave Run looping, and the join
        // would never return.
        stop_ = true;
        thread_.join();
    }
    bool Done() const { return done_; }
    // What the edits held when the window came up, in the order of the fields.
    std::vector<std::string> Seen() const { return done_ ? seen_ : std::vector<std::string>(); }

private:
    // Returning TRUE goes on to the next window and FALSE ends the search. Windows of other
    // processes are passed over, since one of them may have the same caption.
    static BOOL CALLBACK Find(HWND w, LPARAM lp)
    {
        Typist* self = (Typist*)lp;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId() || !IsWindowVisible(w))
            return TRUE;
        WCHAR wide[256] = {0};
        // This reads the caption without sending the window a message, so the search does not wait
        // for a thread that is busy. The text is then converted to the ANSI code page to match the
        // captions given by the tests.
        InternalGetWindowText(w, wide, 256);
        char title[512] = {0};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, title, sizeof title, nullptr, nullptr);
        if (self->caption_ == title) {
            self->found_ = w;
            return FALSE;
        }
        return TRUE;
    }
    void Run()
    {
        while (!stop_ && !done_) {
            found_ = nullptr;
            EnumWindows(Find, (LPARAM)this);
            if (found_) {
                for (auto& f : fields_) {
                    HWND edit = GetDlgItem(found_, f.first);
                    char buf[64] = "";
                    DWORD_PTR got = 0;
                    // Reading an edit of another thread needs its answer, so this one message is
                    // sent. The limit of 3 seconds keeps a stuck dialog from blocking this thread
                    // for good.
                    SendMessageTimeoutA(edit, WM_GETTEXT, sizeof buf, (LPARAM)buf, SMTO_ABORTIFHUNG, 3000, &got);
                    seen_.push_back(buf);
                    // Selecting the whole text first makes the first typed character replace the
                    // starting value: 16 typed over 4 gives 16 and not 416. With an empty field
                    // text the old value stays.
                    PostMessageA(edit, EM_SETSEL, 0, -1);
                    for (char c : f.second)
                        PostMessageA(edit, WM_CHAR, (WPARAM)(BYTE)c, 0);
                }
                // Posted messages are taken in order, so the button comes after the characters and
                // the dialog reads the finished text.
                PostMessageA(found_, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED), (LPARAM)GetDlgItem(found_, button_));
                // Set after the button was posted, not after the dialog handled it. A test that
                // needs the result must wait for what the dialog changes, such as the row text.
                done_ = true;
                break;
            }
            Sleep(5);
        }
    }
    std::string caption_;
    std::vector<std::pair<int, std::string>> fields_;
    int button_;
    HWND found_ = nullptr;
    // A plain vector without a lock: the thread fills it before it sets done_, and Seen returns
    // nothing until then.
    std::vector<std::string> seen_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A fully set event, each field different.
EventSensor Full(const char* name, int i)
{
    // The kind 0x89 has bits 0 and 3 set for rows 0 and 3, and bit 7, which no row shows. The
    // index changes the first value, a colour, the delay and word4, so a mix-up of two events
    // would be noticed.
    EventSensor e = Event(name, "тревога.wav", (BYTE)(0x80 | 0x09));
    e.word1 = 40 + i;
    // Bit 0 belongs to the exclusion row together with the count in byte3. Bit 8 is shown by no
    // row and must survive editing.
    e.half1 = (WORD)(0x0100 | 1);
    e.word2 = RGB(200, 10, 20 + i);
    e.byte1 = (BYTE)(7 + i);
    e.byte2 = 0;
    e.scaled = 12;
    e.byte3 = 4;
    e.byte4 = 0;
    // The low half is how long the information window stays, 20 seconds, and the high half how
    // often it is repeated, 300 seconds.
    e.word3 = MAKELONG(20, 300);
    e.word4 = 0xA5A50000u + (DWORD)i;
    e.byte5 = EVFONT_BOLD | EVFONT_LARGE;
    e.word5 = RGB(0, 0, 255);
    e.word6 = RGB(255, 255, 0);
    return e;
}

}  // namespace

// ---- Loading and packing ------------------------------------------------------------------------

TEST(EventDialog, ShowsTheSectionsEventsTheSensorAndTheActionRows)
{
    // The neighbouring sections hold other names, so an index that is off by one shows up in the
    // list at once.
    Bytes block = Block({Section({Event("Нулевой")}), Section({Event("Открыта"), Event("Закрыта"), Event("Взлом")}),
                         Section({Event("Другой")})});
    Open o;
    o.dlg.LoadEvents(block.data(), 1, "Дверь водителя", 2, (DWORD)block.size());
    ASSERT_TRUE(o.Start());
    EXPECT_EQ(o.Names(), (std::vector<std::string>{"Открыта", "Закрыта", "Взлом"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SendDlgItemMessageA(o.h, IDC_EV_LIST, LB_GETITEMDATA, (WPARAM)i, 0), i);
    EXPECT_EQ(o.Text(IDC_EV_SENSORNAME), "Дверь водителя");
    EXPECT_EQ(o.KindText(), GetDatchName(2));
    EXPECT_EQ(SendMessageA(o.Item(IDC_EV_KIND), CB_GETCOUNT, 0, 0), 6);

    const UINT strings[EVROW_COUNT] = {323, 325, 601, 348, 349, 350, 362, 378, 397};
    ASSERT_EQ(SendDlgItemMessageA(o.h, IDC_EV_ACTIONS, LVM_GETITEMCOUNT, 0, 0), EVROW_COUNT);
    for (int row = 0; row < EVROW_COUNT; ++row) {
        SCOPED_TRACE(row);
        // Checked before the comparison, because with a missing string both sides would be empty
        // and equal.
        EXPECT_FALSE(LoadText(strings[row]).empty());
        EXPECT_EQ(o.RowText(row), LoadText(strings[row]));
        // A row carries its own bit, 1 shifted by the row number, so row 3 has 8.
        EXPECT_EQ(o.RowParam(row), (LPARAM)1 << row);
        EXPECT_FALSE(o.Checked(row));
    }
    DWORD ex = (DWORD)SendDlgItemMessageA(o.h, IDC_EV_ACTIONS, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    EXPECT_TRUE(ex & LVS_EX_CHECKBOXES);
    EXPECT_TRUE(ex & LVS_EX_FULLROWSELECT);
    // The column is as wide as the longest row.
    EXPECT_GT(SendDlgItemMessageA(o.h, IDC_EV_ACTIONS, LVM_GETCOLUMNWIDTH, 0, 0), 150);
    EXPECT_TRUE(IsWindowEnabled(o.Item(IDC_EV_NAME)));
    EXPECT_TRUE(IsWindowEnabled(o.Item(IDC_EV_SENSORNAME)));
    // The style bit is read because the dialog itself is hidden: IsWindowVisible also asks the
    // parents and would be false for any control here.
    EXPECT_TRUE(GetWindowLongA(o.Item(IDC_EV_SOUNDPICK), GWL_STYLE) & WS_VISIBLE);
}

TEST(EventDialog, OptionsLockTheNamesAndHideTheSoundControls)
{
    Open o;
    o.dlg.LoadEvents(nullptr, 0, "Д1", 0);
    o.dlg.m_bLockNames = 1;
    o.dlg.m_bHideSound = 1;
    ASSERT_TRUE(o.Start());
    EXPECT_FALSE(IsWindowEnabled(o.Item(IDC_EV_NAME)));
    EXPECT_FALSE(IsWindowEnabled(o.Item(IDC_EV_SENSORNAME)));
    for (int id : {IDC_EV_SOUNDPICK, IDC_EV_SOUNDNAME, IDC_EV_SOUNDGROUP}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(GetWindowLongA(o.Item(id), GWL_STYLE) & WS_VISIBLE);
    }
}

// The list names kinds 0 to 5 only. A kind beyond that is shown as kind 0, but it must not be
// stored as 0 unless the user picks something: 9 stays 9, and becomes 3 only when item 3 is
// chosen.
TEST(EventDialog, OkTakesTheSensorNameAndKindAndKeepsAKindTheListDoesNotName)
{
    const struct {
        BYTE kind;
        int pick;  // item chosen before OK, -1 none
        BYTE after;
    } cases[] = {{0, -1, 0}, {2, -1, 2}, {5, -1, 5}, {9, -1, 9}, {200, -1, 200}, {9, 3, 3}, {1, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << (int)c.kind << " pick " << c.pick);
        Open o;
        o.dlg.LoadEvents(nullptr, 0, "Датчик", c.kind);
        ASSERT_TRUE(o.Start());
        EXPECT_EQ(o.KindText(), GetDatchName(c.kind <= 5 ? c.kind : 0));
        if (c.pick >= 0)
            SendMessageA(o.Item(IDC_EV_KIND), CB_SETCURSEL, (WPARAM)c.pick, 0);
        o.Set(IDC_EV_SENSORNAME, "Датчик двери, очень длинное название, больше чем в поле");
        ASSERT_TRUE(o.Ok());
        EXPECT_EQ(o.dlg.m_nKind, c.after);
        // The record keeps 39 characters of the sensor's name, so the longer text must come back
        // cut and still ended properly.
        EXPECT_EQ(std::string(o.dlg.m_szName), std::string("Датчик двери, очень длинное название, больше чем в поле").substr(0, 39));
    }
}

TEST(EventDialog, UntouchedEventsPackAsTheyCame)
{
    // Value 2 travels whole or in hundredths; readers get it in hundredths. Opening and closing
    // the dialog must not change what any reader sees (nor, for these forms, a single byte).
    std::vector<EventSensor> events = {Full("Порог", 0), Full("Сотые", 1), Full("Ноль", 2), Full("Без звука", 3)};
    // The four events cover the forms a value can take: whole 12, 12.34 in hundredths, zero, and a
    // first value of 0.05 together with an empty sound name.
    events[1].scaled = (int)(H | 1234);
    events[2].scaled = 0;
    events[3].text[0] = 0;
    events[3].word1 = H | 5;
    Bytes section = Section(events);
    Bytes block = Block({Section({}), section});
    for (bool modal : {false, true}) {
        SCOPED_TRACE(modal ? "modal" : "modeless");
        Open o;
        o.dlg.LoadEvents(block.data(), 1, "Д", 0, (DWORD)block.size());
        ASSERT_EQ(o.dlg.m_Events.GetCount(), 4u);
        // The dialog goes through both ways of opening. DoModal returns only when the dialog is
        // closed, so the answerer that presses OK must already be waiting.
        if (modal) {
            BoxAnswerer ok("События датчика", IDOK);
            EXPECT_EQ(o.dlg.DoModal(Exe(), nullptr, IDD_EVENTSENSOR), 1);
        } else {
            ASSERT_TRUE(o.Start());
            ASSERT_TRUE(o.Ok());
        }
        EXPECT_EQ(PackAll(o.dlg), section);
    }

    // Hundredths that make a whole number come back whole: the same value for every reader.
    EventSensor round = Full("Круглое", 5);
    round.scaled = (int)(H | 500);
    Bytes one = Section({round});
    Bytes b = Block({one});
    DlgEventSensor dlg;
    dlg.LoadEvents(b.data(), 0, "Д", 0, (DWORD)b.size());
    // The bytes may differ here, since 5.00 in hundredths can be packed as a whole 5. What must
    // stay the same is the value a reader unpacks, 500.
    std::vector<EventSensor> before = Unpacked(one), after = Unpacked(PackAll(dlg));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].scaled, before[0].scaled);
    EXPECT_EQ(after[0].scaled, 500);
}

TEST(EventDialog, PacksBehindTheLengthAndLeavesOutWhatDoesNotFit)
{
    DlgEventSensor dlg;
    EventSensor big = Event("Длинное название события для проверки упаковки", "длинный-звук.wav");
    EventSensor small = Event("Кор");
    Bytes block = Block({Section({big, small, big})});
    dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    Bytes pb = Packed(big), ps = Packed(small);
    EXPECT_EQ(dlg.PackedSize(), 2 + 2 * pb.size() + ps.size());

    // Room for the first big one and the small one only: the second big one is left out.
    Bytes out(2 + pb.size() + ps.size() + pb.size() - 1, 0xEE);
    int n = dlg.PackEvents(out.data(), (DWORD)out.size());
    ASSERT_EQ(n, (int)(2 + pb.size() + ps.size()));
    EXPECT_EQ(out[0] | out[1] << 8, (int)(pb.size() + ps.size()));
    Bytes expect = Section({big, small});
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin()));
    // The filler right behind the result is untouched, so the part of the event that would have
    // fitted was not written.
    EXPECT_EQ(out[n], 0xEE);

    // Only room for the small one, behind the big one that does not fit.
    Bytes tight(2 + ps.size());
    // The first big event is skipped and the small one after it is still taken: the room is
    // checked for one event at a time, and packing does not stop at the first that is too long.
    EXPECT_EQ(dlg.PackEvents(tight.data(), (DWORD)tight.size()), (int)tight.size());
    EXPECT_EQ(tight, Section({small}));
    BYTE tiny[1];
    // A single byte cannot hold the two-byte length, so nothing at all is written and the result
    // is 0.
    EXPECT_EQ(dlg.PackEvents(tiny, 1), 0);
    EXPECT_EQ(dlg.PackEvents(nullptr, 100), 0);
}

TEST(EventDialog, ABlockThatLiesAboutItsLengthLoadsNothing)
{
    Bytes good = Block({Section({Event("Один"), Event("Два")})});
    Bytes cut(good.begin(), good.end() - 5);  // the head still claims the whole length
    DlgEventSensor dlg;
    dlg.LoadEvents(good.data(), 0, "Д", 0, (DWORD)good.size());
    EXPECT_EQ(dlg.m_Events.GetCount(), 2u);
    dlg.LoadEvents(cut.data(), 0, "Д", 0, (DWORD)cut.size());
    // The list held two events before this load. A refused block must empty it and not leave the
    // events of the previous sensor in place.
    EXPECT_EQ(dlg.m_Events.GetCount(), 0u);
    // The block has one section, so index 7 is past its end and gives an empty list.
    dlg.LoadEvents(good.data(), 7, "Д", 0, (DWORD)good.size());
    EXPECT_EQ(dlg.m_Events.GetCount(), 0u);
}

// ---- Showing and storing an event ---------------------------------------------------------------

TEST(EventDialog, EditShowsTheSelectedEvent)
{
    EventSensor a = Full("Полное", 0);
    a.byte2 = 15;        // loop-ignore time: row 6 checked
    a.byte4 = 3;         // sensitivity: row 8 checked
    a.kind = 0x80 | 0x01 | 0x04 | 0x10;  // rows 0 and 2; bit 4 set: row 4 NOT checked
    a.scaled = (int)(H | 150);
    EventSensor b = Event("Пустое");
    b.half1 = 1;         // exclusion bit without a count: row 7 stays unchecked
    Bytes block = Block({Section({a, b})});
    for (bool service : {false, true}) {
        SCOPED_TRACE(service ? "service messages" : "sensor events");
        Open o;
        o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
        o.dlg.m_bServiceMode = service ? 1 : 0;
        ASSERT_TRUE(o.Start());
        o.Edit("Полное");
        EXPECT_EQ(o.Text(IDC_EV_NAME), "Полное");
        EXPECT_EQ(o.Text(IDC_EV_VALUE1), "40");
        EXPECT_EQ(o.Text(IDC_EV_VALUE2), "1.50");
        EXPECT_EQ(o.Text(IDC_EV_SOUNDNAME), "тревога.wav");
        // Traced from kind 0x95: bits 0 and 2 check rows 0 and 2, and bit 3 is clear for row 3.
        // Rows 4 and 5 are inverted, so the set bit 4 unchecks row 4 and the clear bit 5 checks
        // row 5. Rows 6 to 8 are checked because 15, 4 and 3 are stored for them.
        const bool checks[EVROW_COUNT] = {true, false, true, false, false, true, true, true, true};
        for (int row = 0; row < EVROW_COUNT; ++row)
            EXPECT_EQ(o.Checked(row), checks[row]) << "row " << row;
        if (service) {
            EXPECT_EQ(o.RowText(EVROW_DELAY), "Показывать информационное окно 20 сек,информировать каждые 300 сек");
            EXPECT_EQ(o.RowText(EVROW_SENSITIVITY), LoadText(397) + " 3 мин.");
        } else {
            // The delay is shown although its row is unchecked. The number is set two places wide,
            // so 7 comes after two spaces, while a delay of 30 comes after one.
            EXPECT_EQ(o.RowText(EVROW_DELAY), LoadText(348) + "  7 сек.");
            EXPECT_EQ(o.RowText(EVROW_SENSITIVITY), LoadText(397) + " 3 сек.");
        }
        EXPECT_EQ(o.RowText(EVROW_LOOPIGNORE), LoadText(362).substr(0, 30) + "  15 сек.");
        EXPECT_EQ(o.RowText(EVROW_EXCLUDE), LoadText(378) + " после 4 срабат.");
        EXPECT_EQ(IsDlgButtonChecked(o.h, IDC_EV_BOLD), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(o.h, IDC_EV_ITALIC), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(o.h, IDC_EV_UNDERLINE), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(o.h, IDC_EV_STANDARD), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(o.h, IDC_EV_LARGE), BST_CHECKED);
        EXPECT_EQ(ButtonPixel(o.Item(IDC_EV_COLOR)), a.word2);
        EXPECT_EQ(ButtonPixel(o.Item(IDC_EV_FONTCOLOR)), a.word5);
        EXPECT_EQ(ButtonPixel(o.Item(IDC_EV_BACKCOLOR)), a.word6);
        // Filling the rows asks nothing.
        WaitFor([] { return false; }, 50);
        EXPECT_TRUE(o.dlg.asks.empty());

        // The second event has no values, so what is checked next is that nothing of the first one
        // is left in the texts, rows and colours.
        o.Edit("Пустое");
        EXPECT_EQ(o.Text(IDC_EV_VALUE2), "0");
        EXPECT_EQ(o.Text(IDC_EV_SOUNDNAME), "");
        EXPECT_FALSE(o.Checked(EVROW_EXCLUDE));
        EXPECT_TRUE(o.Checked(EVROW_HISTORY));
        EXPECT_EQ(o.RowText(EVROW_LOOPIGNORE), LoadText(362));
        EXPECT_EQ(o.RowText(EVROW_EXCLUDE), LoadText(378));
        EXPECT_EQ(o.RowText(EVROW_SENSITIVITY), LoadText(397));
        EXPECT_EQ(ButtonPixel(o.Item(IDC_EV_COLOR)), RGB(0, 0, 0));
        // The condition never holds, so this lets the full 50 ms pass and gives a question that
        // comes late the time to be recorded.
        WaitFor([] { return false; }, 50);
        EXPECT_TRUE(o.dlg.asks.empty());
    }
}

TEST(EventDialog, TypedValuesAreStoredAndShownAgain)
{
    // The sign is dropped, comma and point both start the decimals, and digits after the second
    // are cut, so 2,345 is stored as 234 hundredths. A decimal mark alone is enough for
    // hundredths: "3," becomes 300. The largest whole number is 21474836 because readers get it
    // times 100, and 2147483647 / 100 is 21474836.47.
    const struct {
        const char* typed;
        DWORD stored;
        const char* shown;
    } cases[] = {
        {"12", 12, "12"},
        {"-12", 12, "12"},
        {"1,5", H | 150, "1.50"},
        {"2,345", H | 234, "2.34"},
        {"7.25", H | 725, "7.25"},
        {"-0,07", H | 7, "0.07"},
        {"3,", H | 300, "3.00"},
        {"", 0, "0"},
        {"abc", 0, "0"},
        {"99999999999", 21474836, "21474836"},
        {"99999999999,99", 0x7FFFFFFF | H, "21474836.47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Open o;
        o.dlg.LoadEvents(nullptr, 0, "Д", 0);
        ASSERT_TRUE(o.Start());
        o.Set(IDC_EV_NAME, "Событие");
        o.Set(IDC_EV_VALUE1, c.typed);
        o.Set(IDC_EV_VALUE2, c.typed);
        o.Click(IDC_EV_STORE);
        ASSERT_EQ(o.dlg.m_Events.GetCount(), 1u);
        EXPECT_EQ(o.dlg.m_Events.Get(0)->word1, c.stored);
        EXPECT_EQ((DWORD)o.dlg.m_Events.Get(0)->scaled, c.stored);
        // Clearing the box makes sure that the text read next comes from the stored event and is
        // not simply what was typed.
        o.Set(IDC_EV_VALUE1, "");
        o.Edit("Событие");
        EXPECT_EQ(o.Text(IDC_EV_VALUE1), c.shown);
        EXPECT_EQ(o.Text(IDC_EV_VALUE2), c.shown);
        // Every reader gets value 2 in hundredths.
        std::vector<EventSensor> read = Unpacked(PackAll(o.dlg));
        ASSERT_EQ(read.size(), 1u);
        // A whole 12 reaches the reader as 1200, and 1.50 as 150 with the mark removed.
        EXPECT_EQ((DWORD)read[0].scaled, (c.stored & H) ? (c.stored & ~H) : c.stored * 100);
    }
}

TEST(EventDialog, StoringTakesTheChecksFontsColoursAndSound)
{
    EventSensor old = Full("Старое", 0);
    old.half1 = 0x0100 | 1;  // a bit no row shows
    old.byte2 = 9;           // loop-ignore time, to be dropped with row 6 unchecked
    old.byte4 = 6;           // sensitivity, kept with row 8 checked
    Bytes block = Block({Section({old})});
    Open o;
    o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    ASSERT_TRUE(o.Start());
    o.Edit("Старое");
    o.dlg.answer = false;  // a box being checked asks; the answer does not matter here
    const bool checks[EVROW_COUNT] = {false, true, false, true, false, true, false, false, true};
    for (int row = 0; row < EVROW_COUNT; ++row)
        o.Check(row, checks[row]);
    // The questions raised by the checked rows have to be over before the event is stored, or an
    // answer could still arrive later.
    WaitFor([] { return false; }, 50);
    CheckDlgButton(o.h, IDC_EV_BOLD, BST_UNCHECKED);
    CheckDlgButton(o.h, IDC_EV_ITALIC, BST_CHECKED);
    CheckDlgButton(o.h, IDC_EV_UNDERLINE, BST_CHECKED);
    CheckDlgButton(o.h, IDC_EV_STANDARD, BST_CHECKED);
    CheckDlgButton(o.h, IDC_EV_LARGE, BST_UNCHECKED);
    o.Set(IDC_EV_SOUNDNAME, "колокол.wav");
    o.dlg.pickColour = RGB(1, 2, 3);
    o.Click(IDC_EV_BACKCOLOR);
    o.Click(IDC_EV_STORE);

    ASSERT_EQ(o.dlg.m_Events.GetCount(), 1u);
    const EventSensor& r = *o.dlg.m_Events.Get(0);
    // Rows 1, 3, 5 checked; 4 unchecked sets bit 4, 5 checked leaves bit 5 clear.
    EXPECT_EQ(r.kind & 0x7F, 0x02 | 0x08 | 0x10);
    // The unchecked exclusion row replaces bit 0 by bit 1, while bit 8, which the dialog does not
    // show, passes through.
    EXPECT_EQ(r.half1, 0x0100 | 2);
    EXPECT_EQ(r.byte2, 0);
    EXPECT_EQ(r.byte4, 6);
    EXPECT_EQ(r.byte1, old.byte1);
    // The trigger count is kept although its row is now unchecked, unlike the loop-ignore time,
    // which is set to 0.
    EXPECT_EQ(r.byte3, old.byte3);
    EXPECT_EQ(r.word3, old.word3);
    EXPECT_EQ(r.word4, old.word4);
    EXPECT_EQ(r.word2, old.word2);
    EXPECT_EQ(r.word5, old.word5);
    EXPECT_EQ(r.word6, RGB(1, 2, 3));
    EXPECT_EQ(r.byte5, EVFONT_ITALIC | EVFONT_UNDERLINE | EVFONT_STANDARD);
    EXPECT_STREQ(r.text, "колокол.wav");

    // History kept when its row is checked: bit 4 clear.
    o.Check(EVROW_HISTORY, true);
    o.Click(IDC_EV_STORE);
    EXPECT_EQ(o.dlg.m_Events.Get(0)->kind & 0x10, 0);
}

TEST(EventDialog, AnExistingNameIsReplacedInPlaceANewOneAppendedAnEmptyOneStoresNothing)
{
    Bytes block = Block({Section({Event("Первое"), Event("Второе"), Event("Третье")})});
    Open o;
    o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    ASSERT_TRUE(o.Start());
    // Storing goes by the name in the edit and not by the selection in the list, so typing an
    // existing name is enough to replace that event at its place.
    o.Set(IDC_EV_NAME, "Второе");
    o.Set(IDC_EV_VALUE1, "77");
    o.Click(IDC_EV_STORE);
    ASSERT_EQ(o.dlg.m_Events.GetCount(), 3u);
    EXPECT_STREQ(o.dlg.m_Events.Get(1)->name, "Второе");
    EXPECT_EQ(o.dlg.m_Events.Get(1)->word1, 77u);
    EXPECT_EQ(o.Names().size(), 3u);

    o.Set(IDC_EV_NAME, "");
    o.Click(IDC_EV_STORE);
    // An event is found by its name, so one without a name is not stored; the count shows that the
    // click had no effect.
    EXPECT_EQ(o.dlg.m_Events.GetCount(), 3u);

    o.Set(IDC_EV_NAME, "Четвёртое");
    o.Click(IDC_EV_STORE);
    ASSERT_EQ(o.dlg.m_Events.GetCount(), 4u);
    EXPECT_STREQ(o.dlg.m_Events.Get(3)->name, "Четвёртое");
    EXPECT_EQ(o.Names().back(), "Четвёртое");
    // The item's data is the event's index in m_Events, and a new line must get the next one, here
    // 3.
    EXPECT_EQ(SendDlgItemMessageA(o.h, IDC_EV_LIST, LB_GETITEMDATA, 3, 0), 3);

    // OK stores the edited event as well.
    o.Set(IDC_EV_NAME, "При OK");
    ASSERT_TRUE(o.Ok());
    std::vector<EventSensor> read = Unpacked(PackAll(o.dlg));
    ASSERT_EQ(read.size(), 5u);
    EXPECT_STREQ(read[4].name, "При OK");
    EXPECT_EQ(read[1].word1, 77u);
}

TEST(EventDialog, DeleteRemovesTheSelectedEventAndNothingWithoutASelection)
{
    Bytes block = Block({Section({Event("А"), Event("Б"), Event("В")})});
    Open o;
    o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    ASSERT_TRUE(o.Start());
    // Nothing is selected after the dialog opens, so both buttons must do nothing: no event goes,
    // and the name stays empty.
    o.Click(IDC_EV_DELETE);
    o.Click(IDC_EV_EDIT);
    EXPECT_EQ(o.dlg.m_Events.GetCount(), 3u);
    EXPECT_EQ(o.Text(IDC_EV_NAME), "");

    ASSERT_TRUE(o.Select("Б"));
    o.Click(IDC_EV_DELETE);
    ASSERT_EQ(o.dlg.m_Events.GetCount(), 2u);
    EXPECT_STREQ(o.dlg.m_Events.Get(0)->name, "А");
    EXPECT_STREQ(o.dlg.m_Events.Get(1)->name, "В");
    EXPECT_EQ(o.Names(), (std::vector<std::string>{"А", "В"}));
    // The last event moved from index 2 to 1, and the list's item data must follow. With the old
    // number, the next edit or delete would look behind the end.
    EXPECT_EQ(SendDlgItemMessageA(o.h, IDC_EV_LIST, LB_GETITEMDATA, 1, 0), 1);
    EXPECT_EQ(o.dlg.m_Events.Find("Б"), nullptr);
    EXPECT_EQ(o.dlg.m_Events.FindIndex("В"), 1);
}

TEST(EventDialog, AnEleventhEventIsRefusedBecauseNoReaderWouldSeeIt)
{
    std::vector<EventSensor> ten;
    for (int i = 0; i < EVENTSENSOR_MAS_MAX; ++i)
        ten.push_back(Event(("Событие " + std::to_string(i)).c_str()));
    Bytes block = Block({Section(ten)});
    Open o;
    o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    ASSERT_EQ(o.dlg.m_Events.GetCount(), 10u);
    ASSERT_TRUE(o.Start());
    {
        o.dlg.realRefuse = true;
        // The message box blocks the click that opens it, so the answerer has to be running before
        // the click.
        BoxAnswerer box("Ошибка", IDOK);
        o.Set(IDC_EV_NAME, "Одиннадцатое");
        o.Click(IDC_EV_STORE);
        ASSERT_TRUE(box.WaitCount(1));
        EXPECT_NE(box.Texts()[0].find("не более 10"), std::string::npos) << box.Texts()[0];
    }
    o.dlg.realRefuse = false;
    EXPECT_EQ(o.dlg.m_Events.GetCount(), 10u);
    EXPECT_EQ(o.Names().size(), 10u);
    // OK with that name: refused again, the dialog stays open with what was typed.
    o.Click(IDOK);
    // The first refusal was recorded as well as shown, so this is the second one, from OK.
    EXPECT_EQ(o.dlg.refusals.size(), 2u);
    ASSERT_NE(o.dlg.m_hWnd, nullptr);
    EXPECT_EQ(o.Text(IDC_EV_NAME), "Одиннадцатое");
    // An existing name is still replaced, and OK goes through.
    o.Set(IDC_EV_NAME, "Событие 4");
    o.Set(IDC_EV_VALUE1, "5");
    ASSERT_TRUE(o.Ok());
    EXPECT_EQ(o.dlg.m_Events.Get(4)->word1, 5u);
}

// ---- The action list's questions ----------------------------------------------------------------

TEST(EventDialog, CheckingARowWithAValueAsksForIt)
{
    EventSensor e = Full("Событие", 0);  // delay 7, trigger count 4, window 20 / repeat 300
    e.byte4 = 2;
    Bytes block = Block({Section({e})});
    // The start values come from the event: delay 7, window 20 and 300, count 4, sensitivity 2,
    // and 0 for the loop-ignore time. Two answers are too large for their fields and must be cut,
    // in the row text as well as in the record: 70000 to 65535 for half of word3, and 300 to 255
    // for a byte.
    const struct {
        int row;
        bool service;
        unsigned templateId;
        std::string title;
        DWORD start1, start2;
        DWORD answer1, answer2;
        std::string text;
    } cases[] = {
        {EVROW_DELAY, false, IDD_VALUEONE, "", 7, 0, 30, 0, LoadText(348) + " 30 сек."},
        {EVROW_DELAY, true, IDD_VALUETWO, "", 20, 300, 45, 70000,
         "Показывать информационное окно 45 сек,информировать каждые 65535 сек"},
        {EVROW_LOOPIGNORE, false, IDD_VALUEONE, "", 0, 0, 300, 0, LoadText(362).substr(0, 39) + " 255 сек."},
        {EVROW_EXCLUDE, false, IDD_VALUEONE, LoadText(379), 4, 0, 12, 0, LoadText(378) + " после 12 срабат."},
        {EVROW_SENSITIVITY, false, IDD_VALUEONE, LoadText(397), 2, 0, 5, 0, LoadText(397) + " 5 сек."},
        {EVROW_SENSITIVITY, true, IDD_VALUEONE, LoadText(397), 2, 0, 5, 0, LoadText(397) + " 5 мин."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << (c.service ? " service" : ""));
        Open o;
        o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
        o.dlg.m_bServiceMode = c.service ? 1 : 0;
        ASSERT_TRUE(o.Start());
        o.Edit("Событие");
        // Editing may already have checked the row, as it does for the delay. Only the change from
        // unchecked to checked asks, so the row is cleared first.
        o.Check(c.row, false);
        o.dlg.answer1 = c.answer1;
        o.dlg.answer2 = c.answer2;
        o.CheckAndWait(c.row, [&] { return !o.dlg.asks.empty(); });
        ASSERT_EQ(o.dlg.asks.size(), 1u);
        EXPECT_EQ(o.dlg.asks[0].templateId, c.templateId);
        // An empty title means that the value dialog keeps the caption of its template.
        EXPECT_EQ(o.dlg.asks[0].title, c.title);
        EXPECT_EQ(o.dlg.asks[0].v1, c.start1);
        EXPECT_EQ(o.dlg.asks[0].v2, c.start2);
        EXPECT_EQ(o.RowText(c.row), c.text);
        o.Click(IDC_EV_STORE);
        const EventSensor& r = *o.dlg.m_Events.Get(0);
        switch (c.row) {
        case EVROW_DELAY:
            if (c.service)
                EXPECT_EQ(r.word3, (DWORD)MAKELONG(45, 65535));
            else
                EXPECT_EQ(r.byte1, 30);
            break;
        case EVROW_LOOPIGNORE:  // a typed 300 does not fit the byte: the largest it holds
            EXPECT_EQ(r.byte2, 255);
            // The time alone is not enough: the row also has its own bit in kind, 0x40.
            EXPECT_TRUE(r.kind & 0x40);
            break;
        case EVROW_EXCLUDE:
            EXPECT_EQ(r.byte3, 12);
            EXPECT_TRUE(r.half1 & 1);
            break;
        default:
            EXPECT_EQ(r.byte4, 5);
        }
        // Unchecking asks nothing; rows without a value ask nothing either.
        o.Check(c.row, false);
        o.Check(EVROW_SYSSOUND, true);
        WaitFor([] { return false; }, 50);
        EXPECT_EQ(o.dlg.asks.size(), 1u);
    }
}

TEST(EventDialog, ACancelledQuestionChangesNothing)
{
    EventSensor e = Full("Событие", 0);
    Bytes block = Block({Section({e})});
    Open o;
    o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    ASSERT_TRUE(o.Start());
    o.Edit("Событие");
    o.Check(EVROW_DELAY, false);
    std::string text = o.RowText(EVROW_DELAY);
    o.dlg.answer = false;
    o.CheckAndWait(EVROW_DELAY, [&] { return !o.dlg.asks.empty(); });
    EXPECT_EQ(o.RowText(EVROW_DELAY), text);
    // Cancelling refuses only the new value. The row stays checked, so the event is stored with
    // the delay switched on and the old number of seconds.
    EXPECT_TRUE(o.Checked(EVROW_DELAY));
    o.Click(IDC_EV_STORE);
    EXPECT_EQ(o.dlg.m_Events.Get(0)->byte1, e.byte1);
    EXPECT_TRUE(o.dlg.m_Events.Get(0)->kind & 0x08);
}

TEST(EventDialog, TheValueDialogsShowTheStartingValuesAndTakeWhatIsTyped)
{
    EventSensor e = Full("Событие", 0);
    Bytes block = Block({Section({e})});
    {
        // One value, titled with the trigger count's text.
        Open o;
        o.dlg.realValues = true;
        o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
        ASSERT_TRUE(o.Start());
        o.Edit("Событие");
        o.Check(EVROW_EXCLUDE, false);
        // The title of the question is the caption the Typist looks for. It is started before the
        // row is checked, since the value dialog is modal.
        Typist typist(LoadText(379), {{IDC_VP_VALUE1, "16"}});
        // Waits for the row's text and not for the Typist, which is done as soon as it has posted
        // the button.
        o.CheckAndWait(EVROW_EXCLUDE, [&] { return o.RowText(EVROW_EXCLUDE) == LoadText(378) + " после 16 срабат."; });
        EXPECT_TRUE(typist.Done());
        EXPECT_EQ(typist.Seen(), (std::vector<std::string>{"4"}));
        o.Click(IDC_EV_STORE);
        EXPECT_EQ(o.dlg.m_Events.Get(0)->byte3, 16);
    }
    {
        // Two values in service-message mode, in the template's own caption.
        Open o;
        o.dlg.realValues = true;
        o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
        o.dlg.m_bServiceMode = 1;
        ASSERT_TRUE(o.Start());
        o.Edit("Событие");
        o.Check(EVROW_DELAY, false);
        Typist typist("Величина задержки", {{IDC_VP_VALUE1, "25"}, {IDC_VP_VALUE2, "600"}});
        o.CheckAndWait(EVROW_DELAY, [&] {
            return o.RowText(EVROW_DELAY) == "Показывать информационное окно 25 сек,информировать каждые 600 сек";
        });
        EXPECT_EQ(typist.Seen(), (std::vector<std::string>{"20", "300"}));
        o.Click(IDC_EV_STORE);
        EXPECT_EQ(o.dlg.m_Events.Get(0)->word3, (DWORD)MAKELONG(25, 600));
    }
    {
        // Cancel in the real dialog: the delay stays.
        Open o;
        o.dlg.realValues = true;
        o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
        ASSERT_TRUE(o.Start());
        o.Edit("Событие");
        o.Check(EVROW_DELAY, false);
        Typist typist("Величина задержки", {{IDC_VP_VALUE1, "99"}}, IDCANCEL);
        o.CheckAndWait(EVROW_DELAY, [&] { return typist.Done(); });
        // Done only says that Cancel was posted. The extra time lets the dialog close before the
        // event is stored and the typed 99 is shown to have been dropped.
        WaitFor([] { return false; }, 100);
        o.Click(IDC_EV_STORE);
        EXPECT_EQ(o.dlg.m_Events.Get(0)->byte1, e.byte1);
    }
}

// ---- Colours and sound --------------------------------------------------------------------------

TEST(EventDialog, ColourButtonsTakeTheChosenColour)
{
    Open o;
    o.dlg.LoadEvents(nullptr, 0, "Д", 0);
    ASSERT_TRUE(o.Start());
    const struct {
        int id;
        COLORREF colour;
    } cases[] = {{IDC_EV_COLOR, RGB(250, 0, 0)}, {IDC_EV_FONTCOLOR, RGB(0, 128, 0)}, {IDC_EV_BACKCOLOR, RGB(10, 20, 200)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        o.dlg.pickOk = true;
        o.dlg.pickColour = c.colour;
        o.Click(c.id);
        EXPECT_EQ(ButtonPixel(o.Item(c.id)), c.colour);
        // Cancel keeps it.
        o.dlg.pickOk = false;
        // A colour that would be seen is prepared although the pick is cancelled, so a dialog that
        // ignored the result would fail here.
        o.dlg.pickColour = RGB(9, 9, 9);
        o.Click(c.id);
        EXPECT_EQ(ButtonPixel(o.Item(c.id)), c.colour);
    }
    EXPECT_EQ(o.dlg.picks, 6);
    o.Set(IDC_EV_NAME, "Цветное");
    // No store button was pressed: OK alone must put the three colours into the new event.
    ASSERT_TRUE(o.Ok());
    const EventSensor& r = *o.dlg.m_Events.Get(0);
    EXPECT_EQ(r.word2, RGB(250, 0, 0));
    EXPECT_EQ(r.word5, RGB(0, 128, 0));
    EXPECT_EQ(r.word6, RGB(10, 20, 200));
}

TEST(EventDialog, TheColourDialogStartsFromTheButtonsColour)
{
    EventSensor e = Full("Событие", 0);
    Bytes block = Block({Section({e})});
    Open o;
    o.dlg.realColours = true;
    o.dlg.LoadEvents(block.data(), 0, "Д", 0, (DWORD)block.size());
    ASSERT_TRUE(o.Start());
    o.Edit("Событие");
    // OK at once in the system's colour dialog (a dialog owned by ours) gives the starting colour.
    std::atomic<bool> stop{false}, answered{false};
    HWND owner = o.h;
    // The click further down stays inside the system's dialog until that closes, so it has to be
    // answered from another thread. The owner check keeps the thread from answering some other
    // dialog of the same class.
    std::thread answer([&] {
        while (!stop && !answered) {
            HWND w = nullptr;
            while ((w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr)
                if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) {
                    PostMessageA(w, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(w, IDOK));
                    answered = true;
                    break;
                }
            Sleep(5);
        }
    });
    o.Click(IDC_EV_FONTCOLOR);
    // If the colour dialog never came up, this ends the thread's loop so that the join can return.
    stop = true;
    answer.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(ButtonPixel(o.Item(IDC_EV_FONTCOLOR)), e.word5);
}

TEST(EventDialog, TheSoundFileIsChosenInTheSoundsFolderAndPlayedWhileTheUserListens)
{
    const struct {
        const char* name;      // in IDC_EV_SOUNDNAME before "..."
        const char* proposed;  // the file offered, below the sounds folder
    } cases[] = {{"колокол", "колокол.wav"}, {"сирена.wav", "сирена.wav"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open o;
        o.dlg.LoadEvents(nullptr, 0, "Д", 0);
        o.dlg.SetProgramDir("C:\\Программа\\");
        ASSERT_TRUE(o.Start());
        o.Set(IDC_EV_SOUNDNAME, c.name);
        o.dlg.chosen = "D:\\Звуки\\гудок.wav";
        BoxAnswerer box("Звук", IDOK);
        o.Click(IDC_EV_SOUNDPICK);
        EXPECT_EQ(o.dlg.folderSeen, "C:\\Программа\\Sys\\Plugins\\Sounds\\");
        // The ending is added only where it is missing: "колокол" becomes "колокол.wav",
        // "сирена.wav" stays, and an empty name offers the bare folder.
        EXPECT_EQ(o.dlg.proposed, std::string("C:\\Программа\\Sys\\Plugins\\Sounds\\") + c.proposed);
        // Only the file's name is kept, even though it was chosen on another drive; the folder is
        // not part of the record.
        EXPECT_EQ(o.Text(IDC_EV_SOUNDNAME), "гудок.wav");
        ASSERT_TRUE(box.WaitCount(1));
        EXPECT_EQ(box.Texts()[0], "Проверка звукового файла");
        // The full path is played, not the stored name. The first stop ends an older sound before
        // the chooser opens, and the last one comes when the user closes the box.
        EXPECT_EQ(o.dlg.plays, (std::vector<std::string>{"", "D:\\Звуки\\гудок.wav", ""}));
    }
    {
        // Cancelled: the old sound only stops. A name longer than the record holds is refused.
        Open o;
        o.dlg.LoadEvents(nullptr, 0, "Д", 0);
        ASSERT_TRUE(o.Start());
        o.Set(IDC_EV_SOUNDNAME, "старый.wav");
        o.dlg.chosen = "";
        o.Click(IDC_EV_SOUNDPICK);
        EXPECT_EQ(o.Text(IDC_EV_SOUNDNAME), "старый.wav");
        // This name has 29 characters, and the record holds 23 and a final zero. Cutting it would
        // name a file that does not exist, so it is refused and the old name stays.
        o.dlg.chosen = "C:\\s\\очень-длинное-имя-звука-2.wav";
        o.Click(IDC_EV_SOUNDPICK);
        EXPECT_EQ(o.Text(IDC_EV_SOUNDNAME), "старый.wav");
        ASSERT_EQ(o.dlg.refusals.size(), 1u);
        // One stop for each of the two clicks and no start: a refused file is not played either.
        EXPECT_EQ(o.dlg.plays, (std::vector<std::string>{"", ""}));
    }
}

// ---- The main frame's use of it -------------------------------------------------------------------

TEST(EventDialog, TheFrameWritesNothingWhenTheSectionWouldNotFitItsRoom)
{
    ProgramFolder folder;
    std::string ini = folder / "Tolvaran.ini";
    WritePrivateProfileStringA("ServerNet", "adr", "127.0.0.1", ini.c_str());
    WritePrivateProfileStringA("ServerNet", "Пользователь", "operator", ini.c_str());
    MainFram frame;
    frame.SetProgramDir(folder.Path().c_str());
    frame.m_QuitOnDestroy = false;
    RECT r = {30, 30, 930, 730};
    ASSERT_EQ(frame.Create(Exe(), nullptr, WS_OVERLAPPEDWINDOW, r, 8, 109), 1);

    Bytes section = Section({Event("Первое", "a.wav"), Event("Второе")});
    Bytes block = Block({Section({}), section});
    // The frame's call takes no length for the block, so the block is filled up to its full room
    // with zeros. The length in its head still covers only the two sections.
    block.resize(SENSOREVENT_BLOCK_ROOM);
    {
        // Room for all of it: the section as it was.
        BoxAnswerer ok("События датчика", IDOK);
        // The filler makes written bytes visible, so the later cases can show that the buffer was
        // left alone.
        Bytes out(section.size(), 0xEE);
        EXPECT_EQ(frame.RunSensorEventDialog(block.data(), 1, "Зонд", out.data(), (DWORD)out.size()), 1);
        EXPECT_EQ(out, section);
    }
    {
        // One byte short: the user is told and nothing is written.
        BoxAnswerer ok("События датчика", IDOK);
        // Two windows come up in this case, the dialog and then the refusal, and each needs an
        // answerer of its own.
        BoxAnswerer refusal("Ошибка", IDOK);
        Bytes out(section.size() - 1, 0xEE);
        EXPECT_EQ(frame.RunSensorEventDialog(block.data(), 1, "Зонд", out.data(), (DWORD)out.size()), 0);
        // Leaving out the second event, as PackEvents would do, would lose it without a word, so
        // here the section is written whole or not at all. The result 0 is also different from the
        // IDCANCEL of a user who gave up.
        EXPECT_EQ(out, Bytes(section.size() - 1, 0xEE));
        EXPECT_TRUE(refusal.WaitCount(1));
    }
    {
        BoxAnswerer cancel("События датчика", IDCANCEL);
        Bytes out(section.size(), 0xEE);
        EXPECT_EQ(frame.RunSensorEventDialog(block.data(), 1, "Зонд", out.data(), (DWORD)out.size()), IDCANCEL);
        EXPECT_EQ(out, Bytes(section.size(), 0xEE));
    }
    DestroyWindow(frame.m_hWnd);
}
