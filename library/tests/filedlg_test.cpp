// The open and save dialogs remember their folder, type, extension and rectangle across runs.
// The system dialog is driven from inside: the hook posts itself a message that, once the
// dialog is up, reads where it stands, types a file name and presses OK.
#include "kfiledlg.h"
#include "zorb.h"

#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#define WM_DRIVE (WM_APP + 11)

class DrivenDialog : public KOpenSaveFile {
public:
    std::string type;     // the file name typed
    RECT moveTo = {0, 0, 0, 0};  // moved there before OK when not empty
    RECT seen = {0, 0, 0, 0};    // the dialog's rectangle once it was up
    std::string initialDir;      // what the dialog was given
    unsigned long wrapped = 0;
    bool driven = false;

    LRESULT KOSFCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        LRESULT r = KOpenSaveFile::KOSFCallBack(hwnd, message, wParam, lParam);
        if (message == WM_INITDIALOG) {
            OPENFILENAMEA* ofn = (OPENFILENAMEA*)lParam;
            initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
            PostMessageA(hwnd, WM_DRIVE, 0, 0);
        } else if (message == WM_DRIVE) {
            HWND dialog = GetParent(hwnd);
            driven = true;
            GetWindowRect(dialog, &seen);
            wrapped = WrapperCount();
            if (moveTo.right > moveTo.left)
                MoveWindow(dialog, moveTo.left, moveTo.top, moveTo.right - moveTo.left,
                           moveTo.bottom - moveTo.top, TRUE);
            SendMessageA(dialog, CDM_SETCONTROLTEXT, cmb13, (LPARAM)type.c_str());
            SendMessageA(dialog, CDM_SETCONTROLTEXT, edt1, (LPARAM)type.c_str());
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         (LPARAM)GetDlgItem(dialog, IDOK));
        }
        return r;
    }
};

std::string IniText(const std::string& ini, const char* key)
{
    char buf[300] = "";
    GetPrivateProfileStringA("files", key, "<none>", buf, sizeof buf, ini.c_str());
    return buf;
}

TEST(FileDialog, RemembersFolderTypeAndPlaceAcrossRuns)
{
    ZorbStartServices();
    tolvatest::ProgramFolder folder;
    std::string dir = folder / "data.v1";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_TRUE(folder.Write("data.v1\\noext", "x"));
    ASSERT_TRUE(folder.Write("data.v1\\report.csv", "x"));
    std::string ini = folder / "dlg.ini";
    char filter[] = "Tables\0*.csv\0All\0*.*\0";

    // First run: no settings yet, the caller's defaults; moved before OK.
    DrivenDialog first;
    first.type = dir + "\\report.csv";
    first.moveTo = RECT{40, 30, 40 + 500, 30 + 380};
    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn = {};
    ofn.lpstrTitle = "Открыть таблицу";
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    ofn.nFilterIndex = 2;
    ASSERT_NE(0, first.OpenLoadFileName(&ofn, file, sizeof file, filter, (char*)ini.c_str(),
                                        (char*)"files"));
    ASSERT_TRUE(first.driven);
    EXPECT_EQ("", first.initialDir);
    EXPECT_GT(first.wrapped, 3u) << "every child of the dialog is wrapped";
    EXPECT_EQ(0u, first.WrapperCount()) << "wrappers go with the dialog";
    EXPECT_STREQ((dir + "\\report.csv").c_str(), file);
    EXPECT_EQ(dir, IniText(ini, "initdir"));
    EXPECT_EQ(dir, first.GetCurDir());
    EXPECT_EQ("csv", IniText(ini, "defext"));
    EXPECT_EQ("2", IniText(ini, "typefile"));
    RECT stored;
    ASSERT_TRUE(GetPrivateProfileStructA("files", "winpos", &stored, sizeof stored, ini.c_str()));
    EXPECT_EQ(40, stored.left);
    EXPECT_EQ(30, stored.top);
    // The file title went to a buffer of its own, not the extension field.
    EXPECT_STREQ("report.csv", first.m_szTitle);

    // Second run, same object kind but a new object: opens where the first was closed, in the
    // folder of the first file; a file without extension keeps the stored extension even in a
    // folder whose name has a dot.
    DrivenDialog second;
    second.type = dir + "\\noext";
    char file2[MAX_PATH] = "";
    OPENFILENAMEA ofn2 = {};
    ofn2.lpstrTitle = "Открыть таблицу";
    ofn2.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    ofn2.nFilterIndex = 1;
    ASSERT_NE(0, second.OpenLoadFileName(&ofn2, file2, sizeof file2, filter, (char*)ini.c_str(),
                                         (char*)"files"));
    ASSERT_TRUE(second.driven);
    EXPECT_EQ(dir, second.initialDir);
    EXPECT_EQ(2u, ofn2.nFilterIndex);
    EXPECT_EQ(40, second.seen.left);
    EXPECT_EQ(30, second.seen.top);
    EXPECT_EQ(540, second.seen.right);
    EXPECT_EQ(410, second.seen.bottom);
    EXPECT_EQ("csv", IniText(ini, "defext"));

    // Without a place nothing is remembered; null arguments open nothing.
    EXPECT_EQ(0, second.OpenLoadFileName(nullptr, file2, sizeof file2, filter, nullptr, nullptr));
    EXPECT_EQ(0, second.OpenSaveFileName(&ofn2, nullptr, 0, filter, nullptr, nullptr));
}

TEST(FileDialog, ExtensionComesFromTheFileName)
{
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"C:\\a\\b.txt", "txt"},
        {"C:\\dir.v1\\noext", ""},
        {"C:\\dir.v1\\name.tar.gz", "gz"},
        {"C:\\a\\.hidden", ""},
        {"name.", ""},
        {"report.CSV", "CSV"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char out[64] = "junk";
        KOSFExtensionOf(c.path, out, sizeof out);
        EXPECT_STREQ(c.ext, out);
    }
}

}  // namespace
