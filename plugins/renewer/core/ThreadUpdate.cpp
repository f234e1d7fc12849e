/*
 * Asks up to two hosts over HTTP for a newer build and, if the user agrees, downloads, checks,
 * saves and starts its installer. StartPass runs Pass on a worker thread; from there Offer,
 * Download, Save, AskStart and StartInstaller follow one another, and the code the chain returns
 * ends up in m_result. The dialogs are created on the worker thread, so its waits have to dispatch
 * messages while a window is up. Stop raises m_stop, which the waiting loops poll through
 * Stopping.
 */
#include "ThreadUpdate.h"

#include <shellapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"
#include "renewerres.h"

namespace {

const DWORD kWaitStep = 100;
// Milliseconds WaitResponse allows: for the whole answer when it has no progress window, between
// two arrivals of bytes when it has one.
const DWORD kResponseWindow = 5000;
const int kMostAttempts = 20;

void Log(const char* text) { WriteDatedLog(text, 1); }

// Dispatches what waits for this thread; false once a WM_QUIT came (it is posted again).
bool PumpThread()
{
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage((int)m.wParam);
            return false;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return true;
}

}  // namespace

DlgNewVersion::DlgNewVersion() : m_percent(0), m_showButtons(1), m_never(0)
{
    m_version[0] = m_file[0] = 0;
}

// Call it before the window is created, as OnInit reads these fields. One object serves twice:
// with buttons for the offer, then without for the download.
void DlgNewVersion::Set(const char* version, const char* file, bool showButtons)
{
    CopyText(m_version, sizeof m_version, version);
    CopyText(m_file, sizeof m_file, file);
    m_showButtons = showButtons ? 1 : 0;
    m_percent = 0;
    m_never = 0;
}

void DlgNewVersion::OnInit()
{
    SetDlgItemTextA(m_hWnd, IDC_NV_VERSION, m_version);
    SetDlgItemTextA(m_hWnd, IDC_NV_FILE, m_file);
    char percent[16];
    snprintf(percent, sizeof percent, "%d%%", m_percent);
    SetDlgItemTextA(m_hWnd, IDC_NV_PERCENT, percent);
    if (m_showButtons) {
        static const int kShown[] = {IDC_NV_START, IDOK, IDCANCEL};
        // The class is used with two dialog templates, so a button is shown only where it exists.
        for (int id : kShown)
            if (GetDlgItem(m_hWnd, id))
                ShowWindow(GetDlgItem(m_hWnd, id), SW_SHOW);
    }
}

void DlgNewVersion::OnCommand(unsigned short id, unsigned short code, HWND control)
{
    if (id != IDC_NV_NEVER) {
        KDialog::OnCommand(id, code, control);
        return;
    }
    m_never = IsDlgButtonChecked(m_hWnd, IDC_NV_NEVER) == BST_CHECKED ? 1 : 0;
    // Ticking the box hides the OK button, leaving the user to decline; Offer then reads Never and
    // switches the check off. Clearing it brings the button back.
    ShowWindow(GetDlgItem(m_hWnd, IDOK), m_never ? SW_HIDE : SW_SHOW);
}

// Returning 1 tells Windows that the background is done. The grey fill is used when the bitmap
// could not be drawn.
int DlgNewVersion::OnEraseBkGnd(HDC dc)
{
    RECT r;
    GetClientRect(m_hWnd, &r);
    if (FillBkGrFromFileStretch(dc, r.left, r.top, r.right, r.bottom, "dlgbkgnd.bmp"))
        return 1;
    HBRUSH b = CreateSolidBrush(RGB(0xD2, 0xD2, 0xD2));
    FillRect(dc, &r, b);
    DeleteObject(b);
    return 1;
}

LRESULT DlgNewVersion::PreDlgCallBack(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_NV_PROGRESS)
        return 0;
    m_percent = (unsigned char)(wParam & 0xFF);
    char percent[16];
    snprintf(percent, sizeof percent, "%d%%", m_percent);
    SetDlgItemTextA(m_hWnd, IDC_NV_PERCENT, percent);
    return 1;
}

ThreadUpdate::ThreadUpdate()
    : m_hostIndex(0), m_port(UPDATE_DEFAULT_PORT), m_resources(0), m_main(0), m_mode(0), m_stop(0),
      m_result(UPDATE_PASS_NONE)
{
    memset(m_hosts, 0, sizeof m_hosts);
    m_fileName[0] = m_ini[0] = m_folder[0] = m_saved[0] = 0;
}

ThreadUpdate::~ThreadUpdate() { Stop(); }

// The mode pointer is kept, not its value: Offer writes through it later, so the variable must
// outlive the passes. It may be null. A zero port selects the default one.
void ThreadUpdate::Configure(HINSTANCE resources, const UpdateSettings& settings, const char* ini, volatile int* mode)
{
    m_resources = resources;
    for (int i = 0; i < 2; ++i)
        CopyText(m_hosts[i].name, sizeof m_hosts[i].name, settings.hosts[i]);
    m_port = settings.port ? settings.port : UPDATE_DEFAULT_PORT;
    m_http.SetHostValue(m_hosts[0].name);
    CopyText(m_ini, sizeof m_ini, ini);
    m_mode = mode;
}

void ThreadUpdate::SetDownloadFolder(const char* folder) { CopyText(m_folder, sizeof m_folder, folder); }

bool ThreadUpdate::IsRunning() { return m_thread.m_hThread && m_thread.IsRun() == STILL_ACTIVE; }

// Returns 0 and changes nothing while a pass runs. Otherwise the finished thread is cleared away
// before its object is used again.
int ThreadUpdate::StartPass()
{
    if (IsRunning())
        return 0;
    m_thread.End();
    m_hostIndex = 0;
    // Both are set before Run: a stop flag left over would end the new pass at once, and a later
    // write to m_result could cover what the thread stored.
    InterlockedExchange(&m_stop, 0);
    m_result = UPDATE_PASS_RUNNING;
    return m_thread.Run(this, 0, "ThreadUpdate");
}

void ThreadUpdate::Stop(DWORD timeout)
{
    InterlockedExchange(&m_stop, 1);
    // The pass may be sending to this very thread (its main window): what is sent to it is
    // answered while it waits.
    DWORD start = GetTickCount();
    while (IsRunning() && GetTickCount() - start < timeout) {
        // Wakes when the thread ends, when another thread sends a message here, or after 10 ms.
        MsgWaitForMultipleObjects(1, &m_thread.m_hThread, FALSE, 10, QS_SENDMESSAGE);
        MSG m;
        // Peeking delivers the waiting sent messages even though nothing is removed; posted ones
        // stay queued. Without it, a pass inside SendMessageA to this thread and this wait would
        // block each other until the timeout.
        PeekMessageA(&m, 0, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // The connection has one owner thread, so the worker is ended before Close is called from
    // here.
    m_thread.End(timeout);
    m_http.Close();
}

bool ThreadUpdate::Stopping() { return m_stop || m_thread.IsEnding(); }

unsigned long ThreadUpdate::Thread(long)
{
    m_result = Pass();
    // Closes the connection whichever way Pass returned.
    m_http.Close();
    return 0;
}

// Gives no result: it returns on a complete response, a lost connection, a stop or a timeout
// alike, so callers ask IsComplete afterwards.
void ThreadUpdate::WaitResponse(HWND progressTo)
{
    DWORD last = GetTickCount();
    unsigned long received = m_http.Received();
    while (!Stopping()) {
        if (m_http.IsComplete() || !m_http.IsAlive())
            return;
        if (progressTo) {
            // Only bytes that came restart the window: a download stuck at half way ends.
            unsigned long now = m_http.Received();
            if (now != received) {
                received = now;
                last = GetTickCount();
            }
            int p = m_http.Progress();
            // Progress is 0 until the length is known, so nothing is sent before that.
            if (p)
                SendMessageA(progressTo, WM_NV_PROGRESS, (WPARAM)p, 0);
            DWORD step = GetTickCount();
            // The dialog belongs to this thread, so the 100 ms step is spent in short naps with
            // its messages dispatched in between; one long sleep would freeze the window.
            while (GetTickCount() - step < kWaitStep && !m_http.IsComplete()) {
                PumpThread();
                Sleep(10);
            }
        } else {
            Sleep(kWaitStep);
        }
        if (GetTickCount() - last >= kResponseWindow)
            return;
    }
}

int ThreadUpdate::Pass()
{
    while (m_hostIndex < 2 && !Stopping()) {
        Host& host = m_hosts[m_hostIndex];
        m_http.SetHostValue(host.name);
        if (m_http.Connect(host.name, m_port) != 0) {
            // With both hosts unreachable the loop alternates between them, pausing 100 ms after
            // the second. Counting from zero, each may fail 20 times; the 21st failure of the
            // first host ends the pass.
            if (++host.attempts > kMostAttempts)
                return UPDATE_PASS_NOHOST;
            if (++m_hostIndex >= 2) {
                Sleep(100);
                m_hostIndex = 0;
            }
            continue;
        }
        ++host.attempts;
        if (!m_http.Get("/?update=tolvaran&var=2", 0)) {
            ++m_hostIndex;
            continue;
        }
        WaitResponse(0);
        unsigned long length = 0;
        const char* body = m_http.IsComplete() ? m_http.TakeBody(&length) : 0;
        CheckAnswer answer;
        bool parsed = body && ParseCheckAnswer(body, length, &answer);
        m_http.Close();
        // An answer that is incomplete or cannot be parsed ends the pass; the other host is not
        // asked.
        if (!parsed)
            return Stopping() ? UPDATE_PASS_STOPPED : UPDATE_PASS_NOANSWER;
        char program[MAX_PATH] = "";
        // With a main window, the build is read from the module that owns it; without one, from
        // the running executable.
        HINSTANCE owner = m_main ? (HINSTANCE)GetWindowLongPtrA(m_main, GWLP_HINSTANCE) : 0;
        if (!GetModuleFileNameA(owner, program, sizeof program))
            program[0] = 0;
        // Only a higher number counts as newer: with build 120 installed, an answer of 120 moves
        // on to the next host.
        if (ProgramBuild(program) < answer.number) {
            // Returns with m_hostIndex still on the host that answered, which is where Download
            // connects again.
            if (IsOfferable(answer))
                return Offer(answer);
            Log("update check: an answer without a bare installer name or its digest is not offered");
        }
        ++m_hostIndex;
    }
    if (Stopping())
        return UPDATE_PASS_STOPPED;
    return m_hostIndex >= 2 ? UPDATE_PASS_CURRENT : UPDATE_PASS_NOHOST;
}

int ThreadUpdate::Offer(const CheckAnswer& answer)
{
    CopyText(m_fileName, sizeof m_fileName, answer.file);
    DlgNewVersion dlg;
    dlg.Set(answer.build, answer.file, true);
    int r = dlg.DoModal(m_resources, m_main, IDD_NEWVERSION);
    if (r != 1) {
        if (dlg.Never()) {
            // Switched off in two places: the shared variable for the running program and the ini
            // file for later starts.
            if (m_mode)
                *m_mode = UPDATE_MODE_OFF;
            WriteUpdateMode(m_ini, UPDATE_MODE_OFF);
        }
        return UPDATE_PASS_DECLINED;
    }
    return Download(answer, &dlg);
}

int ThreadUpdate::Download(const CheckAnswer& answer, DlgNewVersion* dlg)
{
    Host& host = m_hosts[m_hostIndex < 2 ? m_hostIndex : 0];
    bool connected = m_http.Connect(host.name, m_port) == 0;
    if (connected) {
        dlg->Set(answer.build, answer.file, false);
        // The window may fail to appear; the download then goes on without progress, which is why
        // m_hWnd is tested before each use below.
        if (dlg->CreateDlg(m_resources, m_main, IDD_DOWNLOAD))
            ShowWindow(dlg->m_hWnd, SW_SHOW);
    }
    // Without a connection Get returns 0, so a failed connect takes the same refusal path as a
    // broken download.
    if (m_http.Get("/?get=tolvaran&ver=2", 0))
        WaitResponse(dlg->m_hWnd);
    if (dlg->m_hWnd)
        SendMessageA(dlg->m_hWnd, WM_NV_PROGRESS, 100, 0);
    unsigned long length = 0;
    const char* body = m_http.IsComplete() ? m_http.TakeBody(&length) : 0;
    unsigned char digest[UPDATE_DIGEST_SIZE];
    // A chunked response has no Content-Length and so does not count as whole, even when it is
    // complete.
    bool whole = body && m_http.Status() == 200 && m_http.HadFullLength();
    // The digest is compared only if it could be computed; otherwise the array would hold nothing
    // meaningful.
    bool same = whole && UpdateDigest(body, length, digest) && !memcmp(digest, answer.digest, sizeof digest);
    // TakeBody lends the client's buffer until the next response, so no new request may be made
    // before Save has written the body.
    m_http.Close();
    if (!same) {
        Log(whole ? "update download: the installer's digest differs; not kept"
                  : "update download: not whole (status, length or a stall); not kept");
        if (dlg->m_hWnd)
            DestroyWindow(dlg->m_hWnd);
        return Stopping() ? UPDATE_PASS_STOPPED : UPDATE_PASS_REFUSED;
    }
    if (!Save(body, length, answer)) {
        if (dlg->m_hWnd)
            DestroyWindow(dlg->m_hWnd);
        MessageBoxA(m_main, "Ошибка сохранения обновления на диске", "Ошибка", MB_OK | MB_ICONERROR);
        return UPDATE_PASS_NOTSAVED;
    }
    if (!AskStart(dlg))
        return UPDATE_PASS_NOTSTARTED;
    return StartInstaller(answer);
}

bool ThreadUpdate::Save(const char* body, unsigned long length, const CheckAnswer& answer)
{
    char folder[MAX_PATH];
    if (m_folder[0]) {
        CopyText(folder, sizeof folder, m_folder);
    } else {
        char common[MAX_PATH] = "";
        if (FAILED(SHGetFolderPathA(0, CSIDL_COMMON_APPDATA, 0, 0, common)))
            return false;
        snprintf(folder, sizeof folder, "%s\\tolvaran\\update", common);
    }
    // snprintf returns the length it needed, so a value of at least the buffer size means that the
    // path was cut; saving stops instead of using a different name.
    if (!MakeUpdateFolders(folder, false) || snprintf(m_saved, sizeof m_saved, "%s\\%s", folder, answer.file) >= (int)sizeof m_saved)
        return false;
    FILE* f = fopen(m_saved, "wb+");
    if (!f)
        return false;
    bool ok = fwrite(body, 1, length, f) == length;
    // fclose comes first in the expression so that it runs even after a short write. It also
    // flushes, so a full disk may show only here; a partial file is then deleted.
    ok = fclose(f) == 0 && ok;
    if (!ok)
        DeleteFileA(m_saved);
    return ok;
}

// Turns the download window into the question whether to start: the buttons appear and the loop
// runs until the window is closed, a stop or a WM_QUIT. Without a window the answer is no, so
// nothing starts unasked.
bool ThreadUpdate::AskStart(DlgNewVersion* dlg)
{
    HWND w = dlg->m_hWnd;
    if (!w)
        return false;
    static const int kShown[] = {IDC_NV_START, IDOK, IDCANCEL};
    for (int id : kShown)
        ShowWindow(GetDlgItem(w, id), SW_SHOW);
    while (IsWindow(w) && !Stopping() && PumpThread())
        Sleep(10);
    if (IsWindow(w))
        DestroyWindow(w);
    // Read from the dialog object, which outlives its window; 1 is the value of IDOK.
    return dlg->GetReturnValu() == 1;
}

int ThreadUpdate::StartInstaller(const CheckAnswer& answer)
{
    // What runs is what was checked: the saved file is read back against the digest once more.
    unsigned char digest[UPDATE_DIGEST_SIZE];
    if (!UpdateFileDigest(m_saved, digest) || memcmp(digest, answer.digest, sizeof digest)) {
        Log("update: the saved installer changed on the disk; not started");
        DeleteFileA(m_saved);
        return UPDATE_PASS_REFUSED;
    }
    if (!StartUpdateProgram(m_saved, 0, 0, 0)) {
        Log("update: the installer did not start");
        return UPDATE_PASS_NOTSTARTED;
    }
    // Sent only once the installer has started. The call waits until the main window has handled
    // it, one of the cases for which Stop keeps answering sent messages.
    if (m_main)
        SendMessageA(m_main, XM_UPDATEQUIT, 0, 0);
    return UPDATE_PASS_STARTED;
}
