// What the virtual devices plug-in and the server say to each other: a virtual device is a
// device record whose number is above 999999 and whose memory image holds its member list
// (entries of a NUL-terminated member name and its 32-bit number; an empty name ends the list).
// Requests go out through the history plug-in as blocks; answers come back as block 79.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#define VIRTDEV_MIN_NUMBER 999999u  // numbers above it are virtual devices
#define VIRTDEV_BLOCK_WRITE 78      // create, rename, or write with the member list
#define VIRTDEV_BLOCK_DELETE 80
#define VIRTDEV_BLOCK_ANSWER 79
#define VIRTDEV_IMAGE 1024          // the bytes of a virtual device's image that are fetched

struct VirtualMember {
    std::string name;
    UINT32 number;
};

// "<name>_<number, six digits>".
std::string DeviceKeyLabel(const char* name, UINT32 number);
// The members of an image (bounded by its length and VIRTDEV_IMAGE; an entry cut by the end is
// dropped).
std::vector<VirtualMember> ReadMembers(const BYTE* image, size_t length);
// The member list as an image holds it: the entries, an empty name and a 32-bit 0.
std::string MembersImage(const std::vector<VirtualMember>& members);
// Whether the list fits the image's VIRTDEV_IMAGE bytes.
bool MembersFit(const std::vector<VirtualMember>& members);

// Type 78: old name (empty for a new device), number (0 for a new one), the new label.
std::string RenameBlock(const char* oldName, UINT32 number, const char* label);
// Type 78 with the member list after the label.
std::string WriteBlock(const char* name, UINT32 number, const char* label, const std::vector<VirtualMember>& members);
// Type 80: 2, name, number.
std::string DeleteBlock(const char* name, UINT32 number);

// A type-79 answer: kind 1 or 3 the device base changed, 2 the result of a delete.
struct VirtualAnswer {
    int kind = 0;
    int code = 0;          // kind 2: 0 done, else the server's error code
    std::string name;
    UINT32 number = 0;
};
bool ReadVirtualAnswer(const BYTE* payload, size_t length, VirtualAnswer* out);
// The texts of a delete's result: the box's text (and whether it is a warning).
std::string DeleteResultText(const VirtualAnswer& a, bool* warning);
