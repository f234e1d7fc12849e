// Printing a card (title, the general data, the people, the inputs) and the spreadsheet job of
// the card window.
#include "CardWindows.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "CardModule.h"
#include "HostCalls.h"
#include "ZorbHelpers.h"
#include "datch.h"
#include "dossierres.h"
#include "exportexel.h"
#include "printer.h"

namespace {

CardPrinterSetup g_setup = 0;

std::string EventNames(const OndrelDev& device, int input)
{
    EventSensor events[EVENTSENSOR_MAS_MAX];
    int n = UnpackEventSensorMas(events, device.inputEvents, (BYTE)input, sizeof device.inputEvents);
    std::string names;
    // A name may fill its whole field without a NUL, so its length is bounded by the field. Names
    // "A" and "B" give "A,B"; no events give an empty string.
    for (int i = 0; i < n; ++i)
        names += (i ? "," : "") + std::string(events[i].name, strnlen(events[i].name, sizeof events[i].name));
    return names;
}

}  // namespace

void SetCardPrinterSetup(CardPrinterSetup setup)
{
    g_setup = setup;
}

float HostPrintScale()
{
    float scale = 1.0f;
    // The message carries the address of the local scale for the answer, so it starts at 1 and is
    // usable even if nothing is written there.
    PluginMsg msg = MakePluginMsg(PM_GETPRINTFONT, (UINT_PTR)&scale, sizeof scale);
    // The negated comparison turns NaN back to 1 as well as zero and negative values.
    if (!SendPluginsMessage(msg) || !(scale > 0.0f))
        scale = 1.0f;
    return scale;
}

bool PrintCard(DlgCardObj& card, HWND owner, const char* title, float scale)
{
    Printer printer;
    printer.m_fScale = scale;
    if (g_setup ? !g_setup(printer) : !printer.PrintDlg(owner))
        return false;
    HWND general = card.GethWndListMain();
    if (!printer.m_Hdc.StartDoc())
        return false;
    // One position array is shared by the title and the lists: each call gets what the calls
    // before it left there, with 5 added before each list.
    int pos[2] = {200, 0};
    printer.PrintTitle(title, 0, pos, &printer.m_Hdc);
    for (HWND list : {general, card.people.list.m_hWnd, card.inputs.list.m_hWnd}) {
        // The general list is null when it could not be created; the other lists are still
        // printed.
        if (!list)
            continue;
        pos[1] += 5;
        printer.PrintList(list, pos, &printer.m_Hdc);
    }
    printer.m_Hdc.Finish();
    return true;
}

bool BuildCardExport(DlgCardObj& card, ExportJob* job, char* outputFile, size_t size)
{
    const OndrelDev& device = card.inputs.device;
    char folder[MAX_PATH] = "";
    PluginMsg ask = MakePluginMsg(PM_GETREPORTDIR, (UINT_PTR)folder, sizeof folder);
    SendPluginsMessage(ask);
    // The buffer was handed out to be filled, so a terminator is forced before strlen runs over
    // it.
    folder[sizeof folder - 1] = 0;
    // Without a reports folder the file goes beside the program, never to a drive's root.
    if (!folder[0])
        GetModuleDir(folder, GetModuleHandleA(0));
    size_t n = strlen(folder);
    // The path format below puts in its own backslash, so one trailing separator is dropped:
    // "D:\Reports\" becomes "D:\Reports".
    if (n && (folder[n - 1] == '\\' || folder[n - 1] == '/'))
        folder[n - 1] = 0;
    snprintf(outputFile, size, "%s\\Карточка_объекта_%06d.xls", folder, (int)device.number);
    ArrayInExcel& rows = job->rows;
    char text[CARD_TEXT_SIZE];
    snprintf(text, sizeof text, "%d", (int)device.number);
    rows.Add("q_serial", text);
    struct Tag {
        const char* tag;
        int id;
    };
    const Tag general[] = {{"q_numobj", IDC_CARD_NUMBER},   {"q_numcontract", IDC_CARD_CONTRACT},
                           {"q_telephone1", IDC_CARD_PHONE1}, {"q_telephone2", IDC_CARD_PHONE2},
                           {"q_nameobj", IDC_CARD_OBJNAME}, {"q_address", IDC_CARD_ADDRESS},
                           {"q_typeobj", IDC_CARD_OBJTYPE}};
    for (const Tag& t : general) {
        // Emptied for each control, so that a failed read adds an empty value and not the text of
        // the control before.
        text[0] = 0;
        GetDlgItemTextA(card.general.m_hWnd, t.id, text, sizeof text);
        rows.Add(t.tag, text);
    }
    // The same five tags are added again for each person, so a person is the run of five rows that
    // starts at q_numman.
    for (int row = 0; row < card.people.Count(); ++row) {
        CardPerson p;
        card.people.GetPerson(row, &p);
        rows.Add("q_numman", p.text[PERSON_NUMBER]);
        rows.Add("q_fioman", p.text[PERSON_NAME]);
        rows.Add("q_jobman", p.text[PERSON_POST]);
        rows.Add("q_telman", p.text[PERSON_PHONE]);
        rows.Add("q_adrman", p.text[PERSON_ADDRESS]);
    }
    for (int input = 1; input <= 12; ++input) {
        // The name buffer is one byte longer than the field, because a name that fills the field
        // has no NUL and gets one here.
        char number[8], zone[32], name[sizeof device.inputs[0] + 1];
        snprintf(number, sizeof number, "%d", input);
        snprintf(zone, sizeof zone, "Зона %d", input);
        size_t len = strnlen(device.inputs[input - 1], sizeof device.inputs[0]);
        memcpy(name, device.inputs[input - 1], len);
        name[len] = 0;
        rows.Add("q_numsen", number);
        rows.Add("q_typesen", zone);
        rows.Add("q_namesen", name);
        // The sheet counts inputs from 1 and the device from 0, so the row of zone 1 asks for the
        // events of input 0.
        rows.Add("q_valusen", EventNames(device, input - 1).c_str());
    }
    return true;
}

bool ExportCard(DlgCardObj& card)
{
    ExportJob* job = new (std::nothrow) ExportJob;
    if (!job)
        return false;
    char output[MAX_PATH], folder[MAX_PATH], templ[MAX_PATH];
    BuildCardExport(card, job, output, sizeof output);
    GetModuleDir(folder, CardInstance());
    snprintf(templ, sizeof templ, "%s\\models\\cardobj.xls", folder);
    bool sent = SendExportJob(BoundHostCalls().XSendPluginsMessage, job, templ, output);
    // The job stays owned here and is freed whether or not the sending worked.
    delete job;
    return sent;
}
