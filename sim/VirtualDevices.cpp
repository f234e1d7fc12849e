/*
 * Keeps a list of virtual devices and answers the two blocks that change it, writes (78) and
 * deletes (80). Names, numbers and labels live in m_list under m_lock, while a device's members
 * are stored solely as its memory image in SimDevices and parsed back from there. SimHistory has
 * the listing clients receive, so Add, OnWrite and OnDelete carry their change into it before
 * Answer pushes the list. The lock is released before those calls into SimHistory and SimDevices.
 */
#include <winsock2.h>

#include "VirtualDevices.h"

#include <stdio.h>

#include "MakeMasCmd.h"
#include "TCPSession.h"

namespace {

// The demo groups take 1000001 and 1000002, so the first device a client then creates is 1000003,
// named "VIRT3".
const UINT32 kFirstNumber = 1000001;
const INT32 kFirstId = 900001;

void Put32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }

}  // namespace

SimVirtualDevices::SimVirtualDevices(SimHistory* history, SimDevices* devices)
    : m_history(history), m_devices(devices), m_nextNumber(kFirstNumber), m_nextId(kFirstId)
{
    InitializeCriticalSection(&m_lock);
}

SimVirtualDevices::~SimVirtualDevices() { DeleteCriticalSection(&m_lock); }

// One member "A1" with number 7 gives 12 bytes: 41 31 00, 07 00 00 00, then five zero bytes as the
// end entry. No members gives just those five.
std::string SimVirtualDevices::MemberImage(const std::vector<SimVirtualMember>& members)
{
    std::string s;
    for (const SimVirtualMember& m : members) {
        s += m.name;
        s += '\0';
        Put32(s, m.number);
    }
    s += '\0';
    Put32(s, 0);
    return s;
}

INT32 SimVirtualDevices::Add(const char* name, UINT32 number, const char* label,
                             const std::vector<SimVirtualMember>& members)
{
    EnterCriticalSection(&m_lock);
    INT32 id = m_nextId++;
    m_list.push_back({name, number, label ? label : "", id});
    // Keeps the next free number above one passed in by the caller; a lower number leaves the
    // counter alone.
    if (number >= m_nextNumber)
        m_nextNumber = number + 1;
    LeaveCriticalSection(&m_lock);
    m_history->AddDevice(name, (INT32)number, label, id);
    m_devices->SetMemory(name, number, MemberImage(members), std::string());
    return id;
}

void SimVirtualDevices::AddDemo(SimFleet& fleet)
{
    for (int group = 0; group < 2; ++group) {
        std::vector<SimVirtualMember> members;
        // A fleet of seven gives groups of five and two; with five or fewer the second group is
        // still listed, but empty.
        for (unsigned i = group * 5; i < group * 5 + 5 && i < fleet.Count(); ++i)
            members.push_back({fleet.Vehicle(i).name, (UINT32)fleet.Vehicle(i).number});
        char name[16], label[32];
        snprintf(name, sizeof name, "GROUP%d", group + 1);
        snprintf(label, sizeof label, "Автоколонна %d", group + 1);
        Add(name, kFirstNumber + group, label, members);
    }
}

// The caller must hold m_lock, and the pointer is good only while it does, since a push or erase
// on m_list can move the entries.
SimVirtualDevices::Virtual* SimVirtualDevices::Find(const std::string& name, UINT32 number)
{
    for (Virtual& v : m_list)
        if (v.name == name && v.number == number)
            return &v;
    return nullptr;
}

std::vector<SimVirtualMember> SimVirtualDevices::Members(const char* name, UINT32 number)
{
    std::vector<SimVirtualMember> out;
    if (!Holds(name, number))
        return out;
    std::string image = m_devices->Memory(name, number);
    MakeMasCmd m;
    m.AttachMas(image.data(), (unsigned long)image.size());
    char member[64];
    unsigned long n = 0;
    // The getters return nonzero on failure, so reading stops at the empty end name or at the
    // first incomplete entry, which is dropped.
    while (!m.GetStr(member, sizeof member) && member[0] && !m.GetInt(&n))
        out.push_back({member, (UINT32)n});
    return out;
}

std::string SimVirtualDevices::Label(const char* name, UINT32 number)
{
    EnterCriticalSection(&m_lock);
    Virtual* v = Find(name, number);
    std::string label = v ? v->label : std::string();
    LeaveCriticalSection(&m_lock);
    return label;
}

bool SimVirtualDevices::Holds(const char* name, UINT32 number)
{
    EnterCriticalSection(&m_lock);
    bool found = Find(name, number) != nullptr;
    LeaveCriticalSection(&m_lock);
    return found;
}

void SimVirtualDevices::Answer(SimRequest& r, const std::string& payload)
{
    m_history->PushBlock(10, m_history->DeviceListPayload());
    r.ReplyBlock(79, payload.data(), (unsigned long)payload.size());
}

void SimVirtualDevices::OnWrite(SimRequest& r)
{
    MakeMasCmd m;
    m.AttachMas(r.payload, r.payloadLength);
    char name[64], label[64];
    unsigned long number = 0;
    if (m.GetStr(name, sizeof name) || m.GetInt(&number) || m.GetStr(label, sizeof label)) {
        r.Reply("err;");
        return;
    }
    // Any byte after the label counts as a member list. A bare end entry therefore empties the
    // group, while a block ending at the label leaves the stored members untouched.
    bool withMembers = m.Remaining() > 0;
    std::vector<SimVirtualMember> members;
    char member[64];
    unsigned long n = 0;
    while (withMembers && !m.GetStr(member, sizeof member) && member[0] && !m.GetInt(&n))
        members.push_back({member, (UINT32)n});
    EnterCriticalSection(&m_lock);
    Virtual* v = Find(name, (UINT32)number);
    bool fresh = !name[0] && number == 0 && !withMembers;
    // The label is changed under the lock; after the unlock v is only compared with null.
    if (v)
        v->label = label;
    UINT32 next = m_nextNumber;
    LeaveCriticalSection(&m_lock);
    if (fresh) {
        char made[16];
        snprintf(made, sizeof made, "VIRT%u", (unsigned)(next - kFirstNumber + 1));
        Add(made, next, label, {});
    } else if (!v) {
        r.Reply("err;");
        return;
    } else {
        m_history->SetDeviceUser(name, (INT32)number, label);
        if (withMembers)
            m_devices->SetMemory(name, number, MemberImage(members), std::string());
    }
    Answer(r, std::string(1, withMembers ? '\3' : '\1'));
}

void SimVirtualDevices::OnDelete(SimRequest& r)
{
    MakeMasCmd m;
    m.AttachMas(r.payload, r.payloadLength);
    unsigned char kind = 0;
    char name[64];
    unsigned long number = 0;
    if (m.GetByte(&kind) || kind != 2 || m.GetStr(name, sizeof name) || m.GetInt(&number)) {
        r.Reply("err;");
        return;
    }
    EnterCriticalSection(&m_lock);
    size_t before = m_list.size();
    // Stepping i back after an erase makes the loop look at the entry that moved into the gap. At
    // index 0 the unsigned value wraps and ++i brings it back to 0.
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].name == name && m_list[i].number == number)
            m_list.erase(m_list.begin() + (long)i--);
    bool found = m_list.size() != before;
    LeaveCriticalSection(&m_lock);
    if (found)
        m_history->RemoveDevice(name, (INT32)number);
    // Deleting "VIRT3" with number 1000003 answers 02 00, the name and its NUL, then 43 42 0F 00.
    // An unknown device gets 05 as the second byte.
    std::string payload(1, '\2');
    payload += found ? '\0' : '\5';
    payload += name;
    payload += '\0';
    Put32(payload, (UINT32)number);
    Answer(r, payload);
}

void SimVirtualDevices::Attach(SimServer& sim)
{
    const unsigned char k = SESSION_KIND_HISTORY;
    // The handlers capture this, so the object must outlive the server's use of them.
    sim.AddBlock(k, 78, [this](SimRequest& r) { OnWrite(r); });
    sim.AddBlock(k, 80, [this](SimRequest& r) { OnDelete(r); });
}
