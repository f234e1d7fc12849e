/*
 * Shows the report settings as rows of an editable list and carries the changes back. Rows are
 * addressed by their order in kRows: 0 is the folder, 1 the template, 2 the switch. The folder and
 * the switch wait in the list until OnOk copies them into the caller's options, while a chosen
 * template rewrites the models file at once and is then read back from it. SetFiles has to come
 * before Fill, which already reads that file.
 */
#include "DlgOptiReport.h"

#include <commdlg.h>
#include <shlobj.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "ZorbHelpers.h"

namespace {

// The item data of "Добавить ..." in the template list.
const int kAddItem = -1;

const plugkit::OptionPage::Row kRows[3] = {
    {"Директорий отчётов", "Путь к папке, в которой хранятся файлы отчётов. ", nullptr, 0, nullptr},
    {"Шаблон Excel", "", nullptr, 0, nullptr},
    {"Открывать Excel", "", plugkit::kOnOffChoices, 2, plugkit::OnOffText},
};

}  // namespace

DlgOptiReport::DlgOptiReport() : OptionPage("Отчёт", "Изменение параметров формирования отчёта.", kRows, 3), m_options(0)
{
    m_ini[0] = m_models[0] = m_folder[0] = 0;
}

void DlgOptiReport::SetFiles(const char* optionsIni, const char* modelsFile, const char* pluginFolder)
{
    CopyText(m_ini, sizeof m_ini, optionsIni ? optionsIni : "");
    CopyText(m_models, sizeof m_models, modelsFile ? modelsFile : "");
    CopyText(m_folder, sizeof m_folder, pluginFolder ? pluginFolder : "");
}

// The pointer is kept, not a copy, so the options must outlive the page's use of them or be
// dropped with Fill(null).
void DlgOptiReport::Fill(ParamOptiReport* options)
{
    m_options = options;
    if (!options)
        return;
    m_list.DeleteAll();
    std::string first = FirstModel(m_models, m_folder);
    m_list.AddItem(kRows[0].name, options->folder, 0, TL_EDIT_BUTTON);
    m_list.AddItem(kRows[1].name, ModelName(first).c_str(), 0, TL_EDIT_LIST);
    m_list.AddItem(kRows[2].name, plugkit::OnOffText(options->openExcel), options->openExcel ? 1 : 0, TL_EDIT_LIST);
    m_list.Draw();
}

void DlgOptiReport::OnOk()
{
    // The cell editor is closed before the cells are read.
    m_list.CloseEditor(false);
    if (!m_options)
        return;
    char folder[256] = "";
    m_list.GetItemText(0, folder);
    CopyText(m_options->folder, sizeof m_options->folder, folder);
    // Row 2 carries the switch as item data, 0 or 1, as Fill stored it.
    m_options->openExcel = m_list.GetItemData(2) == 1 ? 1 : 0;
    if (m_ini[0])
        SaveReportOptions(*m_options, m_ini);
}

void DlgOptiReport::OfferModels()
{
    HWND box = m_list.GetEditor();
    if (!box)
        return;
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    FirstModel(m_models, m_folder);
    std::vector<std::string> lines = ReadModels(m_models);
    for (size_t i = 0; i < lines.size(); ++i) {
        LRESULT at = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)ModelName(lines[i]).c_str());
        // The item data is the line's index in the models file; TemplateChosen hands it to
        // MoveModelToTop. The extra entry carries -1, which no line can have.
        SendMessageA(box, CB_SETITEMDATA, (WPARAM)at, (LPARAM)i);
    }
    LRESULT add = SendMessageA(box, CB_ADDSTRING, 0, (LPARAM) "Добавить ...");
    SendMessageA(box, CB_SETITEMDATA, (WPARAM)add, (LPARAM)kAddItem);
    SendMessageA(box, CB_SETCURSEL, 0, 0);
}

void DlgOptiReport::ShowModel()
{
    m_list.SetItemText(1, ModelName(FirstModel(m_models, m_folder)).c_str());
    m_list.Draw();
}

void DlgOptiReport::TemplateChosen()
{
    HWND box = m_list.GetEditor();
    LRESULT item = box ? SendMessageA(box, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (item == CB_ERR)
        return;
    int data = (int)SendMessageA(box, CB_GETITEMDATA, (WPARAM)item, 0);
    if (data != kAddItem) {
        // The first line of the file is the template in use, so choosing one means moving it to
        // the top.
        MoveModelToTop(m_models, (size_t)data);
    } else {
        char path[MAX_PATH] = "";
        if (ChooseTemplate(FirstModel(m_models, m_folder).c_str(), path))
            AddModel(m_models, path);
    }
    // Refreshed even after a cancelled chooser, so that the box does not stay on "Добавить ...".
    OfferModels();
    ShowModel();
}

void DlgOptiReport::OnCommand(unsigned short code, unsigned short id, HWND control)
{
    if (id == TL_ID_BUTTON) {
        char path[MAX_PATH] = "";
        if (ChooseFolder(path)) {
            m_list.SetItemText(0, path);
            m_list.Draw();
        }
        return;
    }
    if (id == TL_ID_COMBO) {
        // The switch in row 2 is edited with a combo box too, so the selected row decides whether
        // this is a template choice.
        if (code == CBN_SELCHANGE && m_list.m_nSel == 1)
            TemplateChosen();
        return;
    }
    // The base class handles the notice first; then the box of row 1 is refilled from the models
    // file.
    OptionPage::OnCommand(code, id, control);
    if (code == TL_NOTIFY_EDITOR && m_list.m_nSel == 1)
        OfferModels();
}

bool DlgOptiReport::ChooseFolder(char* path)
{
    BROWSEINFOA info = {};
    info.hwndOwner = m_hWnd;
    info.lpszTitle = "Выберите папку сохранения отчётов";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (!chosen)
        return false;
    bool ok = SHGetPathFromIDListA(chosen, path) != 0;
    // The shell allocates the item list and leaves it to the caller to free, even when it has no
    // path.
    CoTaskMemFree(chosen);
    return ok && path[0];
}

bool DlgOptiReport::ChooseTemplate(const char* start, char* path)
{
    CopyText(path, MAX_PATH, start ? start : "");
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    // The filter must end with two zeros: one is written out, the literal adds the other.
    ofn.lpstrFilter = "ModelXLS (*.xls)\0*.xls\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn))
        return true;
    // An error code of 0 means the user cancelled; another value means the chooser failed to open.
    if (!CommDlgExtendedError())
        return false;
    // A start name the chooser cannot take: once more without it.
    path[0] = 0;
    return GetOpenFileNameA(&ofn) != 0;
}
