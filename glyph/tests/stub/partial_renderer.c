/* A text renderer without its measuring function: the host must not count it as bound. */
#include <windows.h>

/* A positive height makes the rows run bottom-up, each padded to 4 bytes: 5 pixels take 15 bytes,
   stored as 16. The pixel pointer is dropped, so the caller gets only the handle, to be released
   through TDeleteBitmap. */
__declspec(dllexport) HBITMAP TCreateBitmap(HDC dc, int width, int height)
{
    BITMAPINFO bi;
    void* bits;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    return CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
}

__declspec(dllexport) unsigned char TDeleteBitmap(HBITMAP bitmap)
{
    return DeleteObject(bitmap) ? 1 : 0;
}

static volatile LONG s_draws;

__declspec(dllexport) unsigned char TTextDraw(HDC dc, int x, int y, const char* text, int length)
{
    (void)dc; (void)x; (void)y; (void)text; (void)length;
    /* Interlocked, so draws from several threads are all counted. */
    InterlockedIncrement(&s_draws);
    return 1;
}

__declspec(dllexport) LONG StubDrawCount(void)
{
    return s_draws;
}
