// The window "Объединённые объекты" of the virtual devices plug-in: the virtual devices on one
// side, the members of the selected one on the other. Everything goes to the server through the
// history plug-in's messages; its answers (message 750) reach the window as a posted copy.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ToolBarMain.h"
#include "VirtualBlocks.h"
#include "klistview.h"
#include "ksplitter.h"
#include "kwnd.h"
#include "plugin.h"

#define MOCKUNIT_WM_ANSWER (WM_APP + 0x750)  // lParam: a std::string* payload of message 750, the window's to free
#define IDT_MOCKUNIT_CREATE 102
#define IDT_MOCKUNIT_DELETE 103
#define IDC_MOCKUNIT_LIST 1000
#define IDC_MOCKUNIT_MEMBERS 1001
#define IDC_MOCKUNIT_SPLIT 10001

extern const char kMockunitTitle[];

// One list of devices with the three columns "Пользователь", "Имя", "Серийный номер".
class DeviceRows : public KListView {
public:
    DeviceRows();
    bool Make(HINSTANCE instance, HWND parent, int id, const std::string& ini, const char* section, bool editable);
    // A row of a device record at the end: item data its id.
    int Append(const OndrelDev& d);
    // The record of a row's device id (message 201); number 0 when it could not be read.
    static bool ReadById(int id, OndrelDev* out);

private:
    KStList m_columns[3];
};

// The members of the shown virtual device.
class WndParamMockunit : public KWnd {
public:
    bool Make(HINSTANCE instance, HWND parent, const std::string& folder, const std::string& ini);
    // Shows the members of a virtual device's record and image (a copy of both is kept).
    void SetOndrelDev(const OndrelDev& device, const BYTE* image, size_t length);
    // The member list written to the server (only while a virtual device is shown).
    void WriteChange();
    // The members of the list's rows in order: known devices by their record, unknown ones by
    // the entry the image held.
    std::vector<VirtualMember> Entries();
    void Add();
    void Remove();
    bool Showing() const { return m_shown; }
    const OndrelDev& Shown() const { return m_device; }
    DeviceRows list;
    plugkit::ToolBarMain bar;

protected:
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    void OnSize(int type, SIZE size) override;
    void OnPaint() override;

private:
    OndrelDev m_device = {};
    std::vector<BYTE> m_image;
    std::vector<VirtualMember> m_unknown;  // rows of members without a record: item data -(index + 1)
    bool m_shown = false;
    std::string m_ini;
};

// The pane of the device list in the splitter: it hands the list's notices to its owner.
class DevicePane : public KWnd {
public:
    bool Make(HINSTANCE instance, HWND parent, HWND owner);
    DeviceRows list;

protected:
    void OnSize(int type, SIZE size) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND m_owner = 0;
};

class MainWndMockunit : public KWnd {
public:
    void SetFolder(HINSTANCE instance, const std::string& folder);
    // The window as a 200 x 200 child of the main window, made once.
    HWND CreateWin(HWND main);
    // The list of the virtual devices among records.
    void FillDevices(const OndrelDev* records, int count);
    // Every record asked for again (message 204) and the list refilled.
    void ReadAll();
    // A server answer (the payload of message 750), on the window's thread.
    void Answer(const BYTE* payload, size_t length);
    void CreateDevice();
    void DeleteDevice();
    // The members of the virtual device of that id shown (messages 201 and 601).
    void SelectDevice(int id);
    DevicePane pane;
    DeviceRows& devices = pane.list;
    WndParamMockunit members;
    KSplitter split;
    plugkit::ToolBarMain bar;
    const std::string& Ini() const { return m_ini; }

protected:
    int OnCreate(CREATESTRUCTA* cs) override;
    void OnDestroy() override;
    void OnCommand(unsigned short notifyCode, unsigned short id, HWND control) override;
    LRESULT OnNotify(int id, NMHDR* header) override;
    void OnSize(int type, SIZE size) override;
    void OnPaint() override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void EndEdit(NMLVDISPINFOA* info);
    // The server's answer to a delete: the row goes and the online list is told only when done.
    void Deleted(const VirtualAnswer& a);
    HINSTANCE m_instance = 0;
    OndrelDev m_deleting = {};  // the device whose delete waits for its answer (number 0: none)
    std::string m_folder, m_ini;
};
