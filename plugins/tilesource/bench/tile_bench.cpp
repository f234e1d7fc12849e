// The tile cache and the tile window: a cache of 25,000 tiles; a lookup of a tile in memory, a
// tile read from the cache files only, a 1280 x 1024 window drawn from memory tiles and a
// window of tiles fetched from the simulator over loopback, each beside its plain baseline in
// the same run: a std::unordered_map lookup, one file per tile, plain BitBlts of the same tiles.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "MapSrvWnd.h"
#include "SimServer.h"
#include "TCPmap.h"
#include "TileCache.h"
#include "TileImage.h"
#include "Tiles.h"
#include "bench.h"

namespace {

// GetTempPathA returns a path that already ends in a backslash, so the format adds none. The
// process id keeps two runs at the same time out of each other's folder.
std::string TempFolder()
{
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    char dir[MAX_PATH];
    snprintf(dir, sizeof dir, "%stilebench%lu", base, GetCurrentProcessId());
    CreateDirectoryA(dir, 0);
    return dir;
}

// Works depth first: the contents go before the folder itself, because RemoveDirectoryA takes only
// an empty directory.
void RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = f.cFileName;
            // The search also returns the folder itself and its parent. Without this skip the
            // recursion would climb out of the bench's folder and delete there.
            if (n == "." || n == "..")
                continue;
            std::string p = dir + "\\" + n;
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else
                DeleteFileA(p.c_str());
        } while (FindNextFileA(h, &f));
        // The search handle must be closed before RemoveDirectoryA, since an open one can keep the
        // folder from going away.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// WS_POPUP gives a window with no border or caption, so its client area is the full w x h and a
// map window of that size fits it exactly.
HWND MakeFrame(int w, int h)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FrameProc;
    wc.hInstance = GetModuleHandleA(0);
    wc.lpszClassName = "TileBenchFrame";
    RegisterClassA(&wc);
    return CreateWindowA("TileBenchFrame", "bench", WS_POPUP | WS_VISIBLE, 0, 0, w, h, 0, 0, wc.hInstance, 0);
}

// Empties this thread's message queue without waiting. The loopback part calls it in its wait
// loop, because the map window's messages are handled on the same thread.
void Pump()
{
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

}  // namespace

// The parts run in order and share one folder: the cache is filled first, then looked up, read and
// drawn from. The exit code is 1 only when the simulator did not start; a missed goal is printed
// but does not fail the run.
int main(int argc, char** argv)
{
    bool small = bench::Small(argc, argv);
    const int tiles = small ? 500 : 25000;
    const int lookups = small ? 2000 : 200000;
    TileCodecStart();
    std::string dir = TempFolder();
    SimTiles painter;
    SimTileRequest addr;
    addr.scale = 6;
    // One image serves as the content of each cached tile, so the fill loop measures the cache and
    // not the painter.
    std::string png = painter.TileImage(addr);
    double made = bench::Now();
    for (int i = 0; i < 20; ++i) {
        addr.column = i;
        painter.TileImage(addr);
    }
    printf("the simulator makes a tile in %.2f ms\n", bench::MsSince(made) / 20);

    // ---- a cache of `tiles` tiles, and the same tiles one file each -------------------------
    TileCache cache;
    cache.SetFolder(dir.c_str());
    cache.MakeFolder();
    cache.SetKey(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
    cache.Select(2, 0);
    std::unordered_map<uint64_t, int> plain;
    CreateDirectoryA((dir + "\\single").c_str(), 0);
    double fill = bench::Now();
    // Tile i goes to column i % 500 and row i / 500: tile 1234 is column 234, row 2, and its map
    // key is 234 * 65536 + 2. Rows stay far below 65536, so no two tiles share a key.
    for (int i = 0; i < tiles; ++i) {
        cache.Add((const unsigned char*)png.data(), (unsigned long)png.size(), 6, i % 500, i / 500);
        plain[(uint64_t)(i % 500) * 65536 + (uint64_t)(i / 500)] = i;
    }
    printf("fill: %d tiles of %u bytes in %.0f ms\n", tiles, (unsigned)png.size(), bench::MsSince(fill));
    // Only the first 2000 tiles (200 in a small run) get a file of their own. The timed read of
    // single files folds its tile numbers into the same range.
    for (int i = 0; i < (small ? 200 : 2000); ++i) {
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\single\\%d_%d.png", dir.c_str(), i % 500, i / 500);
        HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
        DWORD put;
        WriteFile(h, png.data(), (DWORD)png.size(), &put, 0);
        CloseHandle(h);
    }
    TileCache reopened;   // after a restart: the index is read once, then kept
    reopened.SetFolder(dir.c_str());
    reopened.SetKey(kShifrMainKeyDefault, TILECACHE_KEY_LENGTH);
    reopened.Select(2, 0);
    // Count() is the first call on this object that needs the index, so the time of the index read
    // falls into it.
    double readIndex = bench::Now();
    size_t count = reopened.Count();
    printf("index of %u tiles read in %.2f ms\n", (unsigned)count, bench::MsSince(readIndex));

    // A fixed seed gives the same lookup order in each run, which keeps the figures comparable.
    bench::Random rnd(7);
    std::vector<int> order(lookups);
    for (int& o : order)
        o = (int)(rnd.Next() % (unsigned)tiles);
    // Results are added to a volatile so that the compiler cannot drop lookups whose answers
    // nobody uses.
    volatile long sink = 0;
    for (int o : order)   // warm both before either is timed
        sink += plain.count((uint64_t)(o % 500) * 65536 + (uint64_t)(o / 500)) + reopened.Has(6, o % 500, o / 500);
    // The factor turns the seconds of a whole pass into microseconds per lookup: 0.2 s for 200,000
    // lookups is 1 us.
    double mapUs = bench::BestTime(3, [&] {
        for (int o : order)
            sink += plain.count((uint64_t)(o % 500) * 65536 + (uint64_t)(o / 500));
    }) * 1e6 / lookups;
    double indexUs = bench::BestTime(3, [&] {
        for (int o : order)
            sink += reopened.Has(6, o % 500, o / 500);
    }) * 1e6 / lookups;
    printf("lookup of a tile only in the cache files (the index in memory): %.3f us (std::unordered_map %.3f us, "
           "ratio %.2f; goal 5 us)\n", indexUs, mapUs, bench::Ratio(indexUs, mapUs));

    const int reads = small ? 200 : 2000;
    std::string out;
    double fileUs = bench::BestTime(3, [&] {
        for (int i = 0; i < reads; ++i)
            sink += reopened.Load(6, order[i] % 500, order[i] / 500, &out) == TILECACHE_FOUND;
    }) * 1e6 / reads;
    // The buffer is larger than the image, so one ReadFile call takes the whole file.
    std::vector<char> buf(png.size() + 16);
    double singleUs = bench::BestTime(3, [&] {
        for (int i = 0; i < reads; ++i) {
            // Keeps to the files written above: tile 12345 becomes 345 in a full run and opens
            // 345_0.png.
            int o = order[i] % (small ? 200 : 2000);
            char path[MAX_PATH];
            snprintf(path, sizeof path, "%s\\single\\%d_%d.png", dir.c_str(), o % 500, o / 500);
            HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
            DWORD got = 0;
            ReadFile(h, buf.data(), (DWORD)buf.size(), &got, 0);
            CloseHandle(h);
            sink += got;
        }
    }) * 1e6 / reads;
    printf("read of a tile from the cache files: %.2f us (one file per tile %.2f us, ratio %.2f)\n", fileUs,
           singleUs, bench::Ratio(fileUs, singleUs));

    // ---- a 1280 x 1024 window from memory tiles, and plain blits of the same tiles ----------
    const int W = 1280, H = 1024;
    HWND frame = MakeFrame(W, H);
    MapSrvWnd wnd;
    wnd.Cache().SetFolder(dir.c_str());
    // There is no link in this part. Each request is turned down, so the tiles drawn can come only
    // from the cache folder.
    wnd.SetRequester([](int, long, long, unsigned char, unsigned char, bool) { return false; });
    // The 2 and 0 are the pair given to Select() when the cache was filled; another pair would ask
    // for tiles that were never added.
    wnd.CreateMapWnd(GetModuleHandleA(0), frame, 3, 2, 0);
    MoveWindow(wnd.m_hWnd, 0, 0, W, H, FALSE);
    wnd.SetView(6, 0.0, 0.0);
    wnd.ReDrawMap(false);   // fills the memory list
    {
        // Tiles are 256 pixels wide, so the edge divided by 256 is the tile it falls in: a left
        // edge at 7552 gives column 29.
        long c0 = (long)(wnd.Left() / 256), r0 = (long)(wnd.Bottom() / 256);
        double memUs = bench::BestTime(3, [&] {
            // Cycles through 5 columns and 4 rows, the 20 tiles that a 1280 x 1024 area spans, so
            // the lookups stay on tiles the window has just drawn.
            for (int i = 0; i < lookups; ++i)
                sink += wnd.HasMemoryTile(6, c0 + (i % 5), r0 + (i / 5) % 4);
        }) * 1e6 / lookups;
        printf("lookup of a tile in memory: %.3f us (std::unordered_map %.3f us, ratio %.2f)\n", memUs, mapUs,
               bench::Ratio(memUs, mapUs));
    }
    double drawMs = bench::Best(small ? 3 : 20, [&] {
        double t = bench::Now();
        wnd.ReDrawMap(false);
        return bench::MsSince(t);
    });
    TileBitmap tile;
    DecodeTile((const unsigned char*)png.data(), (unsigned long)png.size(), &tile);
    HDC screen = GetDC(wnd.m_hWnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP pic = CreateCompatibleBitmap(screen, W, H);
    HGDIOBJ oldPic = SelectObject(mem, pic);
    HDC src = CreateCompatibleDC(screen);
    HGDIOBJ oldSrc = SelectObject(src, tile.bitmap);
    // The baseline blits as many tiles as the window reports drawn, so both sides move the same
    // number.
    unsigned long drawn = wnd.TilesDrawn();
    double blitMs = bench::Best(small ? 3 : 20, [&] {
        double t = bench::Now();
        // Six tiles to a row, shifted by 100 pixels as in a view that does not start on a tile
        // edge: tile 7 lands at 156, 156.
        for (unsigned long i = 0; i < drawn; ++i)
            BitBlt(mem, (int)(i % 6) * 256 - 100, (int)(i / 6) * 256 - 100, 256, 256, src, 0, 0, SRCCOPY);
        BitBlt(screen, 0, 0, W, H, mem, 0, 0, SRCCOPY);
        // GDI may hold calls back in a batch. Without the flush the clock could stop before the
        // blits are done.
        GdiFlush();
        return bench::MsSince(t);
    });
    printf("window %dx%d of %lu tiles: %.2f ms (plain BitBlt %.2f ms, ratio %.2f; goals 16 ms and 2x)\n", W, H,
           drawn, drawMs, blitMs, bench::Ratio(drawMs, blitMs));
    // The old objects go back first, because a bitmap still selected into a device context cannot
    // be deleted.
    SelectObject(src, oldSrc);
    SelectObject(mem, oldPic);
    DeleteObject(pic);
    DeleteDC(src);
    DeleteDC(mem);
    ReleaseDC(wnd.m_hWnd, screen);
    tile.Free();
    DestroyWindow(wnd.m_hWnd);

    // ---- a window of tiles fetched from the simulator over loopback -------------------------
    SimServer sim;
    SimTiles server;
    // Port 0 lets the system choose a free port; the link reads it from sim.Port() after Start().
    sim.SetListenPort(0);
    sim.SetRecording(false);
    sim.AddUser("map", "m");
    server.Attach(sim);
    double fetchMs = -1;
    if (sim.Start() == 0) {
        TCPmap link;
        link.SetTarget("127.0.0.1", (unsigned short)sim.Port(), "map", "m");
        link.StartConnect();
        link.WaitConnectDone(10000);
        // The login completes after the connection does, so it gets its own wait of at most 10
        // seconds.
        double until = bench::Now() + 10;
        while (!link.IsLoggedIn() && bench::Now() < until)
            Sleep(1);
        // Provider 5 at scale 9 was never put into the folder, whose tiles are of provider 2 at
        // scale 6. The window therefore has to fetch its tiles.
        MapSrvWnd fetch;
        fetch.Cache().SetFolder(dir.c_str());
        fetch.SetRequester([&](int s, long c, long r, unsigned char p, unsigned char v, bool f) {
            return link.GetMapImage(s, c, r, p, v, f);
        });
        // As the plug-in opens its window: the view first, then the window, then its size.
        fetch.SetView(9, 52.52, 13.40);
        fetch.SetOnCreated([&](HWND w) { link.SetWindow(w); });
        fetch.CreateMapWnd(GetModuleHandleA(0), frame, 3, 5, 0);
        // The clock starts before the resize, so the requests it sets off are counted, and stops
        // after a last full redraw. The wait ends when no request is open, or after 30 seconds.
        double t = bench::Now();
        MoveWindow(fetch.m_hWnd, 0, 0, W, H, FALSE);
        while (fetch.Requests().Count() > 0 && bench::Now() < t + 30) {
            Pump();
            Sleep(0);
        }
        fetch.ReDrawMap(false);
        fetchMs = bench::MsSince(t);
        printf("window %dx%d fetched over loopback: %.1f ms for %u tiles (goal 200 ms)\n", W, H, fetchMs,
               (unsigned)server.TilesSent());
        // The link lets go of the window before the window is destroyed, so it does not keep a
        // dead handle.
        link.SetWindow(0);
        link.Close();
        DestroyWindow(fetch.m_hWnd);
        sim.Stop();
    }
    DestroyWindow(frame);
    RemoveTree(dir);
    TileCodecStop();
    return fetchMs < 0 ? 1 : 0;
}
