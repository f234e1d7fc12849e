// The animated image: frames read and composed through GDI+ on the worker, shown on the window's
// own thread.
#include "kgifanim.h"

#include "DebugLog.h"
#include "PictureLimit.h"
#include "ZorbHelpers.h"
#include "kownerpaint.h"

#include <gdiplus.h>
#include <shlwapi.h>
#include <stdio.h>
#include <string.h>

#include <vector>

// Plays an animated picture on a window. A worker decodes the file with GDI+ and composes one
// frame at a time into a kept memory DC, then posts KGM_FRAME to a message-only window; that
// window's procedure runs on the thread that first called Start and copies the frame to the
// target. m_Lock guards the frame DC, the background and the counters both threads use. SetParam
// comes before Start, because the worker copies path and size once as it begins. ReadPicture
// decodes bytes from memory by itself, without touching the members.
#define KGM_FRAME (WM_APP + 0x117)  // the worker composed a new frame

static const char* kRelayClass = "KGifRelay";
// The time dimension of an animated image (GDI+ FrameDimensionTime).
static const GUID kFrameDimensionTime = {0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
// PropertyTagFrameDelay in GDI+: 32-bit delays in hundredths of a second, one after another.
static const PROPID kTagFrameDelay = 0x5100;

KGifAnimation::KGifAnimation()
    : m_hWnd(nullptr), m_x(0), m_y(0), m_cx(0), m_cy(0), m_hFrameDC(nullptr), m_hFrameBmp(nullptr),
      m_hFrameOld(nullptr), m_hBk(nullptr), m_hRelay(nullptr), m_hStop(nullptr), m_nFrames(0), m_nDelay(0),
      m_nShown(0), m_bFailed(false)
{
    m_szPath[0] = 0;
}

// Stop comes first, as the worker uses the event, the DC and both bitmaps freed below. Has to run
// on the thread that created the relay window, since DestroyWindow works only there; queued
// KGM_FRAME messages go with the window, so none reaches a dead object.
KGifAnimation::~KGifAnimation()
{
    Stop();
    if (m_hRelay)
        DestroyWindow(m_hRelay);
    if (m_hStop)
        CloseHandle(m_hStop);
    if (m_hFrameDC) {
        SelectObject(m_hFrameDC, m_hFrameOld);
        DbgDeleteDC(m_hFrameDC, DBGPOS);
    }
    if (m_hFrameBmp)
        DbgDeleteObject(m_hFrameBmp, DBGPOS);
    if (m_hBk)
        DbgDeleteObject(m_hBk, DBGPOS);
}

// Right and bottom are exclusive: 10, 10, 110, 60 gives 100 by 50. Window and position count from
// the next draw, the path and the composed size from the next Start.
int KGifAnimation::SetParam(const char* path, HWND window, int left, int top, int right, int bottom)
{
    SectionLocker hold(m_Lock);
    snprintf(m_szPath, sizeof m_szPath, "%s", path ? path : "");
    m_hWnd = window;
    m_x = left;
    m_y = top;
    m_cx = right - left;
    m_cy = bottom - top;
    return 0;
}

LRESULT CALLBACK KGifAnimation::RelayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KGM_FRAME) {
        KGifAnimation* a = (KGifAnimation*)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        if (a)
            a->Shown();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void KGifAnimation::Shown()
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return;
    HDC dc = GetDC(m_hWnd);
    if (!dc)
        return;
    Draw(dc);
    ReleaseDC(m_hWnd, dc);
    SectionLocker hold(m_Lock);
    ++m_nShown;
}

// Returns 0 both when the worker already runs and when the window or event can't be made;
// otherwise what Run returns. The calling thread needs a message loop, as the relay window is
// served there.
int KGifAnimation::Start()
{
    if (m_Thread.IsRun() == (int)STILL_ACTIVE)
        return 0;
    HINSTANCE inst = GetModuleHandleA(nullptr);
    if (!m_hRelay) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = RelayProc;
        wc.hInstance = inst;
        wc.lpszClassName = kRelayClass;
        RegisterClassA(&wc);  // fails harmlessly when an earlier animation registered it
        m_hRelay = CreateWindowExA(0, kRelayClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
        if (!m_hRelay)
            return 0;
        SetWindowLongPtrA(m_hRelay, GWLP_USERDATA, (LONG_PTR)this);
    }
    if (!m_hStop)
        m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStop)
        return 0;
    // The event is manual-reset and stays set after Stop; unless cleared before Run, the new
    // worker would quit after its first frame.
    ResetEvent(m_hStop);
    return m_Thread.Run(this, 1, "gif animation");
}

// The event cuts the worker's wait short, so Join needn't sit out a frame's delay. The caller must
// not hold m_Lock here: the worker takes it for each frame.
void KGifAnimation::Stop()
{
    if (m_hStop)
        SetEvent(m_hStop);
    m_Thread.Join();
}

// Keeps a copy, so the caller still owns its bitmap. A null or oversized one leaves the former
// background in place.
void KGifAnimation::SetBkBitmap(HBITMAP bitmap)
{
    BITMAP info;
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info) || !PictureSizeAllowed(info.bmWidth, info.bmHeight))
        return;
    HDC wdc = GetDC(m_hWnd);
    HDC src = DbgCreateCompatibleDC(wdc, DBGPOS);
    HDC dst = DbgCreateCompatibleDC(wdc, DBGPOS);
    HBITMAP copy = DbgCreateCompatibleBitmap(wdc, info.bmWidth, info.bmHeight, DBGPOS);
    ReleaseDC(m_hWnd, wdc);
    if (src && dst && copy) {
        HGDIOBJ o1 = SelectObject(src, bitmap);
        HGDIOBJ o2 = SelectObject(dst, copy);
        BitBlt(dst, 0, 0, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
        SelectObject(src, o1);
        SelectObject(dst, o2);
        // The worker selects m_hBk only under this lock and takes it out again before letting go,
        // so the old one is free to delete.
        SectionLocker hold(m_Lock);
        if (m_hBk)
            DbgDeleteObject(m_hBk, DBGPOS);
        m_hBk = copy;
        copy = nullptr;
    }
    if (copy)
        DbgDeleteObject(copy, DBGPOS);
    if (src)
        DbgDeleteDC(src, DBGPOS);
    if (dst)
        DbgDeleteDC(dst, DBGPOS);
}

// Copies the last composed frame unscaled; before the first Start there is none and nothing is
// drawn. The lock keeps a half-composed frame off the screen.
int KGifAnimation::Draw(HDC dc)
{
    SectionLocker hold(m_Lock);
    if (m_hFrameDC && dc)
        BitBlt(dc, m_x, m_y, m_cx, m_cy, m_hFrameDC, 0, 0, SRCCOPY);
    return 0;
}

int KGifAnimation::GetFrameCount()
{
    SectionLocker hold(m_Lock);
    return m_nFrames;
}

unsigned long KGifAnimation::GetFramesShown()
{
    SectionLocker hold(m_Lock);
    return m_nShown;
}

int KGifAnimation::GetLastDelay()
{
    SectionLocker hold(m_Lock);
    return m_nDelay;
}

bool KGifAnimation::Failed()
{
    SectionLocker hold(m_Lock);
    return m_bFailed;
}

// The size a GIF declares for its screen, checked before the bytes are handed to the decoder.
static bool DeclaredSizeAllowed(const unsigned char* head, size_t n)
{
    if (n >= 10 && memcmp(head, "GIF8", 4) == 0) {
        // Both sides are 16-bit, low byte first: bytes 40 01 read as 0x140, 320 pixels.
        long long w = head[6] | (head[7] << 8), h = head[8] | (head[9] << 8);
        return !PictureSizeTooLarge(w, h);
    }
    return n > 0;  // other kinds: the decoder's size is checked after loading
}

// Whether a GIF's blocks give every image a colour table (its own or the screen's) and every
// block lies where a block may stand. An image with neither table, or bytes that are no block,
// are refused before the platform's decoder sees them (Wine's read through a missing table).
// Other kinds pass (the decoder's size is checked after loading); a GIF cut short passes too,
// as the decoder shows what arrived.
static bool GifBlocksSound(const unsigned char* d, size_t n)
{
    if (n < 6 || memcmp(d, "GIF8", 4) != 0)
        return true;
    if (n < 13)
        return false;
    bool global = (d[10] & 0x80) != 0;
    size_t pos = 13;
    // The low three bits give the table's length: 7 means 3 << 8, 768 bytes for 256 colours.
    if (global)
        pos += (size_t)3 << ((d[10] & 7) + 1);
    // Each sub-block is a length byte and that many bytes; a zero length ends the chain. pos may
    // land beyond n, which the loops read as the end of the data.
    auto skipSubBlocks = [&]() {
        while (pos < n && d[pos] != 0)
            pos += 1 + (size_t)d[pos];
        ++pos;
    };
    while (pos < n) {
        unsigned char kind = d[pos];
        if (kind == 0x3B)
            return true;
        if (kind == 0x21) {
            pos += 2;
            skipSubBlocks();
        } else if (kind == 0x2C) {
            if (n - pos < 10)
                return true;
            unsigned char flags = d[pos + 9];
            if (!(flags & 0x80) && !global)
                return false;
            pos += 10;
            if (flags & 0x80)
                pos += (size_t)3 << ((flags & 7) + 1);
            pos += 1;  // the code size
            skipSubBlocks();
        } else {
            return false;
        }
    }
    return true;
}

static bool DeclaredSizeAllowed(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    // A GIF is walked whole before it is decoded; the picture size limit bounds what is read.
    std::vector<unsigned char> bytes(10);
    size_t n = fread(bytes.data(), 1, 10, f);
    bool ok = DeclaredSizeAllowed(bytes.data(), n);
    if (ok && n == 10 && memcmp(bytes.data(), "GIF8", 4) == 0) {
        unsigned char chunk[65536];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < ((size_t)64 << 20))
            bytes.insert(bytes.end(), chunk, chunk + got);
        ok = GifBlocksSound(bytes.data(), bytes.size());
    }
    fclose(f);
    return ok;
}

// How many frames an image has; a still picture counts as one.
static int FrameCountOf(Gdiplus::Bitmap* image)
{
    int frames = (int)image->GetFrameCount(&kFrameDimensionTime);
    // At least 1 also keeps the modulo in Thread from dividing by zero.
    return frames < 1 ? 1 : frames;
}

// Frame delays of an image in milliseconds, one a frame (0 where the image tells none).
static std::vector<int> FrameDelays(Gdiplus::Bitmap* image, int frames)
{
    std::vector<int> delays(frames, 0);
    UINT propSize = image->GetPropertyItemSize(kTagFrameDelay);
    if (propSize >= sizeof(Gdiplus::PropertyItem)) {
        std::vector<unsigned char> buf(propSize);
        // The item's value points into buf itself, so the delays are copied out before buf goes.
        Gdiplus::PropertyItem* item = (Gdiplus::PropertyItem*)buf.data();
        if (image->GetPropertyItem(kTagFrameDelay, propSize, item) == Gdiplus::Ok && item->value) {
            size_t have = item->length / 4;
            // The list may be shorter than the frames; the rest stay 0. A stored 7 becomes 70 ms.
            for (int i = 0; i < frames && (size_t)i < have; ++i)
                delays[i] = (int)((const unsigned int*)item->value)[i] * 10;
        }
    }
    return delays;
}

// Composes up to maxFrames frames at cx by cy and drops the pixels; the result is the picture's
// full frame count, or -1 when it is refused or can't be decoded.
int KGifAnimation::ReadPicture(const void* data, size_t size, int cx, int cy, int maxFrames)
{
    if (!data || !size || size > 0x7FFFFFFF || !PictureSizeAllowed(cx, cy) ||
        !DeclaredSizeAllowed((const unsigned char*)data, size) ||
        !GifBlocksSound((const unsigned char*)data, size))
        return -1;
    IStream* stream = SHCreateMemStream((const BYTE*)data, (UINT)size);
    if (!stream)
        return -1;
    Gdiplus::Bitmap* image = new Gdiplus::Bitmap(stream);
    int result = -1;
    if (image->GetLastStatus() == Gdiplus::Ok && PictureSizeAllowed(image->GetWidth(), image->GetHeight())) {
        int frames = FrameCountOf(image);
        std::vector<int> delays = FrameDelays(image, frames);
        BITMAPINFO bi = TopDownDibInfo(cx, cy);
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bmp = dc ? CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (dc && bmp) {
            HGDIOBJ old = SelectObject(dc, bmp);
            for (int i = 0; i < frames && i < maxFrames; ++i) {
                image->SelectActiveFrame(&kFrameDimensionTime, (UINT)i);
                Gdiplus::Graphics g(dc);
                g.Clear(Gdiplus::Color(0xFFFF0000));
                g.DrawImage(image, 0, 0, cx, cy);
            }
            SelectObject(dc, old);
            result = frames;
        }
        if (bmp)
            DeleteObject(bmp);
        if (dc)
            DeleteDC(dc);
    }
    // GDI+ reads from the stream for as long as the bitmap lives, so the bitmap goes first.
    delete image;
    stream->Release();
    return result;
}

unsigned long KGifAnimation::Thread(long parameter)
{
    if (parameter != 1)
        return 0;
    char path[260];
    int cx, cy;
    {
        SectionLocker hold(m_Lock);
        memcpy(path, m_szPath, sizeof path);
        cx = m_cx;
        cy = m_cy;
        m_bFailed = false;
    }
    wchar_t wpath[MAX_PATH];
    bool ok = PictureSizeAllowed(cx, cy) && DeclaredSizeAllowed(path) &&
              MultiByteToWideChar(CP_ACP, 0, path, -1, wpath, MAX_PATH) > 0;
    Gdiplus::Bitmap* image = ok ? new Gdiplus::Bitmap(wpath) : nullptr;
    if (image && (image->GetLastStatus() != Gdiplus::Ok ||
                  !PictureSizeAllowed(image->GetWidth(), image->GetHeight())))
        ok = false;
    if (!ok) {
        delete image;
        SectionLocker hold(m_Lock);
        m_bFailed = true;
        return 0;
    }

    int frames = FrameCountOf(image);
    std::vector<int> delays = FrameDelays(image, frames);

    BITMAPINFO bi = TopDownDibInfo(cx, cy);
    void* bits = nullptr;
    HDC frameDC = DbgCreateCompatibleDC(nullptr, DBGPOS);
    HBITMAP frameBmp = DbgCreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0, DBGPOS);
    HDC bkDC = DbgCreateCompatibleDC(nullptr, DBGPOS);
    if (!frameDC || !frameBmp || !bkDC) {
        if (frameDC)
            DbgDeleteDC(frameDC, DBGPOS);
        if (frameBmp)
            DbgDeleteObject(frameBmp, DBGPOS);
        if (bkDC)
            DbgDeleteDC(bkDC, DBGPOS);
        delete image;
        SectionLocker hold(m_Lock);
        m_bFailed = true;
        return 0;
    }
    {
        SectionLocker hold(m_Lock);
        // A former run's frame stayed drawable after Stop; it is swapped under the lock so that
        // Draw never meets a deleted DC.
        if (m_hFrameDC) {
            SelectObject(m_hFrameDC, m_hFrameOld);
            DbgDeleteDC(m_hFrameDC, DBGPOS);
        }
        if (m_hFrameBmp)
            DbgDeleteObject(m_hFrameBmp, DBGPOS);
        m_hFrameDC = frameDC;
        m_hFrameBmp = frameBmp;
        m_hFrameOld = SelectObject(frameDC, frameBmp);
        m_nFrames = frames;
    }

    for (int i = 0;;) {
        int delay;
        {
            // Held for the whole composition, so Draw copies finished frames and SetBkBitmap can't
            // delete the background while it is selected.
            SectionLocker hold(m_Lock);
            image->SelectActiveFrame(&kFrameDimensionTime, (UINT)i);
            if (m_hBk) {
                HGDIOBJ old = SelectObject(bkDC, m_hBk);
                BitBlt(frameDC, 0, 0, cx, cy, bkDC, 0, 0, SRCCOPY);
                SelectObject(bkDC, old);
            }
            {
                Gdiplus::Graphics g(frameDC);
                if (!m_hBk)
                    g.Clear(Gdiplus::Color(0xFFFF0000));
                g.DrawImage(image, 0, 0, cx, cy);
            }
            // Delays of 10 ms or less, among them the 0 of a picture that tells none, become
            // KGIF_MIN_DELAY_MS; 20 stays 20.
            delay = delays[i] <= 10 ? KGIF_MIN_DELAY_MS : delays[i];
            m_nDelay = delay;
            // With three frames i runs 0, 1, 2, 0; a still picture composes frame 0 over and over
            // until stopped.
            i = (i + 1) % frames;
        }
        if (m_hRelay)
            PostMessageA(m_hRelay, KGM_FRAME, 0, 0);
        // The wait is both the frame's delay and the stop check: a timeout goes on to the next
        // frame, any other result ends the loop.
        if (WaitForSingleObject(m_hStop, (DWORD)delay) != WAIT_TIMEOUT || m_Thread.IsEnding())
            break;
    }
    delete image;
    DbgDeleteDC(bkDC, DBGPOS);
    return 0;
}
