// The device's working time (template 204), its fuel norms (205) and the date from which the
// server recomputes a device's statistics (195), and the decimal edit the norms are typed in.
#pragma once

#include <windows.h>

#include "kdialog.h"
#include "kwndctrl.h"
#include "plugin.h"
#include "workdlgsres.h"

// A typed decimal number: digits with at most one "." or "," as the decimal sign, blanks around
// it allowed; false for anything else (an empty text too).
bool ParseDecimal(const char* text, double* value);

// Working days as stored: bit 0 = use working time, bits 1 to 7 = Monday to Sunday. A start
// that falls on the day before or after when moved between local time and UTC moves every day
// with it by `shift` days (-1, 0 or 1).
unsigned ShiftWorkDays(unsigned days, int shift);

// Limits an edit to decimal input: digits, backspace, "," and "."; some keys of the Russian
// layout next to them give "." or ","; Enter moves the focus to the control of the next id.
class EditBoxNumber : public KWndCtrl {
public:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class DlgWorkDayTime : public KDialog {
public:
    DlgWorkDayTime();
    void SetDevice(const OndrelDev* device, const TIME_ZONE_INFORMATION* zone);
    // The working days and hours chosen at OK, into a record.
    void CopyWorkTime(OndrelDev* device) const;
    using KDialog::DoModal;

    BYTE m_nDays;
    UINT32 m_nHours;  // UTC: start hour, start minute, end hour, end minute from the high byte
    TIME_ZONE_INFORMATION m_Zone;

protected:
    void OnInit() override;
    void OnOk() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;

private:
    void EnableDays();
};

class DlgNormOutFuel : public KDialog {
public:
    DlgNormOutFuel();
    void SetDevice(const OndrelDev* device);
    void CopyNorms(OndrelDev* device) const;
    using KDialog::DoModal;

    UINT16 m_Norms[8];  // tenths: moving, load, idle, extra consumer; summer and winter in turn

protected:
    void OnInit() override;
    void OnOk() override;
    void OnDestroy() override;

private:
    EditBoxNumber m_Edit[8];
};

class DlgWarningMakeAllStat : public KDialog {
public:
    DlgWarningMakeAllStat();
    using KDialog::DoModal;
    SYSTEMTIME m_Date;  // the chosen date, readable after the dialog closed

protected:
    void OnInit() override;
    void OnDestroy() override;
};
