/* Run once before the tests: starts Wine's services and desktop process, so that they do not
   inherit (and hold open) the output of the first test program. */
#include <windows.h>

int main(void)
{
    HWND w = CreateWindowA("STATIC", "warmup", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    DestroyWindow(w);
    return 0;
}
