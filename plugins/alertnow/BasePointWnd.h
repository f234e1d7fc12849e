// The base point event windows (dialog 111): a vehicle arrived at a base point (220), stands
// there past its allowed stay (217), is late (216) or departed (219). Each event opens a window
// of its own that shows the task, lets the operator change the allowed stay and take the vehicle
// off the base point's watch. The base point plug-in keeps the base points and their tasks.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "EventIntake.h"
#include "kdialog.h"
#include "records.h"

#define IDD_BASEPOINT_EVENT 111

class DlgInfoBasePoint : public KDialog {
public:
    DlgInfoBasePoint();
    void OnOk() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnCommand(unsigned short id, unsigned short code, HWND control) override;
    void OnInit() override {}

    void SetEvent(const CurEventRecord& r, BYTE kind);
    // "action.wav" of folder, looped.
    void PlaySignal(const char* folder);
    // "Применить": the allowed stay of the edit; true when the base point was stored.
    bool Apply();
    // Closing with the vehicle taken off the watch (after the operator's yes).
    bool Release();

    BYTE closed;
    BasePointTask key;
    BasePointRecord point;

private:
    // The task of key in the base point as read again; -1 when there is none.
    int FindTask();
    bool Store();
    char m_pointName[BASEPOINT_NAMELEN + 1];
};

class BasePointWindowSet : public BasePointWindows {
public:
    // parent: the owner of the windows; soundFolder: where "action.wav" lies.
    BasePointWindowSet(HWND parent, const char* soundFolder);
    ~BasePointWindowSet() override;
    void SetParent(HWND parent) { m_parent = parent; }
    bool Open(const CurEventRecord& r, BYTE kind, bool sound) override;
    int SweepClosed() override;
    size_t Count() const { return m_windows.size(); }
    DlgInfoBasePoint* At(size_t i) { return i < m_windows.size() ? m_windows[i].get() : 0; }

private:
    HWND m_parent;
    char m_soundFolder[MAX_PATH];
    std::vector<std::unique_ptr<DlgInfoBasePoint>> m_windows;
};
