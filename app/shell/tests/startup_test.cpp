// Start-up of the main program: the command line, and the real program started as separate
// processes (the "crash" argument, the instance limit, the password gate).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passwordcleanup.h"
#include "startkeys.h"
#include "startup.h"
#include "support.h"

using tolvatest::ProgramFolder;
using tolvatest::WaitFor;

namespace {

// A started program; ended (by its id) when the test is done with it.
struct Process {
    // Zeroed handles mark a process that was not started; Running and the destructor test hProcess
    // before they use it.
    PROCESS_INFORMATION pi = {};
    bool Start(const std::string& exe, const std::string& args)
    {
        // The path is quoted so that a space in the folder name does not split it, and the
        // arguments follow verbatim after one space.
        std::string cmd = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
        // CreateProcessA takes its command line as a writable buffer, so it gets a zero-terminated
        // copy and not the string's own memory.
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        STARTUPINFOA si = {sizeof si};
        return CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    // A zero timeout only polls: WAIT_TIMEOUT means that the process has not ended.
    bool Running() { return pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code once it ended within the time, else STILL_ACTIVE.
    DWORD WaitExit(DWORD ms = 15000)
    {
        // The result of the wait can be ignored, because a process that is still running answers
        // STILL_ACTIVE below and so fails the caller's comparison.
        WaitFor([&] { return !Running(); }, ms);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    void Kill()
    {
        if (Running()) {
            // The code 77 differs from the 0, 1 and -1 that the tests expect, so a killed process
            // is not mistaken for one that ended by itself.
            TerminateProcess(pi.hProcess, 77);
            // TerminateProcess returns before the process is gone. The wait lets its kernel
            // objects go first, which the instance test needs, as it starts a new copy right after
            // a kill.
            WaitForSingleObject(pi.hProcess, 10000);
        }
    }
    ~Process()
    {
        // Kill needs the process handle, so it runs before the handles are closed.
        Kill();
        if (pi.hProcess) {
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

// Carries one search through EnumWindows: pid, cls and caption are what to look for, found is the
// answer and stays null without a match.
struct Find {
    DWORD pid;
    std::string cls, caption;
    HWND found;
};

BOOL CALLBACK FindProc(HWND w, LPARAM p)
{
    Find* f = (Find*)p;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // Hidden windows are passed over, so a frame or dialog counts only once it is shown.
    if (pid != f->pid || !IsWindowVisible(w))
        return TRUE;
    char cls[64] = "", text[256] = "";
    GetClassNameA(w, cls, sizeof cls);
    GetWindowTextA(w, text, sizeof text);
    // Either criterion is enough. An empty one is skipped; otherwise a search by class alone would
    // also hit windows without a title.
    if ((!f->cls.empty() && f->cls == cls) || (!f->caption.empty() && f->caption == text)) {
        f->found = w;
        // FALSE ends the enumeration, so the first match is the one kept.
        return FALSE;
    }
    return TRUE;
}

HWND WindowOf(const Process& p, const std::string& cls, const std::string& caption = "")
{
    Find f = {p.pi.dwProcessId, cls, caption, nullptr};
    // EnumWindows also returns FALSE when the callback stops it, so its result says nothing about
    // success; f.found does.
    EnumWindows(FindProc, (LPARAM)&f);
    return f.found;
}

// The class of the process's main frame ("KWnd<n>" with n its instance number), or "".
std::string FrameClassOf(const Process& p)
{
    // Tries the five instance numbers 0 to 4. The answer is empty until the frame is visible,
    // which lets the tests poll this function.
    for (int n = 0; n < 5; ++n) {
        std::string cls = "KWnd" + std::to_string(n);
        HWND w = WindowOf(p, cls);
        // EnumWindows also reports owned top-level windows; GetParent gives the owner of an owned
        // popup, so only a window without one counts as the frame.
        if (w && GetParent(w) == nullptr)
            return cls;
    }
    return "";
}

std::string BuiltProgram() { return tolvatest::BuiltProgramDir() + "Tolvaran.exe"; }

// A program folder with its own copy of the main program.
struct ProgramCopy {
    ProgramFolder folder;
    std::string exe;
    // A failed copy leaves exe empty, and each test asserts on that before it starts anything: a
    // fatal gtest assertion cannot stand in a constructor.
    ProgramCopy() { exe = folder.CopyIn(BuiltProgram(), "Tolvaran.exe") ? folder / "Tolvaran.exe" : ""; }
};

}  // namespace

TEST(StartUp, CrashArgumentIsExact)
{
    struct Case {
        const char* line;
        bool crash;
    } cases[] = {{"crash", true}, {"crash ", false}, {" crash", false}, {"crashx", false}, {"Crash", false},
                 {"", false},     {"crash crash", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.crash, IsCrashArgument(c.line));
    }
}

TEST(StartUp, InstanceSlotNamesAreDistinctKernelObjects)
{
    char a[64], b[64];
    InstanceSlotName(0, a, sizeof a);
    InstanceSlotName(4, b, sizeof b);
    EXPECT_STRNE(a, b);
    // An object of that name held elsewhere makes the slot busy; other windows of the program
    // (whatever their class) never do.
    HANDLE held = CreateMutexA(nullptr, FALSE, a);
    // The mutex is created without being owned: the existence of the name is what must make slot 0
    // busy.
    ASSERT_NE(nullptr, held);
    int n = AcquireInstanceSlot();
    // At least 1 and not exactly 1, since a running copy of the program may hold further slots.
    EXPECT_GE(n, 1);
    ReleaseInstanceSlot();
    CloseHandle(held);
}

TEST(StartUp, DefaultRectIsTheMiddleHalfOfTheDesktop)
{
    RECT d;
    GetClientRect(GetDesktopWindow(), &d);
    RECT r = DefaultFrameRect();
    // A desktop of 1366 by 768 gives left 341 and right 1366 - 341 = 1025. Computing 1366 * 3 / 4
    // would give 1024, so the subtraction matters for widths that 4 does not divide.
    EXPECT_EQ(d.right / 4, r.left);
    EXPECT_EQ(d.bottom / 4, r.top);
    EXPECT_EQ(d.right - d.right / 4, r.right);
    EXPECT_EQ(d.bottom - d.bottom / 4, r.bottom);
}

TEST(StartUpProcess, CrashArgumentEndsAtOnce)
{
    ProgramCopy prog;
    ASSERT_FALSE(prog.exe.empty());
    Process p;
    ASSERT_TRUE(p.Start(prog.exe, "crash"));
    // Exit codes are unsigned, so -1 arrives as 0xFFFFFFFF and needs the cast.
    EXPECT_EQ((DWORD)-1, p.WaitExit());
    // Nothing was made: no log folder content, no layout file.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((prog.folder / "winopen.ini").c_str()));
}

TEST(StartUpProcess, SixthInstanceIsRefusedAndAFreedNumberIsTakenAgain)
{
    // Declared before the processes and therefore destroyed after they have ended.
    PasswordCleanup clean;
    ProgramCopy prog;
    ASSERT_FALSE(prog.exe.empty());
    Process p[5];
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(p[i].Start(prog.exe, ""));
        // Started one after the other, so each takes the next number.
        std::string want = "KWnd" + std::to_string(i);
        // Waiting for each frame before the next start fixes the order; copies starting together
        // could take their numbers in any order.
        ASSERT_TRUE(WaitFor([&] { return FrameClassOf(p[i]) == want; }, 20000)) << FrameClassOf(p[i]);
    }
    Process sixth;
    ASSERT_TRUE(sixth.Start(prog.exe, ""));
    // The five running copies hold 0 to 4. The refused one leaves with code 0, so the sign of
    // refusal is that it ends at all.
    EXPECT_EQ(0u, sixth.WaitExit());

    // Number 2 becomes free while 0, 1, 3 and 4 stay taken, so the new copy has to fill the gap
    // and not count on.
    p[2].Kill();
    Process again;
    ASSERT_TRUE(again.Start(prog.exe, ""));
    EXPECT_TRUE(WaitFor([&] { return FrameClassOf(again) == "KWnd2"; }, 20000)) << FrameClassOf(again);
}

TEST(StartUpProcess, PasswordGate)
{
    PasswordCleanup clean;
    ProgramCopy prog;
    ASSERT_FALSE(prog.exe.empty());

    // The dialog's text field and its buttons, driven from here.
    auto answer = [](Process& p, const char* text, int button) {
        // The polling condition stores the handle it finds, so dlg is valid once the wait
        // succeeds.
        HWND dlg = nullptr;
        if (!WaitFor([&] { return (dlg = WindowOf(p, "", "Введите пароль")) != nullptr; }, 20000))
            return false;
        if (text)
            SetDlgItemTextA(dlg, IDC_PASSWORD_TEXT, text);
        // Posted and not sent: if the button opens the error box, a sent message would not return
        // until that box closes, and this same thread has to close it.
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        return true;
    };
    auto wrongBox = [](Process& p) {
        HWND box = nullptr;
        // Without a box the empty string comes back, and the caller's search for the message then
        // fails the test.
        if (!WaitFor([&] { return (box = WindowOf(p, "", "Ошибка")) != nullptr; }, 10000))
            return std::string();
        // The text is read before OK is posted, while the box still exists.
        std::string text = tolvatest::WindowStaticText(box);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return text;
    };

    // The capital first letter matters: the "wrong" case below differs from this password only
    // there.
    ASSERT_TRUE(StoreStartPassword("Верный"));
    {
        SCOPED_TRACE("cancel");
        Process p;
        ASSERT_TRUE(p.Start(prog.exe, ""));
        ASSERT_TRUE(answer(p, nullptr, IDCANCEL));
        // Cancel and a wrong password both end the program with code 1, unlike the 0 of a refused
        // instance.
        EXPECT_EQ(1u, p.WaitExit());
        EXPECT_EQ("", FrameClassOf(p));
    }
    {
        SCOPED_TRACE("wrong");
        Process p;
        ASSERT_TRUE(p.Start(prog.exe, ""));
        ASSERT_TRUE(answer(p, "верный", IDOK));
        EXPECT_NE(std::string::npos, wrongBox(p).find("Неверный пароль"));
        EXPECT_EQ(1u, p.WaitExit());
    }
    {
        SCOPED_TRACE("right");
        Process p;
        ASSERT_TRUE(p.Start(prog.exe, ""));
        ASSERT_TRUE(answer(p, "Верный", IDOK));
        EXPECT_TRUE(WaitFor([&] { return !FrameClassOf(p).empty(); }, 20000));
    }

    // The old form, the text itself: accepted once typed exactly, then stored as its hash.
    const char plain[] = "Secret";
    // Replaces the hash stored above. sizeof counts the terminating zero, so 7 bytes are written
    // for "Secret".
    ASSERT_TRUE(Reestr::Write(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, plain, sizeof plain));
    {
        SCOPED_TRACE("plain, other case");
        Process p;
        ASSERT_TRUE(p.Start(prog.exe, ""));
        ASSERT_TRUE(answer(p, "secret", IDOK));
        EXPECT_NE(std::string::npos, wrongBox(p).find("Неверный пароль"));
        EXPECT_EQ(1u, p.WaitExit());
    }
    {
        SCOPED_TRACE("plain, exact");
        Process p;
        ASSERT_TRUE(p.Start(prog.exe, ""));
        ASSERT_TRUE(answer(p, "Secret", IDOK));
        EXPECT_TRUE(WaitFor([&] { return !FrameClassOf(p).empty(); }, 20000));
    }
    unsigned char buf[256];
    // Holds the buffer's capacity going in and the number of bytes read coming out.
    DWORD size = sizeof buf;
    ASSERT_EQ(Reestr::kRead, Reestr::ReadValue(HKEY_LOCAL_MACHINE, STARTPASS_KEY, STARTPASS_VALUE, buf, &size));
    // The value must now have the length and the leading mark of the hash form, and the same text
    // must still match it.
    EXPECT_EQ((DWORD)STARTPASS_HASHSIZE, size);
    EXPECT_EQ(0, memcmp(buf, STARTPASS_MAGIC, 4));
    EXPECT_EQ(kPassMatch, CheckStartPassword(buf, size, "Secret"));
}
