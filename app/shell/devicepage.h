// The device page "Устройства OndrelNet" of the settings dialog: one page for the group item and
// every device item. It shows the selected device's stored properties as rows, takes the edits
// back at OK (or when another device is selected: the edits of the first are kept and stored),
// and opens the working time and fuel norm dialogs. Reading and storing a device's data go to
// the server through the store on a worker thread; the page waits without blocking its window.
#pragma once

#include <windows.h>

#include <string>

#include "listpages.h"
#include "plugin.h"

// Reads and stores the full data of a device on the server; Read, Write and SendServerCommand
// are called on a worker thread, never on the page's. Non-zero = done.
class DeviceStore {
public:
    virtual ~DeviceStore() {}
    virtual int Read(OndrelDev* device) = 0;
    virtual int Write(OndrelDev* device) = 0;
    // A command text to the server; its answer comes back in the buffer. 0 = not sent.
    virtual int SendServerCommand(char*, int) { return 0; }
    // The history plug-in's record of the device (name and number set) with the pointers of its
    // memory images; a local copy, no server request. Non-zero = filled.
    virtual int GetRecord(OndrelDev*) { return 0; }
    // Asks the history plug-in to fetch the device's memory images from the server.
    virtual void RequestMemory(const OndrelDev&) {}
    // The device memory commands to the server as a block of type 53. Non-zero = sent.
    virtual int SendMemoryCommands(const OndrelDev&, const std::string&) { return 0; }
};

// Posted to the page when a read or store ended: wParam = the request's number, lParam = result.
#define XM_DEVREQDONE (WM_APP + 0x128)

class DlgDeviceProp : public ListPage {
public:
    DlgDeviceProp();
    ~DlgDeviceProp() override;
    void SetDevices(OndrelDev* devices, int count, const TIME_ZONE_INFORMATION* zone, DeviceStore* store);
    // The logged-in user's name ("root" may change the VIP status) and rights 1 (edit devices).
    void SetUser(const char* user, bool mayEdit);
    // The program folder (trailing backslash): the helper libraries are loaded from it and its
    // "sys\Plugins", by full path only, and "temp.txt" is written there. Default: the program
    // file's folder.
    void SetProgramDir(const char* dir);
    // The device memory editor for the shown device (row 7).
    void EditMemory();
    // What opens right after the first device is shown: its sensors (open-settings code 33) or
    // its memory editor (34).
    void SetStartFlags(bool sensors, bool memory)
    {
        m_bStartSensors = sensors;
        m_bStartMemory = memory;
    }
    OndrelDev* Shown() { return m_pShown; }
    bool IsBusy() const { return m_nPending != 0; }

protected:
    unsigned PageHelp() const override { return 312; }
    void Fill() override;
    void OnOk() override;
    void OnRowButton(int row) override;
    void OnRowSelected(int row) override;
    // Asks the user; the answer is IDYES or IDNO.
    virtual int Ask(const char* text, const char* caption);
    LRESULT DlgCallBack(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowDevice(OndrelDev* device);
    // The rows into the record; false (and a message) for a value out of its range, whose field
    // then keeps what it had.
    bool TakeRows(OndrelDev* device);
    void Start(OndrelDev* device, bool write);
    void Done(long number, int result);
    // A library of the program's folders by its file name, loaded by full path; null when absent.
    HMODULE LoadHelper(const char* file);
    // The stationary base points (name, id) and the coordinates of one.
    ListPage::Choices BasePoints();
    bool BasePointAt(int id, float* x, float* y, std::string* name);
    void EditSensors();
    void EditServiceMessages();

    OndrelDev* m_pDevices;
    int m_nCount;
    TIME_ZONE_INFORMATION m_Zone;
    DeviceStore* m_pStore;
    OndrelDev* m_pShown;
    OndrelDev* m_pWanted;   // the device being read
    char m_szUser[64];
    bool m_bMayEdit;
    long m_nPending;        // the running read's number, 0 when none
    long m_nRequests;
    struct DeviceRequest* m_pRead;
    char m_szProgDir[MAX_PATH];
    bool m_bStartSensors, m_bStartMemory;
};
