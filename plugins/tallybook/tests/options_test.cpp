// The report options in their file and the template list "models.txt", read and changed by
// themselves and through the options page.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DlgOptiReport.h"
#include "ReportOptions.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ReportOptions, LoadAndSaveTheOptionsFile)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "Report.ini";
    ParamOptiReport o;
    LoadReportOptions(&o, ini.c_str(), "C:\\prog");  // no file: the defaults
    EXPECT_STREQ("C:\\prog\\Reports", o.folder);
    EXPECT_EQ(1, o.openExcel);
    struct Row {
        const char* value;
        int flag;
        const char* saved;
    } rows[] = {{"5", 1, "1"}, {"0", 0, "0"}, {"1", 1, "1"}, {"x", 0, "0"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        ASSERT_TRUE(folder.Write("Report.ini", std::string("[Report]\r\nDirsave=D:\\out\r\nОткрывать Excel=") +
                                                   r.value + "\r\n"));
        LoadReportOptions(&o, ini.c_str(), "C:\\prog");
        EXPECT_STREQ("D:\\out", o.folder);
        EXPECT_EQ(r.flag, o.openExcel);
        ASSERT_TRUE(SaveReportOptions(o, ini.c_str()));
        char back[16] = "";
        GetPrivateProfileStringA("Report", "Открывать Excel", "", back, sizeof back, ini.c_str());
        EXPECT_STREQ(r.saved, back);
    }
    // An empty folder key is the default folder too.
    ASSERT_TRUE(folder.Write("Report.ini", "[Report]\r\nDirsave=\r\n"));
    LoadReportOptions(&o, ini.c_str(), "C:\\prog");
    EXPECT_STREQ("C:\\prog\\Reports", o.folder);
}

TEST(ReportOptions, TemplateListMovesAndAddsWithoutDuplicates)
{
    tolvatest::ProgramFolder folder;
    std::string models = folder / "models.txt";
    // Missing: made with the default template.
    EXPECT_EQ("C:\\pl\\models\\sample.xls", FirstModel(models.c_str(), "C:\\pl"));
    EXPECT_EQ("C:\\pl\\models\\sample.xls\r\n", folder.Read("models.txt"));
    ASSERT_TRUE(folder.Write("models.txt", "C:\\a.xls\r\nC:\\b.xls\r\nC:\\c.xls\r\nC:\\d.xls\r\nC:\\e.xls\r\n"));
    size_t size = folder.Read("models.txt").size();
    ASSERT_TRUE(MoveModelToTop(models.c_str(), 2));
    EXPECT_EQ((Lines{"C:\\c.xls", "C:\\a.xls", "C:\\b.xls", "C:\\d.xls", "C:\\e.xls"}), ReadModels(models.c_str()));
    EXPECT_EQ(size, folder.Read("models.txt").size());
    EXPECT_FALSE(MoveModelToTop(models.c_str(), 5));
    ASSERT_TRUE(AddModel(models.c_str(), "c:\\D.XLS"));  // listed already: moved, not doubled
    EXPECT_EQ((Lines{"C:\\d.xls", "C:\\c.xls", "C:\\a.xls", "C:\\b.xls", "C:\\e.xls"}), ReadModels(models.c_str()));
    ASSERT_TRUE(AddModel(models.c_str(), "C:\\new.xls"));
    EXPECT_EQ(6u, ReadModels(models.c_str()).size());
    EXPECT_EQ("C:\\new.xls", FirstModel(models.c_str(), "C:\\pl"));
    EXPECT_EQ("new.xls", ModelName("C:\\new.xls"));
    // An empty first line is no template: the file is written anew.
    ASSERT_TRUE(folder.Write("models.txt", "\r\nC:\\a.xls\r\n"));
    EXPECT_EQ("C:\\pl\\models\\sample.xls", FirstModel(models.c_str(), "C:\\pl"));
}

// The page with the chooser answered by the test.
class Page : public DlgOptiReport {
public:
    std::string chosen;
    int asked = 0;

protected:
    bool ChooseTemplate(const char*, char* path) override
    {
        ++asked;
        strcpy(path, chosen.c_str());
        return !chosen.empty();
    }
};

// Opens row's editor and picks the entry at index, as the user does.
void Pick(Page& page, int row, int index)
{
    page.List().m_nSel = row;
    page.List().ShowEditor(row);
    HWND box = page.List().GetEditor();
    ASSERT_TRUE(box);
    SendMessageA(box, CB_SETCURSEL, (WPARAM)index, 0);
    SendMessageA(page.List().m_hWnd, WM_COMMAND, MAKEWPARAM(TL_ID_COMBO, CBN_SELCHANGE), (LPARAM)box);
}

std::string RowText(Page& page, int row)
{
    char text[256] = "";
    page.List().GetItemText(row, text);
    return text;
}

TEST(ReportOptionsPage, RowsTemplatesAndOk)
{
    tolvatest::ProgramFolder folder;
    std::string ini = folder / "Report.ini", models = folder / "models.txt";
    ASSERT_TRUE(folder.Write("models.txt", "C:\\t\\a.xls\r\nC:\\t\\b.xls\r\nC:\\t\\c.xls\r\n"));
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 300, 0, 0, 0, 0);
    Page page;
    ASSERT_TRUE(page.Make(GetModuleHandleA(0), parent));
    page.SetFiles(ini.c_str(), models.c_str(), "C:\\pl");
    ParamOptiReport o = {"D:\\out", 0};
    page.Fill(&o);
    ASSERT_EQ(3, page.List().GetCount());
    EXPECT_EQ("D:\\out", RowText(page, 0));
    EXPECT_EQ("a.xls", RowText(page, 1));
    EXPECT_EQ("Выкл.", RowText(page, 2));
    // The template's list: the names, then "Добавить ..."; choosing the third moves it up at once.
    page.List().m_nSel = 1;
    page.List().ShowEditor(1);
    HWND box = page.List().GetEditor();
    ASSERT_TRUE(box);
    EXPECT_EQ(4, (int)SendMessageA(box, CB_GETCOUNT, 0, 0));
    Pick(page, 1, 2);
    EXPECT_EQ((Lines{"C:\\t\\c.xls", "C:\\t\\a.xls", "C:\\t\\b.xls"}), ReadModels(models.c_str()));
    EXPECT_EQ("c.xls", RowText(page, 1));
    // "Добавить ..." (the last entry) with a listed path moves it; a cancelled chooser
    // changes nothing.
    page.chosen = "C:\\t\\b.xls";
    Pick(page, 1, 3);
    EXPECT_EQ(1, page.asked);
    EXPECT_EQ((Lines{"C:\\t\\b.xls", "C:\\t\\c.xls", "C:\\t\\a.xls"}), ReadModels(models.c_str()));
    page.chosen.clear();
    Pick(page, 1, 3);
    EXPECT_EQ(3u, ReadModels(models.c_str()).size());
    EXPECT_EQ("b.xls", RowText(page, 1));
    // The switch, then the dialog's OK writes both keys.
    Pick(page, 2, 0);
    EXPECT_EQ("Вкл.", RowText(page, 2));
    SendMessageA(page.m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1, o.openExcel);
    char back[64] = "";
    GetPrivateProfileStringA("Report", "Dirsave", "", back, sizeof back, ini.c_str());
    EXPECT_STREQ("D:\\out", back);
    EXPECT_EQ(1u, GetPrivateProfileIntA("Report", "Открывать Excel", 7, ini.c_str()));
    DestroyWindow(page.m_hWnd);
    DestroyWindow(parent);
}

}  // namespace
