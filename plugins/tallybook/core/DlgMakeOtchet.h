// The parameters dialog "Формирование отчёта" of the one-device report: a device and a period.
// It asks the main program for the device's track of the period; the route comes back through
// the hand-over and opens the report window over the dialog. With "События" ticked, or for a
// device without period reads, the history plug-in is asked for the device's events instead.
// The period's length, its start and the device last chosen are kept in "tallybook.ini".
#pragma once

#include <windows.h>

#include <vector>

#include "advmarshrut.h"
#include "kdialog.h"
#include "packedtime.h"

struct OndrelDev;

struct DevName {
    char text[52];
    INT32 id;
};

struct DevNames {
    std::vector<DevName> NDev;
};

class DlgMakeOtchet : public KDialog {
public:
    DlgMakeOtchet();

    // The device list from the host's records: the user name, else the device key (at most 24
    // characters); the record's id. Replaces the list.
    void SetParam(const OndrelDev* records, unsigned count);
    const DevNames& Devices() const { return m_Valu; }
    // The route of a report: the report window over the dialog, or "Нет данных".
    void Go(AdvMarshrut* route);
    // The route's statistics never came: said, and the button back.
    void RouteFailed(AdvMarshrut* route);
    // The events report closed (or the events answer came): the button back. EnableBuildLater
    // from any thread: posted to the dialog.
    void EnableBuild();
    void EnableBuildLater();
    // The device of the report being made, -1 until one is started.
    int SelectedDevice() const { return m_selected; }
    // A track was asked for and its route has not come yet.
    bool AwaitingRoute() const { return m_awaiting; }
    bool IsOpen() const { return m_hWnd != 0; }
    const DateOffset& Span() const { return m_span; }

protected:
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOk() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnInit() override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    // The report window, modal over this dialog (its answer); a test may watch it.
    virtual void ShowReport(AdvMarshrut* route);

private:
    void FillDevices(const char* ini);
    void SetPeriod(const char* ini);
    bool ReadPeriod();
    bool AskEvents(const OndrelDev& rec);

    DevNames m_Valu;
    int m_selected;
    volatile bool m_awaiting;
    DateOffset m_span;
    SYSTEMTIME m_start, m_end;
    AdvMarshrut* m_Mar1;
};

// The events command of a device key and a period.
void EventsCommand(char* out, size_t size, const char* key, const SYSTEMTIME& start, const SYSTEMTIME& end);
