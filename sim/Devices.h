// The device information the device page reads and writes, and the statistics recompute request
// of the sensors dialog, on the history (4) and fetch (18) connections, each checked against the
// user's rights (bit n of the bitmap = right n):
//   "get_dev_info <name>_<number>;"  -> block 19: "<name>" NUL, the 32-bit number, the stored
//                                      information (no right needed); "err;" for an unknown device
//   block 19 "<name>" NUL, 32-bit number, information  -> stored; right 1 (edit devices)
//   block 84, 256 bytes of text "makestat remake YYYY-MM-DD hh:mm:ss td <name>_<number>"
//                                   -> "Ok;" and the request kept; right 2 (edit sensors)
//   block 53 "<name>" NUL, 32-bit number, then lines of device memory commands
//     "'AT+TWEE<address, 4 hex><byte, 2 hex>'", "'AT+TWEX<block, 4 hex><64 bytes, 128 hex>'",
//     "'readeprom'", "'readexeprom'", each ended by a line feed
//                                   -> applied to the device's memory images, "Ok;"; right 1
// Without the right: "send_msg Нет прав: <what>;" and nothing changes. A text that is not
// exactly that form, or names an unknown device, gets "err;" (memory commands: every line is
// checked, and an address past the image refused, before any is applied).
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
    // The device's memory image and second image, which the memory commands change.
    void SetMemory(const char* name, unsigned long number, const std::string& image, const std::string& second);
    std::string Memory(const char* name, unsigned long number, bool second = false);
    void Attach(SimServer& sim);
    // Whether the session's user holds the right (a bit of SetRights); without it the request
    // is answered "send_msg Нет прав: <what>;".
    bool Allowed(SimRequest& r, unsigned right, const char* what);

private:
    void OnGetInfo(SimRequest& r);
    void OnWriteInfo(SimRequest& r);
    void OnRecompute(SimRequest& r);
    void OnMemoryCommands(SimRequest& r);

    CRITICAL_SECTION m_lock;
    std::map<std::string, unsigned> m_rights;
    std::map<std::string, std::string> m_info;  // by "<name>_<number>"
    std::vector<std::string> m_recomputes;
    std::map<std::string, std::string> m_memory, m_second;  // by "<name>_<number>"
};
