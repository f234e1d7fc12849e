// The readers of the main program's engines that stand on files and the platform's calls as
// byte-buffer entries (the portable ones and the table of targets are in targets_portable.cpp),
// and the writer of the program's corpus: every corpus file is made by the project's own writers
// (the map set writer, the simulator's blocks, the secret store) or copied from fixtures their
// own generators made.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "BanList.h"
#include "CardForms.h"
#include "Cards.h"
#include "EventAttr.h"
#include "Fleet.h"
#include "History.h"
#include "EventDay.h"
#include "EventLog.h"
#include "TCPEvents.h"
#include "TCPastview.h"
#include "MakeMasCmd.h"
#include "SocketIn.h"
#include "bitandbru.h"
#include "fuzzdrive.h"
#include "fuzztargets.h"
#include "kgifanim.h"
#include "kmpwriter.h"
#include "maplayers.h"
#include "resfilewriter.h"
#include "marshrut.h"
#include "secretstore.h"
#include "sensorfile.h"
#include "datch.h"
#include "tileindex.h"
#include "BPWire.h"
#include "StBPoints.h"
#include "RouteStore.h"
#include "PeriodStats.h"
#include "ProbeStats.h"

namespace fuzzwin {

std::string g_scratchIni;  // the INI reader's input, rewritten for every input

// ---- the map set's text source ------------------------------------------------------------
int RunMapText(const uint8_t* d, size_t n)
{
    KmpWriter w;
    std::string error;
    return ParseMapText(std::string((const char*)d, n), &w, &error) ? 0 : 1;
}

// ---- track files -------------------------------------------------------------------------
int RunOnd(const uint8_t* d, size_t n)
{
    // The file is read into word-aligned memory before it is parsed.
    std::vector<DWORD> image(n / 4 + 1);
    memcpy(image.data(), d, n);
    Marshrut m;
    return m.LoadONDFromMas(image.data(), (DWORD)n, nullptr);
}

int RunNmea(const uint8_t* d, size_t n)
{
    Marshrut m;
    return m.LoadDMPFromMas((const char*)d, (DWORD)n, nullptr);
}

int RunDat(const uint8_t* d, size_t n)
{
    Marshrut m;
    return m.LoadDATFromMas(d, (DWORD)n, nullptr);
}

int RunBdm(const uint8_t* d, size_t n)
{
    Marshrut m;
    return m.LoadBDMFromMas(d, (DWORD)n, nullptr);
}

// ---- the framing -------------------------------------------------------------------------
class CountingSet : public SocketIn {
public:
    unsigned long blocks = 0, texts = 0;
    void InBinData(SocketInClient*, char* block, unsigned long length) override
    {
        if (length)
            blocks += (unsigned char)block[0] + (unsigned char)block[length - 1] ? 1 : 1;
    }
    void InCommandString(SocketInClient*, char* unit, unsigned long length) override
    {
        texts += length ? (unit[0] != 0) : 0;
    }
};

// The received bytes in pieces as a socket hands them over (the cuts steered by the input).
int RunFraming(const uint8_t* d, size_t n)
{
    CountingSet set;
    SocketInClient conn;
    std::vector<char> buf(n + 64);
    unsigned long len = 0;
    long pending = 0;
    size_t at = 0;
    unsigned cut = n ? d[n / 2] : 0;
    while (at < n) {
        size_t piece = 1 + (cut = cut * 1103515245u + 12345u) % 700;
        if (piece > n - at)
            piece = n - at;
        if (buf.size() < len + piece + 16)
            buf.resize(len + piece + 16);
        memcpy(buf.data() + len, d + at, piece);
        len += (unsigned long)piece;
        at += piece;
        pending = set.FromThreadInData(&conn, buf.data(), &len, pending);
        if (pending == SOCKETIN_PROTOCOL_ERROR)
            return -1;
    }
    return (int)(set.blocks + set.texts);
}

// ---- INI files and the protected values in them ------------------------------------------
// The input as the scratch INI file; false when it cannot be written.
bool WriteScratchIni(const uint8_t* d, size_t n)
{
    HANDLE h = CreateFileA(g_scratchIni.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    WriteFile(h, d, (DWORD)n, &put, nullptr);
    CloseHandle(h);
    return true;
}

int RunIni(const uint8_t* d, size_t n)
{
    if (!WriteScratchIni(d, n))
        return -1;
    const char* ini = g_scratchIni.c_str();
    MapLayers::LoadMapKeySetting(ini);
    MapLayers::ResetMapKey();
    unsigned char secret[64];
    int forms = (int)ReadSecretStruct(ini, "Online", "Password", secret, sizeof secret);
    std::vector<unsigned char> bytes;
    forms += ReadProfileStructAny(ini, "Online", "Password", bytes) ? 1 : 0;
    char text[300];
    GetPrivateProfileStringA("Online", "Server", "", text, sizeof text, ini);
    return forms;
}

int RunSecret(const uint8_t* d, size_t n)
{
    std::vector<unsigned char> out;
    return UnprotectSecret(d, (unsigned)n, out) ? (int)out.size() : -1;
}

void PrepareIni()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + "tolva_fuzz_ini";
    CreateDirectoryA(dir.c_str(), nullptr);
    char pid[32];
    _snprintf(pid, sizeof pid, "\\in%lu.ini", GetCurrentProcessId());
    pid[sizeof pid - 1] = 0;
    g_scratchIni = dir + pid;
    HANDLE h = CreateFileA(g_scratchIni.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

// ---- the style file: the map layers' fill patterns --------------------------------------
// The reader takes a file: the input is written to the scratch file beside the INI input.
int RunStyle(const uint8_t* d, size_t n)
{
    std::string path = g_scratchIni + ".res";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    DWORD put = 0;
    WriteFile(h, d, (DWORD)n, &put, nullptr);
    CloseHandle(h);
    BitAndBru set;
    int made = set.LoadResFile(path.c_str());
    // Each entry also as one packed bitmap on its own, as the drawing makes its brushes.
    if (n > 8) {
        uint32_t len;
        memcpy(&len, d + 4, 4);
        if (len <= n - 8) {
            HBRUSH b = BitAndBru::CreateBrush(d + 8, len);
            if (b)
                DeleteObject(b);
        }
    }
    return made;
}

// ---- pictures read through the platform (the animated image) -----------------------------
int RunGif(const uint8_t* d, size_t n) { return KGifAnimation::ReadPicture(d, n, 24, 16, 4); }

// ---- the sensor settings file "*.fst" ----------------------------------------------------
int RunFst(const uint8_t* d, size_t n)
{
    OndrelDev device;
    memset(&device, 0, sizeof device);
    return ParseSensorFile(d, n, &device);
}

// The history connection's blocks to one client without a link: the device lists, the
// device information, years, months, days, memory images and relays meet the table in turn.
// Each payload lies in memory of its own size.
int RunHistory(const uint8_t* d, size_t n)
{
    TCPastview client;
    int blocks = ForEachFuzzBlock(d, n, 64, [&](unsigned char type, unsigned char* payload, unsigned long len) {
        client.ReadBlock(type, payload, len);
    });
    client.WaitRoutesDone(5000);
    // Read the table back: every record and its owned blocks.
    OndDevices* t = client.GetDevices();
    unsigned long sum = 0;
    for (unsigned long i = 0; i < t->Count(); ++i) {
        OndrelDev* r = t->GetDev(i);
        sum += strnlen(r->name, sizeof r->name) + strnlen(r->note, sizeof r->note);
        for (unsigned j = 0; r->eprom && j <= r->leneprom; ++j)
            sum += r->eprom[j];
        if (r->myear)
            sum += ((MSQYear*)r->myear)[MAX_MSQYEAR - 1].year;
    }
    return (int)(sum & 0x7FFF) + blocks;
}

// The event history connection's blocks to one client without a link: the device list (39),
// the years (40, 140), a month's days (41, 141) and a day's events (42, 142) meet the table in
// turn, and a day's events go through both of the day view's readers.
int RunEventLog(const uint8_t* d, size_t n)
{
    TCPEvents client;
    unsigned long sum = 0;
    int blocks = ForEachFuzzBlock(d, n, 64, [&](unsigned char type, unsigned char* payload, unsigned long len) {
        client.InData(type, payload, len);
        if (type == 42 || type == 142) {
            sum += (unsigned long)EventDayLines((const char*)payload, len).size();
            for (const EventDayRow& r : EventDayRows((const char*)payload, len, 0))
                sum += strlen(r.sensor) + strlen(r.event) + strlen(r.op) + r.value;
        }
    });
    OndDevices* t = client.GetDevices();
    for (unsigned long i = 0; i < t->Count(); ++i) {
        OndrelDev* r = t->GetDev(i);
        sum += strnlen(r->name, sizeof r->name);
        if (r->myear)
            sum += ((MSQYear*)r->myear)[MAX_MSQYEAR - 1].year + ((MSQYear*)r->myear)[0].months[11][0];
    }
    return (int)(sum & 0x7FFF) + blocks;
}

// ---- the events plug-in's ban list and event attributes ------------------------------------
int RunBanList(const uint8_t* d, size_t n)
{
    StBanEvent bans;
    bans.LoadBytes((const char*)d, n);
    int barred = 0;
    for (size_t i = 0; i < bans.Count(); ++i) {
        const BanRecord& b = bans.At(i);
        barred += !bans.IsAllowed(b.number, b.sensor, b.event, b.value, b.status);
    }
    return barred;
}

// ---- the base point list (block 20 of the base point server) ------------------------------
int RunBasePoints(const uint8_t* d, size_t n)
{
    StBPoints store;
    store.BeginBatch();
    ReadBasePointList(d, (unsigned long)n, [&store](const BasePointRecord& r) { store.AddToBatch(r); });
    store.CommitBatch();
    // Every stored shape asked at its first point and its centre of points, both ways.
    int hits = 0;
    BasePointRecord r;
    for (size_t i = 0; i < store.Count() && i < 64; ++i) {
        if (!store.CopyAt(i, &r) || !r.count)
            continue;
        float lat = 0, lon = 0;
        for (int k = 0; k < r.count; ++k) {
            lat += r.points[k][0] / r.count;
            lon += r.points[k][1] / r.count;
        }
        BasePointInfo q = BasePointQuery(lat, lon);
        store.GetInfoPoint(&q);
        hits += store.IndexAt(lat, lon) != store.IndexAtLinear(lat, lon) ? 1000 : 0;
        hits += q.name[sizeof q.name - 1] == 0 ? 0 : 1000;
        hits += store.IndexAt(r.points[0][0], r.points[0][1]) >= 0;
    }
    return hits >= 1000 ? -1 : hits;
}

// ---- the object card plug-in's card and picture readers ---------------------------------
// The same bytes as a server card body, as a written record (a card file's record: header, then
// the body) and as a picture record.
int RunCard(const uint8_t* d, size_t n)
{
    static CardRead card;
    ReadCardBody(d, n, &card);
    int sum = card.texts + (int)card.people.size() + card.hasDevice + card.hasPicture;
    char name[64];
    UINT32 number = 0;
    size_t at = 0;
    if (ReadCardHeader(d, n, name, sizeof name, &number, &at)) {
        ReadCardBody(d + at, n - at, &card);
        sum += card.texts + (int)strlen(card.picture);
    }
    PictureView picture;
    if (ReadPictureRecord(d, n, &picture) && picture.size)
        sum += picture.bytes[picture.size - 1];
    return sum;
}

int RunAtrEvent(const uint8_t* d, size_t n)
{
    if (!WriteScratchIni(d, n))
        return -1;
    // Every section as an event's "<sensor>/<event>" and as a sensor alone.
    std::vector<char> names(1 << 16);
    DWORD got = GetPrivateProfileSectionNamesA(names.data(), (DWORD)names.size(), g_scratchIni.c_str());
    DlgAtributeEvent a(g_scratchIni.c_str(), "action.wav");
    unsigned long sum = 0;
    for (DWORD i = 0; i < got && names[i];) {
        std::string section(&names[i]);
        i += (DWORD)section.size() + 1;
        size_t slash = section.find('/');
        a.SetKey(section.substr(0, slash).c_str(), slash == std::string::npos ? "" : section.substr(slash + 1).c_str());
        for (const char* key : {"typefont", "sizefont", "colorfont", "colorbkgr"})
            sum += a.GetAttrNumber(key);
        char sound[MAX_PATH];
        a.GetAttr("sound", sound, sizeof sound);
    }
    return (int)(sum & 0x7FFFFFFF);
}

// ---- the route list ('$') and one route's points ('%') of the route server -----------------
int RunRouteList(const uint8_t* d, size_t n)
{
    BMashrut store;
    store.Replace(ReadRouteList(d, (unsigned long)n));
    // Every route's record and the head the tasks plug-in reads.
    std::vector<char> head(LMARSH_HEAD_BYTES);
    int named = 0;
    for (int i = 0; i < (int)store.Count() && i < 64; ++i)
        if (store.CopyHead(i, head.data()))
            named += head[4] != 0;
    return named;
}

int RunRoutePoints(const uint8_t* d, size_t n)
{
    if (n < 4)
        return 0;
    BMashrut store;
    std::string list = "1 'A' 10 2 \n";
    store.Replace(ReadRouteList((const unsigned char*)list.data(), (unsigned long)list.size()));
    // The id in front is the stored route's: the points always land.
    store.SetPoints(1, ReadRoutePoints(d + 4, (unsigned long)(n - 4)));
    std::unique_ptr<LMarshRecord> r(new LMarshRecord);
    return store.CopyRecord(0, r.get()) ? (int)store.Find(1)->Count() : 0;
}

// ---- the server's statistics of a track (message 400 to the analysis plug-in) -------------
int RunServerStats(const uint8_t* d, size_t n)
{
    probe::ServerStats st;
    if (!probe::ReadServerStats(d, (DWORD)n, &st))
        return 0;
    return (int)st.points + (st.hasSummary ? 1 : 0) + (st.hasSpeeds ? 2 : 0);
}

}  // namespace fuzzwin

// ---- corpus ------------------------------------------------------------------------------
namespace {

bool Put(const char* root, const char* target, const char* name, const void* data, size_t size)
{
    std::string dir = std::string(root) + "\\" + target;
    CreateDirectoryA(root, nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    bool ok = FuzzWriteFile(dir + "\\" + name, data, size);
    if (!ok)
        fprintf(stderr, "corpus: %s\\%s not written\n", dir.c_str(), name);
    return ok;
}
bool Put(const char* root, const char* target, const char* name, const std::string& s)
{
    return Put(root, target, name, s.data(), s.size());
}

// A small map set in the text form: a layer of two areas and a layer of a named street.
const char kSmallMap[] =
    "map 1000 1000 55.0 37.0 55.01 37.02\n"
    "title Корпус\n"
    "layer 100 13 0 255 1 4\n"
    "style 255 0 fill=F2EFE9 pen=0,1,C8C0B0\n"
    "obj 0,0 500,0 500,500 0,500\n"
    "name Северный район\n"
    "obj 500,500 1000,500 1000,1000 500,1000\n"
    "layer 300 12 0 255 1 1\n"
    "obj 0,250 1000,250\n"
    "name Садовая улица\n";

}  // namespace

int MakeFuzzCorpus(const char* root)
{
    int bad = 0;
    // The map set: the test town's text source and a small one, written by the map set writer.
    const char* src = getenv("TOLVA_SOURCE_DIR");
    std::vector<std::string> texts;
    texts.push_back(kSmallMap);
    if (src) {
        std::vector<uint8_t> t;
        if (FuzzReadFile(std::string(src) + "\\app\\map\\tests\\data\\smalltown.txt", &t))
            texts.push_back(std::string(t.begin(), t.end()));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        char name[32];
        _snprintf(name, sizeof name, "map%u.txt", (unsigned)i);
        bad += !Put(root, "maptext", name, texts[i]);
        KmpWriter w;
        std::string error;
        if (!ParseMapText(texts[i], &w, &error)) {
            fprintf(stderr, "corpus: map text %u: %s\n", (unsigned)i, error.c_str());
            ++bad;
            continue;
        }
        char temp[MAX_PATH], path[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        GetTempFileNameA(temp, "kmp", 0, path);
        std::vector<uint8_t> bytes;
        if (w.Save(path) && FuzzReadFile(path, &bytes)) {
            _snprintf(name, sizeof name, "map%u.kmp", (unsigned)i);
            bad += !Put(root, "kmp", name, bytes.data(), bytes.size());
        } else {
            ++bad;
        }
        DeleteFileA(path);
    }

    // The simulator's blocks: the full list, an update, the chains and an event.
    FleetSettings fs;
    fs.vehicles = 6;
    fs.history = 4;
    SimFleet fleet(fs);
    fleet.Step(30);
    const std::string payloads[] = {fleet.FullListPayload(), fleet.UpdatePayload(), fleet.ChainsPayload(4),
                                    fleet.EventPayload(1, FLEET_EVENT_ALARM, 1, "Тревога", "кнопка")};
    const unsigned char types[] = {0, 1, 2, 3};  // the index of the type in the online target
    const unsigned char wire[] = {3, 4, 5, 25};
    std::string stream = "welcome!;";
    for (int i = 0; i < 4; ++i) {
        char name[32];
        _snprintf(name, sizeof name, "type%u.bin", wire[i]);
        bad += !Put(root, "block", name, payloads[i]);
        bad += !Put(root, "curdata", name, std::string(1, (char)types[i]) + payloads[i]);
        char head[32];
        _snprintf(head, sizeof head, "data %u ", (unsigned)payloads[i].size() + 1);
        stream += head + std::string(1, (char)wire[i]) + payloads[i] + "ret_param gu 7;";
    }
    bad += !Put(root, "framing", "session.bin", stream);

    // A session of the online client as the simulator sends it: the user record, a full list,
    // the chains, updates and events, each block behind its type and 16-bit length. Once with
    // the events' extension (and a client that reads it), once without.
    for (int ext = 0; ext < 2; ++ext) {
        SimFleet f(fs);
        f.SetEventExtension(ext != 0);
        f.SetRights("oper", FLEET_RIGHT_ONLINE | FLEET_RIGHT_EVENTS, 7);
        f.Step(30);
        std::string session(1, (char)(ext ? FUZZ_ONLINE_EXTENSION : 0));
        auto add = [&](unsigned char type, const std::string& payload) {
            unsigned char head[3] = {type, (unsigned char)(payload.size() & 0xFF),
                                     (unsigned char)(payload.size() >> 8)};
            session.append((const char*)head, 3);
            session += payload;
        };
        add(54, f.UserRecord("oper"));
        add(3, f.FullListPayload());
        add(5, f.ChainsPayload(4));
        f.Step(10);
        add(4, f.UpdatePayload());
        add(25, f.EventPayload(2, FLEET_EVENT_ALARM, 1, "Тревога", "кнопка"));
        f.Step(10);
        add(4, f.UpdatePayload());
        add(25, f.EventPayload(4, FLEET_EVENT_ALARM, 0, nullptr, nullptr));
        bad += !Put(root, "online", ext ? "session_ext.bin" : "session.bin", session);
    }
    bad += !Put(root, "framing", "texts.bin", std::string("Q;q;welcome!;\0ret_param gu 7;", 29));

    // A session of the history client as the simulator sends it: the device list, a device's
    // information, years, a month, a day, a period's route block, a memory image and relays.
    {
        SimFleet f(fs);
        SimDevices devices;
        SimHistory h(&f, &devices);
        h.SetWeekStart(2026, 11, 30);
        FleetVehicle v = f.Vehicle(0);
        std::string head = v.name + std::string(1, '\0') + std::string((const char*)&v.number, 4);
        std::string session;
        auto add = [&](unsigned char type, const std::string& payload) {
            unsigned char b[3] = {type, (unsigned char)(payload.size() & 0xFF), (unsigned char)(payload.size() >> 8)};
            session.append((const char*)b, 3);
            session += payload;
        };
        add(10, h.DeviceListPayload());
        add(19, head + devices.Info(v.name.c_str(), (unsigned long)v.number));
        add(12, h.YearsPayload(v.name.c_str(), v.number));
        add(14, h.MonthPayload(v.name.c_str(), v.number, 2026, 12));
        add(27, h.DayPayload(v.name.c_str(), v.number, 2026, 12, 1));
        std::vector<SimTrackPoint> points = h.Points(v.name.c_str(), v.number, SimHistory::Pack({2026, 12, 0, 1, 8, 0, 0, 0}),
                                                     SimHistory::Pack({2026, 12, 0, 1, 8, 30, 0, 0}));
        std::string route = head;
        for (const SimTrackPoint& p : points)
            route.append((const char*)&p, sizeof p);
        add(16, route);
        std::string image = "grp " + v.name + "_" + std::to_string(v.number) + std::string(1, '\0');
        for (int part = 0; part < 4; ++part)
            image += std::string("\x04\0", 2) + "abcd";
        add(52, image);
        add(87, std::string(1, '\x02') + head + "data");
        add(94, "relay");
        bad += !Put(root, "history", "session.bin", session);
    }

    // A session of the event history client as the simulator sends it: the device list, a
    // device's years in both types, a month in both, a day in both layouts.
    {
        SimFleet f(fs);
        SimEventLog log(&f);
        log.SetWeekStart(2024, 3, 1);
        std::string session;
        auto add = [&](unsigned char type, const std::string& payload) {
            unsigned char b[3] = {type, (unsigned char)(payload.size() & 0xFF), (unsigned char)(payload.size() >> 8)};
            session.append((const char*)b, 3);
            session += payload;
        };
        add(39, log.DeviceList());
        add(40, log.Years(0));
        add(141, log.Month(0, 2024, 3));
        add(140, log.Years(1));
        add(41, log.Month(1, 2024, 3));
        add(42, log.DayText(0, 2024, 3, 3));
        add(142, log.DayRecords(1, 2024, 3, 3));
        bad += !Put(root, "eventlog", "session.bin", session);
    }

    // Protected values and the INI files that hold them, as the secret store writes them.
    std::vector<unsigned char> blob;
    const char secret[] = "s3cret-пароль";
    if (ProtectSecret(secret, sizeof secret, blob))
        bad += !Put(root, "secret", "protected.bin", blob.data(), blob.size());
    else
        ++bad;
    char temp[MAX_PATH], ini[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (int form = 0; form < 2; ++form) {
        GetTempFileNameA(temp, "ini", 0, ini);
        WritePrivateProfileStringA("Online", "Server", "127.0.0.1", ini);
        WritePrivateProfileStringA("Maps", "MapKey", "0A1B2C3D4E5F60718293", ini);
        bool ok = form ? WriteScrambledStruct(ini, "Online", "Password", secret, sizeof secret)
                       : WriteProtectedStruct(ini, "Online", "Password", secret, sizeof secret);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini);
        std::vector<uint8_t> bytes;
        if (ok && FuzzReadFile(ini, &bytes))
            bad += !Put(root, "ini", form ? "scrambled.ini" : "protected.ini", bytes.data(), bytes.size());
        else
            ++bad;
        DeleteFileA(ini);
    }
    // The style file: patterns of every bit depth by the style file writer.
    {
        ResFileWriter res;
        res.Add(ResPattern::Filled(8, 8, 1, {0x000000, 0xFFFFFF}, 1));
        ResPattern p4 = ResPattern::Filled(8, 8, 4, {0x102030, 0xA0C8F0, 0xF2EFE9}, 0);
        p4.At(1, 1) = 2;
        res.Add(p4);
        ResPattern p8 = ResPattern::Filled(16, 16, 8, {0xB5E3A0, 0x408040}, 0);
        p8.At(3, 5) = 1;
        p8.writeSizeImage = false;
        res.Add(p8);
        res.Add(ResPattern::Filled(4, 4, 24, {}, 0xD9D0C9));
        std::vector<uint8_t> bytes = res.Bytes();
        bad += !Put(root, "style", "patterns.res", bytes.data(), bytes.size());
    }
    // Tile cache index files with the length of their image files in front, as the cache
    // writes them: an empty one, one tile, and three of a trimmed pair.
    {
        std::vector<std::vector<TileIndexRecord>> sets = {
            {}, {{11, 1187, 2345, 1534, 0}}, {{5, 17, 20, 40, 0}, {5, 18, 20, 5, 0}, {5, 19, 20, 7, 0}}};
        for (size_t i = 0; i < sets.size(); ++i) {
            uint32_t length = 0;
            for (const TileIndexRecord& r : sets[i])
                length += r.size;
            std::vector<unsigned char> index = TileIndexWrite(sets[i]);
            std::string input((const char*)&length, 4);
            input.append((const char*)index.data(), index.size());
            char name[32];
            snprintf(name, sizeof name, "index%u.bin", (unsigned)i);
            bad += !Put(root, "tileindex", name, input);
        }
    }
    // Sensor settings files: a device with events on some sensors and one without any, as the
    // sensors dialog saves them.
    {
        OndrelDev device;
        memset(&device, 0, sizeof device);
        device.size = 7576;
        device.number = 5001;
        lstrcpynA(device.name, "Корпус", sizeof device.name);
        for (int i = 0; i < 12; ++i)
            _snprintf(device.inputs[i], sizeof device.inputs[i] - 1, "Датчик %d", i + 1);
        device.inputsOn = 0x0F3;
        device.set122 = 0x04030201;
        device.set444 = 0x08040201;
        lstrcpynA(device.note, "Заметка", sizeof device.note);
        BYTE image[SENSORFILE_SIZE];
        DeviceToFileImage(device, image);
        bad += !Put(root, "fst", "noevents.fst", image, sizeof image);
        // Items 0 to 11: sensors 1, 3 and 12 with events, the rest empty.
        const int counts[12] = {2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        EventSensor events[4];
        memset(events, 0, sizeof events);
        const int of[4][2] = {{1, 1}, {1, 2}, {3, 1}, {12, 1}};
        for (int i = 0; i < 4; ++i) {
            EventSensor& ev = events[i];
            int e = of[i][1] - 1;
            _snprintf(ev.name, sizeof ev.name - 1, "Событие %d.%d", of[i][0], e + 1);
            ev.word1 = 0x11 + e;
            ev.kind = e ? 0x81 : 1;
            lstrcpynA(ev.text, "текст", sizeof ev.text);
        }
        bad += !WriteEventSensorBlock(device.inputEvents, sizeof device.inputEvents, events, counts, 12);
        DeviceToFileImage(device, image);
        bad += !Put(root, "fst", "events.fst", image, sizeof image);
    }
    {
        // The ban list and the attributes as the events plug-in writes them.
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        std::string path = std::string(temp) + "tolva_corpus.fbn";
        StBanEvent bans;
        bans.LoadBytes("# night shift\r\n", 15);
        bans.Add(MakeBan("15", "Дверь", "открыта", "1", "0"));
        bans.Add(MakeBan("", "Топливо", "", "", ""));
        bans.Add(MakeBan("7", "Зажигание", "вкл", "", "2"));
        std::vector<uint8_t> bytes;
        if (bans.Save(path.c_str()) && FuzzReadFile(path, &bytes))
            bad += !Put(root, "banlist", "bans.fbn", bytes.data(), bytes.size());
        else
            ++bad;
        DeleteFileA(path.c_str());
        path = std::string(temp) + "tolva_corpus.atr";
        DeleteFileA(path.c_str());
        DlgAtributeEvent a(path.c_str(), "action.wav");
        a.textColor = 255;
        a.backColor = 0xC0FFC0;
        a.WriteSection("Дверь/открыта", 5, 2, "C:\\Sounds\\door.wav");
        a.WriteSection("Топливо", 1, 1, "");
        if (FuzzReadFile(path, &bytes))
            bad += !Put(root, "atrevent", "atrevent.atr", bytes.data(), bytes.size());
        else
            ++bad;
        DeleteFileA(path.c_str());
    }
    {
        // Base point lists as the server sends them: a circle, a polygon with its tasks, and
        // one without the task part.
        BasePointRecord c, p;
        memset(&c, 0, sizeof c);
        c.id = 1;
        c.count = 2;
        c.points[0][0] = 55.7f;
        c.points[0][1] = 37.5f;
        c.points[1][0] = 55.701f;
        c.points[1][1] = 37.5f;
        c.kind = 8;
        strcpy(c.name, "Депо 1");
        memset(&p, 0, sizeof p);
        p.id = 2;
        p.count = 4;
        float square[4][2] = {{55.71f, 37.51f}, {55.72f, 37.51f}, {55.72f, 37.53f}, {55.71f, 37.53f}};
        memcpy(p.points, square, sizeof square);
        p.kind = 2;
        strcpy(p.name, "Погрузка 1");
        p.taskCount = 2;
        strcpy(p.tasks[0].deviceName, "truck");
        p.tasks[0].deviceNumber = 7;
        p.tasks[0].stayMinutes = 30;
        strcpy(p.tasks[1].deviceName, "bus");
        p.tasks[1].deviceNumber = 8;
        std::string list = WriteBasePoint(c) + WriteBasePoint(p);
        bad += !Put(root, "basepoints", "two.bin", list.data(), list.size());
        std::string bare = WriteBasePoint(c);
        bare.resize(bare.size() - 4);
        bare[0] = (char)(bare.size() - 2);
        bad += !Put(root, "basepoints", "notasks.bin", bare.data(), bare.size());
    }
    {
        // A card as the server sends it (with its tail), as the card plug-in writes it, and a
        // picture record.
        const char* texts[6] = {"Д-7", "222-33-44", "", "Автобус 12", "Заречная, 5", "автобус"};
        const char* people[2][5] = {{"Иванов И.И.", "водитель", "8 912", "Заречный", "1"},
                                    {"Петров П.П.", "механик", "", "", "2"}};
        const char* inputs[12] = {"Зажигание", "Дверь", 0, 0, 0, 0, 0, 0, "Топливо", 0, 0, 0};
        std::string device = SimCards::MakeDevice(inputs);
        UINT32 l = (UINT32)device.size();
        std::string body = SimCards::MakeBody(1001, texts, people, 2) + std::string((const char*)&l, 4) + device +
                           std::string("plan.jpg", 9);
        bad += !Put(root, "card", "server_card.bin", body);
        CardTexts t;
        memset(t.number, 0, sizeof t.number);
        memset(t.text, 0, sizeof t.text);
        strcpy(t.number, "17");
        strcpy(t.text[CARD_OBJNAME], "Склад");
        CardPerson p;
        memset(&p, 0, sizeof p);
        strcpy(p.text[PERSON_NAME], "Орлов");
        t.people.push_back(p);
        std::string record, picture;
        bad += !WriteCardRecord("bus", 42, t, &record) || !Put(root, "card", "written_card.bin", record);
        std::string jpeg = SimCards::DrawPicture("план", 40, 30);
        bad += !BuildPictureRecord("plan.jpg", jpeg.data(), (UINT32)jpeg.size(), &picture) ||
               !Put(root, "card", "picture.bin", picture);
    }
    {
        // The simulator's statistics of a short route (without the name and number in front
        // that the history plug-in takes off), and the same series without the sub-blocks.
        std::vector<SimTrackPoint> points;
        for (int i = 0; i < 12; ++i) {
            SimTrackPoint q = {};
            q.time = (6u << 26) | (12u << 22) | (2u << 17) | (8u << 12) | (UINT32)i;
            q.lat = 55.75f + 0.001f * (i < 6 ? i : 6);
            q.lon = 37.52f;
            q.speed = i < 6 ? 30 : 0;
            q.status1 = (UINT32)i << 4;
            points.push_back(q);
        }
        std::string block = SimPeriodStats("bus", 7, points);
        size_t body = block.find('\0') + 1 + 4;
        bad += block.size() <= body || !Put(root, "stats", "period.bin", block.substr(body));
        MakeMasCmd m;
        m.Init();
        m.AddInt(3);
        m.AddInt(1);
        m.AddInt(2);
        for (int k = 0; k < 13; ++k) {
            m.AddInt(k == 1 ? 100 : 0);
            for (int i = 0; k == 1 && i < 3; ++i)
                m.AddFloat(50.0f + i);
            for (int i = 0; i < 3; ++i)
                m.AddByte(i);
        }
        bad += !Put(root, "stats", "series.bin", m.GetData(), m.GetLength());
    }
    printf("corpus: written under %s, %d failures\n", root, bad);
    return bad ? 1 : 0;
}
