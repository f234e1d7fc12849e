// The machinery register: the records of the server's list, the queries other plug-ins ask of
// it (827 to 830), the server version that gates its functions, and the request blocks of the
// register and its dialogs.
//
// The register is replaced as a whole by every list reply, on the window's thread; the queries
// come on their senders' threads, so both go through one lock.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "LockedRows.h"
#include "plugin.h"
#include "records.h"

namespace equipreg {

enum { kBlockType = 100 };

// The four numbers of the server's version (message 57).
struct ServerVersion {
    INT32 v[4] = {0, 0, 0, 0};
    // The machinery functions: first not 0, or second above 1, or third not 0, or fourth above 216.
    bool Supports() const { return v[0] != 0 || v[1] > 1 || v[2] != 0 || v[3] > 216; }
    bool IsZero() const { return !v[0] && !v[1] && !v[2] && !v[3]; }
};

// A list reply (the payload after its type byte 1): the count, then each record in a sub-block
// with a 32-bit length. A record without a device id gets the next number of a counter that
// starts at 1 for each reply; one ending before its maximum speed keeps 60.
std::vector<MachineryRecord> ReadMachineryList(const BYTE* payload, unsigned length);

// The name of a machinery type (830): "Бензовоз" for 1, "---" otherwise.
const char* MachineryTypeName(UINT32 type);

class Register {
public:
    void Replace(std::vector<MachineryRecord> records);
    std::vector<MachineryRecord> Snapshot() const;
    size_t Count() const;
    // The first record of that device id, or of that unique name (byte for byte).
    bool FindByDeviceId(INT32 deviceId, MachineryRecord* out) const;
    bool FindByName(const char* name, MachineryRecord* out) const;
    // Removes the first record whose unique name matches, case aside; false when none.
    bool RemoveByName(const char* name);

    // The queries: 827 (w14 low byte 1 by unique name from word 3, else by device id in w13),
    // 828 (the count, also into the int w1 points to), 829 (count x 428 bytes when w2 equals
    // the count), 830 (the type's name into w1, at most w2 characters).
    int AnswerGet(const PluginMsg& msg) const;
    int AnswerCount(const PluginMsg& msg) const;
    int AnswerList(const PluginMsg& msg) const;
    static int AnswerType(const PluginMsg& msg);

private:
    dictframe::LockedRows<MachineryRecord> m_records;
};

// The request blocks (first byte the operation).
std::string ListRequest();
std::string DeleteRequest(const MachineryRecord& r);
// Add [2][1][unique name][name][device name][device number][type 1][inventory][plate].
std::string AddRequest(const MachineryRecord& r);
// The short edit [4][old unique name][1][...as add...].
std::string ShortEditRequest(const char* oldName, const MachineryRecord& r);
// The full edit of the parameters dialog [4][old id][old unique name][the whole record].
std::string FullEditRequest(INT32 oldId, const char* oldName, const MachineryRecord& r);
// An installation (3) or removal (6) act at a UTC time.
std::string ActRequest(bool removal, const MachineryRecord& m, const char* deviceName, UINT32 deviceNumber,
                       const SYSTEMTIME& utc, UINT32 actNumber, const char* place, const char* sim);

// A text field of a record as a string (the field need not end in a NUL).
std::string FieldText(const char* field, size_t size);

}  // namespace equipreg
