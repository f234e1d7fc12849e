// The device information the device page reads and writes, and the statistics recompute request
// of the sensors dialog, on the history (4) and fetch (18) connections, each checked against the
// user's rights (bit n of the bitmap = right n):
//   "get_dev_info <name>_<number>;"  -> block 19 with the stored information (no right needed);
//                                      "err;" for an unknown device
//   block 19 "<name>_<number>" NUL + information  -> stored; right 1 (edit devices)
//   block 84, 256 bytes of text "makestat remake YYYY-MM-DD hh:mm:ss td <name>_<number>"
//                                   -> "Ok;" and the request kept; right 2 (edit sensors)
// Without the right: "send_msg Нет прав: <what>;" and nothing changes. A text that is not
// exactly that form, or names an unknown device, gets "err;".
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "SimServer.h"

#define SIMDEV_RIGHT_DEVICES 0x02
#define SIMDEV_RIGHT_SENSORS 0x04

class SimDevices {
public:
    SimDevices();
    ~SimDevices();
    void SetRights(const char* user, unsigned rights);
    // A device and its stored information (what block 19 carries after the name).
    void AddDevice(const char* name, unsigned long number, const std::string& info);
    std::string Info(const char* name, unsigned long number);
    // The recompute requests taken, as "<date time> <name>_<number>".
    std::vector<std::string> Recomputes();
    void Attach(SimServer& sim);

private:
    void OnGetInfo(SimRequest& r);
    void OnWriteInfo(SimRequest& r);
    void OnRecompute(SimRequest& r);
    bool Allowed(SimRequest& r, unsigned right, const char* what);

    CRITICAL_SECTION m_lock;
    std::map<std::string, unsigned> m_rights;
    std::map<std::string, std::string> m_info;  // by "<name>_<number>"
    std::vector<std::string> m_recomputes;
};
