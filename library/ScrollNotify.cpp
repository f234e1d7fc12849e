// Scroll-value notification: SetScrollInfo, SetScrollRange and SetScrollPos of every window of
// the process reach the system with redraw off and are followed by KWM_SCROLLCHANGED, so that the
// window and control bases paint their own bars.
//
// The entries are redirected in place: the first whole instructions of each entry are copied to a
// trampoline (followed by a jump back), and the entry is overwritten with a jump to the
// replacement. The replacement calls the trampoline, so the original code runs untouched and
// nothing is ever unhooked while other threads may call in. Besides user32's exported entries,
// win32u's NtUserSetScrollInfo is redirected when it exists: the system's own controls (the list
// box) call it directly. A replacement reached from inside another (user32 going down to win32u)
// only forces redraw off; the outermost one sends the message.
#include "ZorbStyle.h"

#include <stdio.h>
#include <string.h>

namespace {

typedef int(WINAPI* SetScrollInfoFn)(HWND, int, LPCSCROLLINFO, BOOL);
typedef int(WINAPI* SetScrollPosFn)(HWND, int, int, BOOL);
typedef BOOL(WINAPI* SetScrollRangeFn)(HWND, int, int, int, BOOL);

SetScrollInfoFn g_SetScrollInfo = 0;
SetScrollInfoFn g_NtSetScrollInfo = 0;
SetScrollPosFn g_SetScrollPos = 0;
SetScrollRangeFn g_SetScrollRange = 0;

DWORD g_Depth = TLS_OUT_OF_INDEXES;
bool g_Installed = false;
bool g_InstallOk = false;
CRITICAL_SECTION g_InstallLock;
volatile LONG g_InstallLockReady = 0;

// Nesting depth of the replacements on this thread, kept without disturbing the last error that
// the system call leaves for the caller.
struct Nest {
    bool outer;
    Nest()
    {
        DWORD e = GetLastError();
        UINT_PTR d = (UINT_PTR)TlsGetValue(g_Depth);
        outer = d == 0;
        TlsSetValue(g_Depth, (void*)(d + 1));
        SetLastError(e);
    }
    ~Nest()
    {
        DWORD e = GetLastError();
        UINT_PTR d = (UINT_PTR)TlsGetValue(g_Depth);
        TlsSetValue(g_Depth, (void*)(d ? d - 1 : 0));
        SetLastError(e);
    }
};

void Notify(const Nest& n, HWND hwnd)
{
    if (!n.outer || !hwnd)
        return;
    DWORD e = GetLastError();
    // A window is only ever sent messages from its own thread; other threads post.
    if (GetWindowThreadProcessId(hwnd, 0) == GetCurrentThreadId())
        SendMessageA(hwnd, KWM_SCROLLCHANGED, 0, 0);
    else
        PostMessageA(hwnd, KWM_SCROLLCHANGED, 0, 0);
    SetLastError(e);
}

int WINAPI MySetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL)
{
    Nest n;
    int r = g_SetScrollInfo(hwnd, bar, info, FALSE);
    Notify(n, hwnd);
    return r;
}

int WINAPI MyNtSetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL)
{
    Nest n;
    int r = g_NtSetScrollInfo(hwnd, bar, info, FALSE);
    Notify(n, hwnd);
    return r;
}

int WINAPI MySetScrollPos(HWND hwnd, int bar, int pos, BOOL)
{
    Nest n;
    int r = g_SetScrollPos(hwnd, bar, pos, FALSE);
    Notify(n, hwnd);
    return r;
}

BOOL WINAPI MySetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL)
{
    Nest n;
    BOOL r = g_SetScrollRange(hwnd, bar, minPos, maxPos, FALSE);
    Notify(n, hwnd);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Code memory for trampolines, spot the patched module on x64 so that 32-bit displacements reach.

struct CodeArea {
    unsigned char* base;
    size_t used;
    size_t size;
};
CodeArea g_Areas[8];
int g_AreaCount = 0;

unsigned char* AllocCode(const unsigned char* spot, size_t n)
{
    for (int i = 0; i < g_AreaCount; ++i) {
        CodeArea& a = g_Areas[i];
        INT_PTR dist = (INT_PTR)(a.base - spot);
        if (dist < 0)
            dist = -dist;
        if (a.used + n <= a.size && (sizeof(void*) == 4 || dist < 0x70000000)) {
            unsigned char* p = a.base + a.used;
            a.used += (n + 15) & ~(size_t)15;
            return p;
        }
    }
    if (g_AreaCount >= 8)
        return 0;
    unsigned char* mem = 0;
#ifdef _WIN64
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    UINT_PTR gran = si.dwAllocationGranularity;
    UINT_PTR start = ((UINT_PTR)spot) & ~(gran - 1);
    for (UINT_PTR step = gran; step < 0x60000000 && !mem; step += gran) {
        if (start > step)
            mem = (unsigned char*)VirtualAlloc((void*)(start - step), 4096,
                                               MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
        if (!mem)
            mem = (unsigned char*)VirtualAlloc((void*)(start + step), 4096,
                                               MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    }
#else
    (void)spot;
    mem = (unsigned char*)VirtualAlloc(0, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
#endif
    if (!mem)
        return 0;
    CodeArea& a = g_Areas[g_AreaCount++];
    a.base = mem;
    a.size = 4096;
    a.used = (n + 15) & ~(size_t)15;
    return mem;
}

// ---------------------------------------------------------------------------------------------
// Instruction lengths of the prologues met at system entries. Anything not understood makes the
// redirection of that function give up, leaving it untouched.

struct Insn {
    int len;
    int relOffset;    // offset of a 32-bit displacement to move (rip-relative or rel32), or -1
    bool terminal;    // an unconditional jump: nothing after it runs
    bool rel8Jump;    // EB xx: rewritten as a long jump
};

int ModrmLength(const unsigned char* p, bool x64, int* ripDisp)
{
    unsigned char m = p[0];
    int mod = m >> 6, rm = m & 7;
    int len = 1;
    *ripDisp = -1;
    if (mod == 3)
        return len;
    if (rm == 4) {  // SIB
        unsigned char sib = p[1];
        ++len;
        if (mod == 0 && (sib & 7) == 5)
            len += 4;
    } else if (mod == 0 && rm == 5) {
        if (x64)
            *ripDisp = len;
        len += 4;
        return len;
    }
    if (mod == 1)
        len += 1;
    else if (mod == 2)
        len += 4;
    return len;
}

bool Decode(const unsigned char* p, Insn* out)
{
#ifdef _WIN64
    const bool x64 = true;
#else
    const bool x64 = false;
#endif
    int i = 0;
    bool opsize = false, rexW = false;
    for (;;) {
        unsigned char b = p[i];
        if (b == 0x66) {
            opsize = true;
            ++i;
        } else if (b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x3E || b == 0x26 ||
                   b == 0x36 || b == 0x64 || b == 0x65) {
            ++i;
        } else {
            break;
        }
    }
    if (x64 && (p[i] & 0xF0) == 0x40) {
        rexW = (p[i] & 8) != 0;
        ++i;
    }
    unsigned char op = p[i++];
    int disp = -1;
    out->relOffset = -1;
    out->terminal = false;
    out->rel8Jump = false;
    int imm = 0;
    switch (op) {
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F:
    case 0x90:
        break;
    case 0x6A:
        imm = 1;
        break;
    case 0x68:
        imm = 4;
        break;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        imm = rexW ? 8 : (opsize ? 2 : 4);
        break;
    case 0x01: case 0x03: case 0x09: case 0x0B: case 0x21: case 0x23: case 0x29: case 0x2B:
    case 0x31: case 0x33: case 0x39: case 0x3B: case 0x84: case 0x85: case 0x88: case 0x89:
    case 0x8A: case 0x8B: case 0x8D:
        i += ModrmLength(p + i, x64, &disp);
        break;
    case 0x83: case 0xC6: case 0x80:
        imm = 1;
        i += ModrmLength(p + i, x64, &disp);
        break;
    case 0x81: case 0xC7:
        imm = opsize ? 2 : 4;
        i += ModrmLength(p + i, x64, &disp);
        break;
    case 0xF6:
        if (((p[i] >> 3) & 7) != 0)
            return false;
        imm = 1;
        i += ModrmLength(p + i, x64, &disp);
        break;
    case 0xE9:
        out->relOffset = i;
        out->terminal = true;
        imm = 4;
        break;
    case 0xE8:
        out->relOffset = i;
        imm = 4;
        break;
    case 0xEB:
        out->rel8Jump = true;
        out->terminal = true;
        imm = 1;
        break;
    case 0xFF: {
        int reg = (p[i] >> 3) & 7;
        if (reg != 4 && reg != 6 && reg != 2)  // jmp, push, call through memory
            return false;
        out->terminal = reg == 4;
        i += ModrmLength(p + i, x64, &disp);
        break;
    }
    case 0x0F:
        if (p[i] == 0x1F) {  // multi-byte nop
            ++i;
            i += ModrmLength(p + i, x64, &disp);
            break;
        }
        return false;
    default:
        return false;
    }
    out->len = i + imm;
    return true;
}

// The position of a rip-relative displacement inside an instruction with a ModRM byte.
int RipDispOffset(const unsigned char* p, int len)
{
#ifdef _WIN64
    int i = 0;
    while (p[i] == 0x66 || p[i] == 0xF0 || p[i] == 0xF2 || p[i] == 0xF3 || p[i] == 0x2E ||
           p[i] == 0x3E || p[i] == 0x26 || p[i] == 0x36 || p[i] == 0x64 || p[i] == 0x65)
        ++i;
    if ((p[i] & 0xF0) == 0x40)
        ++i;
    unsigned char op = p[i++];
    if (op == 0x0F)
        ++i;
    if (op == 0xE8 || op == 0xE9 || op == 0xEB || (op >= 0x50 && op <= 0x5F) || op == 0x90 ||
        op == 0x6A || op == 0x68 || (op >= 0xB8 && op <= 0xBF))
        return -1;
    if (i >= len)
        return -1;
    unsigned char m = p[i];
    if ((m >> 6) == 0 && (m & 7) == 5)
        return i + 1;
#else
    (void)p;
    (void)len;
#endif
    return -1;
}

// Writes into `at` the bytes of a jump placed at `site` to `to`: rel32 when it reaches, else an
// absolute one (x64, 14 bytes).
int WriteJump(unsigned char* at, const unsigned char* site, const void* to)
{
    INT_PTR rel = (INT_PTR)((const unsigned char*)to - (site + 5));
    if (sizeof(void*) == 4 || (rel >= INT_MIN && rel <= INT_MAX)) {
        at[0] = 0xE9;
        int r = (int)rel;
        memcpy(at + 1, &r, 4);
        return 5;
    }
    at[0] = 0xFF;
    at[1] = 0x25;
    memset(at + 2, 0, 4);
    memcpy(at + 6, &to, sizeof(void*));
    return 14;
}

// Puts `n` new bytes over a live entry, as one atomic store where the bytes share an aligned
// 8-byte (16 on x64) unit, so a thread entering meanwhile sees either the old or the new code.
bool PatchEntry(unsigned char* entry, const unsigned char* bytes, int n)
{
    DWORD old;
    if (!VirtualProtect(entry, n, PAGE_EXECUTE_READWRITE, &old))
        return false;
    bool done = false;
#ifdef _WIN64
    UINT_PTR a = (UINT_PTR)entry & ~(UINT_PTR)15;
    if ((UINT_PTR)entry + n <= a + 16) {
        volatile LONG64* unit = (volatile LONG64*)a;
        LONG64 cur[2] = {unit[0], unit[1]};
        LONG64 next[2] = {cur[0], cur[1]};
        memcpy((unsigned char*)next + ((UINT_PTR)entry - a), bytes, n);
        unsigned char ok;
        __asm__ __volatile__("lock cmpxchg16b %1\n\tsete %0"
                             : "=q"(ok), "+m"(*unit), "+a"(cur[0]), "+d"(cur[1])
                             : "b"(next[0]), "c"(next[1])
                             : "memory", "cc");
        done = ok != 0;
    }
#else
    UINT_PTR a = (UINT_PTR)entry & ~(UINT_PTR)7;
    if ((UINT_PTR)entry + n <= a + 8) {
        LONG64* unit = (LONG64*)a;
        LONG64 cur = *unit;
        LONG64 next = cur;
        memcpy((unsigned char*)&next + ((UINT_PTR)entry - a), bytes, n);
        done = InterlockedCompareExchange64(unit, next, cur) == cur;
    }
#endif
    if (!done)
        memcpy(entry, bytes, n);
    DWORD ignored;
    VirtualProtect(entry, n, old, &ignored);
    FlushInstructionCache(GetCurrentProcess(), entry, n);
    return true;
}

// Redirects `entry` to `replacement`; the answer is the address that runs the original code.
void* Redirect(unsigned char* entry, void* replacement)
{
    if (!entry)
        return 0;
    unsigned char* tramp = AllocCode(entry, 128);
    if (!tramp)
        return 0;
    int copied = 0, out = 0;
    bool ended = false;
    while (copied < 5 && !ended) {
        Insn in;
        if (!Decode(entry + copied, &in))
            return 0;
        const unsigned char* src = entry + copied;
        if (in.rel8Jump) {
            out += WriteJump(tramp + out, tramp + out, src + 2 + (signed char)src[1]);
        } else if (in.relOffset >= 0) {
            int rel;
            memcpy(&rel, src + in.relOffset, 4);
            const unsigned char* target = src + in.len + rel;
            if (src[in.relOffset - 1] == 0xE9) {
                out += WriteJump(tramp + out, tramp + out, target);
            } else {  // call rel32: the trampoline lies within reach of the module
                memcpy(tramp + out, src, in.len);
                INT_PTR nrel = (INT_PTR)(target - (tramp + out + in.len));
                if (nrel < INT_MIN || nrel > INT_MAX)
                    return 0;
                int r = (int)nrel;
                memcpy(tramp + out + in.relOffset, &r, 4);
                out += in.len;
            }
        } else {
            memcpy(tramp + out, src, in.len);
            int d = RipDispOffset(src, in.len);
            if (d >= 0) {
                int rel;
                memcpy(&rel, src + d, 4);
                const unsigned char* target = src + in.len + rel;
                INT_PTR nrel = (INT_PTR)(target - (tramp + out + in.len));
                if (nrel < INT_MIN || nrel > INT_MAX)
                    return 0;
                int r = (int)nrel;
                memcpy(tramp + out + d, &r, 4);
            }
            out += in.len;
        }
        copied += in.len;
        ended = in.terminal;
    }
    if (!ended)
        out += WriteJump(tramp + out, tramp + out, entry + copied);
    FlushInstructionCache(GetCurrentProcess(), tramp, out);

    // The entry jumps to a relay next to the trampoline when the replacement is out of reach.
    unsigned char patch[32];
    memset(patch, 0x90, sizeof(patch));
    INT_PTR rel = (INT_PTR)((unsigned char*)replacement - (entry + 5));
    void* dest = replacement;
    if (sizeof(void*) == 8 && (rel < INT_MIN || rel > INT_MAX)) {
        // An absolute jump (14 bytes) in the relay, which lies within reach of the entry.
        unsigned char* relay = tramp + ((out + 15) & ~15);
        relay[0] = 0xFF;
        relay[1] = 0x25;
        memset(relay + 2, 0, 4);
        memcpy(relay + 6, &replacement, sizeof(void*));
        FlushInstructionCache(GetCurrentProcess(), relay, 14);
        dest = relay;
    }
    WriteJump(patch, entry, dest);
    if (patch[0] != 0xE9)
        return 0;
    if (!PatchEntry(entry, patch, copied))
        return 0;
    return tramp;
}

// Only modules already in the process: this runs under the loader lock, and a system without
// win32u (or whose user32 does not use it) has nothing there to redirect.
unsigned char* Entry(const char* module, const char* name)
{
    HMODULE m = GetModuleHandleA(module);
    return m ? (unsigned char*)GetProcAddress(m, name) : 0;
}

void EnsureLock()
{
    if (InterlockedCompareExchange(&g_InstallLockReady, 1, 0) == 0) {
        InitializeCriticalSection(&g_InstallLock);
        InterlockedExchange(&g_InstallLockReady, 2);
    }
    while (g_InstallLockReady != 2)
        Sleep(0);
}

}  // namespace

bool InstallScrollNotify()
{
    EnsureLock();
    EnterCriticalSection(&g_InstallLock);
    bool ok = true;
    if (!g_Installed) {
        // Only one copy of the library per process may redirect the entries.
        char name[64];
        sprintf(name, "Local\\ZorbScrollNotify.%lu", GetCurrentProcessId());
        HANDLE mark = CreateMutexA(0, FALSE, name);
        bool other = mark && GetLastError() == ERROR_ALREADY_EXISTS;
        if (other) {
            CloseHandle(mark);
        } else {
            g_Depth = TlsAlloc();
            if (g_Depth == TLS_OUT_OF_INDEXES) {
                ok = false;
            } else {
                // The mark stays open for the life of the process.
                unsigned char* e;
                if ((e = Entry("win32u.dll", "NtUserSetScrollInfo")) != 0) {
                    g_NtSetScrollInfo = (SetScrollInfoFn)Redirect(e, (void*)MyNtSetScrollInfo);
                    ok = ok && g_NtSetScrollInfo;
                }
                if ((e = Entry("user32.dll", "SetScrollInfo")) != 0) {
                    g_SetScrollInfo = (SetScrollInfoFn)Redirect(e, (void*)MySetScrollInfo);
                    ok = ok && g_SetScrollInfo;
                }
                if ((e = Entry("user32.dll", "SetScrollPos")) != 0) {
                    g_SetScrollPos = (SetScrollPosFn)Redirect(e, (void*)MySetScrollPos);
                    ok = ok && g_SetScrollPos;
                }
                if ((e = Entry("user32.dll", "SetScrollRange")) != 0) {
                    g_SetScrollRange = (SetScrollRangeFn)Redirect(e, (void*)MySetScrollRange);
                    ok = ok && g_SetScrollRange;
                }
            }
        }
        g_Installed = true;
        g_InstallOk = ok;
    }
    ok = g_InstallOk;
    LeaveCriticalSection(&g_InstallLock);
    return ok;
}

bool IsScrollNotifyInstalled()
{
    return g_SetScrollInfo || g_NtSetScrollInfo || g_SetScrollPos || g_SetScrollRange;
}
