// KGifAnimation: plays an animated GIF in a rectangle of a window. A worker thread keeps the
// frames' pace and composes each frame into the frame DC; the window itself is only touched on
// its own thread: the worker posts to a message-only window made by Start on the owner's thread,
// which copies the new frame into the window. The owner's paint handler calls Draw.
#pragma once

#include <windows.h>

#include "KThread.h"
#include "zorb_api.h"

// Shortest pause between two frames in milliseconds: a frame delay of 0 (or 10 ms) in a file
// would otherwise redraw without pause.
#define KGIF_MIN_DELAY_MS 100

class ZORB_API KGifAnimation : public KSThread {
public:
    KGifAnimation();
    ~KGifAnimation() override;
    KGifAnimation(const KGifAnimation&) = delete;
    KGifAnimation& operator=(const KGifAnimation&) = delete;

    unsigned long Thread(long parameter) override;

    // Path (at most 259 characters), target window and rectangle; returns 0.
    int SetParam(const char* path, HWND window, int left, int top, int right, int bottom);
    // Starts the animation thread (on the target window's thread); 1 when it runs.
    int Start();
    // Ends the thread and waits for it; the last frame stays in the frame DC.
    void Stop();
    // A copy of the bitmap is drawn under every frame instead of the red fill.
    void SetBkBitmap(HBITMAP bitmap);
    // Copies the current frame to dc at the target rectangle; returns 0.
    int Draw(HDC dc);

    // What the thread found and did, for the owner and the tests.
    int GetFrameCount();
    unsigned long GetFramesShown();   // frames copied into the window so far
    int GetLastDelay();               // the pause after the last frame, in ms
    bool Failed();                    // the file could not be read as a picture

    // Reads a picture from bytes in memory as the thread reads its file (the size checks, the
    // frames and their delays) and composes up to maxFrames frames into a cx x cy bitmap: the
    // frame count, or -1 when the bytes are not a picture it shows.
    static int ReadPicture(const void* data, size_t size, int cx, int cy, int maxFrames);

    static LRESULT CALLBACK RelayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void Shown();

    KThread m_Thread;
    SectionCritical m_Lock;
    char m_szPath[260];
    HWND m_hWnd;
    int m_x, m_y, m_cx, m_cy;
    HDC m_hFrameDC;
    HBITMAP m_hFrameBmp;
    HGDIOBJ m_hFrameOld;
    HBITMAP m_hBk;
    HWND m_hRelay;
    HANDLE m_hStop;
    int m_nFrames;
    int m_nDelay;
    unsigned long m_nShown;
    bool m_bFailed;
};
