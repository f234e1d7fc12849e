// The card dialog under Wine: filled from a card of the simulator and read back page by page,
// the picture buttons by layout, read-only flag and picture name, the key check, the picture
// write that a save would send, the people list's commands, the picture replies and the print
// list.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "dialogguard.h"
#include "CardModule.h"
#include "Cards.h"
#include "DlgCardObj.h"
#include "Fleet.h"
#include "HostCalls.h"
#include "SimServer.h"
#include "TCPSession.h"
#include "datch.h"
#include "cardtest.h"
#include "dossierres.h"
#include "peers.h"
#include "pluginhost.h"
#include "screenshot.h"
#include "support.h"

using tolvatest::WaitFor;

namespace {

using cardtest::Cell;
using cardtest::Enabled;
using cardtest::Text;
using cardtest::U32;
using cardtest::Visible;

// In wire order, from CARD_CONTRACT to CARD_OBJTYPE. No two are alike, so a text landing in the
// wrong field shows.
const char* const kTexts[6] = {"Д-1", "111-11-11", "222-22-22", "Склад", "Заречная, 5", "стационарный"};

// A body with the tail: the device part of MakeDevice and the picture name.
std::string BodyWith(const char* picture, INT32 number = 77)
{
    // Each row follows the PERSON_ order: name, post, telephone, address, number.
    static const char* const people[2][5] = {{"Орлов", "охрана", "1", "двор", "1"},
                                             {"Грач", "сторож", "2", "ворота", "2"}};
    // Twelve inputs, 0 for one without a name. Index 0 is the first digital input and index 8 the
    // first analogue one.
    static const char* const inputs[12] = {"Ворота", 0, 0, 0, 0, 0, 0, 0, "Топливо", 0, 0, 0};
    std::string device = SimCards::MakeDevice(inputs);
    // The tail follows the body directly: the device part's length in four bytes, the device part
    // itself, then the picture name with its zero.
    return SimCards::MakeBody(number, kTexts, people, 2) + U32((UINT32)device.size()) + device + picture +
           std::string(1, '\0');
}

// Runs `step` from a timer of this thread (so also inside a modal loop) until it answers true
// or the deadline passes; then a dialog still open under `caption` is closed.
class ModalStep {
public:
    ModalStep(const char* caption, std::function<bool(HWND)> step) : m_caption(caption), m_step(step)
    {
        // A timer callback gets no context pointer, so the running step is found through this
        // static. Only one ModalStep may therefore exist at a time.
        s_current = this;
        m_deadline = GetTickCount() + 10000;
        // A timer without a window belongs to the thread and is served by whichever loop fetches
        // its messages, the dialog's modal loop included. The id returned here is the one
        // KillTimer needs.
        m_timer = SetTimer(0, 0, 30, Tick);
    }
    ~ModalStep()
    {
        KillTimer(0, m_timer);
        s_current = 0;
    }
    bool done = false;

private:
    // The dialog is looked up again on each tick, so a step may be set up before its dialog
    // exists. A step that answers false is tried again about 30 ms later.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        ModalStep* s = s_current;
        if (!s || s->done)
            return;
        HWND dlg = tolvatest::FindTopWhere([&](HWND w) {
            return IsWindowVisible(w) && tolvatest::WindowCaption(w) == s->m_caption;
        });
        // After ten seconds the dialog is cancelled with done still false, so the test fails
        // instead of hanging in the modal loop.
        if (dlg && s->m_step(dlg))
            s->done = true;
        else if (GetTickCount() > s->m_deadline && dlg)
            PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    }
    static ModalStep* s_current;
    std::string m_caption;
    std::function<bool(HWND)> m_step;
    DWORD m_deadline;
    UINT_PTR m_timer;
};
ModalStep* ModalStep::s_current = 0;

class CardDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ini file lies in the test's own folder, so no settings from elsewhere come into
        // play.
        SetCardModule(GetModuleHandleA(0), (folder / "dossier.ini").c_str());
        BindHostCalls(GetModuleHandleA(0), 0, HOSTCALL_SEND);
        // Created without WS_VISIBLE; tests show it only around saving a window picture.
        host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 20, 20, 700, 500, 0, 0, 0, 0);
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        UnbindHostCalls();
        DestroyWindow(host);
    }
    // A card dialog of the layout and read-only flag, holding the key of bus 1.
    void Open(DlgCardObj& dlg, bool view, bool readOnly, const char* key = "bus_000001")
    {
        // Both flags must be set before CreateDlg, because the layout decides which general page
        // is created.
        dlg.viewLayout = view;
        dlg.readOnly = readOnly;
        ASSERT_TRUE(dlg.CreateDlg(CardInstance(), host, IDD_CARD_DIALOG));
        MoveWindow(dlg.m_hWnd, 0, 0, 660, 420, TRUE);
        ShowWindow(dlg.m_hWnd, SW_SHOW);
        // The key travels as a plain pointer in WPARAM, which works because sender and dialog
        // share one process. SetCardObject turns away cards that do not match it.
        SendMessageA(dlg.m_hWnd, CM_SETCARDKEY, (WPARAM)key, 0);
    }
    tolvatest::ProgramFolder folder;
    tolvatest::PluginHost recorder;   // records the messages the pages send to the host
    HWND host = 0;
};

// The payload of a block the simulator answers a command with.
std::string Fetch(SimServer& sim, const std::string& command, unsigned char type)
{
    TCPSession client(SessionPreset(SESSION_KIND_HISTORY));
    if (client.Connect("127.0.0.1", (unsigned short)sim.Port()) != 0)
        return std::string();
    client.Login("oper", "o");
    // Login only starts the exchange, so the command must wait until the session reports itself
    // logged in.
    if (!WaitFor([&] { return client.IsLoggedIn(); }))
        return std::string();
    const unsigned char types[] = {type};
    SessionWait w;
    // The wait holds a pointer to the local array, which has to live until SendWait returns.
    w.blockTypes = types;
    w.blockTypeCount = 1;
    SessionReply reply;
    std::string out;
    if (client.SendWait(command.data(), (unsigned long)command.size(), w, 5000, &reply) == SESSION_WAIT_ANSWERED)
        out.assign((const char*)reply.bytes.GetData(), reply.bytes.GetLength());
    client.Close();
    return out;
}

}  // namespace

TEST_F(CardDialog, FilledFromTheSimulatorAndReadBackPageByPage)
{
    SimServer sim;
    SimFleet fleet;
    SimDevices devices;
    SimCards cards(&devices);
    // Port 0 lets the system choose a free port; Fetch learns it from sim.Port() after the start.
    sim.SetListenPort(0);
    sim.AddUser("oper", "o");
    cards.AddDemoCards(fleet, 2);
    cards.Attach(sim);
    ASSERT_EQ(0, sim.Start());
    FleetVehicle v = fleet.Vehicle(1);
    std::string block = Fetch(sim, "get_cardobj " + v.name + "_" + std::to_string(v.number) + ";", 43);
    // The block is a copy, so the server can go before the dialog is opened.
    sim.Stop();
    char name[64];
    UINT32 number = 0;
    size_t at = 0;
    // Gives the name and number for the key, and in at the offset where the body begins.
    ASSERT_TRUE(ReadCardHeader((const BYTE*)block.data(), block.size(), name, sizeof name, &number, &at));

    DlgCardObj dlg;
    char key[CARD_KEY_SIZE];
    MakeCardKey(key, name, number);
    // The key is built from the header's own name and number, so the card is accepted whatever
    // vehicle the fleet delivers.
    Open(dlg, false, false, key);
    ASSERT_TRUE(dlg.SetCardObject(name, number, block.data() + at, block.size() - at));

    HWND g = dlg.general.m_hWnd;
    EXPECT_EQ(Text(g, IDC_CARD_NUMBER), "1001");
    EXPECT_EQ(Text(g, IDC_CARD_CONTRACT), "Д-0101");
    EXPECT_EQ(Text(g, IDC_CARD_ADDRESS), "Заречный, ул. Лесная, 2");
    EXPECT_EQ(Text(g, IDC_CARD_OBJTYPE), "грузовой");
    // The picture name comes from the tail, so this also shows that the device part before it was
    // stepped over correctly.
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "plan_" + std::to_string(v.number) + ".jpg");
    EXPECT_TRUE(Visible(g, IDC_CARD_SHOW));
    EXPECT_TRUE(Visible(g, IDC_CARD_DELETE));
    EXPECT_FALSE(Visible(g, IDC_CARD_CREATE));
    ShowWindow(host, SW_SHOW);
    tolvatest::SaveWindowPicture(dlg.m_hWnd, "general.png");

    dlg.SelectPage(1);
    // The style bit tells the page's own state, while IsWindowVisible would depend on its parents
    // as well.
    EXPECT_TRUE(GetWindowLongA(dlg.people.m_hWnd, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongA(g, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(tolvatest::WindowCaption(dlg.m_hWnd), "Ответственные");
    ASSERT_EQ(dlg.people.Count(), 3);
    CardPerson p;
    // Row 1 is the second person: rows count from 0, while the number column here counts from 1.
    dlg.people.GetPerson(1, &p);
    EXPECT_STREQ(p.text[PERSON_NAME], "Сидоров С.С.");
    EXPECT_STREQ(p.text[PERSON_POST], "механик");
    EXPECT_STREQ(p.text[PERSON_NUMBER], "2");
    tolvatest::SaveWindowPicture(dlg.m_hWnd, "people.png");

    dlg.SelectPage(2);
    EXPECT_EQ(tolvatest::WindowCaption(dlg.m_hWnd), "Дополнительные характеристики");
    // There is a row for every input, named or not.
    ASSERT_EQ(dlg.inputs.list.GetCountItems(), 12);
    struct Row {
        int row;
        const char* kind;
        const char* name;
    };
    // Rows 0 to 7 are the digital inputs 1 to 8 and rows 8 to 11 the analogue inputs 9 to 12. The
    // numbering runs on, so row 8 is titled 9.
    const Row rows[] = {{0, "Цифровой 1", "Зажигание"}, {1, "Цифровой 2", "Дверь"}, {7, "Цифровой 8", ""},
                        {8, "Аналоговый 9", "Топливо"}, {11, "Аналоговый 12", ""}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(Cell(dlg.inputs.list, r.row, "Тип"), r.kind);
        EXPECT_EQ(Cell(dlg.inputs.list, r.row, "Название"), r.name);
    }
    tolvatest::SaveWindowPicture(dlg.m_hWnd, "inputs.png");

    // Written back unchanged, the body is the simulator's own.
    std::string written;
    ASSERT_TRUE(dlg.GetCardObject(&written));
    size_t bodyAt = 0;
    ASSERT_TRUE(ReadCardHeader((const BYTE*)written.data(), written.size(), name, sizeof name, &number, &bodyAt));
    EXPECT_EQ(name, v.name);
    EXPECT_EQ(number, (UINT32)v.number);
    // Compared byte for byte, so a text lost, cut or put in another order between the fields and
    // the writer shows here.
    EXPECT_EQ(written.substr(bodyAt), cards.Body(v.name.c_str(), (UINT32)v.number));
}

TEST_F(CardDialog, PictureButtonsByLayoutReadOnlyAndPictureName)
{
    struct Row {
        bool view, readOnly;
        const char* picture;
        bool create, show, showEnabled, remove;
    };
    // In the edit layout, creating needs a writable card without a picture, showing needs a
    // picture, and deleting needs both a writable card and a picture. In the view layout the show
    // button always stands and is merely disabled without a picture; the other two never appear.
    const Row rows[] = {
        {false, false, "yard.jpg", false, true, true, true},
        {false, false, "", true, false, true, false},
        {false, true, "yard.jpg", false, true, true, false},
        {false, true, "", false, false, true, false},
        {true, false, "yard.jpg", false, true, true, false},
        {true, false, "", false, true, false, false},
        {true, true, "", false, true, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.view ? "view" : "edit") + (r.readOnly ? " read-only " : " writable ") + r.picture);
        // A new dialog for each row, since layout and read-only flag take effect at creation.
        DlgCardObj dlg;
        Open(dlg, r.view, r.readOnly);
        HWND g = dlg.general.m_hWnd;
        if (!r.view) {
            // Before any card: the buttons of a card without a picture.
            EXPECT_EQ(Visible(g, IDC_CARD_CREATE), !r.readOnly);
            EXPECT_FALSE(Visible(g, IDC_CARD_SHOW));
            EXPECT_FALSE(Visible(g, IDC_CARD_DELETE));
        }
        std::string body = BodyWith(r.picture);
        ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
        EXPECT_EQ(Visible(g, IDC_CARD_CREATE), r.create);
        EXPECT_EQ(Visible(g, IDC_CARD_SHOW), r.show);
        // Rows that hide the button carry a showEnabled without meaning, so it is checked only
        // where the button is visible.
        if (r.show) {
            EXPECT_EQ(Enabled(g, IDC_CARD_SHOW), r.showEnabled);
        }
        EXPECT_EQ(Visible(g, IDC_CARD_DELETE), r.remove);
        // True for a single row, so the view layout is pictured once.
        if (r.view && !r.readOnly && *r.picture) {
            ShowWindow(host, SW_SHOW);
            tolvatest::SaveWindowPicture(dlg.m_hWnd, "view.png");
            ShowWindow(host, SW_HIDE);
        }
        if (r.view) {
            // The view layout joins the telephones and has no picture field.
            EXPECT_EQ(Text(g, IDC_CARD_PHONE1), "111-11-11 222-22-22");
            EXPECT_FALSE(GetDlgItem(g, IDC_CARD_PICTURE));
        }
        bool editable = !(GetWindowLongA(GetDlgItem(g, IDC_CARD_OBJNAME), GWL_STYLE) & ES_READONLY);
        if (!r.view) {
            EXPECT_EQ(editable, !r.readOnly);
        }
        DestroyWindow(dlg.m_hWnd);
    }
}

TEST_F(CardDialog, OnlyCardsOfItsKeyAreShownAndCutBodiesKeepPictureAndInputs)
{
    DlgCardObj dlg;
    Open(dlg, false, false);
    // The starting state that the refused cards below must leave untouched: number 77 and
    // yard.jpg.
    std::string body = BodyWith("yard.jpg");
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    HWND g = dlg.general.m_hWnd;
    // Another number, another name, and a key of seven digits: ignored, nothing changes.
    std::string other = BodyWith("other.jpg", 5);
    EXPECT_FALSE(dlg.SetCardObject("bus", 2, other.data(), other.size()));
    EXPECT_FALSE(dlg.SetCardObject("van", 1, other.data(), other.size()));
    // The key's %06lu pads to six digits but does not cut, so 1000001 gives "bus_1000001". Were
    // only the last six digits kept, it would pass for bus 1.
    EXPECT_FALSE(dlg.SetCardObject("bus", 1000001, other.data(), other.size()));
    EXPECT_EQ(Text(g, IDC_CARD_NUMBER), "77");
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "yard.jpg");

    // A body cut inside the people: texts and the first person; picture name and inputs stay.
    std::string cut = SimCards::MakeBody(8, kTexts, 0, 0).substr(0, 4 + 60);
    std::string people = BodyWith("x").substr(0, 4);
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, cut.data(), cut.size()));
    EXPECT_EQ(Text(g, IDC_CARD_NUMBER), "8");
    EXPECT_EQ(Text(g, IDC_CARD_OBJTYPE), "стационарный");
    EXPECT_EQ(dlg.people.Count(), 0);
    // A body without a tail says nothing about picture and inputs, so those of the card before it
    // stay.
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "yard.jpg");
    EXPECT_EQ(Cell(dlg.inputs.list, 0, "Название"), "Ворота");
    // Number -1: no texts, but the tail's picture name.
    std::string noTexts = U32((UINT32)-1) + U32(0) + "late.jpg" + std::string(1, '\0');
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, noTexts.data(), noTexts.size()));
    // The field is blank; -1 is a mark of the form and is not shown as an object number.
    EXPECT_EQ(Text(g, IDC_CARD_NUMBER), "");
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "late.jpg");
    // An empty body clears the texts and people.
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    // The key still matches, so the call succeeds although there is nothing to read. The full card
    // just before makes sure there is something to clear.
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, "", 0));
    EXPECT_EQ(Text(g, IDC_CARD_OBJNAME), "");
    EXPECT_EQ(dlg.people.Count(), 0);
}

TEST_F(CardDialog, PictureWriteOnlyWhenChosenOrDeleted)
{
    std::string jpeg = SimCards::DrawPicture("двор", 120, 90);
    // Guards the later comparison of bytes, which would prove nothing with an empty picture.
    ASSERT_GT(jpeg.size(), 100u);
    ASSERT_TRUE(folder.Write("yard.jpg", jpeg));
    // The extension is right and only the content is wrong, so a refusal must come from looking
    // into the file.
    ASSERT_TRUE(folder.Write("notes.jpg", "not a picture"));

    DlgCardObj dlg;
    Open(dlg, false, false);
    // This picture name comes with the card. It was not chosen in the dialog, so it must not lead
    // to a picture write.
    std::string body = BodyWith("yard_on_server.jpg");
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    HWND g = dlg.general.m_hWnd;
    std::string rec;

    // A text-only edit: the card changes, the picture is left alone.
    SetDlgItemTextA(g, IDC_CARD_OBJNAME, "Склад 2");
    EXPECT_FALSE(dlg.GetImg(&rec));
    EXPECT_TRUE(rec.empty());
    ASSERT_TRUE(dlg.GetCardObject(&rec));
    EXPECT_NE(rec.find("Склад 2"), std::string::npos);

    // A file that is no picture is not taken; a picture is, and GetImg carries its bytes.
    EXPECT_FALSE(dlg.general.TakeImageFile((folder / "notes.jpg").c_str()));
    // The refused file must leave no choice behind that a later save would send.
    EXPECT_FALSE(dlg.GetImg(&rec));
    ASSERT_TRUE(dlg.general.TakeImageFile((folder / "yard.jpg").c_str()));
    ASSERT_TRUE(dlg.GetImg(&rec));
    PictureView view;
    ASSERT_TRUE(ReadPictureRecord((const BYTE*)rec.data(), rec.size(), &view));
    // The record carries the full path the file was taken from.
    EXPECT_EQ(std::string(view.name), folder / "yard.jpg");
    EXPECT_EQ(std::string((const char*)view.bytes, view.size), jpeg);

    // "Удалить": an empty picture record, and the note in the picture field.
    SendMessageA(g, WM_COMMAND, IDC_CARD_DELETE, 0);
    // Deleting yields true with a record of empty name and size 0, unlike an untouched picture,
    // which yields false and no record.
    ASSERT_TRUE(dlg.GetImg(&rec));
    ASSERT_TRUE(ReadPictureRecord((const BYTE*)rec.data(), rec.size(), &view));
    EXPECT_STREQ(view.name, "");
    EXPECT_EQ(view.size, 0u);
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "Для удаления карты с сервера,сохраните изменения.");

    // A picture chosen for bus 1 is not sent with the card of another device.
    ASSERT_TRUE(dlg.general.TakeImageFile((folder / "yard.jpg").c_str()));
    // The choice must be gone once the dialog has moved to another key and card, or bus 1's
    // picture would be written to van 9.
    SendMessageA(dlg.m_hWnd, CM_SETCARDKEY, (WPARAM) "van_000009", 0);
    ASSERT_TRUE(dlg.SetCardObject("van", 9, "", 0));
    EXPECT_FALSE(dlg.GetImg(&rec));

    // A chosen file that went away gives no record and clears the field.
    SendMessageA(dlg.m_hWnd, CM_SETCARDKEY, (WPARAM) "bus_000001", 0);
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    ASSERT_TRUE(folder.Write("gone.jpg", jpeg));
    ASSERT_TRUE(dlg.general.TakeImageFile((folder / "gone.jpg").c_str()));
    // The file goes after it was taken, so the false below shows that GetImg reads it at the time
    // of saving.
    ASSERT_TRUE(DeleteFileA((folder / "gone.jpg").c_str()));
    EXPECT_FALSE(dlg.GetImg(&rec));
    EXPECT_EQ(Text(g, IDC_CARD_PICTURE), "");
}

TEST_F(CardDialog, PeopleListCommands)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    DlgCardObj dlg;
    Open(dlg, false, false);
    std::string body = BodyWith("");
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    ListMans& list = dlg.people.list;
    ASSERT_EQ(dlg.people.Count(), 2);

    // "Добавить" through the person dialog; the number takes three characters.
    {
        // Set up before the command is sent: SendMessage does not return until the person dialog
        // has closed, so nothing after it could operate the dialog.
        ModalStep step("Ответствнное лицо", [](HWND d) {
            SetDlgItemTextA(d, IDC_MAN_NAME, "Новиков");
            SetDlgItemTextA(d, IDC_MAN_POST, "кладовщик");
            // Typed, as the limit holds for typing.
            for (char c : std::string("12345"))
                SendDlgItemMessageA(d, IDC_MAN_NUMBER, WM_CHAR, (WPARAM)c, 0);
            // Posted, so the dialog closes after this step has returned to the timer callback
            // rather than in the middle of it.
            PostMessageA(d, WM_COMMAND, IDOK, 0);
            return true;
        });
        SendMessageA(list.m_hWnd, WM_COMMAND, IDS_MAN_ADD, 0);
        EXPECT_TRUE(step.done);
    }
    ASSERT_EQ(dlg.people.Count(), 3);
    CardPerson p;
    dlg.people.GetPerson(2, &p);
    EXPECT_STREQ(p.text[PERSON_NAME], "Новиков");
    EXPECT_STREQ(p.text[PERSON_POST], "кладовщик");
    // Five digits were typed and the field's limit of three kept the first ones.
    EXPECT_STREQ(p.text[PERSON_NUMBER], "123");

    // "Изменить" without a selection opens nothing; cancelling the dialog changes nothing.
    SendMessageA(list.m_hWnd, WM_COMMAND, IDS_MAN_CHANGE, 0);
    // The command has been handled completely by now, so a dialog it opened would have been found
    // here.
    EXPECT_FALSE(tolvatest::FindTopWhere([](HWND w) { return tolvatest::WindowCaption(w) == "Ответствнное лицо"; }));
    ListView_SetItemState(list.m_hWnd, 0, LVIS_SELECTED, LVIS_SELECTED);
    {
        ModalStep step("Ответствнное лицо", [](HWND d) {
            SetDlgItemTextA(d, IDC_MAN_NAME, "не сохранять");
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        SendMessageA(list.m_hWnd, WM_COMMAND, IDS_MAN_CHANGE, 0);
        EXPECT_TRUE(step.done);
    }
    dlg.people.GetPerson(0, &p);
    EXPECT_STREQ(p.text[PERSON_NAME], "Орлов");

    // Two more, then three selected rows deleted at once; the others keep their order.
    CardPerson extra = p;
    strcpy(extra.text[PERSON_NAME], "Четвёртый");
    dlg.people.AddPerson(extra);
    strcpy(extra.text[PERSON_NAME], "Пятый");
    dlg.people.AddPerson(extra);
    // The rows are now Орлов, Грач, Новиков, Четвёртый, Пятый, and 0, 2 and 3 go. Deleting upwards
    // by these old positions would miss: with row 0 gone, position 2 is already Четвёртый.
    for (int row : {0, 2, 3})
        ListView_SetItemState(list.m_hWnd, row, LVIS_SELECTED, LVIS_SELECTED);
    SendMessageA(list.m_hWnd, WM_COMMAND, IDS_MAN_DELETE, 0);
    ASSERT_EQ(dlg.people.Count(), 2);
    dlg.people.GetPerson(0, &p);
    EXPECT_STREQ(p.text[PERSON_NAME], "Грач");
    dlg.people.GetPerson(1, &p);
    EXPECT_STREQ(p.text[PERSON_NAME], "Пятый");

    // 25 people in the list: the written card holds the first 20.
    for (int i = 0; i < 23; ++i)
        dlg.people.AddPerson(extra);
    std::string rec;
    ASSERT_TRUE(dlg.GetCardObject(&rec));
    char name[64];
    UINT32 number = 0;
    size_t at = 0;
    ASSERT_TRUE(ReadCardHeader((const BYTE*)rec.data(), rec.size(), name, sizeof name, &number, &at));
    CardRead back;
    ReadCardBody((const BYTE*)rec.data() + at, rec.size() - at, &back);
    // Reading leaves out people with an empty name; all of these have one, so the count is what
    // was written.
    EXPECT_EQ(back.people.size(), 20u);

    // The read-only menu has none of the three commands; they come back in their order.
    dlg.people.SetMenuReadOnly(true);
    char t[64];
    for (int i = 0; i < 3; ++i) {
        // Emptied in each round, so that a position without text is not judged by the text of the
        // one before.
        t[0] = 0;
        list.m_Menu.GetMenuStringA(i, t, sizeof t);
        EXPECT_STRNE(t, "Добавить");
    }
    dlg.people.SetMenuReadOnly(false);
    const char* order[3] = {"Добавить", "Изменить", "Удалить"};
    for (int i = 0; i < 3; ++i) {
        list.m_Menu.GetMenuStringA(i, t, sizeof t);
        EXPECT_STREQ(t, order[i]);
    }
}

TEST_F(CardDialog, PictureRequestsAndReplies)
{
    std::string jpeg = SimCards::DrawPicture("план", 100, 80);
    std::string record;
    ASSERT_TRUE(BuildPictureRecord("plan_1.jpg", jpeg.data(), (UINT32)jpeg.size(), &record));
    DlgCardObj dlg;
    // The edit layout, read-only: the show button is there because the card names a picture, while
    // changing it is not allowed.
    Open(dlg, false, true);
    std::string body = BodyWith("plan_1.jpg");
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    HWND g = dlg.general.m_hWnd;

    // "Показать" asks the history connection for the picture.
    SendMessageA(g, WM_COMMAND, IDC_CARD_SHOW, 0);
    auto sent = recorder.Calls(PM_SENDCMDHIST);
    ASSERT_EQ(sent.size(), 1u);
    // Going through c_str() ends the text at its first zero, so bytes after it do not matter. The
    // command carries the plain number, bus_1, not the key's padded bus_000001.
    EXPECT_EQ(std::string(sent[0].bytes.c_str()), "get_imgobj bus_1;");
    EXPECT_EQ(dlg.general.pending, 1);

    // The reply opens the picture window: at least 300 x 200, captioned with the picture's
    // name, without "Изменить" for a read-only card.
    SIZE client = {0, 0};
    // Starts as true, so the check below cannot pass unless the step has really looked.
    bool changeShown = true;
    {
        ModalStep step("plan_1.jpg", [&](HWND d) {
            RECT r;
            GetClientRect(d, &r);
            client.cx = r.right;
            client.cy = r.bottom;
            changeShown = Visible(d, IDC_CARD_CHOOSE);
            PostMessageA(d, WM_COMMAND, IDOK, 0);
            return true;
        });
        // Set before the reply, in the same order as the plug-in's DeliverPicture.
        dlg.general.pictureReadOnly = dlg.readOnly;
        dlg.OnImageReply("bus", 1, record.data(), record.size());
        // Waited for rather than read at once, so the test holds whether the window opens inside
        // the call or from a later message.
        ASSERT_TRUE(WaitFor([&] { return step.done; }));
    }
    EXPECT_GE(client.cx, 300);
    EXPECT_GE(client.cy, 200);
    EXPECT_FALSE(changeShown);
    EXPECT_EQ(dlg.general.pending, 0);

    // Without a request pending nothing happens; a reply for another device clears the request
    // and shows nothing; so does one whose size runs past its bytes.
    struct Row {
        const char* what;
        const char* device;
        std::string record;
    };
    const Row rows[] = {
        {"another device", "van", record},
        {"size past the bytes", "bus", record.substr(0, record.size() - 10)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Makes a request pending, so that the bad reply has something to clear.
        SendMessageA(g, WM_COMMAND, IDC_CARD_SHOW, 0);
        dlg.OnImageReply(r.device, 1, r.record.data(), r.record.size());
        EXPECT_TRUE(WaitFor([&] { return dlg.general.pending == 0; }));
        // Lets a window that was opened by a posted message appear before the search for it.
        tolvatest::PumpMessages();
        EXPECT_FALSE(tolvatest::FindTopWhere([](HWND w) { return tolvatest::WindowCaption(w) == "plan_1.jpg"; }));
        // A proper reply for the right device, but the bad one has used up the request, so this
        // shows that nothing opens without one pending.
        dlg.OnImageReply("bus", 1, record.data(), record.size());
        tolvatest::PumpMessages();
        EXPECT_FALSE(tolvatest::FindTopWhere([](HWND w) { return tolvatest::WindowCaption(w) == "plan_1.jpg"; }));
    }
}

TEST_F(CardDialog, PrintListOfTheGeneralData)
{
    struct Row {
        const char* phone1;
        const char* phone2;
        const char* shown;
    };
    // The comma appears only between two telephones; a missing one leaves no separator at either
    // end.
    const Row rows[] = {{"111", "222", "111, 222"}, {"", "222", "222"}, {"111", "", "111"}, {"", "", ""}};
    DlgCardObj dlg;
    Open(dlg, false, false);
    std::string body = BodyWith("");
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    HWND g = dlg.general.m_hWnd;
    SetDlgItemTextA(g, IDC_CARD_ADDRESS, "Очень длинный адрес объекта, который не поместится в строку");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shown);
        SetDlgItemTextA(g, IDC_CARD_PHONE1, r.phone1);
        SetDlgItemTextA(g, IDC_CARD_PHONE2, r.phone2);
        // Called again for each row because the list is filled from the fields as they stand at
        // the call.
        HWND list = dlg.GethWndListMain();
        ASSERT_TRUE(list);
        // The list only serves printing and must not show up over the dialog's pages.
        EXPECT_FALSE(GetWindowLongA(list, GWL_STYLE) & WS_VISIBLE);
        ASSERT_EQ(dlg.printList.GetCountItems(), 5);
        EXPECT_EQ(Cell(dlg.printList, 0, "Название"), "Номер");
        EXPECT_EQ(Cell(dlg.printList, 0, "Характеристика"), "77");
        // The address set above is longer than this; the list holds it cut to 39 bytes.
        EXPECT_EQ(Cell(dlg.printList, 2, "Характеристика").size(), 39u);
        EXPECT_EQ(Cell(dlg.printList, 4, "Название"), "Телефоны");
        EXPECT_EQ(Cell(dlg.printList, 4, "Характеристика"), r.shown);
    }
}

TEST_F(CardDialog, InputsPageShowsTheEventsOfEachInput)
{
    OndrelDev device;
    // Zeroed so that the inputs left alone have empty names and the owned pointers are null.
    memset(&device, 0, sizeof device);
    strcpy(device.inputs[0], "Дверь");
    strcpy(device.inputs[11], "Температура");
    // Two events of input 1, one of inputs 3 and 12.
    const int counts[12] = {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const char* names[4] = {"Событие 1.1", "Событие 1.2", "Событие 3.1", "Событие 12.1"};
    EventSensor events[4];
    memset(events, 0, sizeof events);
    for (int i = 0; i < 4; ++i) {
        strcpy(events[i].name, names[i]);
        events[i].kind = 1;
    }
    ASSERT_TRUE(WriteEventSensorBlock(device.inputEvents, sizeof device.inputEvents, events, counts, 12));

    DlgCardObj dlg;
    Open(dlg, false, false);
    // No texts, then the whole device record as the tail's device part and an empty picture name.
    std::string body = SimCards::MakeBody(CARD_NO_TEXTS, kTexts, 0, 0) + U32(sizeof device) +
                       std::string((const char*)&device, sizeof device) + std::string(1, '\0');
    ASSERT_TRUE(dlg.SetCardObject("bus", 1, body.data(), body.size()));
    KListView& list = dlg.inputs.list;
    struct Row {
        int row;
        const char* name;
        const char* events;
    };
    // Row 2 has an event but no name, so events must be shown independently of names. Several
    // events are joined by a comma without a space.
    const Row rows[] = {{0, "Дверь", "Событие 1.1,Событие 1.2"}, {1, "", ""}, {2, "", "Событие 3.1"},
                        {11, "Температура", "Событие 12.1"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(Cell(list, r.row, "Название"), r.name);
        EXPECT_EQ(Cell(list, r.row, "События"), r.events);
    }
    // A record without names or events: the twelve row titles alone.
    OndrelDev empty;
    memset(&empty, 0, sizeof empty);
    // Set on the page that still shows the device before, so names and events left over from it
    // would be seen.
    dlg.inputs.SetDevice(empty);
    ASSERT_EQ(list.GetCountItems(), 12);
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(list, row, "Тип"), (row < 8 ? "Цифровой " : "Аналоговый ") + std::to_string(row + 1));
        EXPECT_EQ(Cell(list, row, "Название"), "");
        EXPECT_EQ(Cell(list, row, "События"), "");
    }
}

TEST_F(CardDialog, PictureWindowSizesItselfToThePicture)
{
#ifdef _WIN64
    // wine64 8.0 loses the picture window's X window as it is resized (BadWindow); the 32-bit
    // build runs this test.
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "wine64 loses the resized picture window";
#endif
    std::string small = SimCards::DrawPicture("мал", 100, 80);
    std::string middle = SimCards::DrawPicture("сред", 500, 300);
    std::string large = SimCards::DrawPicture("велик", 3000, 2400);
    // An undrawn large picture would turn the third case into one of undecodable bytes.
    ASSERT_FALSE(large.empty());
    ASSERT_TRUE(folder.Write("middle.jpg", middle));
    struct Row {
        const char* what;
        std::string name;
        std::string bytes;
        int minWidth, minHeight;
        bool zoomed;
    };
    // Client sizes are lower bounds: 100 x 80 still gets 300 x 200, and 500 x 300 can only come
    // from the file, as the bytes given are no picture. For 3000 x 2400 only the maximised state
    // is checked, since the desktop decides the size.
    const Row rows[] = {
        {"smaller than 300 x 200", "small.jpg", small, 300, 200, false},
        {"from the file named when the bytes do not decode", folder / "middle.jpg", "not a picture", 500, 300, false},
        {"larger than the desktop", "large.jpg", large, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DlgShowImage image;
        image.SetImage(r.name.c_str(), (const BYTE*)r.bytes.data(), r.bytes.size());
        RECT client = {0, 0, 0, 0};
        bool zoomed = false, change = false;
        // The window is captioned with the name it was given, path included, so that name is what
        // the step searches for.
        ModalStep step(r.name.c_str(), [&](HWND d) {
            GetClientRect(d, &client);
            zoomed = IsZoomed(d) != 0;
            change = Visible(d, IDC_CARD_CHOOSE);
            PostMessageA(d, WM_COMMAND, IDOK, 0);
            return true;
        });
        // Returns only after the step has posted IDOK, or IDCANCEL came at the deadline.
        image.DoModal(CardInstance(), host, IDD_CARD_IMAGE);
        // Stops here if the step never succeeded, because the values compared below are gathered
        // in it.
        ASSERT_TRUE(step.done);
        EXPECT_TRUE(image.HasImage());
        EXPECT_GE(client.right, r.minWidth);
        EXPECT_GE(client.bottom, r.minHeight);
        EXPECT_EQ(zoomed, r.zoomed);
        EXPECT_TRUE(change);   // a writable card offers "Изменить"
    }
}
