/*
 * Stores one card per device, with its body, device part and picture, and serves them in the wire
 * form of the history connections. Requests pass through TakeKey() or TakeName(), which split off
 * the device and answer malformed input themselves; writes are then checked against the user's
 * rights before the map is changed. A demo card starts with only the text for its picture, which
 * is drawn and encoded at the first request. The lock guards the map, and replies and drawing
 * happen outside it.
 */
#include "Cards.h"

#include <objidl.h>
#include <stdio.h>
#include <string.h>

#include <gdiplus.h>

#include <vector>

#include "plugin.h"
#include "records.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// The number is plain digits, so the last underscore always marks the split, even if the name has
// its own: "Truck_7" and 12 give "Truck_7_12".
std::string Key(const std::string& name, UINT32 number)
{
    return name + "_" + std::to_string(number);
}

// The closing NUL is added even for null, so an absent text still takes its place among the fields
// that follow.
std::string Text(const char* t)
{
    return std::string(t ? t : "") + std::string(1, '\0');
}

std::string U32(UINT32 v)
{
    return std::string((const char*)&v, 4);
}

// The platform's JPEG encoder.
const CLSID kJpegEncoder = {0x557cf401, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// Starts GDI+ once for the process. The first caller moves the state from 0 to 1, does the startup
// and sets 2, while others wait for 2 so that none uses the library half started. A failed startup
// is remembered as token 0 and not tried again.
bool CodecReady()
{
    static ULONG_PTR token = 0;
    static LONG once = 0;
    if (InterlockedCompareExchange(&once, 1, 0) == 0) {
        GdiplusStartupInput in;
        if (GdiplusStartup(&token, &in, 0) != Ok)
            token = 0;
        InterlockedExchange(&once, 2);
    }
    while (once != 2)
        Sleep(0);
    return token != 0;
}

std::string StreamBytes(IStream* s)
{
    STATSTG st = {};
    LARGE_INTEGER zero = {};
    std::string out;
    // Saving leaves the position at the end of the stream, so it is moved back before reading.
    if (s->Stat(&st, STATFLAG_NONAME) != S_OK || s->Seek(zero, STREAM_SEEK_SET, 0) != S_OK)
        return out;
    out.resize((size_t)st.cbSize.QuadPart);
    ULONG got = 0;
    // A short read counts as a failure and gives an empty result rather than a cut picture.
    if (!out.empty() && (s->Read(&out[0], (ULONG)out.size(), &got) != S_OK || got != out.size()))
        out.clear();
    return out;
}

}  // namespace

SimCards::SimCards(SimDevices* devices) : m_devices(devices)
{
    InitializeCriticalSection(&m_lock);
}

SimCards::~SimCards()
{
    DeleteCriticalSection(&m_lock);
}

// Creates the card or overwrites these three parts; picture bytes already stored stay as they are.
void SimCards::SetCard(const char* name, UINT32 number, const std::string& body, const std::string& device,
                       const char* pictureName)
{
    EnterCriticalSection(&m_lock);
    Card& c = m_cards[Key(name, number)];
    c.body = body;
    c.device = device;
    c.pictureName = pictureName ? pictureName : "";
    LeaveCriticalSection(&m_lock);
}

// Empty bytes delete the picture and its name together. Clearing the demo flag keeps
// OnGetPicture() from drawing over what was set here.
void SimCards::SetPicture(const char* name, UINT32 number, const char* pictureName, const std::string& bytes)
{
    EnterCriticalSection(&m_lock);
    Card& c = m_cards[Key(name, number)];
    c.pictureName = bytes.empty() ? "" : (pictureName ? pictureName : "");
    c.picture = bytes;
    c.demoPicture = false;
    LeaveCriticalSection(&m_lock);
}

std::string SimCards::Field(const char* name, UINT32 number, std::string Card::*field)
{
    EnterCriticalSection(&m_lock);
    auto it = m_cards.find(Key(name, number));
    std::string v = it != m_cards.end() ? it->second.*field : std::string();
    LeaveCriticalSection(&m_lock);
    return v;
}

// The object number -1 gives a body of just those four bytes. Any other body always holds 6 + 20 *
// 5 = 106 texts, with empty ones for missing persons, so the smallest takes 4 + 106 = 110 bytes.
// Rows of people from peopleCount on are not read, and persons past the twentieth are left out.
std::string SimCards::MakeBody(INT32 objectNumber, const char* const texts[6], const char* const (*people)[5],
                               int peopleCount)
{
    std::string b = U32((UINT32)objectNumber);
    if (objectNumber == -1)
        return b;
    for (int i = 0; i < 6; ++i)
        b += Text(texts[i]);
    for (int p = 0; p < 20; ++p)
        for (int i = 0; i < 5; ++i)
            b += Text(p < peopleCount ? people[p][i] : "");
    return b;
}

// A null array or a null entry leaves the input's name empty, and a name longer than its field is
// cut.
std::string SimCards::MakeDevice(const char* const inputs[12])
{
    OndrelDev d;
    memset(&d, 0, sizeof d);
    d.size = CARD_DEVICE_PART;
    for (int i = 0; i < 12; ++i)
        if (inputs && inputs[i])
            snprintf(d.inputs[i], sizeof d.inputs[i], "%s", inputs[i]);
    // The record's 32-bit image, as a card carries it (the 64-bit build's record is longer).
    return std::string((const char*)&d, CARD_DEVICE_PART);
}

std::string SimCards::DrawPicture(const char* text, int w, int h)
{
    std::string out;
    if (!CodecReady() || w <= 0 || h <= 0)
        return out;
    std::vector<UINT32> pixels((size_t)w * h);
    // A plan of the object: grass, a grey street grid, the yard in yellow, the text in the middle.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool street = (x % 80) < 8 || (y % 60) < 8;
            // For 480 x 320 the yard covers x 161 to 319 and y 107 to 212, and it wins over the
            // streets that cross it.
            bool yard = x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3;
            pixels[(size_t)y * w + x] = yard ? 0xFFF0D060u : street ? 0xFF909090u : 0xFF78B060u;
        }
    GpBitmap* b = 0;
    // GDI+ draws into the given memory instead of copying it, so the pixels must live until the
    // bitmap is disposed of below.
    if (GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppRGB, (BYTE*)pixels.data(), &b) != Ok)
        return out;
    HDC dc = 0;
    GpGraphics* g = 0;
    if (text && GdipGetImageGraphicsContext((GpImage*)b, &g) == Ok && GdipGetDC(g, &dc) == Ok) {
        SetBkMode(dc, TRANSPARENT);
        RECT r = {0, 0, w, h};
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The device context goes back before the graphics object is deleted and the image is
        // saved. If no context could be had, the picture is still saved, without the text.
        GdipReleaseDC(g, dc);
    }
    if (g)
        GdipDeleteGraphics(g);
    IStream* s = 0;
    if (CreateStreamOnHGlobal(0, TRUE, &s) == S_OK) {
        // The bytes are copied out before Release(), which frees the stream's memory along with
        // it.
        if (GdipSaveImageToStream((GpImage*)b, s, &kJpegEncoder, 0) == Ok)
            out = StreamBytes(s);
        s->Release();
    }
    GdipDisposeImage((GpImage*)b);
    return out;
}

void SimCards::AddDemoCards(SimFleet& fleet, unsigned count)
{
    static const char* const kPosts[3] = {"водитель", "механик", "диспетчер"};
    static const char* const kSurnames[6] = {"Иванов И.И.", "Петров П.П.", "Сидоров С.С.",
                                             "Кузнецов А.В.", "Смирнова Е.А.", "Попов Д.Н."};
    static const char* const kInputs[12] = {"Зажигание", "Дверь", "Тревожная кнопка", "Кузов", "", "", "", "",
                                            "Топливо", "Температура", "", ""};
    std::string device = MakeDevice(kInputs);
    for (unsigned i = 0; i < fleet.Count() && i < count; ++i) {
        FleetVehicle v = fleet.Vehicle(i);
        char contract[32], phone1[32], phone2[32], title[96], address[96], number[8][5];
        snprintf(contract, sizeof contract, "Д-%04u", 100 + i);
        snprintf(phone1, sizeof phone1, "8 (351) 22-%02u-%02u", i % 100, (i * 7) % 100);
        snprintf(phone2, sizeof phone2, i % 2 ? "8 900 100-%02u-%02u" : "", i % 100, (i * 3) % 100);
        snprintf(title, sizeof title, "%s", v.object.empty() ? v.name.c_str() : v.object.c_str());
        snprintf(address, sizeof address, "Заречный, ул. Лесная, %u", i + 1);
        const char* texts[6] = {contract, phone1, phone2, title, address, i % 3 ? "грузовой" : "автобус"};
        const char* people[3][5];
        // Even vehicles get two people and odd ones three, the most the arrays here can hold.
        int n = 2 + (int)(i % 2);
        char phones[3][32];
        for (int p = 0; p < n; ++p) {
            snprintf(phones[p], sizeof phones[p], "8 912 %03u-%02d-%02d", i, p, p * 11);
            snprintf(number[p], sizeof number[p], "%d", p + 1);
            people[p][0] = kSurnames[(i + p) % 6];
            people[p][1] = kPosts[p % 3];
            people[p][2] = phones[p];
            people[p][3] = "Заречный";
            people[p][4] = number[p];
        }
        char pictureName[64];
        snprintf(pictureName, sizeof pictureName, "plan_%u.jpg", (unsigned)v.number);
        EnterCriticalSection(&m_lock);
        Card& c = m_cards[Key(v.name, (UINT32)v.number)];
        // The texts and people point into buffers of this loop pass, which is fine because
        // MakeBody() copies them into the string.
        c.body = MakeBody((INT32)(1000 + i), texts, people, n);
        c.device = device;
        c.pictureName = pictureName;
        // No picture is made here; the flag and the title let OnGetPicture() draw it when a client
        // asks.
        c.demoPicture = true;
        c.demoText = title;
        LeaveCriticalSection(&m_lock);
    }
}

bool SimCards::TakeKey(const SimRequest& r, std::string* name, UINT32* number)
{
    std::string key = r.rest ? r.rest : "";
    while (!key.empty() && (key.back() == ' ' || key.back() == ';'))
        key.pop_back();
    // Splits at the last underscore: "Truck_7_12;" gives the name "Truck_7" and the number 12. A
    // missing name, a missing number or a character other than a digit after the underscore is
    // answered "err;", and the caller just returns.
    size_t u = key.rfind('_');
    if (u == std::string::npos || u == 0 || u + 1 >= key.size() ||
        key.find_first_not_of("0123456789", u + 1) != std::string::npos) {
        r.Reply("err;");
        return false;
    }
    *name = key.substr(0, u);
    *number = (UINT32)strtoul(key.c_str() + u + 1, 0, 10);
    return true;
}

bool SimCards::TakeName(const SimRequest& r, std::string* name, UINT32* number, unsigned long* at)
{
    const void* nul = memchr(r.payload, 0, r.payloadLength);
    unsigned long len = nul ? (unsigned long)((const unsigned char*)nul - r.payload) : 0;
    // After the name's NUL four bytes must remain for the number. For the name "AB" they start at
    // offset 3 and the rest of the block at 7, which may be its very end.
    if (!nul || r.payloadLength - len - 1 < 4) {
        r.Reply("err;");
        return false;
    }
    name->assign((const char*)r.payload, len);
    memcpy(number, r.payload + len + 1, 4);
    *at = len + 5;
    return true;
}

void SimCards::OnGetCard(SimRequest& r)
{
    std::string name;
    UINT32 number = 0;
    if (!TakeKey(r, &name, &number))
        return;
    std::string payload = Text(name.c_str()) + U32(number);
    EnterCriticalSection(&m_lock);
    auto it = m_cards.find(Key(name, number));
    // Without a card the payload stops after the number, so the client sees an empty body and no
    // tail.
    if (it != m_cards.end())
        payload += it->second.body + U32((UINT32)it->second.device.size()) + it->second.device +
                   Text(it->second.pictureName.c_str());
    LeaveCriticalSection(&m_lock);
    r.ReplyBlock(43, payload.data(), (unsigned long)payload.size());
}

void SimCards::OnGetPicture(SimRequest& r)
{
    std::string name;
    UINT32 number = 0;
    if (!TakeKey(r, &name, &number))
        return;
    EnterCriticalSection(&m_lock);
    auto it = m_cards.find(Key(name, number));
    bool draw = it != m_cards.end() && it->second.demoPicture;
    std::string text = draw ? it->second.demoText : std::string();
    LeaveCriticalSection(&m_lock);
    // Drawn with the lock released, so that encoding does not hold up other requests.
    std::string drawn = draw ? DrawPicture(text.c_str(), 480, 320) : std::string();
    EnterCriticalSection(&m_lock);
    it = m_cards.find(Key(name, number));
    std::string pictureName, bytes;
    if (it != m_cards.end()) {
        // The map may have changed during the drawing, so the card is looked up again and the flag
        // checked again: a picture uploaded in the meantime wins over the drawn one. The flag is
        // cleared even when drawing gave nothing, so it is tried only once.
        if (draw && it->second.demoPicture) {
            it->second.picture = drawn;
            it->second.demoPicture = false;
        }
        pictureName = it->second.picture.empty() ? "" : it->second.pictureName;
        bytes = it->second.picture;
    }
    LeaveCriticalSection(&m_lock);
    std::string payload = Text(name.substr(0, 40).c_str()) + U32(number) + Text(pictureName.c_str()) +
                          std::string(1, '\0') + U32((UINT32)bytes.size()) + bytes;
    r.ReplyBlock(51, payload.data(), (unsigned long)payload.size());
}

void SimCards::OnWriteCard(SimRequest& r)
{
    std::string name;
    UINT32 number = 0;
    unsigned long at = 0;
    if (!TakeName(r, &name, &number, &at))
        return;
    if (!m_devices->Allowed(r, SIMCARD_RIGHT_CARDS, "изменение карточки объекта"))
        return;
    EnterCriticalSection(&m_lock);
    // Creates the card if the device has none. The rest of the block is taken as it is and may be
    // empty; success is not answered from here.
    m_cards[Key(name, number)].body.assign((const char*)r.payload + at, r.payloadLength - at);
    LeaveCriticalSection(&m_lock);
}

void SimCards::OnWritePicture(SimRequest& r)
{
    std::string name;
    UINT32 number = 0;
    unsigned long at = 0;
    if (!TakeName(r, &name, &number, &at))
        return;
    const unsigned char* rec = r.payload + at;
    unsigned long n = r.payloadLength - at;
    const void* nul = memchr(rec, 0, n);
    unsigned long len = nul ? (unsigned long)((const unsigned char*)nul - rec) : 0;
    UINT32 size = 0;
    // After the path come its NUL, one more byte and the 32-bit size. With "a.jpg" the size lies
    // at offset 7 and the picture at 11.
    if (nul && n - len - 1 >= 5)
        memcpy(&size, rec + len + 2, 4);
    // An empty record is valid and means deletion. Otherwise the size must fit what is left: 111
    // bytes with a path of 5 allow at most 100. The header's length is tested first, so the last
    // subtraction cannot wrap below zero.
    if (n && (!nul || n - len - 1 < 5 || size > n - len - 6)) {
        r.Reply("err;");
        return;
    }
    if (!m_devices->Allowed(r, SIMCARD_RIGHT_CARDS, "изменение карточки объекта"))
        return;
    // The server keeps the picture under the file name of the path it came from.
    std::string path((const char*)rec, len);
    // Either slash ends a folder: "C:\pics\a.jpg" is stored as "a.jpg", and a bare name stays
    // whole.
    size_t slash = path.find_last_of("\\/");
    std::string stored = slash == std::string::npos ? path : path.substr(slash + 1);
    SetPicture(name.c_str(), number, stored.c_str(),
               size ? std::string((const char*)rec + len + 6, size) : std::string());
}

// The handlers capture this, so the object has to outlive the server's use of them.
void SimCards::Attach(SimServer& sim)
{
    const int k = SESSION_KIND_HISTORY;
    sim.AddCommand(k, "get_cardobj", [this](SimRequest& r) { OnGetCard(r); });
    sim.AddCommand(k, "get_imgobj", [this](SimRequest& r) { OnGetPicture(r); });
    sim.AddBlock(k, 44, [this](SimRequest& r) { OnWriteCard(r); });
    sim.AddBlock(k, 50, [this](SimRequest& r) { OnWritePicture(r); });
}
