/*
 * Serves three reference books, machinery, zones and people, to history connections, each through
 * a block number of its own. The first payload byte picks the operation: 1 lists the book and
 * needs no right, the others change it and pass through Allowed first. The change methods parse
 * the request, search and alter the vectors under m_lock and return the reply bytes, which the
 * On... handler sends in a block of the same number; an empty reply means nothing is sent. New
 * records of the three books draw their ids from the one counter m_nextId, and m_lastAct numbers
 * the acts that put devices on machines or take them off.
 */
#include "Dictionaries.h"

#include <stdio.h>
#include <string.h>

#include "MakeMasCmd.h"
#include "TCPSession.h"

namespace {

void Put32(std::string& s, UINT32 v) { s.append((const char*)&v, 4); }
void Put16(std::string& s, WORD v) { s.append((const char*)&v, 2); }
// Appends a fixed-size field as text with a closing NUL. A field filled to its last byte has no
// NUL of its own, so the search stops at room and the whole field is taken.
void PutText(std::string& s, const char* text, size_t room)
{
    const char* end = (const char*)memchr(text, 0, room);
    s.append(text, end ? (size_t)(end - text) : room);
    s.push_back(0);
}
// Passes an array and its size together. It needs a real array; with a pointer, sizeof would give
// the pointer's size.
#define TEXT_OF(field) field, sizeof(field)

// Builds the refusal used by the zone and people books: 0, 1, the operation, a 32-bit code and a
// text ending in NUL. A successful change has 0 as its second byte instead.
std::string Refusal(unsigned char op, INT32 code, const char* text)
{
    std::string s;
    s.push_back(0);   // a change result
    s.push_back(1);   // refused
    s.push_back((char)op);
    Put32(s, (UINT32)code);
    s += text;
    s.push_back(0);
    return s;
}

void PutZone(std::string& s, const ZoneRecord& z)
{
    Put32(s, (UINT32)z.id);
    PutText(s, TEXT_OF(z.name));
    // The time zone structure goes out as raw bytes behind its own size, so the reader can skip or
    // cut it.
    Put32(s, sizeof z.zone);
    s.append((const char*)&z.zone, sizeof z.zone);
}

// A list reply of the zones or people: [1][count], each record's fields in a sub-block with a
// 16-bit length that counts itself.
template <class T, class F>
std::string List16(const std::vector<T>& rows, F fields)
{
    std::string s(1, (char)1);
    Put32(s, (UINT32)rows.size());
    for (const T& r : rows) {
        std::string body = fields(r);
        // The length includes its own two bytes. A zone with a 10-byte name has a body of 4 + 11 +
        // 4 + 172 = 191 bytes, so 193 is written. Being 16 bits wide, the length allows a body of
        // at most 65533 bytes.
        Put16(s, (WORD)(body.size() + 2));
        s += body;
    }
    return s;
}

TIME_ZONE_INFORMATION Zone(LONG bias, const wchar_t* name)
{
    TIME_ZONE_INFORMATION z = {};
    // Windows counts the bias as minutes to add to local time to get UTC, so zones east of
    // Greenwich are negative: -180 is UTC+3.
    z.Bias = bias;
    z.DaylightBias = -60;   // as the system's zones carry it, summer time or not
    // At most 31 characters are copied into the zeroed array of 32, so the name keeps its closing
    // NUL.
    wcsncpy(z.StandardName, name, 31);
    return z;
}

}  // namespace

SimDictionaries::SimDictionaries() { InitializeCriticalSection(&m_lock); }
SimDictionaries::~SimDictionaries() { DeleteCriticalSection(&m_lock); }

void SimDictionaries::SetRights(const char* user, unsigned rights)
{
    EnterCriticalSection(&m_lock);
    m_rights[user ? user : ""] = rights;
    LeaveCriticalSection(&m_lock);
}

void SimDictionaries::AddMachinery(const MachineryRecord& r)
{
    EnterCriticalSection(&m_lock);
    m_machinery.push_back(r);
    LeaveCriticalSection(&m_lock);
}

void SimDictionaries::AddZone(const ZoneRecord& z)
{
    EnterCriticalSection(&m_lock);
    m_zones.push_back(z);
    LeaveCriticalSection(&m_lock);
}

void SimDictionaries::AddPerson(const PersonRecord& p)
{
    EnterCriticalSection(&m_lock);
    m_people.push_back(p);
    LeaveCriticalSection(&m_lock);
}

// Returns a copy, so the caller can walk it without the lock while requests change the book.
std::vector<MachineryRecord> SimDictionaries::Machinery()
{
    EnterCriticalSection(&m_lock);
    std::vector<MachineryRecord> v = m_machinery;
    LeaveCriticalSection(&m_lock);
    return v;
}

std::vector<ZoneRecord> SimDictionaries::Zones()
{
    EnterCriticalSection(&m_lock);
    std::vector<ZoneRecord> v = m_zones;
    LeaveCriticalSection(&m_lock);
    return v;
}

std::vector<PersonRecord> SimDictionaries::People()
{
    EnterCriticalSection(&m_lock);
    std::vector<PersonRecord> v = m_people;
    LeaveCriticalSection(&m_lock);
    return v;
}

// Fills the books with 12 machines, 3 zones and 4 people to a zone. The values follow from the
// index, so each run gives the same records. The fleet may be null; the machines then carry no
// device.
void SimDictionaries::AddDemo(SimFleet* fleet)
{
    static const char* const kModels[] = {"МАЗ-5334", "КамАЗ-53215", "ГАЗ-3309", "ЗИЛ-130"};
    for (int i = 0; i < 12; ++i) {
        MachineryRecord r = {};
        r.id = i + 1;
        snprintf(r.name, sizeof r.name, "BZ_%02d", i + 1);
        snprintf(r.text, sizeof r.text, "Бензовоз %s", kModels[i % 4]);
        r.mounting = 1;
        r.inventory = 1000 + (UINT32)i * 7;
        // Machine 5 (i = 4) gets inventory 1028, plate "A144MP77" and, further down, a speed limit
        // of 80.
        snprintf(r.plate, sizeof r.plate, "A%03dMP77", 100 + i * 11);
        // At most the first eight machines take a device from the fleet, and fewer if the fleet is
        // smaller. The last four stay free, so they can be given a device or be deleted.
        if (fleet && i < 8 && (unsigned)i < fleet->Count()) {
            FleetVehicle v = fleet->Vehicle((unsigned)i);
            snprintf(r.device, sizeof r.device, "%s", v.name.c_str());
            r.number = (UINT32)v.number;
            r.deviceId = (INT32)v.deviceId;
        }
        r.refuelMinutes = 15;
        r.refuelLitres = 20;
        r.refuelGap = 600;
        r.orderFlags = i % 2;
        r.loadLitres = 30;
        r.loadMinutes = 10;
        r.loadGap = 900;
        r.minFuelling = 25.5f;
        r.speedMax = (WORD)(70 + i % 3 * 10);
        m_machinery.push_back(r);
    }
    const struct { const char* name; LONG bias; const wchar_t* tz; } zones[] = {
        {"Центральный участок", -180, L"Russian Standard Time"},
        {"Уральский участок", -300, L"Ekaterinburg Standard Time"},
        {"Западный участок", -120, L"Kaliningrad Standard Time"},
    };
    static const char* const kPeople[3][4] = {
        {"Иванов Иван Иванович", "Петров Пётр Петрович", "Сидоров Сидор Сидорович", "Кузнецова Анна Павловна"},
        {"Смирнов Алексей Викторович", "Попов Олег Игоревич", "Волков Денис Андреевич", "Соколова Мария Ильинична"},
        {"Морозов Николай Степанович", "Лебедев Артём Юрьевич", "Козлов Максим Олегович", "Новикова Елена Сергеевна"},
    };
    for (int z = 0; z < 3; ++z) {
        ZoneRecord r = {};
        r.id = z + 1;
        snprintf(r.name, sizeof r.name, "%s", zones[z].name);
        r.zone = Zone(zones[z].bias, zones[z].tz);
        m_zones.push_back(r);
        for (int k = 0; k < 4; ++k) {
            PersonRecord p = {};
            // Ids run on across the zones: the third person of the second zone (z = 1, k = 2) has
            // id 7 and personnel number 5078.
            p.id = z * 4 + k + 1;
            p.rowKey = p.id;
            snprintf(p.name, sizeof p.name, "%s", kPeople[z][k]);
            p.personnel = 5000 + (UINT32)(z * 4 + k) * 13;
            // The zone is kept both by name and by id. ZoneChange looks at the id when it decides
            // whether a zone may be deleted.
            snprintf(p.zoneName, sizeof p.zoneName, "%s", r.name);
            p.zoneId = r.id;
            p.position = k + 1;
            m_people.push_back(p);
        }
    }
}

void SimDictionaries::Attach(SimServer& sim)
{
    // The handlers hold this object's address, so it must outlive their use by the server.
    sim.AddBlock(SESSION_KIND_HISTORY, 100, [this](SimRequest& r) { OnMachinery(r); });
    sim.AddBlock(SESSION_KIND_HISTORY, 101, [this](SimRequest& r) { OnZones(r); });
    sim.AddBlock(SESSION_KIND_HISTORY, 102, [this](SimRequest& r) { OnPeople(r); });
}

// Tells whether the session's user may change the books; a user without an entry may not. It sends
// nothing, because the refusal has a different form in each book and is made by the caller.
bool SimDictionaries::Allowed(SimRequest& r)
{
    EnterCriticalSection(&m_lock);
    auto it = m_rights.find(r.session ? r.session->user : "");
    unsigned bits = it != m_rights.end() ? it->second : 0;
    LeaveCriticalSection(&m_lock);
    return (bits & SIMDICT_RIGHT_BOOKS) != 0;
}

// --- machinery

std::string SimDictionaries::MachineryList()
{
    std::string s(1, (char)1);
    EnterCriticalSection(&m_lock);
    Put32(s, (UINT32)m_machinery.size());
    for (const MachineryRecord& r : m_machinery) {
        MakeMasCmd m;
        m.Init();
        m.BeginBlock32();
        m.AddInt((UINT32)r.id);
        // The fields go through a string bounded by the array size, so one filled to its last byte
        // still reaches AddStr with a closing NUL.
        m.AddStr(std::string(r.name, strnlen(r.name, sizeof r.name)).c_str());
        m.AddStr(std::string(r.text, strnlen(r.text, sizeof r.text)).c_str());
        m.AddStr(std::string(r.device, strnlen(r.device, sizeof r.device)).c_str());
        m.AddInt(r.number);
        m.AddInt(r.mounting);
        m.AddInt(r.inventory);
        m.AddStr(std::string(r.plate, strnlen(r.plate, 40)).c_str());
        m.AddInt((UINT32)r.deviceId);
        m.AddShort((WORD)r.refuelMinutes);
        m.AddShort((WORD)r.refuelLitres);
        m.AddShort((WORD)r.refuelGap);
        m.AddInt((UINT32)r.orderFlags);
        m.AddShort((WORD)r.loadLitres);
        m.AddShort((WORD)r.loadMinutes);
        m.AddShort((WORD)r.loadGap);
        m.AddFloat(r.minFuelling);
        m.AddShort(r.speedMax);
        m.EndBlock32();
        s.append((const char*)m.GetData(), m.GetLength());
    }
    LeaveCriticalSection(&m_lock);
    return s;
}

namespace {

// [2][length][code] and the rest; the length counts itself, the code and the rest.
std::string AddResult(unsigned char code, const std::string& rest)
{
    std::string s(1, (char)2);
    // With nothing after the code the length is 5, and the whole reply is 6 bytes long.
    Put32(s, (UINT32)(4 + 1 + rest.size()));
    s.push_back((char)code);
    return s + rest;
}

std::string TextOf(const char* text) { return std::string(text) + std::string(1, '\0'); }

// The fields of the add and of the short edit after their heads.
bool ReadShort(MakeMasCmd& m, MachineryRecord* r)
{
    UINT32 one = 0;
    // The record starts with a 32-bit value that must be present but isn't compared with anything.
    // True means that the plate, the last field, was read.
    if (m.GetInt(&one) != 0)
        return false;
    m.GetStr(r->name, sizeof r->name);
    m.GetStr(r->text, sizeof r->text);
    m.GetStr(r->device, sizeof r->device);
    m.GetInt(&r->number);
    m.GetInt(&r->mounting);
    m.GetInt(&r->inventory);
    return m.GetStr(r->plate, sizeof r->plate) == 0;
}

}  // namespace

// Adds a machine under a name that must be neither empty nor in use. Result 0 carries an error
// text, 1 means added without a device, and 3 means added with a device still to be installed.
std::string SimDictionaries::MachineryAdd(const unsigned char* p, unsigned long n)
{
    MakeMasCmd m;
    MachineryRecord r = {};
    // The short record has no speed limit, so a new machine starts with 60.
    r.speedMax = 60;
    if (m.AttachMas(p, n) != 0 || !ReadShort(m, &r) || !r.name[0])
        return AddResult(0, TextOf("Неверный запрос."));
    EnterCriticalSection(&m_lock);
    for (const MachineryRecord& x : m_machinery)
        if (strcmp(x.name, r.name) == 0) {
            LeaveCriticalSection(&m_lock);
            return AddResult(0, TextOf("Техника с таким уникальным именем уже существует."));
        }
    r.id = m_nextId++;
    char device[40];
    memcpy(device, r.device, sizeof device);
    UINT32 number = r.number;
    // The device goes on the machine with its installation act.
    memset(r.device, 0, sizeof r.device);
    r.number = 0;
    m_machinery.push_back(r);
    // The next act number is only proposed here and m_lastAct stays as it is. If the last act was
    // 5, the reply offers 6, and MachineryAct accepts 6 as long as no other act has taken it
    // meanwhile.
    UINT32 act = m_lastAct + 1;
    LeaveCriticalSection(&m_lock);
    // A request that names a device or a number gets the data for its installation act back; the
    // machine itself is already stored without them.
    if (!number && !device[0])
        return AddResult(1, "");
    std::string rest;
    Put32(rest, (UINT32)r.id);
    rest += TextOf(r.name);
    rest += TextOf(device);
    Put32(rest, number);
    Put32(rest, 1);
    Put32(rest, r.inventory);
    rest += TextOf(r.plate);
    Put32(rest, act);
    return AddResult(3, rest);
}

// Changes the machine found by its old unique name. The reply is 4, a 32-bit zero, then 1 for
// success or 0 and an error text. The request comes in a short and a full form with no mark to
// tell them apart, so the short one is tried first and the full one is read if that doesn't fit.
std::string SimDictionaries::MachineryEdit(const unsigned char* p, unsigned long n)
{
    std::string done(1, (char)4);
    Put32(done, 0);
    MachineryRecord r = {};
    std::string oldName;
    bool full = false;
    {
        // The short form: old unique name, 1, the short record, exactly to the end.
        MakeMasCmd m;
        char old[41] = "";
        // Requiring that nothing remains is what separates the forms: a payload that happens to
        // parse as a short record but has bytes left over is read again as a full one.
        if (m.AttachMas(p, n) == 0 && m.GetStr(old, sizeof old) == 0 && ReadShort(m, &r) && m.Remaining() == 0) {
            oldName = old;
        } else {
            MakeMasCmd f;
            INT32 oldId = 0;
            f.AttachMas(p, n);
            f.GetInt(&oldId);
            f.GetStr(old, sizeof old);
            oldName = old;
            // The failed attempt at the short form may have filled some fields, so the record is
            // cleared before the second reading.
            memset(&r, 0, sizeof r);
            f.GetInt(&r.id);
            f.GetStr(r.name, sizeof r.name);
            f.GetStr(r.text, sizeof r.text);
            f.GetStr(r.device, sizeof r.device);
            f.GetInt(&r.number);
            f.GetInt(&r.mounting);
            f.GetInt(&r.inventory);
            f.GetStr(r.plate, sizeof r.plate);
            f.GetInt(&r.deviceId);
            f.GetShort(&r.refuelMinutes);
            f.GetShort(&r.refuelLitres);
            f.GetShort(&r.refuelGap);
            f.GetInt(&r.orderFlags);
            f.GetShort(&r.loadLitres);
            f.GetShort(&r.loadMinutes);
            f.GetShort(&r.loadGap);
            f.GetFloat(&r.minFuelling);
            f.GetShort(&r.speedMax);
            full = true;
        }
    }
    EnterCriticalSection(&m_lock);
    for (MachineryRecord& x : m_machinery)
        if (oldName == x.name) {
            if (full) {
                // The full form replaces the whole record but keeps the stored id, whatever id the
                // request carries.
                INT32 id = x.id;
                x = r;
                x.id = id;
            } else {
                // The short form leaves device and number alone, though ReadShort has read them: a
                // device is moved with MachineryAct. The refuelling and loading settings aren't in
                // the short form and stay too.
                memcpy(x.name, r.name, sizeof x.name);
                memcpy(x.text, r.text, sizeof x.text);
                x.inventory = r.inventory;
                memcpy(x.plate, r.plate, sizeof x.plate);
            }
            LeaveCriticalSection(&m_lock);
            done.push_back(1);
            return done;
        }
    LeaveCriticalSection(&m_lock);
    done.push_back(0);
    return done + TextOf("Техника не найдена.");
}

// Installs a device on a machine (operation 3) or takes it off (6). After the operation byte comes
// a result: 0 done, 1 unreadable request or unknown machine, 2 act number already used, 3 removal
// dated in the future or machine already carrying a device, 4 device on another machine.
std::string SimDictionaries::MachineryAct(bool removal, const unsigned char* p, unsigned long n)
{
    std::string s(1, (char)(removal ? 6 : 3));
    MakeMasCmd m;
    INT32 id = 0;
    char name[41] = "", device[40] = "";
    UINT32 number = 0, act = 0;
    BYTE when[5] = {};
    if (m.AttachMas(p, n) != 0)
        return s + std::string(1, (char)1);
    m.GetInt(&id);
    m.GetStr(name, sizeof name);
    m.GetStr(device, sizeof device);
    m.GetInt(&number);
    m.GetMas(when, sizeof when);
    m.GetInt(&act);
    SYSTEMTIME now;
    GetSystemTime(&now);
    // The date arrives as five bytes, the year counted from 2000: 24 means 2024. Both dates are
    // laid out from year to minute so that they can be compared field by field.
    const WORD a[5] = {(WORD)(when[0] + 2000), when[1], when[2], when[3], when[4]};
    const WORD b[5] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute};
    EnterCriticalSection(&m_lock);
    std::string reply;
    // Act numbers must rise. With 5 as the last act, a request with 5 gets result 2 and the next
    // free number, 6. Act 0 leaves the choice to the server and passes this check.
    if (act && act <= m_lastAct) {
        Put32(reply, m_lastAct + 1);
        reply = std::string(1, (char)2) + reply;
    } else {
        MachineryRecord* target = 0;
        for (MachineryRecord& x : m_machinery)
            if (strcmp(x.name, name) == 0)
                target = &x;
        int later = 0;
        // The first field that differs decides, and equal dates leave 0. The comparison is with
        // UTC, as GetSystemTime gives it.
        for (int i = 0; i < 5 && !later; ++i)
            later = a[i] == b[i] ? 0 : a[i] > b[i] ? 1 : -1;
        if (!target) {
            reply = std::string(1, (char)1);
        } else if (removal && later > 0) {
            // The server's current time goes back with the refusal as a raw SYSTEMTIME.
            reply = std::string(1, (char)3);
            reply.append((const char*)&now, sizeof now);
        } else if (removal) {
            memset(target->device, 0, sizeof target->device);
            target->number = 0;
            target->deviceId = 0;
            // The counter moves to the act number that was sent, or one further if none was. It
            // moves only when an act succeeds, so a refused request uses up no number.
            m_lastAct = act ? act : m_lastAct + 1;
            reply = std::string(1, (char)0);
        } else if (target->number) {
            reply = std::string(1, (char)3);
        } else {
            const MachineryRecord* other = 0;
            for (const MachineryRecord& x : m_machinery)
                if (number && x.number == number)
                    other = &x;
            if (other) {
                reply = std::string(1, (char)4);
                Put32(reply, (UINT32)other->id);
                reply += TextOf(other->name);
            } else {
                snprintf(target->device, sizeof target->device, "%s", device);
                target->number = number;
                // An installed device gets its number as its id too, since the request brings no
                // separate id.
                target->deviceId = (INT32)number;
                m_lastAct = act ? act : m_lastAct + 1;
                reply = std::string(1, (char)0);
            }
        }
    }
    LeaveCriticalSection(&m_lock);
    return s + reply;
}

// Deletes a machine when both name and id match. After the 7 comes 0 and the name, 1 if there is
// no such machine, or 2 if it still carries a device, which has to be removed by an act first.
std::string SimDictionaries::MachineryDelete(const unsigned char* p, unsigned long n)
{
    std::string s(1, (char)7);
    MakeMasCmd m;
    char name[41] = "";
    INT32 id = 0;
    m.AttachMas(p, n);
    m.GetStr(name, sizeof name);
    m.GetInt(&id);
    EnterCriticalSection(&m_lock);
    for (size_t i = 0; i < m_machinery.size(); ++i)
        if (strcmp(m_machinery[i].name, name) == 0 && m_machinery[i].id == id) {
            if (m_machinery[i].number) {
                LeaveCriticalSection(&m_lock);
                return s + std::string(1, (char)2) + TextOf("На технике установлено устройство.");
            }
            m_machinery.erase(m_machinery.begin() + i);
            LeaveCriticalSection(&m_lock);
            return s + std::string(1, (char)0) + TextOf(name);
        }
    LeaveCriticalSection(&m_lock);
    return s + std::string(1, (char)1) + TextOf("Техника не найдена.");
}

void SimDictionaries::OnMachinery(SimRequest& r)
{
    if (!r.payloadLength)
        return;
    unsigned char op = r.payload[0];
    const unsigned char* p = r.payload + 1;
    unsigned long n = r.payloadLength - 1;
    std::string reply;
    if (op == 1) {
        reply = MachineryList();
    } else if (!Allowed(r)) {
        // Without the right, each operation answers in the form of its own failure, so the client
        // can read it with the same parser. Operations 3 and 6 have no text in their reply and
        // send just result 1.
        std::string text = TextOf(SIMDICT_NORIGHT_TEXT);
        if (op == 2)
            reply = AddResult(0, text);
        else if (op == 4)
            reply = std::string("\x04\0\0\0\0\0", 6) + text;
        else if (op == 7)
            reply = std::string("\x07\x05", 2) + text;
        else if (op == 3 || op == 6)
            reply = std::string(1, (char)op) + std::string(1, (char)1);
    } else if (op == 2) {
        reply = MachineryAdd(p, n);
    } else if (op == 4) {
        reply = MachineryEdit(p, n);
    } else if (op == 3 || op == 6) {
        reply = MachineryAct(op == 6, p, n);
    } else if (op == 7) {
        reply = MachineryDelete(p, n);
    }
    // An unknown operation leaves the reply empty and gets no answer.
    if (!reply.empty())
        r.ReplyBlock(100, reply.data(), (unsigned long)reply.size());
}

// --- zones

std::string SimDictionaries::ZoneChange(unsigned char op, const unsigned char* p, unsigned long n)
{
    MakeMasCmd m;
    if (m.AttachMas(p, n) != 0)
        return "";
    ZoneRecord z = {};
    INT32 oldId = 0;
    char oldName[256] = "";
    unsigned long length = 0;
    if (op == 2) {
        m.GetInt(&oldId);
        m.GetStr(z.name, sizeof z.name);
        m.GetInt(&length);
        // The copy is capped at the size of the structure, whatever length the request states. A
        // shorter zone leaves the remaining bytes zero.
        m.GetMas(&z.zone, length < sizeof z.zone ? length : sizeof z.zone);
    } else if (op == 3) {
        m.GetInt(&oldId);
        m.GetStr(oldName, sizeof oldName);
        m.GetInt(&z.id);
        m.GetStr(z.name, sizeof z.name);
        m.GetInt(&length);
        m.GetMas(&z.zone, length < sizeof z.zone ? length : sizeof z.zone);
    } else if (op == 4) {
        m.GetInt(&z.id);
        m.GetStr(z.name, sizeof z.name);
    }
    std::string ok;
    ok.push_back(0);
    ok.push_back(0);
    ok.push_back((char)op);
    EnterCriticalSection(&m_lock);
    std::string reply;
    if (op == 2) {
        for (const ZoneRecord& x : m_zones)
            if (strcmp(x.name, z.name) == 0)
                reply = Refusal(op, 1062, "Duplicate entry");
        if (reply.empty()) {
            // The id sent with an add was read just to get past it; the server gives out its own
            // and returns it in the reply.
            z.id = m_nextId++;
            m_zones.push_back(z);
            PutZone(ok, z);
            reply = ok;
        }
    } else if (op == 3) {
        // An edit must match the old id and the old name together, so a client with an outdated
        // name is refused. The reply names the old pair first and then the new record.
        for (ZoneRecord& x : m_zones)
            if (x.id == oldId && strcmp(x.name, oldName) == 0) {
                x = z;
                Put32(ok, (UINT32)oldId);
                ok += TextOf(oldName);
                PutZone(ok, z);
                reply = ok;
                break;
            }
        if (reply.empty())
            reply = Refusal(op, 1032, "Can't find record");
    } else if (op == 4) {
        // A zone that people still belong to can't be deleted. This check comes first because the
        // refusal it leaves in reply keeps the loop below from running.
        for (const PersonRecord& person : m_people)
            if (person.zoneId == z.id)
                reply = Refusal(op, 1451, "Cannot delete or update a parent row");
        // The test for an empty reply also ends the loop right after the erase, before the shifted
        // vector is looked at again.
        for (size_t i = 0; reply.empty() && i < m_zones.size(); ++i)
            if (m_zones[i].id == z.id && strcmp(m_zones[i].name, z.name) == 0) {
                m_zones.erase(m_zones.begin() + i);
                Put32(ok, (UINT32)z.id);
                ok += TextOf(z.name);
                reply = ok;
            }
        if (reply.empty())
            reply = Refusal(op, 1032, "Can't find record");
    }
    LeaveCriticalSection(&m_lock);
    return reply;
}

void SimDictionaries::OnZones(SimRequest& r)
{
    if (!r.payloadLength)
        return;
    unsigned char op = r.payload[0];
    std::string reply;
    if (op == 1) {
        // Zones() returns a copy, so the list is encoded without holding the lock.
        reply = List16(Zones(), [](const ZoneRecord& z) {
            std::string body;
            PutZone(body, z);
            return body;
        });
    } else if (op >= 2 && op <= 4) {
        reply = Allowed(r) ? ZoneChange(op, r.payload + 1, r.payloadLength - 1) : Refusal(op, 1142, SIMDICT_NORIGHT_TEXT);
    }
    if (!reply.empty())
        r.ReplyBlock(101, reply.data(), (unsigned long)reply.size());
}

// --- people

std::string SimDictionaries::PersonChange(unsigned char op, const unsigned char* p, unsigned long n)
{
    MakeMasCmd m;
    if (m.AttachMas(p, n) != 0)
        return "";
    PersonRecord q = {};
    INT32 oldId = 0;
    UINT32 oldPersonnel = 0;
    short position = 0;
    if (op == 3) {
        m.GetInt(&oldId);
        m.GetInt(&oldPersonnel);
    }
    m.GetInt(&q.id);
    if (op == 4) {
        m.GetInt(&q.personnel);
    } else {
        m.GetStr(q.name, sizeof q.name);
        m.GetInt(&q.personnel);
        m.GetInt(&q.zoneId);
        m.GetStr(q.zoneName, sizeof q.zoneName);
        // The position is 16 bits wide on the wire, so it is read into a short and then widened.
        m.GetShort(&position);
        q.position = position;
    }
    std::string ok;
    ok.push_back(0);
    ok.push_back(0);
    ok.push_back((char)op);
    // The field order here differs from the list in OnPeople, which puts the personnel number
    // before the name and adds the row key. The two must be changed separately.
    auto putPerson = [&](const PersonRecord& x) {
        Put32(ok, (UINT32)x.id);
        ok += TextOf(x.name);
        Put32(ok, x.personnel);
        Put32(ok, (UINT32)x.zoneId);
        ok += TextOf(x.zoneName);
        Put16(ok, (WORD)x.position);
    };
    std::string reply;
    EnterCriticalSection(&m_lock);
    for (const PersonRecord& x : m_people)
        if (op != 4 && x.personnel == q.personnel && !(op == 3 && x.id == oldId))
            reply = Refusal(op, 1062, "Duplicate entry");
    if (reply.empty() && op == 2) {
        q.id = m_nextId++;
        // A new person's row key equals the id given out here. It is sent after the record, so the
        // client learns both.
        q.rowKey = q.id;
        m_people.push_back(q);
        putPerson(q);
        Put32(ok, (UINT32)q.rowKey);
        reply = ok;
    } else if (reply.empty() && op == 3) {
        for (PersonRecord& x : m_people)
            if (x.id == oldId && x.personnel == oldPersonnel) {
                // The request carries no row key, so the stored one is kept; copying the new
                // record over without this would reset it to 0.
                q.rowKey = x.rowKey;
                x = q;
                Put32(ok, (UINT32)oldId);
                Put32(ok, oldPersonnel);
                putPerson(q);
                reply = ok;
                break;
            }
    } else if (reply.empty() && op == 4) {
        for (size_t i = 0; i < m_people.size(); ++i)
            if (m_people[i].id == q.id && m_people[i].personnel == q.personnel) {
                m_people.erase(m_people.begin() + i);
                Put32(ok, (UINT32)q.id);
                Put32(ok, q.personnel);
                reply = ok;
                break;
            }
    }
    LeaveCriticalSection(&m_lock);
    return reply.empty() ? Refusal(op, 1032, "Can't find record") : reply;
}

void SimDictionaries::OnPeople(SimRequest& r)
{
    if (!r.payloadLength)
        return;
    unsigned char op = r.payload[0];
    std::string reply;
    if (op == 1) {
        reply = List16(People(), [](const PersonRecord& p) {
            std::string body;
            Put32(body, (UINT32)p.id);
            Put32(body, p.personnel);
            body += TextOf(p.name);
            Put16(body, (WORD)p.position);
            body += TextOf(p.zoneName);
            Put32(body, (UINT32)p.zoneId);
            Put32(body, (UINT32)p.rowKey);
            return body;
        });
    } else if (op >= 2 && op <= 4) {
        // Allowed releases the lock before PersonChange takes it again. A refused user gets the
        // same form of reply as any other failed change, with the operation in it.
        reply = Allowed(r) ? PersonChange(op, r.payload + 1, r.payloadLength - 1) : Refusal(op, 1142, SIMDICT_NORIGHT_TEXT);
    }
    if (!reply.empty())
        r.ReplyBlock(102, reply.data(), (unsigned long)reply.size());
}
