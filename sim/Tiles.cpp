/*
 * Turns a tile request into a framed PNG block: the request is parsed and checked, its picture
 * painted in memory, encoded, scrambled if a key is set, and then replied at once or held for a
 * reversed batch. Settings, the request log, held tiles and the clients' serials share one lock.
 * It is held just while that state is read or changed; painting, encoding and sending run outside
 * it. Attach has to come first, since it stores the server through which tiles and statuses reach
 * a client by serial.
 */
#include "Tiles.h"

#include <stdio.h>
#include <string.h>

#include <png.h>

#include "TCPSession.h"
#include "shifr.h"

namespace {

struct Guard {
    explicit Guard(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Guard() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

// libpng delivers the file in pieces; the io pointer is the string EncodePng registered, so
// appending them in order builds the whole file.
void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append((const char*)data, n);
}

void PngFlush(png_structp) {}

// The decimal length counts the payload alone, not the head: 114 payload bytes are preceded by
// "data 114 ".
std::string Frame(const std::string& payload)
{
    char head[32];
    snprintf(head, sizeof head, "data %lu ", (unsigned long)payload.size());
    return head + payload;
}

// Writes the low 32 bits, lowest byte first: 258 goes out as 02 01 00 00 and -1 as four FF bytes.
void PutInt(std::string* s, long v)
{
    unsigned long u = (unsigned long)v;
    for (int i = 0; i < 4; ++i)
        s->push_back((char)((u >> (8 * i)) & 0xFF));
}

}  // namespace

SimTiles::SimTiles() : m_sim(0), m_header(12), m_reorder(0), m_sent(0)
{
    InitializeCriticalSection(&m_lock);
}

SimTiles::~SimTiles()
{
    DeleteCriticalSection(&m_lock);
}

void SimTiles::Attach(SimServer& sim)
{
    m_sim = &sim;
    // The handler keeps a bare this, so this object must live as long as the server can still call
    // it.
    sim.AddCommand(SESSION_KIND_TILES, "gmi", [this](SimRequest& r) { OnRequest(r); });
}

void SimTiles::SetPainter(const SimTilePainter& painter)
{
    Guard g(&m_lock);
    m_painter = painter;
}

void SimTiles::SetScramble(const unsigned char* key, int length)
{
    Guard g(&m_lock);
    m_key.clear();
    if (key && length > 0)
        m_key.assign(key, key + length);
}

void SimTiles::SetHeaderLength(unsigned char h)
{
    Guard g(&m_lock);
    // The three integers of the header take 12 bytes, so a smaller value is raised to 12.
    m_header = h < 12 ? 12 : h;
}

void SimTiles::SetReorder(int n)
{
    Guard g(&m_lock);
    // Changing the number sends nothing by itself: tiles already held wait for Flush or for the
    // next tile that fills a batch.
    m_reorder = n;
}

void SimTiles::Flush()
{
    std::vector<Held> held;
    {
        Guard g(&m_lock);
        // Swapping takes the tiles out in one step, so none is sent twice and the lock is free
        // again before the sending starts.
        held.swap(m_held);
    }
    for (const Held& h : held)
        if (m_sim)
            m_sim->SendTo(h.serial, h.bytes);
}

void SimTiles::SetStatusText(const char* text)
{
    Guard g(&m_lock);
    m_status = text ? text : "";
}

void SimTiles::SendStatus(const char* text)
{
    std::vector<long> serials;
    {
        Guard g(&m_lock);
        // Holds the clients that have made at least one valid tile request; others get no status
        // from here.
        serials = m_serials;
    }
    for (long s : serials)
        if (m_sim)
            m_sim->SendTo(s, StatusBlock(text));
}

std::vector<SimTileRequest> SimTiles::Requests()
{
    Guard g(&m_lock);
    return m_requests;
}

void SimTiles::ClearRequests()
{
    Guard g(&m_lock);
    m_requests.clear();
}

int SimTiles::TilesSent()
{
    Guard g(&m_lock);
    return m_sent;
}

bool SimTiles::ParseRequest(const char* rest, SimTileRequest* out)
{
    SimTileRequest r;
    char tail[8] = "";
    int used = 0;
    // %n stores how many characters were read and does not count in the result, so a full match
    // gives 5. The offset then shows where an optional "rd" may follow.
    if (sscanf(rest, "ms %d nx %d ny %d tm %u tv %u%n", &r.scale, &r.column, &r.row, &r.provider,
               &r.view, &used) != 5)
        return false;
    const char* p = rest + used;
    while (*p == ' ')
        ++p;
    if (*p) {
        if (sscanf(p, "%7s", tail) != 1 || strcmp(tail, "rd") != 0)
            return false;
        r.forced = true;
    }
    if (r.scale < 0 || r.scale > SIMTILE_MAX_SCALE || r.provider > 6 || r.view > 2)
        return false;
    // The world is one tile at scale 17 and doubles its side with each step down: scale 15 gives 1
    // << 2 = 4, so columns and rows run from 0 to 3. The scale check above must come first, or the
    // shift count could be negative.
    long side = 1L << (SIMTILE_MAX_SCALE - r.scale);
    if (r.column < 0 || r.row < 0 || r.column >= side || r.row >= side)
        return false;
    *out = r;
    return true;
}

COLORREF SimTiles::AddressColour(const SimTileRequest& r)
{
    // Each channel stays within 40 to 239, so the black address text remains readable. Column 10
    // gives 370 % 200 = 170, plus 40 = 210. The unsigned products wrap instead of overflowing.
    int red = 40 + (int)(((unsigned)r.column * 37u) % 200u);
    int green = 40 + (int)(((unsigned)r.row * 53u) % 200u);
    int blue = 40 + (int)(((unsigned)r.scale * 11u + r.provider * 29u + r.view * 71u) % 200u);
    return RGB(red, green, blue);
}

void SimTiles::AddressTile(const SimTileRequest& r, unsigned char* rgb)
{
    COLORREF c = AddressColour(r);
    for (int i = 0; i < SIMTILE_SIZE * SIMTILE_SIZE; ++i) {
        rgb[3 * i] = GetRValue(c);
        rgb[3 * i + 1] = GetGValue(c);
        rgb[3 * i + 2] = GetBValue(c);
    }
    // The address in the top left corner.
    DrawIntoRgb(160, 20, [&](HDC dc) {
        RECT all = {0, 0, 160, 20};
        HBRUSH b = CreateSolidBrush(c);
        // The whole 160 x 20 picture is copied over the tile, so it needs the tile's colour as
        // background, or a black box would show.
        FillRect(dc, &all, b);
        DeleteObject(b);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        char text[64];
        int n = snprintf(text, sizeof text, "%d/%d/%d %u%u", r.scale, r.column, r.row, r.provider, r.view);
        TextOutA(dc, 2, 2, text, n);
    }, rgb, SIMTILE_SIZE * 3);
}

bool SimTiles::DrawIntoRgb(int w, int h, const std::function<void(HDC)>& draw, unsigned char* rgb, int stride)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so row 0 in memory is the top row, as in rgb.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = 0;
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bmp = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, 0, 0) : 0;
    bool ok = bmp && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(dc, bmp);
        draw(dc);
        // GDI may queue drawing calls; without the flush the pixels read below could lack the last
        // ones.
        GdiFlush();
        const unsigned char* px = (const unsigned char*)bits;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // At 32 bits a pixel the bitmap rows have no padding, so the offset is simply (y *
                // w + x) * 4. The bytes lie blue, green, red and are swapped on copying.
                const unsigned char* s = px + (y * w + x) * 4;
                unsigned char* d = rgb + y * stride + x * 3;
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(dc, old);
    }
    if (bmp)
        DeleteObject(bmp);
    if (dc)
        DeleteDC(dc);
    return ok;
}

std::string SimTiles::EncodePng(const unsigned char* rgb, int width, int height)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // An error inside libpng jumps back to here with a nonzero value and ends in the else branch,
    // which drops a half-written file. Callers see failure as an empty string.
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &out, PngWrite, PngFlush);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The lowest compression level and no row filter favour speed over size.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, (png_const_bytep)(rgb + (size_t)y * width * 3));
        png_write_end(png, nullptr);
    } else {
        out.clear();
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return out;
}

std::string SimTiles::TileImage(const SimTileRequest& r)
{
    std::vector<unsigned char> rgb(SIMTILE_SIZE * SIMTILE_SIZE * 3);
    SimTilePainter painter;
    {
        Guard g(&m_lock);
        // The painter is copied so that it runs without the lock and may itself call methods that
        // take it.
        painter = m_painter;
    }
    // A painter that returns false may have drawn something already; the address tile overwrites
    // every pixel.
    if (!painter || !painter(r, rgb.data()))
        AddressTile(r, rgb.data());
    return EncodePng(rgb.data(), SIMTILE_SIZE, SIMTILE_SIZE);
}

std::string SimTiles::TileBlock(int scale, int column, int row, const std::string& image, unsigned char h)
{
    std::string p;
    p.push_back((char)17);
    p.push_back((char)h);
    PutInt(&p, scale);
    PutInt(&p, column);
    PutInt(&p, row);
    // Spare bytes are zero and count in h, so the image starts at payload offset 2 + h: 14 for h =
    // 12, 18 for h = 16.
    if (h > 12)
        p.append(h - 12, '\0');
    p += image;
    return Frame(p);
}

std::string SimTiles::StatusBlock(const char* text)
{
    std::string p;
    p.push_back((char)93);
    p.push_back((char)1);
    p += text ? text : "";
    p.push_back('\0');
    return Frame(p);
}

void SimTiles::OnRequest(SimRequest& r)
{
    SimTileRequest req;
    if (!ParseRequest(r.rest, &req)) {
        r.Reply("err;");
        return;
    }
    std::string image = TileImage(req);
    std::string status;
    std::vector<unsigned char> key;
    unsigned char h;
    {
        Guard g(&m_lock);
        m_requests.push_back(req);
        bool known = false;
        for (long s : m_serials)
            known = known || s == r.serial;
        if (!known)
            m_serials.push_back(r.serial);
        // The swap empties the stored text, so one SetStatusText goes out with one tile only.
        status.swap(m_status);
        key = m_key;
        h = m_header;
    }
    // Just the image is scrambled; the block's header stays readable. The empty check also
    // protects &image[0] after a failed encoding.
    if (!key.empty() && !image.empty()) {
        Shifr s;
        s.Init(key.data(), (int)key.size());
        s.Scramble((unsigned char*)&image[0], (int)image.size(), true);
    }
    if (!status.empty())
        r.Reply(StatusBlock(status.c_str()));
    std::string block = TileBlock(req.scale, req.column, req.row, image, h);
    std::vector<Held> out;
    {
        Guard g(&m_lock);
        // Counts a tile when its block is ready, so held tiles are included before they go out.
        ++m_sent;
        if (m_reorder > 1) {
            m_held.push_back(Held{r.serial, block});
            if ((int)m_held.size() < m_reorder)
                return;
            // With n = 3, tiles A, B and C leave as C, B, A. The first two requests return without
            // a reply, and the third one sends all.
            out.assign(m_held.rbegin(), m_held.rend());
            m_held.clear();
        }
    }
    if (out.empty()) {
        r.Reply(block);
        return;
    }
    for (const Held& held : out) {
        // A batch may mix clients: tiles for the asking client go through its own request, the
        // others by serial.
        if (held.serial == r.serial)
            r.Reply(held.bytes);
        else if (m_sim)
            m_sim->SendTo(held.serial, held.bytes);
    }
}
