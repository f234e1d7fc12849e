// The entry point of the main program; everything it runs lives in the shell library.
#include <windows.h>

#include "startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int show)
{
    return TolvaranMain(instance, cmdLine ? cmdLine : "", show);
}
