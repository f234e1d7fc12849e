// The page "Отчёт" of the host's settings dialog: the report folder (with a folder chooser), the
// template in use (the lines of "models.txt", "Добавить ..." to choose another file) and whether
// the spreadsheet opens after a template report. The template list changes at once; the folder
// and the switch are kept and written to the options file by the settings dialog's OK.
#pragma once

#include <windows.h>

#include <string>

#include "OptionPage.h"
#include "ReportOptions.h"

class DlgOptiReport : public plugkit::OptionPage {
public:
    DlgOptiReport();

    // Where the options are saved and the template list lives.
    void SetFiles(const char* optionsIni, const char* modelsFile, const char* pluginFolder);
    // Shows the options (kept by the page, written back by OK); null forgets them.
    void Fill(ParamOptiReport* options);
    void OnOk() override;
    void OnCommand(unsigned short code, unsigned short id, HWND control) override;

protected:
    // The folder chooser; false when cancelled. The file chooser for "Добавить ...", starting at
    // start; false when cancelled.
    virtual bool ChooseFolder(char* path);
    virtual bool ChooseTemplate(const char* start, char* path);

private:
    void OfferModels();
    void TemplateChosen();
    void ShowModel();
    ParamOptiReport* m_options;
    char m_ini[MAX_PATH];
    char m_models[MAX_PATH];
    char m_folder[MAX_PATH];
};
