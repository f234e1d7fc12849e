/*
 * Builds the byte blocks sent to the server and reads its answers and member lists back. Each
 * builder calls Init, appends its fields in wire order through MakeMasCmd and returns the bytes in
 * a std::string; the readers attach to the caller's bytes and stop at the first field that fails.
 * One helper writes the member entries for both the image and the write block, so the size check
 * measures the same member bytes that are sent.
 */
#include <winsock2.h>

#include "VirtualBlocks.h"

#include <stdio.h>
#include <string.h>

#include "MakeMasCmd.h"

namespace {

// The length is passed explicitly because the blocks hold NUL bytes.
std::string Bytes(const MakeMasCmd& m) { return std::string((const char*)m.GetData(), m.GetLength()); }

void AddMembers(MakeMasCmd& m, const std::vector<VirtualMember>& members)
{
    for (const VirtualMember& v : members) {
        m.AddStr(v.name.c_str());
        m.AddInt(v.number);
    }
    m.AddStr("");
    m.AddInt(0);
}

}  // namespace

std::string DeviceKeyLabel(const char* name, UINT32 number)
{
    char text[96];
    // Six digits are a minimum: 42 becomes 000042, while 1000002 keeps all seven.
    snprintf(text, sizeof text, "%s_%06lu", name ? name : "", (unsigned long)number);
    return text;
}

std::vector<VirtualMember> ReadMembers(const BYTE* image, size_t length)
{
    std::vector<VirtualMember> out;
    MakeMasCmd m;
    if (length > VIRTDEV_IMAGE)
        length = VIRTDEV_IMAGE;
    if (!image || m.AttachMas(image, (unsigned long)length) != MakeMasCmd::MAS_OK)
        return out;
    char name[64];
    unsigned long number = 0;
    // The name is tested before the number is read, so an empty name ends the list, and an entry
    // is stored only once both its fields were read.
    while (m.GetStr(name, sizeof name) == MakeMasCmd::MAS_OK && name[0] && m.GetInt(&number) == MakeMasCmd::MAS_OK)
        out.push_back({name, (UINT32)number});
    return out;
}

std::string MembersImage(const std::vector<VirtualMember>& members)
{
    MakeMasCmd m;
    m.Init();
    AddMembers(m, members);
    return Bytes(m);
}

bool MembersFit(const std::vector<VirtualMember>& members) { return MembersImage(members).size() <= VIRTDEV_IMAGE; }

std::string RenameBlock(const char* oldName, UINT32 number, const char* label)
{
    MakeMasCmd m;
    m.Init();
    m.AddStr(oldName ? oldName : "");
    m.AddInt(number);
    m.AddStr(label ? label : "");
    return Bytes(m);
}

std::string WriteBlock(const char* name, UINT32 number, const char* label, const std::vector<VirtualMember>& members)
{
    MakeMasCmd m;
    m.Init();
    m.AddStr(name ? name : "");
    m.AddInt(number);
    m.AddStr(label ? label : "");
    AddMembers(m, members);
    return Bytes(m);
}

std::string DeleteBlock(const char* name, UINT32 number)
{
    MakeMasCmd m;
    m.Init();
    m.AddByte(2);
    m.AddStr(name ? name : "");
    m.AddInt(number);
    return Bytes(m);
}

bool ReadVirtualAnswer(const BYTE* payload, size_t length, VirtualAnswer* out)
{
    *out = VirtualAnswer();
    MakeMasCmd m;
    unsigned char kind = 0, code = 0;
    // The Get calls return nonzero on failure, so a missing kind byte ends here.
    if (!payload || m.AttachMas(payload, (unsigned long)length) != MakeMasCmd::MAS_OK || m.GetByte(&kind))
        return false;
    // Stored before the kind is checked: an unknown kind such as 7 returns false but leaves 7 in
    // out.
    out->kind = kind;
    if (kind != 2)
        return kind == 1 || kind == 3;
    char name[64];
    unsigned long number = 0;
    if (m.GetByte(&code) || m.GetStr(name, sizeof name) || m.GetInt(&number))
        return false;
    out->code = code;
    out->name = name;
    out->number = (UINT32)number;
    return true;
}

std::string DeleteResultText(const VirtualAnswer& a, bool* warning)
{
    std::string label = DeviceKeyLabel(a.name.c_str(), a.number);
    char text[256];
    *warning = a.code != 0;
    if (a.code)
        snprintf(text, sizeof text, "При удалении устройства %s возникла ошибка.\nКод ошибки %dd(%Xh)", label.c_str(),
                 a.code, a.code);
    else
        snprintf(text, sizeof text, "Устройство %s успешно удалено из базы.", label.c_str());
    return text;
}
