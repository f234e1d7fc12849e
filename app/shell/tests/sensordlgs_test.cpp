// The sensors dialog and the service messages dialog from the program's own templates, driven
// from another thread: a sensor settings file saved and loaded again through the dialog, broken
// files refused with their message, the recompute request and its answers, the typed values
// checked, and the service messages' rows and check marks.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datch.h"
#include "devicecmds.h"
#include "dlgdriver.h"
#include "hostlogic.h"
#include "sensordlgs.h"
#include "shellhelp.h"
#include "support.h"

using tolvatest::BoxAnswerer;
using tolvatest::Driver;
using tolvatest::ProgramFolder;
using tolvatest::WaitOn;

namespace {

// The test program's own module, handed to DoModal as the place to find the dialog templates.
HINSTANCE Exe() { return GetModuleHandleA(nullptr); }

// Lies in the WM_APP range, so it can't be mistaken for a system message or a control's own
// WM_USER message. TestParamDatch::DlgCallBack takes it before the dialog sees it.
const UINT kRun = WM_APP + 0x377;

// Rights 1 to 3 (devices, sensors, exclusion) for the length of a test, or none.
struct Rights {
    // 0x0E is 2 + 4 + 8, so bits 1, 2 and 3 are set. The cast picks the constructor below; without
    // it the int would fit bool and unsigned char equally well and the call would not compile.
    explicit Rights(bool all) : Rights((unsigned char)(all ? 0x0E : 0)) {}
    explicit Rights(unsigned char bits)
    {
        // The whole record is handed over with just its first byte filled, so nothing from an
        // earlier user record shines through.
        unsigned char r[kUserRecordSize] = {0};
        r[0] = bits;
        SetCurUserRecord(r, sizeof r);
    }
    // The current user record is shared by the whole process. Leaving the scope sets it to zeros
    // and does not bring back an earlier record, so two Rights objects should not be nested.
    ~Rights()
    {
        unsigned char r[kUserRecordSize] = {0};
        SetCurUserRecord(r, sizeof r);
    }
};

// Builds one sensor's events in the form RebuildSensorEventBlock takes: a two-byte length, low
// byte first, then the packed events one after another. A body of 300 bytes would begin with 0x2C,
// 0x01. The length counts the body without its own two bytes.
std::vector<BYTE> Section(const std::vector<const char*>& names)
{
    std::vector<BYTE> body;
    for (const char* n : names) {
        EventSensor e;
        // Zeroed first, so that the packer finds defined values in the fields the test does not
        // set.
        memset(&e, 0, sizeof e);
        lstrcpynA(e.name, n, sizeof e.name);
        e.word1 = 7;
        BYTE buf[EVENTSENSOR_PACKED_MAX + 8];
        int len = PackEventSensor(buf, e);
        // Just the bytes the packer reports are appended, so the items lie without gaps and may
        // differ in length.
        body.insert(body.end(), buf, buf + len);
    }
    std::vector<BYTE> s = {(BYTE)body.size(), (BYTE)(body.size() >> 8)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// The common base of Saved and Target: a zeroed record with its size, the number 5001, the name
// "truck" and twelve numbered sensor names. Names and number must both be there, as the dialog
// cannot be confirmed without them; the name and number also appear in the recompute command.
std::unique_ptr<OndrelDev> Device(const char* firstName)
{
    std::unique_ptr<OndrelDev> d(new OndrelDev);
    memset(d.get(), 0, sizeof *d);
    d->size = ONDRELDEV_SIZE;
    d->number = 5001;
    lstrcpynA(d->name, "truck", sizeof d->name);
    for (int i = 0; i < 12; ++i)
        wsprintfA(d->inputs[i], "%s %d", firstName, i + 1);
    return d;
}

// The device whose sensors are saved: events on sensors 1 and 3, coefficients, combinations.
std::unique_ptr<OndrelDev> Saved()
{
    auto d = Device("Зажигание");
    // The index passed below counts from 0, so 0 and 2 are sensors 1 and 3. Sensor 2 stays without
    // events, which puts a gap between two filled sections.
    std::vector<BYTE> s1 = Section({"Включено", "Выключено"}), s3 = Section({"Тревога"});
    EXPECT_TRUE(RebuildSensorEventBlock(d->inputEvents, EVENTBLOCK_SIZE, 0, s1.data(), (DWORD)s1.size()));
    EXPECT_TRUE(RebuildSensorEventBlock(d->inputEvents, EVENTBLOCK_SIZE, 2, s3.data(), (DWORD)s3.size()));
    // Bits 0, 2 and 8, which are the check marks of sensors 1, 3 and 9. Target sets bit 11 alone,
    // so the two records share no mark.
    d->inputsOn = 0x105;
    d->set122 = 0x281E140A;  // 10, 20, 30, 40
    // The four bytes are 1, 2, 4 and 8, low byte first. Each has a different single bit, so
    // swapped bytes would show up in the comparison.
    d->set444 = 0x08040201;
    lstrcpynA(d->note, "заметка из файла", sizeof d->note);
    return d;
}

// The device the file is loaded into: what loading must keep differs from the saved one.
std::unique_ptr<OndrelDev> Target()
{
    auto d = Device("Старый");
    // Fills the bytes with 1 to 12, all different and none zero, so that clearing, shifting or
    // overwriting part of them is noticed. Saved leaves them at zero.
    BYTE* a = (BYTE*)d->set7448;
    for (int i = 0; i < 12; ++i)
        a[i] = (BYTE)(i + 1);
    d->set7516 = 2;
    d->set432[0] = 3;
    // Sensors 1 and 2 start out excluded. The exclusion test expects these two bits to survive
    // when a further row is added.
    d->inputsMask2 = 0x3;
    d->inputsOn = 0x800;
    lstrcpynA(d->note, "своя заметка", sizeof d->note);
    return d;
}

// The real dialog with its two questions to the user answered from fields, so no file or date
// window opens. The test sets the fields before DoModal, the driver thread works the controls, and
// the test reads the counters after DoModal has returned.
class TestParamDatch : public DlgParamDatch {
public:
    // Used by position, one per question. When a question comes after the last path, it is
    // answered as if the user had cancelled.
    std::vector<std::string> paths;  // the files chosen in turn
    std::vector<bool> asked;         // save (true) or load, per question
    bool recomputeYes = true;
    int recomputeAsked = 0;

    // Runs fn on the dialog's thread and returns when it ran.
    void Run(const std::function<void()>& fn) { SendMessageA(m_hWnd, kRun, 0, (LPARAM)&fn); }
    std::string Cell(int row, int column) { return tolvatest::ListCell(m_List.m_hWnd, row, column); }
    // Posted, not sent: a button may open a message box or end the dialog, and the driver thread
    // must go on meanwhile to wait for the box.
    void Press(int id) { PostMessageA(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(m_hWnd, id)); }

protected:
    bool AskPath(bool save, char* path, int size) override
    {
        // Recorded before the path is looked up, so the size is the number of this question. The
        // first question makes it 1 and takes paths[0]; with an empty list 1 > 0 and the question
        // counts as cancelled.
        asked.push_back(save);
        if (asked.size() > paths.size())
            return false;
        lstrcpynA(path, paths[asked.size() - 1].c_str(), size);
        return true;
    }
    // Gives a fixed day at eight in the morning. The hour is not zero on purpose of the check in
    // the recompute test, where the command is expected to carry midnight.
    bool AskRecomputeDate(SYSTEMTIME* date) override
    {
        ++recomputeAsked;
        *date = tolvatest::MakeTime(2026, 11, 16, 8, 0, 0);
        return recomputeYes;
    }
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // lParam is the address of a function object owned by the sending thread. It stays valid
        // because Run uses SendMessageA, which returns only after this handler has; a posted kRun
        // could find it gone.
        if (message == kRun) {
            (*(const std::function<void()>*)lParam)();
            return TRUE;
        }
        return DlgParamDatch::DlgCallBack(hwnd, message, wParam, lParam);
    }
};

// Returns an empty string when the file cannot be opened. It is opened without sharing for
// writing, so this also happens while a writer still holds it, and a caller that polls for the
// size simply tries again.
std::string FileBytes(const std::string& path)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return std::string();
    // At most 20000 bytes are read and the string is then cut to what arrived. A failed read
    // leaves got at 0 and gives an empty string.
    std::string s(20000, '\0');
    DWORD got = 0;
    ReadFile(f, &s[0], (DWORD)s.size(), &got, nullptr);
    CloseHandle(f);
    s.resize(got);
    return s;
}

// CREATE_ALWAYS empties an existing file first, so the broken-file rows can reuse one name: the
// empty row leaves zero bytes and not the longer content written before it. A short write counts
// as failure.
bool WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    WriteFile(f, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
    CloseHandle(f);
    return put == bytes.size();
}

}  // namespace

// Checks just the flags that matter for each direction: everything in "on" must be set, everything
// in "off" must be clear, and further flags are not looked at. Saving must ask before overwriting
// and must not demand an existing file; loading is the reverse.
TEST(SensorDialogs, FileDialogFlags)
{
    struct Row {
        bool save;
        DWORD on, off;
    } rows[] = {
        {true, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST},
        {false, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, OFN_OVERWRITEPROMPT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.save ? "save" : "load");
        DWORD f = SensorFileDialogFlags(r.save);
        EXPECT_EQ(r.on, f & r.on);
        EXPECT_EQ(0u, f & r.off);
    }
}

// Saves one device's sensors through a first dialog, then loads the file through a second dialog
// that shows another device. The fields of the result are then compared with the source they must
// come from, the file or the device.
TEST(SensorDialogs, SensorFileRoundTripThroughTheDialog)
{
    Rights rights(true);
    ProgramFolder folder;
    const std::string ini = folder / "Tolvaran.ini", file = folder / "sensors.fst";
    auto saved = Saved();
    {
        TestParamDatch dlg;
        dlg.SetDevice(saved.get());
        dlg.SetIniPath(ini.c_str());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        dlg.paths = {file};
        std::string shownEvents;
        // The driver has to exist before DoModal, which blocks this thread until the dialog
        // closes. Its function runs on another thread once the window with this caption is found.
        Driver d("Датчики", [&](HWND w) {
            shownEvents = dlg.Cell(0, 2);
            dlg.Press(IDC_PD_SAVE);
            // Waits until the file has its full size, so that the dialog is left only after the
            // save is complete. Cancelling afterwards shows that saving does not depend on
            // confirming the dialog.
            WaitOn([&] { return FileBytes(file).size() == SENSORFILE_SIZE; }, 10000);
            dlg.Press(IDCANCEL);
        });
        ASSERT_EQ(IDCANCEL, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
        // Without this check a driver that never met its window could go unnoticed.
        ASSERT_TRUE(d.Found());
        EXPECT_EQ("Включено,Выключено", shownEvents);
        ASSERT_EQ(1u, dlg.asked.size());
        EXPECT_TRUE(dlg.asked[0]);
    }
    ASSERT_EQ((size_t)SENSORFILE_SIZE, FileBytes(file).size());
    char dir[MAX_PATH] = "";
    // Saving also leaves the chosen folder in the ini file. The expected value is the test
    // folder's path less its last character, as the entry is stored without the trailing
    // separator.
    GetPrivateProfileStringA("Main", "dirsavesensors", "", dir, sizeof dir, ini.c_str());
    EXPECT_EQ(folder.Path().substr(0, folder.Path().size() - 1), std::string(dir));

    auto target = Target();
    TestParamDatch dlg;
    dlg.SetDevice(target.get());
    dlg.SetIniPath(ini.c_str());
    dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
    dlg.paths = {file};
    std::string name0, events0, events2;
    Driver d("Датчики", [&](HWND w) {
        dlg.Press(IDC_PD_LOAD);
        // The press is only posted, so the cells are read after the first name has changed from
        // the target's "Старый 1". Reading at once could still give the old rows.
        WaitOn([&] { return dlg.Cell(0, 1) == "Зажигание 1"; });
        name0 = dlg.Cell(0, 1);
        events0 = dlg.Cell(0, 2);
        events2 = dlg.Cell(2, 2);
        // Confirmed this time, because the checks below look at the record the dialog holds after
        // its values were accepted.
        dlg.Press(IDOK);
    });
    ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
    EXPECT_EQ("Зажигание 1", name0);
    EXPECT_EQ("Включено,Выключено", events0);
    EXPECT_EQ("Тревога", events2);
    EXPECT_EQ(0, dlg.recomputeAsked) << "loading sensors changes nothing the statistics are made of";
    const OndrelDev& r = dlg.m_Dev;
    // From the file.
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(saved->inputs[i], r.inputs[i]) << i;
    // The whole event block is compared byte for byte, not just the texts in the list, so the
    // unused part has to match as well.
    EXPECT_EQ(0, memcmp(saved->inputEvents, r.inputEvents, sizeof r.inputEvents));
    EXPECT_EQ(saved->inputsOn, r.inputsOn);
    EXPECT_EQ(saved->set122, r.set122);
    EXPECT_EQ(saved->set444, r.set444);
    EXPECT_STREQ(saved->note, r.note);
    // Kept from the device.
    EXPECT_EQ(0, memcmp(target->set7448, r.set7448, 12));
    EXPECT_EQ(target->set7516, r.set7516);
    EXPECT_EQ(0, memcmp(target->set432, r.set432, sizeof r.set432));
    EXPECT_EQ(target->inputsMask2, r.inputsMask2);
    EXPECT_EQ(target->number, r.number);
}

// Damages a valid file image in one way per row, loads it, and expects the matching message while
// names, events and note stay those of the target. The dialog must remain usable, as it is
// confirmed afterwards.
TEST(SensorDialogs, BrokenSensorFilesAreRefusedAndChangeNothing)
{
    Rights rights(true);
    ProgramFolder folder;
    auto saved = Saved();
    BYTE image[SENSORFILE_SIZE];
    // Starts from an image the program itself makes, so each row is refused for its one damage and
    // not for some other mistake in the test data.
    DeviceToFileImage(*saved, image);
    const std::string good((const char*)image, sizeof image);
    const char* const readError = "Ошибка чтения файла!";
    // Begins with the text above and adds a line about the events. A row that expects this longer
    // text shows that the file passed the size check and was refused for its content.
    const char* const eventsError = "Ошибка чтения файла!\nСобытия датчиков в файле повреждены.";
    struct Row {
        const char* what;
        std::string bytes;
        const char* text;
    };
    std::vector<Row> rows;
    // The size must match exactly: one byte less, one byte more and nothing at all are refused
    // alike.
    rows.push_back({"one byte short", good.substr(0, SENSORFILE_SIZE - 1), readError});
    rows.push_back({"one byte more", good + "x", readError});
    rows.push_back({"empty", std::string(), readError});
    // Each damage is applied to a fresh copy of the good image, so the damages never add up. The
    // event block begins at offset 588 of the image.
    std::string b = good;
    b[588] = (char)254;
    rows.push_back({"event block head", b, eventsError});
    b = good;
    // Read low byte first, the two bytes give 0x0FFF, a length of 4095.
    b[588 + 7] = (char)0xFF;  // the first item claims more than the items hold
    b[588 + 8] = (char)0x0F;
    rows.push_back({"item past the items", b, eventsError});
    b = good;
    // Ten more than the size of the whole block, so a reader that trusted it would run past the
    // end. The four bytes go to offset 2 of the block.
    DWORD count = EVENTBLOCK_SIZE + 10;
    memcpy(&b[588 + 2], &count, 4);
    rows.push_back({"count past the block", b, eventsError});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = folder / "broken.fst";
        ASSERT_TRUE(WriteBytes(file, row.bytes));
        auto target = Target();
        TestParamDatch dlg;
        dlg.SetDevice(target.get());
        dlg.SetIniPath((folder / "Tolvaran.ini").c_str());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        dlg.paths = {file};
        // Created before the dialog runs, so the error box finds someone to answer it. Unanswered,
        // it would keep DoModal from returning.
        BoxAnswerer box("Ошибка", IDOK);
        std::string nameAfter;
        Driver d("Датчики", [&](HWND) {
            dlg.Press(IDC_PD_LOAD);
            // Once the box has come the load attempt has been refused, so the name read next is
            // the one left after the failure.
            box.WaitCount(1);
            nameAfter = dlg.Cell(0, 1);
            dlg.Press(IDOK);
        });
        ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
        ASSERT_EQ(1, box.Count());
        EXPECT_NE(std::string::npos, box.Texts()[0].find(row.text)) << box.Texts()[0];
        EXPECT_EQ("Старый 1", nameAfter);
        EXPECT_EQ(0, memcmp(target->inputEvents, dlg.m_Dev.inputEvents, sizeof target->inputEvents));
        EXPECT_STREQ(target->note, dlg.m_Dev.note);
        EXPECT_STREQ(target->inputs[0], dlg.m_Dev.inputs[0]);
    }
}

// Changes an approximation value or just a sensor name, confirms, and checks four things: whether
// the date was asked for, what was sent, which box told the result, and that the edit was kept. A
// change of name must not lead to a recompute.
TEST(SensorDialogs, RecomputeRequestAndItsAnswers)
{
    Rights rights(true);
    ProgramFolder folder;
    struct Row {
        const char* what;
        int approxRow;         // the approximation row changed, -1 for a name only
        bool yes;              // the recompute date dialog answered "Да"
        const char* answer;    // what the server answers, null: not sent
        const char* caption;   // the box that tells the result, null: none
        const char* text;
    } rows[] = {
        {"accepted", 3, true, "ok", "Результат", "Команда успешно добавлена на сервер"},
        {"refused", 3, true, "err", "Ошибка", "Команда не добавлена!"},
        {"not sent", 3, true, nullptr, "Ошибка", "Команда не добавлена!"},
        {"declined", 0, false, "Ok", "Внимание", "Без пересчёта статистики,данные будут некорректны."},
        {"a name only", -1, true, "Ok", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto dev = Target();
        TestParamDatch dlg;
        dlg.SetDevice(dev.get());
        dlg.SetIniPath((folder / "Tolvaran.ini").c_str());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        dlg.recomputeYes = row.yes;
        std::string sent;
        // Written by the thread that sends the command and read by the test thread, hence atomic.
        std::atomic<DWORD> sender{0};
        // Stands in for the server connection. The same buffer carries the command in and the
        // answer out, so the command is copied before the answer is written over it. A return of 0
        // means not sent, 1 means answered.
        dlg.m_SendCommand = [&](char* text, int size) {
            sent = text;
            sender = GetCurrentThreadId();
            if (!row.answer)
                return 0;
            lstrcpynA(text, row.answer, size);
            return 1;
        };
        // The row without a caption expects no box, so no answerer is made; the driver checks the
        // pointer before it waits.
        std::unique_ptr<BoxAnswerer> box(row.caption ? new BoxAnswerer(row.caption, IDOK) : nullptr);
        // DoModal is called on this thread, so its id is also that of the dialog's thread.
        DWORD dialogThread = GetCurrentThreadId();
        Driver d("Датчики", [&](HWND) {
            // The edit goes through Run because the grids belong to the dialog's thread. Run
            // returns after the change is made, so the OK that follows is sure to see it.
            dlg.Run([&] {
                if (row.approxRow >= 0)
                    dlg.m_Approx.SetItemText(row.approxRow, "200");
                else
                    dlg.m_List.SetItemText(0, 1, (char*)"Новое имя");
            });
            dlg.Press(IDOK);
            if (box)
                box->WaitCount(1);
        });
        ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
        // The date is asked for when statistics data changed, even in the row that then declines.
        EXPECT_EQ(row.approxRow >= 0 ? 1 : 0, dlg.recomputeAsked);
        if (row.caption) {
            ASSERT_EQ(1, box->Count());
            EXPECT_NE(std::string::npos, box->Texts()[0].find(row.text));
        }
        if (row.yes && row.approxRow >= 0) {
            // The eight o'clock given by AskRecomputeDate has become midnight, and the last word
            // joins the device's name and number with an underscore.
            EXPECT_EQ("makestat remake 2026-11-16 00:00:00 td truck_5001", sent);
            EXPECT_NE(dialogThread, sender.load()) << "the server is waited for off the dialog's thread";
        } else {
            EXPECT_EQ("", sent);
        }
        // The edited settings stay in the record whatever the server said.
        if (row.approxRow >= 0)
            EXPECT_EQ(200, ((BYTE*)dlg.m_Dev.set7448)[row.approxRow == 3 ? 5 : 0]);
        else
            EXPECT_STREQ("Новое имя", dlg.m_Dev.inputs[0]);
    }
}

// Types one bad value per row, confirms, and expects a box that names the field, a dialog that
// stays open and a record left as it was. 256 and 65536 are the first values past one byte and
// past 16 bits.
TEST(SensorDialogs, TypedValuesOutOfTheirFieldAreRefused)
{
    Rights rights(true);
    ProgramFolder folder;
    // "coefficient" picks the grid, m_Coefs if true and m_Approx if not. In m_Coefs row 0 belongs
    // to analog sensor 9 and row 1 to sensor 10; "named" is the label the message has to contain.
    struct Row {
        const char* what;
        bool coefficient;
        int row;
        const char* text;
        const char* named;
    } rows[] = {
        {"coefficient past a byte", true, 1, "256", "Аналоговый датчик 10"},
        {"negative coefficient", true, 0, "-1", "Аналоговый датчик 9"},
        {"coefficient F past a byte", false, 1, "300", "Коэф. F"},
        {"interval past 16 bits", false, 0, "65536", "Интервал (сек.)"},
        {"not a number", false, 4, "12a", "Мин.заправка"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto dev = Target();
        TestParamDatch dlg;
        dlg.SetDevice(dev.get());
        dlg.SetIniPath((folder / "Tolvaran.ini").c_str());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        BoxAnswerer box("Ошибка данных", IDOK);
        bool stillOpen = false;
        Driver d("Датчики", [&](HWND w) {
            dlg.Run([&] { (row.coefficient ? dlg.m_Coefs : dlg.m_Approx).SetItemText(row.row, row.text); });
            dlg.Press(IDOK);
            box.WaitCount(1);
            // Read after the box has come and before the cancel below, so it tells that the
            // refused OK did not close the dialog.
            stillOpen = IsWindowVisible(w) != FALSE;
            dlg.Press(IDCANCEL);
        });
        ASSERT_EQ(IDCANCEL, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
        EXPECT_TRUE(stillOpen);
        ASSERT_EQ(1, box.Count());
        EXPECT_NE(std::string::npos, box.Texts()[0].find(row.named)) << box.Texts()[0];
        // Neither the statistics bytes nor the coefficients may take any part of the refused
        // input.
        EXPECT_EQ(0, memcmp(dev->set7448, dlg.m_Dev.set7448, 12));
        EXPECT_EQ(dev->set122, dlg.m_Dev.set122);
    }
}

TEST(SensorDialogs, WithoutTheRightToEditTheControlsAreOff)
{
    Rights rights(false);
    ProgramFolder folder;
    auto dev = Target();
    TestParamDatch dlg;
    dlg.SetDevice(dev.get());
    dlg.SetIniPath((folder / "Tolvaran.ini").c_str());
    dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
    // They start as true, so the checks below fail if the driver never got to read the controls.
    bool load = true, save = true, combine = true;
    Driver d("Датчики", [&](HWND w) {
        load = IsWindowEnabled(GetDlgItem(w, IDC_PD_LOAD)) != FALSE;
        save = IsWindowEnabled(GetDlgItem(w, IDC_PD_SAVE)) != FALSE;
        combine = IsWindowEnabled(GetDlgItem(w, IDC_PD_COMBINE + 5)) != FALSE;
        // A click on a name cell is not taken: no event editor opens.
        HWND list = dlg.m_List.m_hWnd;
        RECT cell = {1, LVIR_BOUNDS, 0, 0};
        SendMessageA(list, LVM_GETSUBITEMRECT, 0, (LPARAM)&cell);
        LPARAM at = MAKELPARAM(cell.left + 5, (cell.top + cell.bottom) / 2);
        SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(list, WM_LBUTTONUP, 0, at);
        dlg.Press(IDOK);
    });
    ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
    EXPECT_FALSE(load);
    EXPECT_FALSE(save);
    EXPECT_FALSE(combine);
    EXPECT_EQ(dev->inputsOn, dlg.m_Dev.inputsOn) << "the check marks are not taken without the right";
}

// Checks the rows, the texts and the check marks of the service messages. A device with the
// fixed-position flag shows five rows, a mobile one six.
TEST(SensorDialogs, ServiceMessagesRowsAndCheckMarks)
{
    Rights rights(true);
    ProgramFolder folder;
    struct Row {
        const char* what;
        BYTE flags;
        int rows;
    } rows[] = {
        {"mobile", 0, 6},
        {"stationary", ONDRELDEV_FIXEDPOS, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto dev = Target();
        dev->flags = row.flags;
        // Bits 0 and 2 are on. The driver clears row 2 and sets row 3, which leaves bits 0 and 3,
        // the 0x9 expected at the end.
        dev->serviceOn = 0x5;
        std::vector<BYTE> s = Section({"Разряд"});
        // Index 1 puts the event on the second message, whose event column is read back below.
        ASSERT_TRUE(RebuildSensorEventBlock(dev->serviceEvents, EVENTBLOCK_SIZE, 1, s.data(), (DWORD)s.size()));
        DlgWorkMsg dlg;
        dlg.SetDevice(dev.get());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        int shownRows = -1;
        std::string title, first, events1;
        Driver d("Служебные сообщения", [&](HWND w) {
            HWND list = dlg.m_List.m_hWnd;
            shownRows = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
            char t[256] = "";
            GetWindowTextA(w, t, sizeof t);
            title = t;
            // The list gets a pointer to this thread's stack. That works because both threads are
            // in one process and SendMessageA waits until the list has filled the buffer.
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.pszText = t;
            item.cchTextMax = sizeof t;
            SendMessageA(list, LVM_GETITEMTEXTA, 0, (LPARAM)&item);
            first = t;
            item.iSubItem = 1;
            SendMessageA(list, LVM_GETITEMTEXTA, 1, (LPARAM)&item);
            events1 = t;
            // Message 2 off, message 3 on.
            LVITEMA state;
            memset(&state, 0, sizeof state);
            // Limits the change to the check box image, so selection and focus stay as they are.
            // Image 1 is the empty box and image 2 the checked one.
            state.stateMask = LVIS_STATEIMAGEMASK;
            state.state = INDEXTOSTATEIMAGEMASK(1);
            SendMessageA(list, LVM_SETITEMSTATE, 2, (LPARAM)&state);
            state.state = INDEXTOSTATEIMAGEMASK(2);
            SendMessageA(list, LVM_SETITEMSTATE, 3, (LPARAM)&state);
            PostMessageA(w, WM_COMMAND, IDOK, 0);
        });
        ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_WORKMSG));
        EXPECT_EQ(row.rows, shownRows);
        EXPECT_EQ("Служебные сообщения", title);
        EXPECT_EQ("Li аккумулятор 4.33V", first);
        EXPECT_EQ("Разряд", events1);
        EXPECT_EQ(0x9u, dlg.m_Dev.serviceOn);
        EXPECT_EQ(dev->inputsMask2, dlg.m_Dev.inputsMask2) << "the sensor exclusions are left alone";
    }
}

// A device lacking its number or its sensor names brings up an error box with its own code while
// the dialog is being set up. OK is then disabled, so cancelling is the way out.
TEST(SensorDialogs, ADeviceWithoutNumberOrNamesCannotBeConfirmed)
{
    Rights rights(true);
    ProgramFolder folder;
    struct Row {
        const char* what;
        UINT32 number;
        bool names;
        const char* text;
    } rows[] = {
        {"no device number", 0, true, "Error code 1"},
        {"no sensor names", 5001, false, "Error code 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto dev = Target();
        dev->number = row.number;
        if (!row.names)
            memset(dev->inputs, 0, sizeof dev->inputs);
        TestParamDatch dlg;
        dlg.SetDevice(dev.get());
        dlg.SetIniPath((folder / "Tolvaran.ini").c_str());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        BoxAnswerer box("Ошибка данных", IDOK);
        // Starts as true, so a driver that never ran cannot pass for a disabled button.
        bool okEnabled = true;
        Driver d("Датчики", [&](HWND w) {
            box.WaitCount(1);
            // The dialog goes on with its set-up once the box was answered.
            WaitOn([&] { return !IsWindowEnabled(GetDlgItem(w, IDOK)); }, 5000);
            okEnabled = IsWindowEnabled(GetDlgItem(w, IDOK)) != FALSE;
            dlg.Press(IDCANCEL);
        });
        ASSERT_EQ(IDCANCEL, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
        ASSERT_TRUE(d.Found());
        ASSERT_EQ(1, box.Count());
        EXPECT_NE(std::string::npos, box.Texts()[0].find(row.text));
        EXPECT_FALSE(okEnabled);
    }
}

// Excludes a row through the list's command and switches the fuel meter resolution, once with and
// once without the right to exclude. Without it the exclusion mask stays as it was, while the
// meter change still works.
TEST(SensorDialogs, ExclusionAndTheFuelMeterMarkTheirRows)
{
    ProgramFolder folder;
    struct Row {
        const char* what;
        // 0x0E has bits 1 to 3, 0x06 lacks bit 3, the right to exclude. With it row 5 adds 0x20 to
        // the 0x3 from Target, giving 0x23.
        unsigned char rights;
        UINT32 excluded;  // after "Исключить" on row 5
        UINT32 on;        // after "0,1 литра" was cleared and "1 литр" checked
    } rows[] = {
        {"with the right to exclude", 0x0E, 0x3 | 0x20, 0x800 | 0x100},
        {"without it", 0x06, 0x3, 0x800 | 0x100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rights rights(row.rights);
        auto dev = Target();
        TestParamDatch dlg;
        dlg.SetDevice(dev.get());
        dlg.SetIniPath((folder / "Tolvaran.ini").c_str());
        dlg.m_List.SetIniPath((folder / "listprdat.ini").c_str());
        // The recompute is declined, so no command has to be sent; the warning that follows is
        // answered by the box below.
        dlg.recomputeYes = false;
        BoxAnswerer box("Внимание", IDOK);
        Driver d("Датчики", [&](HWND w) {
            HWND list = dlg.m_List.m_hWnd;
            LVITEMA sel;
            memset(&sel, 0, sizeof sel);
            sel.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            sel.state = LVIS_SELECTED | LVIS_FOCUSED;
            // The row is selected first, because the exclude command carries no row number of its
            // own.
            SendMessageA(list, LVM_SETITEMSTATE, 5, (LPARAM)&sel);
            SendMessageA(list, WM_COMMAND, IDM_PD_EXCLUDE, 0);
            // The 0.1 litre meter off, then the litre meter on: the rows of sensors 9 and 12.
            dlg.Run([&] {
                EnableWindow(GetDlgItem(w, IDC_PD_LITRE), TRUE);
                SendDlgItemMessageA(w, IDC_PD_DECILITRE, BM_CLICK, 0, 0);
                SendDlgItemMessageA(w, IDC_PD_LITRE, BM_CLICK, 0, 0);
            });
            dlg.Press(IDOK);
        });
        ASSERT_EQ(IDOK, dlg.DoModal(Exe(), nullptr, IDD_PARAMDATCH));
        EXPECT_EQ(row.excluded, dlg.m_Dev.inputsMask2);
        // 0x900 picks out bits 8 and 11, sensors 9 and 12. Target began with bit 11 alone; both
        // are expected here.
        EXPECT_EQ(row.on, dlg.m_Dev.inputsOn & 0x900);
        // The two low bits were 2 in Target and must now be 1, the litre meter in place of the 0.1
        // litre one.
        EXPECT_EQ(1u, dlg.m_Dev.set7516 & 3);
        EXPECT_EQ(1, dlg.recomputeAsked) << "a meter resolution newly set feeds the statistics";
    }
}
