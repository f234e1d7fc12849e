// The update program: started by the update plug-in with "hw <main window>" once a release
// waits in "Sys\UpDate", it installs it with a backup and restarts the main program. One
// instance at a time.
#include <windows.h>

#include "UpdateDialog.h"
#include "UpdateSteps.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    if (FindWindowA(0, UPDATE_TITLE))
        return 0;
    HWND main = ReadMainWindow(commandLine);
    UpdateDialog dlg(instance, main, ReadWaitLimit(commandLine, 30000));
    dlg.DoModal(instance, main && IsWindow(main) ? main : 0, IDD_UPDATE);
    return 0;
}
