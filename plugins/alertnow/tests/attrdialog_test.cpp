/*
 * Checks the attribute dialog against a profile file in the temp folder, in both directions: what
 * the file says must show in the controls, and what the controls hold must reach the file on OK
 * alone. The fixture swaps in a sound counter before each test and gives the seam back afterwards.
 * Open has to come before Text, Checked and Swatch, since they read through the dialog it leaves
 * in the fixture. Saved values are read back through a second dialog object that never gets a
 * window.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "EventAttr.h"
#include "Sound.h"
#include "dialogguard.h"
#include "memorypicture.h"
#include "support.h"

namespace {

// Plays nothing and counts the Stop calls, so a test can see that closing the dialog silenced the
// preview.
struct StopCount : SoundSeam {
    int stops = 0;
    void PlayLoop(const char*) override {}
    void Stop() override { ++stops; }
};

class AttrDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSounds(&sound);
        char dir[MAX_PATH];
        GetTempPathA(sizeof dir, dir);
        file = std::string(dir) + "tolva_attr_dialog.atr";
        // A file left behind by an aborted run would supply sections the test never wrote.
        DeleteFileA(file.c_str());
    }
    void TearDown() override
    {
        // An ASSERT that fails leaves the test early, so the window may still be open here. It
        // goes before the object behind it is deleted.
        if (dlg && dlg->m_hWnd)
            DestroyWindow(dlg->m_hWnd);
        dlg.reset();
        // The counter is a member of the fixture and dies with it, so the global seam must let go
        // of it first.
        SetSounds(0);
        DeleteFileA(file.c_str());
    }
    // Dialog 2050 opened over the event sensor/event of the attributes file.
    HWND Open(const char* sensor, const char* event)
    {
        dlg.reset(new DlgAtributeEvent(file.c_str(), "C:\\snd\\action.wav"));
        // The key is set before the window is created, so the controls can be filled from that
        // section as the dialog opens.
        dlg->SetKey(sensor, event);
        if (!dlg->CreateDlg(GetModuleHandleA(0), 0, IDD_ATTR_EVENT))
            return 0;
        return dlg->m_hWnd;
    }
    std::string Text(int id) { return tolvatest::ItemText(dlg->m_hWnd, id); }
    bool Checked(int id) { return IsDlgButtonChecked(dlg->m_hWnd, id) == BST_CHECKED; }
    // The colour button painted by its own control into a memory picture: the colour at its middle.
    COLORREF Swatch(int id)
    {
        HWND button = GetDlgItem(dlg->m_hWnd, id);
        RECT r;
        GetClientRect(button, &r);
        tolvatest::MemoryPicture picture(r.right, r.bottom);
        // Grey is none of the colours the rows expect, so a button that paints nothing cannot pass
        // by chance.
        picture.Fill(GRAY_BRUSH);
        SendMessageA(button, WM_PRINTCLIENT, (WPARAM)picture.dc(), PRF_CLIENT);
        return picture.Pixel(r.right / 2, r.bottom / 2);
    }
    std::string FileText()
    {
        // Binary mode keeps the line ends as they are, so two readings compare byte for byte. A
        // file that cannot be opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    StopCount sound;
    std::string file;
    std::unique_ptr<DlgAtributeEvent> dlg;
};

TEST_F(AttrDialog, OpensOnTheLookTheEventHas)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    // The style is a sum of bits: 5 is 1 for bold plus 4 for underline, and 2 in the sensor's
    // section below is italic. Colours are decimal COLORREF values with red in the low byte: 255
    // is red, 65280 (0x00FF00) green and 16711680 (0xFF0000) blue.
    WritePrivateProfileStringA("Дверь/открыта", "typefont", "5", file.c_str());
    WritePrivateProfileStringA("Дверь/открыта", "sizefont", "2", file.c_str());
    WritePrivateProfileStringA("Дверь/открыта", "colorfont", "255", file.c_str());
    WritePrivateProfileStringA("Дверь/открыта", "colorbkgr", "65280", file.c_str());
    WritePrivateProfileStringA("Дверь/открыта", "sound", "C:\\snd\\door.wav", file.c_str());
    WritePrivateProfileStringA("Дверь", "typefont", "2", file.c_str());
    WritePrivateProfileStringA("Дверь", "colorbkgr", "16711680", file.c_str());
    // The rows step down the fallback: a section for sensor/event, then the section of the sensor
    // alone, then the built-in look with the sound path given to the constructor.
    struct Row {
        const char* what;
        const char *sensor, *event;
        bool bold, italic, underline, standard, large;
        COLORREF text, back;
        const char* sound;
    } rows[] = {
        {"the event's own section", "Дверь", "открыта", true, false, true, false, true, RGB(255, 0, 0),
         RGB(0, 255, 0), "C:\\snd\\door.wav"},
        {"the sensor's section, the rest built in", "Дверь", "закрыта", false, true, false, true, false, RGB(0, 0, 0),
         RGB(0, 0, 255), "C:\\snd\\action.wav"},
        {"nothing written for it", "Топливо", "слив", false, false, false, true, false, RGB(0, 0, 0),
         RGB(255, 255, 255), "C:\\snd\\action.wav"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Open(r.sensor, r.event));
        EXPECT_EQ(Text(IDC_ATTR_SECTION), std::string(r.sensor) + "/" + r.event);
        EXPECT_EQ(Checked(IDC_ATTR_BOLD), r.bold);
        EXPECT_EQ(Checked(IDC_ATTR_ITALIC), r.italic);
        EXPECT_EQ(Checked(IDC_ATTR_UNDERLINE), r.underline);
        EXPECT_EQ(Checked(IDC_ATTR_STANDARD), r.standard);
        EXPECT_EQ(Checked(IDC_ATTR_LARGE), r.large);
        EXPECT_EQ(Text(IDC_ATTR_SOUND), r.sound);
        EXPECT_EQ(Swatch(IDC_ATTR_TEXTCOLOR), r.text);
        EXPECT_EQ(Swatch(IDC_ATTR_BACKCOLOR), r.back);
        // The next pass replaces the dialog object, so its window has to be gone by then.
        DestroyWindow(dlg->m_hWnd);
    }
}

TEST_F(AttrDialog, OkWritesTheSectionAsEditedAndCancelWritesNothing)
{
    TOLVA_SKIP_WHERE_EDITS_FAULT();
    WritePrivateProfileStringA("Связь/потеряна", "typefont", "1", file.c_str());
    WritePrivateProfileStringA("Связь/потеряна", "colorfont", "255", file.c_str());
    const std::string before = FileText();

    // Cancel after changes: the file stays as it was, the preview sound stops.
    HWND h = Open("Связь", "потеряна");
    ASSERT_TRUE(h);
    // BM_CLICK takes the button's own click path, so the check mark changes and the dialog is
    // notified as with a real click.
    SendDlgItemMessageA(h, IDC_ATTR_ITALIC, BM_CLICK, 0, 0);
    SetDlgItemTextA(h, IDC_ATTR_SOUND, "C:\\snd\\other.wav");
    // SendMessage returns only after the dialog has handled the button, so the file and the
    // counter can be checked right away.
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(h, IDCANCEL));
    EXPECT_EQ(FileText(), before);
    EXPECT_EQ(sound.stops, 1);
    DestroyWindow(h);

    // OK after changes, under the section edit's text: the sensor-wide defaults.
    h = Open("Связь", "потеряна");
    ASSERT_TRUE(h);
    EXPECT_TRUE(Checked(IDC_ATTR_BOLD));
    SendDlgItemMessageA(h, IDC_ATTR_BOLD, BM_CLICK, 0, 0);       // off
    SendDlgItemMessageA(h, IDC_ATTR_UNDERLINE, BM_CLICK, 0, 0);  // on
    SendDlgItemMessageA(h, IDC_ATTR_LARGE, BM_CLICK, 0, 0);      // the radio pair moves
    EXPECT_FALSE(Checked(IDC_ATTR_STANDARD));
    // The text of this edit, not the key given to Open, decides which section OK writes.
    SetDlgItemTextA(h, IDC_ATTR_SECTION, "Связь");
    SetDlgItemTextA(h, IDC_ATTR_SOUND, "C:\\snd\\link.wav");
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(h, IDOK));
    // One stop came from Cancel and one from OK; destroying the first window added none.
    EXPECT_EQ(sound.stops, 2);
    DestroyWindow(h);

    DlgAtributeEvent read(file.c_str(), "C:\\snd\\action.wav");
    read.SetKey("Связь", "восстановлена");  // another event of the sensor: the new defaults
    // Bold was 1; switching it off and underline on leaves 4.
    EXPECT_EQ(read.GetAttrNumber("typefont"), 4u);
    EXPECT_EQ(read.GetAttrNumber("sizefont"), 2u);
    EXPECT_EQ(read.GetAttrNumber("colorfont"), 255u);  // the colour the dialog opened on
    // Neither section had a background, so this is the built-in white the dialog opened with, now
    // written out.
    EXPECT_EQ(read.GetAttrNumber("colorbkgr"), 0xFFFFFFu);
    char sound[MAX_PATH];
    read.GetAttr("sound", sound, sizeof sound);
    EXPECT_STREQ(sound, "C:\\snd\\link.wav");
    read.SetKey("Связь", "потеряна");  // its own section is as it was
    EXPECT_EQ(read.GetAttrNumber("typefont"), 1u);
}

}  // namespace
