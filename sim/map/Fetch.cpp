/*
 * Answers the fetch and history requests of the simulator through handlers that Attach registers
 * on the server. Memory requests are built from the device store, sensor-event requests from the
 * group names or from the last whole block written back. The lock guards the event settings, the
 * recorded writes and the set of welcomed sessions, while the gate and its counters work through
 * an event and interlocked values. Attach has to come before HoldWelcome and ReleaseWelcome, which
 * do nothing without a server.
 */
#include "Fetch.h"

#include <stdio.h>
#include <string.h>

#include "datch.h"

namespace {

// Appends the low 16 bits in the machine's byte order, so 4 becomes the bytes 04 00. Sizes have to
// stay below 65536 to be represented.
void Put16(std::string& out, size_t n)
{
    unsigned short v = (unsigned short)n;
    out.append((const char*)&v, 2);
}

// The part "name_number" of a key split at its last '_'.
bool SplitKey(const std::string& key, std::string* name, unsigned long* number)
{
    // Splitting at the last underscore lets the name hold underscores itself: "dump_truck_42"
    // gives "dump_truck" and 42. An empty name or an empty number is refused.
    size_t under = key.rfind('_');
    if (under == std::string::npos || under == 0 || under + 1 >= key.size())
        return false;
    *name = key.substr(0, under);
    *number = strtoul(key.c_str() + under + 1, 0, 10);
    return true;
}

}  // namespace

// The event is manual-reset and starts set, so one opening releases all the waiting readers and
// the gate begins open.
SimFetch::SimFetch(SimDevices* devices)
    : m_sim(0), m_devices(devices), m_gate(CreateEventA(0, TRUE, TRUE, 0)), m_gateClosed(0), m_served(0), m_atGate(0)
{
    InitializeCriticalSection(&m_lock);
    m_groups = {{"Потеря связи", "Связь восстановлена"},
                {"Постановка на охрану", "Снятие с охраны", "Тревога"},
                {"Регистрация в сети", "Выход из сети"}};
}

SimFetch::~SimFetch()
{
    OpenGate();
    CloseHandle(m_gate);
    DeleteCriticalSection(&m_lock);
}

void SimFetch::Attach(SimServer& sim)
{
    m_sim = &sim;
    sim.AddCommand(SESSION_KIND_FETCH, "echo", [this](SimRequest& r) { OnEcho(r); });
    sim.AddCommand(SESSION_KIND_FETCH, "get_edprom", [this](SimRequest& r) { OnMemory(r); });
    sim.AddCommand(SESSION_KIND_HISTORY, "get_edprom", [this](SimRequest& r) { OnMemory(r); });
    sim.AddCommand(SESSION_KIND_FETCH, "get_gworckmsg", [this](SimRequest& r) {
        std::string block = SensorEventBlock();
        r.ReplyBlock(SIMFETCH_SENSOREVENTS, block.data(), (unsigned long)block.size());
    });
    sim.AddBlock(SESSION_KIND_HISTORY, SIMFETCH_SENSOREVENTS, [this](SimRequest& r) {
        std::string block((const char*)r.payload, r.payloadLength);
        UINT32 count = 0;
        if (block.size() >= 6)
            memcpy(&count, block.data() + 2, 4);
        // The smallest whole block has 7 bytes: FF 00, the count 1 in four bytes, and one byte of
        // items. The sum is made in 64 bits so that a count near the 32-bit limit cannot wrap
        // round to a matching size.
        bool whole = block.size() >= 7 && (unsigned char)block[0] == 0xFF && block[1] == 0 &&
                     (unsigned long long)count + 6 == block.size();
        EnterCriticalSection(&m_lock);
        // A refused block is recorded too, but leaves the earlier kept block as the answer.
        m_writes.push_back({block, whole});
        if (whole)
            m_written = block;
        LeaveCriticalSection(&m_lock);
    });
}

std::vector<SimFetch::SensorEventWrite> SimFetch::SensorEventWrites()
{
    EnterCriticalSection(&m_lock);
    std::vector<SensorEventWrite> out = m_writes;
    LeaveCriticalSection(&m_lock);
    return out;
}

void SimFetch::SetSensorEvents(const std::vector<std::vector<std::string>>& groups)
{
    EnterCriticalSection(&m_lock);
    m_groups = groups;
    // Without this a block written back earlier would still be answered in place of the new
    // groups.
    m_written.clear();
    LeaveCriticalSection(&m_lock);
}

std::string SimFetch::SensorEventBlock()
{
    EnterCriticalSection(&m_lock);
    std::vector<std::vector<std::string>> groups = m_groups;
    std::string written = m_written;
    LeaveCriticalSection(&m_lock);
    if (!written.empty())
        return written;
    // The leading zero byte counts in the length, so even an empty group list gives a length of 1
    // and a block of 7 bytes.
    std::string items(1, '\0');
    for (const auto& g : groups) {
        std::string item;
        for (const std::string& name : g) {
            EventSensor e;
            memset(&e, 0, sizeof e);
            snprintf(e.name, sizeof e.name, "%s", name.c_str());
            BYTE packed[EVENTSENSOR_PACKED_MAX];
            int n = PackEventSensor(packed, e);
            item.append((const char*)packed, (size_t)n);
        }
        Put16(items, item.size());
        items += item;
    }
    std::string block("\xFF\x00", 2);
    UINT32 length = (UINT32)items.size();
    block.append((const char*)&length, 4);
    return block + items;
}

void SimFetch::CloseGate()
{
    // The event is reset before the flag is raised, so a reader that sees the flag really waits.
    // OpenGate lowers the flag first and then sets the event, which also frees readers that saw
    // the flag just before.
    ResetEvent(m_gate);
    InterlockedExchange(&m_gateClosed, 1);
}

void SimFetch::OpenGate()
{
    InterlockedExchange(&m_gateClosed, 0);
    SetEvent(m_gate);
}

void SimFetch::OnEcho(SimRequest& r)
{
    // An open gate costs no wait (under Wine every wait is a call to its server).
    if (m_gateClosed) {
        InterlockedIncrement(&m_atGate);
        // The result is not looked at: after 30 seconds the echo is answered and counted even if
        // the gate is still closed.
        WaitForSingleObject(m_gate, 30000);
        InterlockedDecrement(&m_atGate);
    }
    InterlockedIncrement(&m_served);
    r.Reply(std::string(r.unit, r.length) + ";");
}

void SimFetch::OnMemory(SimRequest& r)
{
    char word[64] = "", key[128] = "";
    std::string name;
    unsigned long number = 0;
    // The field widths are one below the buffer sizes to leave room for the terminator, and the
    // key ends at a semicolon or space.
    if (sscanf(r.rest, "%63s %127[^; ]", word, key) != 2 || !SplitKey(key, &name, &number) || !m_devices) {
        r.Reply("err;");
        return;
    }
    std::string image = m_devices->Memory(name.c_str(), number);
    std::string second = m_devices->Memory(name.c_str(), number, true);
    // A device that has information but no memory still gets a block, with empty images.
    if (image.empty() && second.empty() && m_devices->Info(name.c_str(), number).empty()) {
        r.Reply("err;");
        return;
    }
    // For "dump truck_42" with images "ABCD" and "xy" the payload is 14 bytes of text with its
    // NUL, then 6, 4, 2 and 2 bytes, 28 in all.
    std::string payload = std::string(word) + " " + key;
    payload.push_back('\0');
    for (const std::string* part : {&image, &second}) {
        Put16(payload, part->size());
        payload += *part;
    }
    Put16(payload, 0);
    Put16(payload, 0);
    r.ReplyBlock(52, payload.data(), (unsigned long)payload.size());
}

void SimFetch::HoldWelcome(bool hold)
{
    if (!m_sim)
        return;
    SimKind kind = m_sim->Kind(SESSION_KIND_FETCH);
    kind.welcome = hold ? "" : "Welcome!;";
    EnterCriticalSection(&m_lock);
    // The sessions that are in already had their welcome.
    m_welcomed.clear();
    for (long serial : m_sim->Serials())
        m_welcomed.insert(serial);
    LeaveCriticalSection(&m_lock);
    m_sim->SetKind(SESSION_KIND_FETCH, kind);
}

int SimFetch::ReleaseWelcome()
{
    if (!m_sim)
        return 0;
    int sent = 0;
    for (long serial : m_sim->Serials()) {
        SimSession s;
        if (!m_sim->GetSession(serial, &s) || !s.loggedIn || s.clientKind != SESSION_KIND_FETCH)
            continue;
        EnterCriticalSection(&m_lock);
        // An insert that adds nothing means the session was already welcomed, so repeated calls
        // send to a session at most once. The kind's welcome stays empty until HoldWelcome(false),
        // so later logins need another call.
        bool had = !m_welcomed.insert(serial).second;
        LeaveCriticalSection(&m_lock);
        if (!had && m_sim->SendTo(serial, "Welcome!;"))
            ++sent;
    }
    return sent;
}
