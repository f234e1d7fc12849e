// Scenarios of the host's own handling of plug-in messages: every id the host acts on before it
// passes a message on, sent through XSendPluginsMessage, with the effect looked at from here.
#include "hostprobe.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datch.h"
#include "kmenu.h"

namespace probe {
namespace {

typedef Scenario::Task Task;

const char kProbeWndClass[] = "TolvaProbeWnd";
const UINT KWM_PLACEMENT = 10036;  // the host asks a hosted window where it wants to go
const UINT KWM_HOSTED = 10037;     // the hosting document window tells its window

// Answers two host messages itself and leaves everything else to DefWindowProcA. KWM_HOSTED is
// recorded with this window in a[0] and wParam in a[1]; ScRegisterWindow later compares that a[1]
// with the window's real parent.
LRESULT CALLBACK ProbeWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == KWM_PLACEMENT)
        return 2;  // stay in the centre
    if (msg == KWM_HOSTED) {
        Obs o;
        o.what = "hosted";
        o.a[0] = (INT_PTR)hwnd;
        o.a[1] = (INT_PTR)wp;
        Record(o);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// A window of the probe's own (main thread only).
HWND MakeWindow(const char* text, DWORD style, HWND parent, int w = 300, int h = 200)
{
    // A plain static with no lock, which is one reason for the main-thread rule. The other is that
    // a window belongs to the thread that creates it, and its messages are dispatched there.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ProbeWindowProc;
        wc.hInstance = g_Module;
        wc.lpszClassName = kProbeWndClass;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowExA(0, kProbeWndClass, text, style, 20, 20, w, h, parent, 0, g_Module, 0);
}

// Waits up to ms for message id to be recorded after seq. The caller has to take LastSeq() before
// it sends, or the message may already lie behind the mark.
bool Broadcast(long seq, UINT32 id, DWORD ms = 3000)
{
    return WaitObs(seq, IsMsg(id), ms);
}

// Counts what has been recorded so far and does not wait. It fits after a send that has returned;
// for posted work the callers run DrainMain first.
size_t CountMsg(long seq, UINT32 id) { return Since(seq, IsMsg(id)).size(); }

// ---------------------------------------------------------------------------------------------

void ScBind(Scenario& s)
{
    // Pairs each callback's name with the pointer held in g_Cb, so that one loop can check them
    // all and a failure carries the name of the callback that was not found.
    struct {
        const char* name;
        const void* fn;
    } cbs[] = {
        {"XSendPluginsMessage", (const void*)g_Cb.XSendPluginsMessage},
        {"XPostPluginsMessage", (const void*)g_Cb.XPostPluginsMessage},
        {"XWriteCardObject", (const void*)g_Cb.XWriteCardObject},
        {"XSetCardObject", (const void*)g_Cb.XSetCardObject},
        {"XGetCardObject", (const void*)g_Cb.XGetCardObject},
        {"XFindAdress", (const void*)g_Cb.XFindAdress},
        {"XInitBase", (const void*)g_Cb.XInitBase},
        {"XCenterMaps", (const void*)g_Cb.XCenterMaps},
        {"XDistance", (const void*)g_Cb.XDistance},
        {"XRedrawAllWndMap", (const void*)g_Cb.XRedrawAllWndMap},
        {"XFindGetKoor", (const void*)g_Cb.XFindGetKoor},
        {"XGeoInScreen", (const void*)g_Cb.XGeoInScreen},
        {"XScreenInGeo", (const void*)g_Cb.XScreenInGeo},
        {"XStartReadPointsTimes", (const void*)g_Cb.XStartReadPointsTimes},
        {"GSetRepearFuel", (const void*)g_Cb.GSetRepearFuel},
        {"GGetRepearFuel", (const void*)g_Cb.GGetRepearFuel},
        {"XAddMarshrut", (const void*)g_Cb.XAddMarshrut},
    };
    for (auto& c : cbs)
        s.Check(c.name, c.fn != nullptr, "bound by name in the main program's module");
    // Searches from sequence 0, because this call was made while the plug-in was being set up,
    // long before the scenario began.
    std::vector<Obs> hw = Since(0, IsCall("PSetHwndMain"));
    s.Check("hwndmain-thread", !hw.empty() && hw[0].main && (HWND)hw[0].a[0] == g_Main,
            "PSetHwndMain came once with the main window on its thread");
    s.Check("plugin-id", g_Id > 0, "id %ld", (long)g_Id);
}

// Send: the answer, word 15, the trailing pointer, a payload, and a sender on a worker thread.
void ScSend(Scenario& s)
{
    if (!g_Cb.XSendPluginsMessage)
        s.Fail("bound", "XSendPluginsMessage is not bound");
    // Makes the probe's own PluginProc answer 61001 with 7, a value that cannot be mistaken for
    // the default 0 or for the -1 that r starts with. It is put back to 0 further down.
    SetProcAnswer(61001, 7);
    char payload[] = "данные зонда";
    char trail[] = "хвост";
    long seq = LastSeq();
    int r = -1;
    // The lambda uses locals by reference, and payload and trail live on this stack. That works
    // because OnMain returns only after the lambda has run, as the check of r right below relies
    // on.
    s.OnMain([&] {
        PluginMsg m = Msg(61001, (UINT_PTR)payload, sizeof payload);
        // A deliberately wrong sender id. The word15 check expects the receiver to see g_Id, so it
        // passes only if the host replaces 12345 with the real id.
        m.idPlug = 12345;
        SetName(m, "Зонд-1");
        m.number = 5001;
        r = Send(m, trail);
    });
    s.Check("answer", r == 7, "answer %d", r);
    Obs o;
    // A short wait is enough here, since the send has already returned. The detailed checks are
    // nested under this one because o is filled only when the message was found.
    if (s.Check("delivered", WaitObs(seq, IsMsg(61001), 100, &o), "the sender's own PluginProc got it")) {
        s.Check("word15", o.m.idPlug == g_Id, "receiver saw id %d, its own %ld", o.m.idPlug, (long)g_Id);
        // Compares the address, not the text: a copy with the same characters would fail.
        s.Check("trailing", o.trailing == trail, "the trailing pointer is passed on unchanged");
        s.Check("payload", o.bytes.size() == sizeof payload && memcmp(o.bytes.data(), payload, sizeof payload) == 0,
                "word 1 points to the sender's data");
        s.Check("words", strcmp(o.m.name, "Зонд-1") == 0 && o.m.number == 5001 && o.m.len == sizeof payload,
                "name, number and word 2 as sent");
    }
    SetProcAnswer(61001, 0);
    seq = LastSeq();
    r = -1;
    s.OnWorker([&] { r = Send(Msg(61002)); });
    s.Check("worker-answer", r == 0, "a message nobody answers gives 0, also from a worker thread: %d", r);
    s.Check("worker-delivered", WaitObs(seq, IsMsg(61002), 100), "");
}

// Posts from several threads: all delivered, in order per thread, on the main thread, from the
// host's own copy of the payload.
void ScPost(Scenario& s)
{
    if (!g_Cb.XPostPluginsMessage)
        s.Fail("bound", "XPostPluginsMessage is not bound");
    // Four threads with 40 posts each make 160 messages, enough for the threads' posts to
    // interleave in the host's queue.
    const int kThreads = 4, kEach = 40;
    long seq = LastSeq();
    // A manual-reset event that starts unsignalled. One SetEvent releases all four workers
    // together, and it stays set, so a worker that reaches the wait late still passes.
    HANDLE go = CreateEventA(0, TRUE, FALSE, 0);
    // Several workers may add to this at once, hence the interlocked increment. It is read only
    // after every worker has been finished.
    volatile LONG refused = 0;
    std::vector<Task*> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(s.OnWorkerAsync([&, t] {
            // t is captured by value because the loop goes on changing it; go, refused and the
            // scenario are captured by reference, so this function must finish all workers before
            // those locals go away.
            WaitForSingleObject(go, 5000);
            for (int i = 0; i < kEach; ++i) {
                // Sixteen bytes: the thread's index, the number of the post, a fixed marker and
                // the thread id. The receiving side uses the first two to check order and the
                // third to check that the bytes are intact.
                INT32 buf[4] = {t, i, 0x5A5A5A5A, (INT32)GetCurrentThreadId()};
                if (Post(Msg(61010, (UINT_PTR)buf, sizeof buf)) != 1)
                    InterlockedIncrement(&refused);
                // If the host had kept only the pointer, delivery would show 0xEE bytes or a later
                // post's numbers in place of the marker and the expected count.
                memset(buf, 0xEE, sizeof buf);  // the host keeps its own copy
            }
        }));
    SetEvent(go);
    // Joining the workers first means that every post has been made and refused has its final
    // value before anything is judged. The event may be closed only after this, as the workers
    // wait on it.
    for (Task* w : workers)
        s.Finish(w);
    CloseHandle(go);
    s.Check("accepted", refused == 0, "%ld posts answered other than 1", (long)refused);
    // Posts are delivered later by the main thread, so this waits up to 10 seconds for all 160.
    // The list is then read afresh and its size compared exactly, which also catches a message
    // delivered more than once by that time.
    bool all = WaitCount(seq, IsMsg(61010), kThreads * kEach, 10000);
    std::vector<Obs> got = Since(seq, IsMsg(61010));
    s.Check("all-delivered", all && got.size() == kThreads * kEach, "%u of %d", (unsigned)got.size(),
            kThreads * kEach);
    // The post number expected next from each thread. With arrivals 0, 1, 3 from one thread, 3 is
    // compared with 2 and order turns false; next then becomes 4, so the rest is still followed.
    int next[kThreads] = {0, 0, 0, 0};
    bool order = true, intact = true, main = true, trail = true;
    for (const Obs& o : got) {
        main = main && o.main;
        trail = trail && o.trailing && o.trailEmpty;
        // The size is checked before the copy into v, because memcpy below reads exactly 16 bytes.
        if (o.bytes.size() != 16) {
            intact = false;
            continue;
        }
        INT32 v[4];
        memcpy(v, o.bytes.data(), 16);
        intact = intact && v[2] == 0x5A5A5A5A && v[0] >= 0 && v[0] < kThreads;
        // A damaged thread index must not be used to index next, so the range is tested again here
        // although intact has already noted it.
        if (v[0] >= 0 && v[0] < kThreads) {
            order = order && v[1] == next[v[0]];
            next[v[0]] = v[1] + 1;
        }
    }
    s.Check("order-per-thread", order, "each thread's posts arrive in the order they were made");
    s.Check("payload-copied", intact, "word 1 points to the host's copy, untouched by the sender's later writes");
    s.Check("main-thread", main, "posted messages are delivered on the main thread");
    s.Check("trailing-empty", trail, "posted messages carry an empty text as trailing pointer");

    // A plain number in word 1 does not survive posting.
    seq = LastSeq();
    // Word 1 holds the bare number 12345 with length 0. Nothing may read through it as an address,
    // and the check below expects the receiver to find a different, non-null pointer there.
    s.OnWorker([&] { Post(Msg(61011, 12345, 0)); });
    Obs o;
    if (s.Check("number-posted", WaitObs(seq, IsMsg(61011), 5000, &o), ""))
        s.Check("number-word1", o.m.data != 12345 && o.m.data != 0 && o.bytes.size() == 1,
                "word 1 = %p: a block of the host's", (void*)o.m.data);

    // The host's own handling never sees a posted message: 350 reaches the plug-ins untouched.
    seq = LastSeq();
    // 123 differs from the factor 2 that ScHostOnly expects from the host's handler. If a posted
    // 350 were handled by the host, the plug-ins would not read 123 here.
    float f = 123.0f;
    s.OnMain([&] { Post(Msg(PM_GETPRINTFONT, (UINT_PTR)&f, sizeof f)); });
    if (s.Check("posted-350-delivered", WaitObs(seq, IsMsg(PM_GETPRINTFONT), 5000, &o),
                "a posted 350 goes to the plug-ins, not to the host's handler")) {
        // Stays 0 unless exactly four bytes were recorded, so a wrong size also fails the
        // comparison below.
        float seen = 0;
        if (o.bytes.size() == sizeof seen)
            memcpy(&seen, o.bytes.data(), sizeof seen);
        s.Check("posted-350-untouched", seen == 123.0f, "the plug-ins read %g from the host's copy", seen);
    }
}

// 101: the window's text goes to its parent.
void ScSetParentTitle(Scenario& s)
{
    // Both windows are made on the main thread, the child inside the parent, so that the host has
    // a parent whose title it can set. Destroying the parent at the end takes the child with it.
    HWND parent = 0, child = 0;
    s.OnMain([&] {
        parent = MakeWindow("родитель", WS_POPUP, 0);
        child = MakeWindow("Заголовок зонда", WS_CHILD, parent);
    });
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_SETPARENTTITLE, (UINT_PTR)child)); });
    s.Check("parent-title", WindowText(parent) == "Заголовок зонда", "parent reads \"%s\"", WindowText(parent).c_str());
    s.Check("broadcast", Broadcast(seq, PM_SETPARENTTITLE), "");

    // From a worker thread.
    s.OnMain([&] { SetWindowTextA(child, "Заголовок из потока"); });
    // The child was given a new text just before, so a title left over from the first send cannot
    // pass this check.
    s.OnWorker([&] { Send(Msg(PM_SETPARENTTITLE, (UINT_PTR)child)); });
    s.Check("worker", WindowText(parent) == "Заголовок из потока", "parent reads \"%s\"", WindowText(parent).c_str());

    // A long text is cut to what fits 256 bytes.
    std::string longText(400, 'z');
    s.OnMain([&] {
        SetWindowTextA(child, longText.c_str());
        Send(Msg(PM_SETPARENTTITLE, (UINT_PTR)child));
    });
    std::string got = WindowText(parent);
    // Accepts 255 or 256 characters and then requires that they are the beginning of the long
    // text, so a wrong or damaged title of the right length still fails.
    s.Check("long-cut", got.size() >= 255 && got.size() <= 256 && longText.compare(0, got.size(), got) == 0,
            "parent got %u characters", (unsigned)got.size());

    seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_SETPARENTTITLE, 0)); });
    s.Check("null-broadcast", Broadcast(seq, PM_SETPARENTTITLE), "a null window is only passed on");
    s.OnMain([&] { DestroyWindow(parent); });
}

// ---------------------------------------------------------------------------------------------
// 102: the sensor-event dialog and the block rebuilt in its 3,280-byte room.

const size_t kRoom = 3280;

// Builds a test event whose fields depend on i, so that events differ from each other. For
// example, i = 3 gives word1 103, kind 3 and half1 1, while i = 4 gives word1 104, kind 1 and
// half1 0.
EventSensor Event(const std::string& name, const std::string& sound, int i)
{
    EventSensor e;
    // Clears padding, unset fields and the unused ends of the strings, so that equal arguments
    // give byte-for-byte equal events.
    memset(&e, 0, sizeof e);
    // The limit of lstrcpynA includes the terminator: a name keeps at most 49 bytes and the sound
    // on the next line at most 23. The full-room case below pads its strings to exactly these
    // lengths.
    lstrcpynA(e.name, name.c_str(), 50);
    lstrcpynA(e.text, sound.c_str(), 24);
    e.word1 = 100 + i;
    e.kind = (BYTE)(1 | (i & 2));
    e.half1 = (WORD)(i & 1);
    e.word2 = RGB(10 * i, 20, 30);
    e.byte1 = (BYTE)(5 + i);
    e.word3 = 0x00030002;
    e.byte5 = 8;
    e.word5 = RGB(0, 0, 0);
    e.word6 = RGB(255, 255, 255);
    return e;
}

// Packs one event and keeps only the bytes PackEventSensor reports as used. The tests build their
// expected data with it, so they compare packed forms and not the structure in memory.
std::vector<BYTE> Packed(const EventSensor& e)
{
    BYTE buf[EVENTSENSOR_PACKED_MAX + 16];
    int n = PackEventSensor(buf, e);
    return std::vector<BYTE>(buf, buf + n);
}

// Lays out one section: a 16-bit length, low byte first, then the packed events. The length leaves
// out its own two bytes, so a 300-byte body starts with 2C 01 and an empty list gives 00 00. The
// body must stay below 65,536 bytes, as only the low 16 bits are stored.
std::vector<BYTE> Section(const std::vector<EventSensor>& events)
{
    std::vector<BYTE> body;
    for (const EventSensor& e : events) {
        std::vector<BYTE> p = Packed(e);
        body.insert(body.end(), p.begin(), p.end());
    }
    std::vector<BYTE> s;
    s.push_back((BYTE)body.size());
    s.push_back((BYTE)(body.size() >> 8));
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// Puts a 7-byte head before the sections: FF 00, a 32-bit length at offset 2 and a zero byte at
// offset 6. The length counts everything after its own field, that zero byte included, so a block
// of 3,280 bytes stores 3,274 and one without sections stores 1.
std::vector<BYTE> Block(const std::vector<std::vector<BYTE>>& sections)
{
    std::vector<BYTE> b = {0xFF, 0x00, 0, 0, 0, 0, 0};
    for (const auto& s : sections)
        b.insert(b.end(), s.begin(), s.end());
    DWORD len = (DWORD)b.size() - 6;
    memcpy(&b[2], &len, 4);
    return b;
}

// The sections of a block, each with its 16-bit length; false when the head or a length is bad.
bool SplitBlock(const BYTE* b, size_t room, std::vector<std::vector<BYTE>>* out, std::string* why)
{
    out->clear();
    // Seven bytes are read before any length is known, so the caller must pass at least a full
    // head.
    if (b[0] != 0xFF || b[1] != 0x00 || b[6] != 0) {
        *why = "head " + Hex(b, 7);
        return false;
    }
    DWORD len;
    memcpy(&len, b + 2, 4);
    // The six bytes are the two head bytes and the length field. With a room of 3,280 a stored
    // length of 3,274 just fits, and 3,275 is refused.
    if (len + 6 > room) {
        *why = "length " + std::to_string(len) + " runs past the room";
        return false;
    }
    // Walking starts behind the zero byte at offset 6. A stored length of 1 makes end 7, so the
    // loop does not run and the block has no sections.
    size_t end = 6 + len, off = 7;
    while (off < end) {
        // Both length bytes must lie inside the block before they are read; the second test then
        // makes sure that the body they announce does too.
        if (off + 2 > end) {
            *why = "a section head crosses the end";
            return false;
        }
        size_t n = b[off] | (b[off + 1] << 8);
        if (off + 2 + n > end) {
            *why = "a section crosses the end";
            return false;
        }
        // The copy keeps the two length bytes, so a result can be compared directly with what
        // Section returned or handed to Block again.
        out->push_back(std::vector<BYTE>(b + off, b + off + 2 + n));
        off += 2 + n;
    }
    return true;
}

// Fills head up to length bytes with one character. A head that is already that long or longer
// comes back unchanged and is not cut.
std::string Padded(const char* head, char fill, size_t length)
{
    std::string s = head;
    if (s.size() < length)
        s.append(length - s.size(), fill);
    return s;
}

// What one round with the dialog produced. The -7 in result and answer marks a value that nobody
// wrote, because the scenarios expect 1 or IDCANCEL in result.
struct EditRun {
    int result = -7;
    int answer = -7;
    std::string box;   // text of a message box that came up, or empty
    bool dialog = false;
    DWORD dialogThread = 0;
};

// Sends 102 (from the main thread or a worker), waits for the dialog, lets `drive` fill it and
// close it, answers any box that follows, and waits for the send to return.
EditRun EditSensorEvents(Scenario& s, BYTE* block, int section, bool fromWorker,
                         const std::function<void(HWND)>& drive)
{
    EditRun run;
    // Lists the dialogs that are already up, so that the search for a refusal box later skips
    // them.
    std::vector<HWND> before = NewDialogs({});
    // Runs on another thread while this function goes on, and writes into run through references.
    // Hence s.Finish(t) has to come before run is returned.
    auto send = [&run, block, section] {
        // The length passed is the whole room and not the bytes in use, since the host may let the
        // block grow up to it. flags carries the section's index and spare the address where the
        // host stores the dialog's result.
        PluginMsg m = Msg(PM_EDITSENSOREVENT, (UINT_PTR)block, (UINT32)kRoom);
        m.flags = (UINT32)section;
        SetName(m, "Зонд-1");
        m.number = 5001;
        m.spare = (UINT_PTR)&run.result;
        run.answer = Send(m);
    };
    // The send does not return while the modal dialog is up, so it has to run asynchronously; a
    // plain OnMain would leave nobody to fill in and close the dialog.
    Task* t = fromWorker ? s.OnWorkerAsync(send) : s.OnMainAsync(send);
    HWND dlg = 0;
    DWORD start = GetTickCount();
    // Polls for the dialog by its title. The loop also ends when the send returns without showing
    // one, so a host that refuses at once does not cost the full 10 seconds.
    while (!s.Done(t) && GetTickCount() - start < 10000) {
        std::vector<HWND> found = FindTopWindows("События датчика");
        if (!found.empty()) {
            dlg = found[0];
            break;
        }
        Sleep(10);
    }
    if (dlg) {
        run.dialog = true;
        run.dialogThread = ThreadOf(dlg);
        // The dialog itself joins the known windows, so that it is not taken for a box that
        // follows it.
        before.push_back(dlg);
        drive(dlg);
        // Whatever comes up after the dialog (a refusal) is read and answered.
        start = GetTickCount();
        // The host may answer OK with a message box, and the send then stays blocked until the box
        // is closed. The loop runs until the send returns or 10 seconds are over.
        while (!s.Done(t) && GetTickCount() - start < 10000) {
            for (HWND box : NewDialogs(before)) {
                if (box == dlg)
                    continue;
                run.box += DialogStaticTexts(box);
                // Each box is remembered before it is dismissed; it may still exist at the next
                // turn, and its text would otherwise be added twice.
                before.push_back(box);
                Dismiss(box);
            }
            Sleep(10);
        }
    }
    // The last resort when the send is still blocked after another 10 seconds: dismissing every
    // dialog lets the modal loop end, so that Finish has something that can finish.
    if (!s.Wait(t, 10000)) {
        for (HWND w : NewDialogs({}))
            Dismiss(w);
    }
    s.Finish(t);
    return run;
}

// Types the name into control 1018 and presses OK. The text is sent, so it is in place before OK
// is handled. OK is posted, because its handler may open a message box, and a send would then hold
// the caller that has to dismiss that box.
void AddEventAndOk(HWND dlg, const char* name)
{
    SendMessageTimeoutA(GetDlgItem(dlg, 1018), WM_SETTEXT, 0, (LPARAM)name, SMTO_ABORTIFHUNG, 3000, 0);
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDOK));
}

// Runs the dialog four times on one buffer: OK with a new event, Cancel from a worker thread, OK
// without a change on a block that fills the room, and a new event when the room is full. Each run
// prepares or reuses the bytes of the one before, so their order matters.
void ScEditSensorEvent(Scenario& s)
{
    std::vector<BYTE> sec0 = Section({Event("Порог 1", "тревога", 1), Event("Порог 2", "", 2)});
    std::vector<BYTE> sec1 = Section({Event("Старое", "звонок", 3)});
    std::vector<BYTE> sec2 = Section({Event("Третий", "", 4)});
    std::vector<BYTE> block = Block({sec0, sec1, sec2});
    // Exactly as large as the room named in the message. Hits() reports touches beyond it, so
    // every run can show that the rebuild stayed inside.
    Tripwire room(kRoom);

    // OK with a new event in section 1: rebuilt in place, the other sections untouched.
    memcpy(room.Data(), block.data(), block.size());
    long seq = LastSeq();
    EditRun run = EditSensorEvents(s, room.Data(), 1, false, [](HWND dlg) { AddEventAndOk(dlg, "Новое событие"); });
    s.Check("dialog", run.dialog, "the sensor-event dialog came up");
    s.Check("result-ok", run.result == 1, "word 16 received %d", run.result);
    s.Check("no-box", run.box.empty(), "%s", run.box.c_str());
    std::vector<std::vector<BYTE>> secs;
    std::string why;
    bool ok = SplitBlock(room.Data(), kRoom, &secs, &why);
    s.Check("head", ok, "%s", why.c_str());
    if (ok && s.Check("sections", secs.size() == 3, "%u sections", (unsigned)secs.size())) {
        s.Check("section0", secs[0] == sec0, "untouched");
        s.Check("section2", secs[2] == sec2, "untouched");
        EventSensor got[EVENTSENSOR_MAS_MAX];
        // Section 1 is wrapped in a block of its own, so the unpacker finds it as section 0 and
        // reads nothing from its neighbours.
        std::vector<BYTE> one = Block({secs[1]});
        int n = UnpackEventSensorMas(got, one.data(), 0, (DWORD)one.size());
        // The names are compared only when n is 2, and the arguments of the message test n as
        // well, because entries of got beyond n were not filled.
        s.Check("section1-events", n == 2 && strcmp(got[0].name, "Старое") == 0 &&
                                       strcmp(got[1].name, "Новое событие") == 0,
                "%d events: \"%s\", \"%s\"", n, n > 0 ? got[0].name : "", n > 1 ? got[1].name : "");
        std::vector<BYTE> old = Packed(Event("Старое", "звонок", 3));
        // Skips the section's two length bytes and compares the old event's packed form. The
        // section must also be longer than that event alone, which shows that the new one was
        // added behind it.
        s.Check("section1-kept", secs[1].size() > 2 + old.size() &&
                                     memcmp(secs[1].data() + 2, old.data(), old.size()) == 0,
                "the old event is packed as it was");
    }
    s.Check("room", room.Hits() == 0, "nothing touched past the 3,280-byte room");
    Obs o;
    // The copy recorded by the plug-in is compared with the room as it is after the edit. This
    // shows that the host passes the message on after the rebuild and not before.
    if (s.Check("broadcast", WaitObs(seq, IsMsg(PM_EDITSENSOREVENT), 2000, &o), ""))
        s.Check("broadcast-rebuilt", o.bytes.size() == kRoom && memcmp(o.bytes.data(), room.Data(), kRoom) == 0,
                "the plug-ins get the rebuilt block");

    // Cancel, sent from a worker thread: the dialog still runs on the main thread, nothing changes.
    memset(room.Data(), 0, kRoom);
    // The first run left a longer block here, so the room is cleared and filled with the original
    // again; otherwise its tail would remain behind the three sections.
    memcpy(room.Data(), block.data(), block.size());
    run = EditSensorEvents(s, room.Data(), 1, true, [](HWND dlg) {
        SendMessageTimeoutA(GetDlgItem(dlg, 1018), WM_SETTEXT, 0, (LPARAM)"Не сохранять", SMTO_ABORTIFHUNG, 3000, 0);
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDCANCEL));
    });
    // The send came from a worker, so equal thread ids show that the host moved the dialog to the
    // main thread and did not run it where the message was sent.
    s.Check("worker-dialog-main-thread", run.dialog && run.dialogThread == g_MainThread,
            "dialog thread %lu, main %lu", run.dialogThread, g_MainThread);
    s.Check("cancel-result", run.result == IDCANCEL, "word 16 received %d", run.result);
    s.Check("cancel-unchanged", memcmp(room.Data(), block.data(), block.size()) == 0, "");

    // A block that fills its room exactly: OK without a change keeps it (it still fits).
    std::vector<EventSensor> ten;
    // Ten events with name and sound at their greatest length, 49 and 23 bytes, so that few events
    // fill much of the room.
    for (int i = 0; i < 10; ++i)
        ten.push_back(Event(Padded("Событие-", 'x', 49), Padded("звук-", 'y', 23), i));
    std::vector<BYTE> full0 = Section(ten), full1 = Section(ten);
    // The third section takes what is left: nine long events and one short enough to fill it.
    std::vector<EventSensor> rest(ten.begin(), ten.begin() + 9);
    // Adds up the head, two complete sections, the third section's length field and nine of its
    // events. Counting as the next line does, a long event takes 49 + 1 + 37 + 23 + 1 = 111 bytes,
    // so used is 7 + 1,112 + 1,112 + 2 + 999 = 3,232 and 48 bytes are left.
    size_t used = 7 + full0.size() + full1.size() + 2 + 9 * Packed(ten[0]).size();
    size_t left = kRoom - used;  // bytes for the last event: name + 1 + 37 + 1
    // An event without a sound takes 39 bytes besides its name. With 48 bytes left the name gets
    // 9, and the block ends exactly at 3,280. The subtraction is unsigned, so left must not drop
    // below 39 if the strings above are changed.
    rest.push_back(Event(Padded("Хв", 'w', left - 39), "", 9));
    std::vector<BYTE> full2 = Section(rest);
    std::vector<BYTE> fullBlock = Block({full0, full1, full2});
    // The remaining cases mean something only when the block fills the room to the last byte, so
    // the scenario stops here if the sum is off.
    if (!s.Check("full-made", fullBlock.size() == kRoom, "the test block has %u bytes", (unsigned)fullBlock.size()))
        return;
    memcpy(room.Data(), fullBlock.data(), kRoom);
    room.Rearm();
    // Opens the third section, the one that ends at the room's last byte, and presses OK without
    // touching anything. A size limit that is one byte too strict would bring up a refusal here.
    run = EditSensorEvents(s, room.Data(), 2, false, [](HWND dlg) {
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dlg, IDOK));
    });
    s.Check("full-fits", run.dialog && run.box.empty() && run.result == 1, "result %d, box \"%s\"", run.result,
            run.box.c_str());
    s.Check("full-same", memcmp(room.Data(), fullBlock.data(), kRoom) == 0, "an unchanged full block stays as it was");
    s.Check("full-room", room.Hits() == 0, "");

    // A new event where the room is full: refused, the user told, the block as it was.
    run = EditSensorEvents(s, room.Data(), 3, false, [](HWND dlg) { AddEventAndOk(dlg, "Переполнение"); });
    s.Check("overflow-dialog", run.dialog, "");
    s.Check("overflow-told", !run.box.empty(), "box: \"%s\"", run.box.c_str());
    s.Check("overflow-unchanged", memcmp(room.Data(), fullBlock.data(), kRoom) == 0, "");
    s.Check("overflow-room", room.Hits() == 0, "the rebuild never wrote past the room");
    // Closes any dialog still up, so that the next scenario does not find it.
    for (HWND w : NewDialogs({}))
        Dismiss(w);
}

// ---------------------------------------------------------------------------------------------

BOOL CALLBACK FindMenuBarProc(HWND w, LPARAM lp)
{
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    // EnumChildWindows also visits children of children, so the parent is tested to accept only
    // toolbars that sit directly in the main window.
    if (lstrcmpiA(cls, TOOLBARCLASSNAMEA) != 0 || GetParent(w) != g_Main)
        return TRUE;
    char text[64] = "";
    DWORD_PTR got = 0;
    // Asks for the text of the button with command id 1. A control's own messages do not carry
    // buffers between processes, so passing a local buffer works because the probe runs inside the
    // host. On a timeout text stays empty and the toolbar is passed over.
    SendMessageTimeoutA(w, TB_GETBUTTONTEXTA, 1, (LPARAM)text, SMTO_ABORTIFHUNG, 2000, &got);
    if (strcmp(text, "Файл") == 0) {
        *(HWND*)lp = w;
        return FALSE;
    }
    return TRUE;
}

HWND FindMenuBar()
{
    HWND found = 0;
    EnumChildWindows(g_Main, FindMenuBarProc, (LPARAM)&found);
    return found;
}

// 254: a plug-in's menu under "Вид"; choosing its entry sends its command back to the plug-ins.
void ScInsertMenu(Scenario& s)
{
    KMenu* menu = nullptr;
    long seq = LastSeq();
    // The menu is created on the main thread and deleted there at the end. It must outlive the
    // click on its entry, since the host was given only the pointer.
    s.OnMain([&] {
        menu = new KMenu;
        menu->AppendMenuA(0, 10007, (char*)"Команда зонда", nullptr, (char*)"");
        PluginMsg m = Msg(PM_INSERTMENU, (UINT_PTR)menu);
        m.flags = 1;
        Send(m);
    });
    s.Check("broadcast", Broadcast(seq, PM_INSERTMENU), "");
    HWND bar = FindMenuBar();
    if (!s.Check("menu-bar", bar != 0, "the main menu bar (a toolbar whose first item is \"Файл\")"))
        return;
    // This message takes a zero-based position, so 1 is the second item, next to \"Файл\". The
    // rectangle is in the toolbar's own coordinates, which are also what the mouse messages below
    // need.
    RECT r = {0, 0, 0, 0};
    SendMessageTimeoutA(bar, TB_GETITEMRECT, 1, (LPARAM)&r, SMTO_ABORTIFHUNG, 2000, 0);
    // Taken before the click: the drop-down is recognised as a top-level window that is not in
    // this list.
    std::vector<HWND> before = FindTopWindows(nullptr);
    seq = LastSeq();
    // Posted and not sent, because opening a drop-down runs a loop of its own and a send would not
    // return until the menu closed. The click goes to the middle of the item: edges at 40 and 80
    // give x = 60.
    PostMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    PostMessageA(bar, WM_LBUTTONUP, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    HWND drop = 0;
    DWORD start = GetTickCount();
    while (!drop && GetTickCount() - start < 5000) {
        // A candidate has to be new, belong to the main thread, not be the probe's own g_Win and
        // be more than 12 pixels high, which leaves out tiny helper windows.
        for (HWND w : FindTopWindows(nullptr))
            if (std::find(before.begin(), before.end(), w) == before.end() && ThreadOf(w) == g_MainThread &&
                w != g_Win) {
                RECT wr;
                GetWindowRect(w, &wr);
                if (wr.bottom - wr.top > 12)
                    drop = w;
            }
        Sleep(10);
    }
    if (s.Check("drop-down", drop != 0, "the drop-down of \"Вид\" opened")) {
        // The drop-down's own loop takes every key of the thread: the first entry, then Enter.
        Sleep(50);
        PostMessageA(g_Win, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageA(g_Win, WM_KEYDOWN, VK_RETURN, 0);
        Obs o;
        // Accepts any menu command and compares the number afterwards, so that a wrong entry shows
        // up with its number in the message and not as a mere timeout.
        bool chosen = WaitObs(seq, [](const Obs& x) { return x.what == "msg" && x.m.msg == PM_MENUCOMMAND; }, 5000, &o);
        s.Check("command", chosen && o.m.data == 10007, "the first entry under \"Вид\" sent %lu",
                chosen ? (unsigned long)o.m.data : 0ul);
        // If Enter did not close the drop-down, Escape is posted, so that its loop does not go on
        // taking the keys of the main thread.
        if (IsWindow(drop) && IsWindowVisible(drop))
            PostMessageA(g_Win, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    // Lets the main thread work off what is still queued, the keys included, before the menu
    // object is deleted.
    s.DrainMain();
    s.OnMain([&] { delete menu; });
}

// ---------------------------------------------------------------------------------------------
// 301: the progress of the route search bar.

HWND FindSearchBar()
{
    // Finds the bar by its shape: a window of the standard dialog class #32770 that has a parent
    // and contains both controls, 1009 and 1110. The first match is returned, or null when there
    // is none.
    for (HWND w : AllWindows()) {
        char cls[32] = "";
        GetClassNameA(w, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0 && GetParent(w) && GetDlgItem(w, 1009) && GetDlgItem(w, 1110))
            return w;
    }
    return 0;
}

BOOL CALLBACK FindStaticProc(HWND w, LPARAM lp)
{
    char cls[32] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
        *(HWND*)lp = w;
        return FALSE;
    }
    return TRUE;
}

// Returns the first Static control found inside the bar, or null. ScProgress leaves out its status
// checks when there is none.
HWND StatusOf(HWND bar)
{
    HWND found = 0;
    EnumChildWindows(bar, FindStaticProc, (LPARAM)&found);
    return found;
}

// A hook procedure has no parameter for user data, so the window to watch and the hook handle are
// kept in globals. The target is set before the hook is installed.
HWND g_HookTarget = 0;
HHOOK g_Hook = 0;

// Sees messages as the main thread takes them from its queue, so it catches what the host posts to
// the bar; sent messages do not pass through this kind of hook. Message, wParam and lParam go into
// a[0] to a[2].
LRESULT CALLBACK PostedHook(int code, WPARAM wp, LPARAM lp)
{
    // PM_REMOVE limits recording to the moment a message really leaves the queue. A peek that
    // leaves it there would otherwise record the same message again.
    if (code == HC_ACTION && wp == PM_REMOVE) {
        const MSG* m = (const MSG*)lp;
        if (m->hwnd == g_HookTarget && (m->message == 5024 || m->message == WM_COMMAND)) {
            Obs o;
            o.what = "posted";
            o.a[0] = m->message;
            o.a[1] = (INT_PTR)m->wParam;
            o.a[2] = (INT_PTR)m->lParam;
            Record(o);
        }
    }
    return CallNextHookEx(g_Hook, code, wp, lp);
}

// The 12-byte record that word 1 of PM_SETPROGRESS points to: two 32-bit counts, then the 16-bit
// kind and two bytes of filling.
struct Progress {
    UINT32 total, done;
    UINT16 kind, pad;
};

void ScProgress(Scenario& s)
{
    HWND bar = FindSearchBar();
    if (!bar)
        s.Fail("search-bar", "no route search bar (dialog with controls 1009 and 1110) in the frame");
    HWND status = StatusOf(bar);
    g_HookTarget = bar;
    // Installed for the main thread alone, where the bar's messages are dispatched, and removed on
    // that thread at the end.
    s.OnMain([] { g_Hook = SetWindowsHookExA(WH_GETMESSAGE, PostedHook, g_Module, g_MainThread); });
    // Makes a filter for one posted message. msg is captured by value because the returned filter
    // outlives this call.
    auto posted = [](UINT msg) {
        return [msg](const Obs& o) { return o.what == "posted" && (UINT)o.a[0] == msg; };
    };
    // One record to send and what must follow. 50 of 200 gives 25 percent. A full count gives 99
    // for kind 16, while for kind 61 it gives no percent but the finished command. Kind 7 with a
    // total of 200 is not even passed on, yet totals of 50 and 99 are passed on without touching
    // the bar.
    struct Step {
        const char* name;
        UINT32 total, done;
        UINT16 kind, overwrite;
        bool broadcast;
        int percent;        // expected 5024 percent, -1 none
        bool finished;      // WM_COMMAND 800 with notification 2
        const char* status; // the search bar's status text afterwards, or null
    } steps[] = {
        {"source-25", 200, 50, 16, 61, true, 25, false, "Исходные данные"},
        {"source-full-99", 200, 200, 16, 61, true, 99, false, "Исходные данные"},
        {"correction-50", 200, 100, 61, 16, true, 50, false, "Коррекция"},
        {"correction-done", 200, 200, 61, 16, true, -1, true, nullptr},
        {"unknown-kind", 200, 10, 7, 7, false, -1, false, nullptr},
        {"small-total", 50, 10, 7, 7, true, -1, false, nullptr},
        {"small-total-source", 99, 10, 16, 16, true, -1, false, nullptr},
    };
    for (const Step& st : steps) {
        long seq = LastSeq();
        Progress* rec = new Progress{st.total, st.done, st.kind, 0};
        int r = -1;
        s.OnMain([&] {
            r = Send(Msg(PM_SETPROGRESS, (UINT_PTR)rec, sizeof *rec));
            // The record is the sender's and changes at once: the search bar must not read it later.
            rec->kind = st.overwrite;
            // This runs in the same call on the main thread, before anything the host has posted
            // can be dispatched. A handler that kept the pointer would read the changed kind and
            // show the other status text.
            rec->done = 0;
        });
        // Dispatches the posted messages, so that the hook has recorded them and the bar has
        // updated its text before either is looked at. The record is deleted only at the end of
        // the turn.
        s.DrainMain();
        s.Check((std::string(st.name) + "-broadcast").c_str(), (CountMsg(seq, PM_SETPROGRESS) > 0) == st.broadcast,
                "answer %d", r);
        std::vector<Obs> p5024 = Since(seq, posted(5024));
        std::vector<Obs> pcmd = Since(seq, posted(WM_COMMAND));
        if (st.percent >= 0)
            s.Check((std::string(st.name) + "-5024").c_str(), p5024.size() == 1 && (int)p5024[0].a[1] == st.percent,
                    "%u posted, percent %d", (unsigned)p5024.size(), p5024.empty() ? -1 : (int)p5024[0].a[1]);
        else
            s.Check((std::string(st.name) + "-no5024").c_str(), p5024.empty(), "%u posted", (unsigned)p5024.size());
        // The search bar may get other commands too, so the list is searched for this one: 800 in
        // the low word and notification 2 in the high word, which is 2 * 65,536 + 800 = 131,872.
        bool done800 = false;
        for (const Obs& o : pcmd)
            done800 = done800 || (WPARAM)o.a[1] == MAKEWPARAM(800, 2);
        s.Check((std::string(st.name) + "-finished").c_str(), done800 == st.finished, "");
        if (st.status && status)
            s.Check((std::string(st.name) + "-status").c_str(), WindowText(status) == st.status,
                    "status reads \"%s\" (the kind must travel by value)", WindowText(status).c_str());
        delete rec;
    }
    long seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_SETPROGRESS, 0)); });
    s.Check("null-broadcast", CountMsg(seq, PM_SETPROGRESS) == 1, "");
    s.OnMain([] {
        if (g_Hook)
            UnhookWindowsHookEx(g_Hook);
        g_Hook = 0;
    });
    // Back to the idle look for whoever uses the bar next.
    PostMessageA(bar, WM_COMMAND, MAKEWPARAM(800, 0), 0);
    // The reset was posted, so it has to be dispatched before the scenario ends. The hook is gone
    // by now and does not record it.
    s.DrainMain();
}

// 350 and 420: answered by the host alone.
void ScHostOnly(Scenario& s)
{
    long seq = LastSeq();
    // Starts at -1, so the factor 2 in the check must have been written by the host.
    float f = -1;
    int r = -1, rnull = -1;
    s.OnMain([&] {
        r = Send(Msg(PM_GETPRINTFONT, (UINT_PTR)&f, sizeof f));
        rnull = Send(Msg(PM_GETPRINTFONT, 0));
    });
    s.Check("350-answer", r == 1 && f == 2.0f, "answer %d, factor %g (default 2)", r, f);
    s.Check("350-null", rnull == 0, "answer %d", rnull);
    // Neither the good nor the null request may show up here. No wait is needed, because both
    // sends have returned.
    s.Check("350-not-passed", CountMsg(seq, PM_GETPRINTFONT) == 0, "350 never reaches a plug-in");

    // The record is put together by hand: the name at offset 0 and the other fields at their named
    // offsets. The multi-byte fields are copied with memcpy, which does not depend on the offsets
    // being aligned.
    BYTE rec[80] = {0};
    lstrcpyA((char*)rec, "Зонд-1");
    UINT32 number = 5001;
    memcpy(rec + REPEARFUEL_NUMBER, &number, 4);
    // The third field of SYSTEMTIME is the day of the week, so 2, 5, 10 mean Tuesday, the 5th, 10
    // o'clock. Each value is 16 bytes long, which is why the recorded call holds 32 bytes for the
    // pair.
    SYSTEMTIME first = {2024, 3, 2, 5, 10, 0, 0, 0}, last = {2024, 3, 2, 5, 18, 30, 0, 0};
    memcpy(rec + REPEARFUEL_FIRST, &first, 16);
    memcpy(rec + REPEARFUEL_LAST, &last, 16);
    // The mark starts at 9, unlike the 77 expected later, so the check proves that the host wrote
    // the answer back into the record.
    rec[REPEARFUEL_MARK] = 9;
    rec[REPEARFUEL_SERIES] = 4;
    seq = LastSeq();
    // Sets what the probe's PGetRepearFuel answers for this test. The value 42 is put back once
    // both sends have returned.
    InterlockedExchange(&g_Ans.fuel, 77);
    s.OnMain([&] {
        r = Send(Msg(PM_GETREPEARFUEL, (UINT_PTR)rec, sizeof rec));
        rnull = Send(Msg(PM_GETREPEARFUEL, 0));
    });
    InterlockedExchange(&g_Ans.fuel, 42);
    s.Check("420-answer", r == 77 && rec[REPEARFUEL_MARK] == 77, "answer %d, record byte %d", r, rec[REPEARFUEL_MARK]);
    std::vector<Obs> calls = Since(seq, IsCall("PGetRepearFuel"));
    // Exactly one call for two sends also shows that the null request did not reach the plug-in's
    // function. The arguments are compared only if there is a call to look at.
    if (s.Check("420-called", calls.size() == 1, "%u calls", (unsigned)calls.size()))
        s.Check("420-arguments", (BYTE*)calls[0].a[0] == rec && calls[0].a[1] == 5001 && calls[0].a[2] == 4 &&
                                     calls[0].bytes.size() == 32 && memcmp(calls[0].bytes.data(), &first, 16) == 0 &&
                                     memcmp(calls[0].bytes.data() + 16, &last, 16) == 0,
                "record, number, series and the two times from the record");
    s.Check("420-null", rnull == 0, "answer %d", rnull);
    s.Check("420-not-passed", CountMsg(seq, PM_GETREPEARFUEL) == 0, "420 never reaches a plug-in");
}

// 400: the statistics block is read no further than word 2 allows.
void ScAdvMarshrut(Scenario& s)
{
    struct Case {
        const char* name;
        UINT32 len;
    } cases[] = {{"short-8", 8}, {"head-12", 12}, {"empty-0", 0}};
    for (const Case& c : cases) {
        // The guarded area ends where word 2 says the data ends. Length 0 still gets one byte, so
        // that the message carries a real address and differs from the null case below.
        Tripwire tw(c.len ? c.len : 1);
        UINT32 head[3] = {3, 0x12345678, 0x12345900};
        // Copies at most the 12 bytes of head. With length 8 the third word is left out, so a host
        // that reads the whole head would touch the guarded bytes. A new case must not be longer
        // than head.
        memcpy(tw.Data(), head, c.len);
        long seq = LastSeq();
        s.OnMain([&] {
            PluginMsg m = Msg(PM_SETADVMARSHRUT, (UINT_PTR)tw.Data(), c.len);
            SetName(m, "Зонд-1");
            m.number = 5001;
            Send(m);
        });
        s.Check((std::string(c.name) + "-bounded").c_str(), tw.Hits() == 0,
                "the host read past word 2 (%u bytes)", c.len);
        s.Check((std::string(c.name) + "-broadcast").c_str(), CountMsg(seq, PM_SETADVMARSHRUT) == 1,
                "a route that is not loaded changes nothing and is passed on");
    }
    long seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_SETADVMARSHRUT, 0, 100)); });
    s.Check("null-broadcast", CountMsg(seq, PM_SETADVMARSHRUT) == 1, "");
}

// 421 and 423 without route windows: only passed on.
void ScRouteWindows(Scenario& s)
{
    // Static, so it is zero-filled and its address stays valid after the scenario ends.
    static BYTE notARoute[64];
    void* none[1] = {nullptr};
    long seq = LastSeq();
    s.OnMain([&] {
        Send(Msg(PM_REFRESHROUTEWNDS, (UINT_PTR)notARoute));
        Send(Msg(PM_REFRESHROUTEWNDS, 0));
        Send(Msg(PM_REPEARFUELCHANGED, (UINT_PTR)none, 0));
        Send(Msg(PM_REPEARFUELCHANGED, 0, 0));
    });
    // The two sends are told apart by word 1: first the address, then null. Comparing both in turn
    // also shows that the order was kept.
    std::vector<Obs> r421 = Since(seq, IsMsg(PM_REFRESHROUTEWNDS));
    s.Check("421-broadcast", r421.size() == 2 && r421[0].m.data == (UINT_PTR)notARoute && r421[1].m.data == 0,
            "%u seen", (unsigned)r421.size());
    s.Check("423-broadcast", CountMsg(seq, PM_REPEARFUELCHANGED) == 2, "");
}

// 570, 901 and 900 (no map is needed for what the plug-ins see).
void ScCentre(Scenario& s)
{
    float p[2] = {56.01f, 37.02f};
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_CENTERDEVICE, (UINT_PTR)p, sizeof p)); });
    // One filter accepts both ids, so the returned list keeps their order. Two separate searches
    // could not show that 901 came before 570.
    std::vector<Obs> seen = Since(seq, [](const Obs& o) {
        return o.what == "msg" && (o.m.msg == PM_CENTERMAPS || o.m.msg == PM_CENTERDEVICE);
    });
    s.Check("570-order", seen.size() == 2 && seen[0].m.msg == PM_CENTERMAPS && seen[1].m.msg == PM_CENTERDEVICE,
            "901 from the centring, then 570 itself (%u seen)", (unsigned)seen.size());
    if (!seen.empty())
        s.Check("570-point", seen[0].f[0] == p[0] && seen[0].f[1] == p[1], "901 carries %g %g", seen[0].f[0],
                seen[0].f[1]);

    seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_CENTERMAPS, (UINT_PTR)p, sizeof p)); });
    // One send gives two sightings: one from the centring that the host carries out, and one from
    // the message itself being passed on.
    s.Check("901-twice", CountMsg(seq, PM_CENTERMAPS) == 2, "seen %u times", (unsigned)CountMsg(seq, PM_CENTERMAPS));
    float zero[2] = {0.0f, 37.02f};
    seq = LastSeq();
    s.OnMain([&] {
        Send(Msg(PM_CENTERMAPS, (UINT_PTR)zero, sizeof zero));
        Send(Msg(PM_CENTERMAPS, 0));
    });
    // Two sends seen twice in all means once each. If the host had centred on either of them,
    // there would be at least three.
    s.Check("901-zero-once", CountMsg(seq, PM_CENTERMAPS) == 2, "a zero or missing point only passes on (%u)",
            (unsigned)CountMsg(seq, PM_CENTERMAPS));

    seq = LastSeq();
    int r = -1;
    s.OnMain([&] { r = Send(Msg(PM_REDRAWMAPS)); });
    s.Check("900-broadcast", CountMsg(seq, PM_REDRAWMAPS) == 1 && r == 0, "");
}

// ---------------------------------------------------------------------------------------------
// 705: the settings dialog opens on the device page.

void ScDeviceProperties(Scenario& s)
{
    auto settingsOpen = [] { return !FindTopWindows("Параметры").empty(); };
    // One request and the outcome expected from it. A first byte of 1 looks the device up and
    // opens the dialog only if it is known, 2 opens it without a lookup, and 3 does nothing but
    // pass on.
    struct Case {
        const char* name;
        std::vector<BYTE> req;
        const char* device;
        UINT32 number;
        bool opens;
        bool lookup;
        bool namesError;     // the device has no sensor names: the page says so over the dialog
        const char* started; // the dialog the device page opens at once (request 3: the sensors)
    } cases[] = {
        {"known-device", {1, 3}, "Зонд-2", 5002, true, true, false, "Датчики"},
        {"known-general", {1}, "Зонд-2", 5002, true, true, false, nullptr},
        {"no-sensor-names", {1}, "Зонд-3", 5003, true, true, true, nullptr},
        {"unknown-device", {1, 7}, "Нет такого", 77, false, true, false, nullptr},
        {"page-argument", {2, 0, 0, 0, 0}, "", 0, true, false, false, nullptr},
        {"other-request", {3, 0}, "Зонд-2", 5002, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        long seq = LastSeq();
        s.OnMain([&] {
            PluginMsg m = Msg(PM_OPENDEVPROP, (UINT_PTR)c.req.data(), (UINT32)c.req.size());
            SetName(m, c.device);
            m.number = c.number;
            Send(m);
        });
        // Read without waiting, so the lookup must have happened inside the send itself and not in
        // work the host posted for later.
        std::vector<Obs> look = Since(seq, IsCall("PGetOndrelDevice"));
        if (c.lookup)
            s.Check((std::string(c.name) + "-lookup").c_str(),
                    !look.empty() && look[0].s == c.device && look[0].a[0] == (INT_PTR)c.number,
                    "PGetOndrelDevice(%s, %u)", look.empty() ? "-" : look[0].s.c_str(),
                    look.empty() ? 0u : (unsigned)look[0].a[0]);
        s.Check((std::string(c.name) + "-broadcast").c_str(), CountMsg(seq, PM_OPENDEVPROP) == 1, "");
        // What the host posted is dispatched before this marker: a modal dialog it opened is up
        // by then (the marker is dispatched by the dialog's own loop).
        s.DrainMain();
        if (c.opens) {
            // Opening the dialog takes time on the main thread, so it is polled for up to 10
            // seconds. If it does not come, the list below is empty and the dialog check fails.
            DWORD start = GetTickCount();
            while (!settingsOpen() && GetTickCount() - start < 10000)
                Sleep(10);
            std::vector<HWND> dlg = FindTopWindows("Параметры");
            std::vector<Obs> all = Since(seq, IsCall("PGetAllOndrelDev"));
            s.Check((std::string(c.name) + "-devices").c_str(),
                    !all.empty() && all[0].a[1] == kDevices && all[0].a[2] == ONDRELDEV_SIZE &&
                        all[0].a[3] == ONDRELDEV_SIZE,
                    "the device page asked for %d records, size words %d..%d (want %d)",
                    all.empty() ? -1 : (int)all[0].a[1], all.empty() ? -1 : (int)all[0].a[2],
                    all.empty() ? -1 : (int)all[0].a[3], ONDRELDEV_SIZE);
            if (s.Check((std::string(c.name) + "-dialog").c_str(), !dlg.empty(), "the settings dialog came up")) {
                s.Check((std::string(c.name) + "-dialog-thread").c_str(), ThreadOf(dlg[0]) == g_MainThread, "");
                if (c.started) {
                    std::vector<HWND> started;
                    start = GetTickCount();
                    // The search result is assigned inside the condition, so started still holds
                    // the windows found when the loop ends. The dialogs started by the page are
                    // dismissed before the settings dialog they stand on.
                    while ((started = FindTopWindows(c.started)).empty() && GetTickCount() - start < 10000)
                        Sleep(10);
                    s.Check((std::string(c.name) + "-started").c_str(), !started.empty(), "\"%s\" came up", c.started);
                    for (HWND w : started)
                        Dismiss(w);
                }
                if (c.namesError) {
                    std::vector<HWND> box;
                    start = GetTickCount();
                    while ((box = FindTopWindows("Ошибка данных")).empty() && GetTickCount() - start < 10000)
                        Sleep(10);
                    // Goes from the box to its owner and up to that window's root, which must be
                    // the settings dialog. This shows that the box belongs to the dialog and not
                    // to the main window.
                    if (s.Check((std::string(c.name) + "-box").c_str(), !box.empty(), "\"Error code 5\" came up"))
                        s.Check((std::string(c.name) + "-box-over-dialog").c_str(),
                                GetAncestor(GetWindow(box[0], GW_OWNER), GA_ROOT) == dlg[0] && IsWindowVisible(dlg[0]),
                                "the question stands on the visible settings dialog");
                    for (HWND w : box)
                        Dismiss(w);
                }
                for (HWND w : dlg)
                    Dismiss(w);
                // Waits until the dialog is really gone. The next case would otherwise take it for
                // its own, and a case that expects no dialog would fail.
                start = GetTickCount();
                while (settingsOpen() && GetTickCount() - start < 5000)
                    Sleep(10);
            }
        } else {
            s.Check((std::string(c.name) + "-no-dialog").c_str(), !settingsOpen(), "");
        }
        // Clears up after a case that opened the dialog against expectation, so that one failure
        // does not spoil the cases that follow.
        for (HWND w : FindTopWindows("Параметры"))
            Dismiss(w);
    }
    // Two kinds of empty request: a valid pointer with length 0, and a null pointer with length 2.
    // Neither may be read by the host.
    long seq = LastSeq();
    BYTE one = 1;
    s.OnMain([&] {
        Send(Msg(PM_OPENDEVPROP, (UINT_PTR)&one, 0));
        Send(Msg(PM_OPENDEVPROP, 0, 2));
    });
    s.DrainMain();
    s.Check("empty-requests", !settingsOpen() && CountMsg(seq, PM_OPENDEVPROP) == 2,
            "a null request or a zero length only passes on");
}

// 709 and 711: the search bar selects the device (its list comes from XInitBase).
void ScCurrentDevice(Scenario& s)
{
    HWND bar = FindSearchBar();
    if (!bar)
        s.Fail("search-bar", "no route search bar in the frame");
    HWND combo = GetDlgItem(bar, 1009);
    // Refills the bar's list from the probe's devices, so the scenario does not depend on what an
    // earlier one left there.
    if (g_Cb.XInitBase)
        s.OnMain([] { g_Cb.XInitBase(); });
    s.DrainMain();
    LRESULT count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    s.Check("list", count == kDevices, "%ld devices listed", (long)count);
    char first[64] = "";
    // Reading an item's text takes no buffer size, so its length is asked first. At most 63
    // characters are accepted, which leaves room for the terminator in first.
    if (count > 0 && SendMessageA(combo, CB_GETLBTEXTLEN, 0, 0) < (LRESULT)sizeof first)
        SendMessageA(combo, CB_GETLBTEXT, 0, (LPARAM)first);
    s.Check("list-text", strcmp(first, "Зонд-1_005001") == 0, "first item \"%s\"", first);
    // Returns the item data of the selected entry, or -1 when nothing is selected. The data holds
    // the device's id, so the checks do not depend on the order of the list.
    auto selected = [combo] {
        LRESULT i = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        return i == CB_ERR ? (LRESULT)-1 : SendMessageA(combo, CB_GETITEMDATA, i, 0);
    };
    // The cases build on each other. The unknown id 999 must leave the 103 chosen by the case
    // before it, and the last case goes back to 101.
    struct Case {
        const char* name;
        UINT32 id;
        UINT_PTR device;
        LRESULT want;
    } cases[] = {{"709", PM_SETCURDEVSEARCH, 102, 102}, {"711", PM_SETCURDEVICE, 103, 103},
                 {"709-unknown", PM_SETCURDEVSEARCH, 999, 103}, {"711-back", PM_SETCURDEVICE, 101, 101}};
    for (const Case& c : cases) {
        long seq = LastSeq();
        s.OnMain([&] { Send(Msg(c.id, c.device)); });
        s.DrainMain();
        s.Check((std::string(c.name) + "-selected").c_str(), selected() == c.want, "item data %ld, want %ld",
                (long)selected(), (long)c.want);
        s.Check((std::string(c.name) + "-broadcast").c_str(), CountMsg(seq, c.id) == 1, "");
    }
}

// 800: the current user record, 255 bytes and no more.
void ScCurrentUser(Scenario& s)
{
    Tripwire tw(255);
    // Because 7 is odd, i * 7 cut to a byte gives 255 different values; i = 37, for instance,
    // gives 259 and is stored as 3. A shifted or repeated copy of the record would therefore not
    // compare equal.
    for (int i = 0; i < 255; ++i)
        tw.Data()[i] = (BYTE)(i * 7);
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_SETCURUSER, (UINT_PTR)tw.Data(), 255)); });
    s.Check("bounded", tw.Hits() == 0, "the host read past the 255-byte record");
    Obs o;
    if (s.Check("broadcast", WaitObs(seq, IsMsg(PM_SETCURUSER), 100, &o), ""))
        s.Check("broadcast-record", o.bytes.size() == 255 && memcmp(o.bytes.data(), tw.Data(), 255) == 0, "");
    seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_SETCURUSER, 0)); });
    s.Check("null-broadcast", CountMsg(seq, PM_SETCURUSER) == 1, "");
}

// 890: the server message window, one at a time, on the main thread.
void ScServerMessage(Scenario& s)
{
    auto windows = [] { return FindTopWindows("Сообщение сервера"); };
    auto textOf = [](HWND w) { return WindowText(GetDlgItem(w, 1092)); };
    // Waits up to 8 seconds until there is exactly one message window and it shows the wanted
    // text. A second window left open fails just as a wrong text does.
    auto waitText = [&](const std::string& want) {
        DWORD start = GetTickCount();
        for (;;) {
            std::vector<HWND> w = windows();
            if (w.size() == 1 && textOf(w[0]) == want)
                return true;
            if (GetTickCount() - start > 8000)
                return false;
            Sleep(10);
        }
    };
    std::string one = "Первое сообщение сервера", two = "Второе сообщение сервера";
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_SERVERMESSAGE, (UINT_PTR)one.c_str())); });
    s.Check("shown", waitText(one), "%u windows", (unsigned)windows().size());
    s.Check("broadcast", CountMsg(seq, PM_SERVERMESSAGE) == 1, "");
    // The first window is still open, so this send tests the replacement as well as the change of
    // thread.
    s.OnWorker([&] { Send(Msg(PM_SERVERMESSAGE, (UINT_PTR)two.c_str())); });
    s.Check("replaced", waitText(two), "one window showing the second text (%u windows)", (unsigned)windows().size());
    std::vector<HWND> w = windows();
    s.Check("main-thread", !w.empty() && ThreadOf(w[0]) == g_MainThread,
            "the window of a message sent from a worker thread belongs to the main thread");
    // Longer than the limit. waitText compares for equality, so the 1,023 characters expected
    // below leave no room for one more or one less.
    std::string longText(1500, 'q');
    s.OnMain([&] { Send(Msg(PM_SERVERMESSAGE, (UINT_PTR)longText.c_str())); });
    s.Check("cut", waitText(longText.substr(0, 1023)), "at most 1,023 characters are shown");
    seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_SERVERMESSAGE, 0)); });
    s.Check("null-broadcast", CountMsg(seq, PM_SERVERMESSAGE) == 1, "");
    for (HWND h : windows())
        Dismiss(h);
}

// 930: every PPreDrawMap is called with the eight values.
void ScPreDraw(Scenario& s)
{
    HDC dc = 0;
    // Eight values of four bytes each. The device context travels as 32 bits, which is enough
    // because Windows handles carry no more than that, also in a 64-bit process.
    struct Rec {
        INT32 kind, hdc, width, height;
        float x1, y1, x2, y2;
    } rec;
    s.OnMain([&] { dc = CreateCompatibleDC(0); });
    rec = {1, (INT32)(INT_PTR)dc, 1234, 567, 56.0f, 37.0f, 56.02f, 37.04f};
    long seq = LastSeq();
    s.OnMain([&] { Send(Msg(PM_PREDRAWMAP, (UINT_PTR)&rec, sizeof rec)); });
    // The width 1234 marks the probe's own record, so calls made while the host draws its real
    // maps are not counted. Both kinds of sighting are kept in one list, which shows that the
    // function is called before the message is passed on.
    std::vector<Obs> seen = Since(seq, [](const Obs& o) {
        return (o.what == "PPreDrawMap" && o.a[2] == 1234) || (o.what == "msg" && o.m.msg == PM_PREDRAWMAP);
    });
    if (s.Check("called-then-passed", seen.size() == 2 && seen[0].what == "PPreDrawMap" && seen[1].what == "msg",
                "%u seen", (unsigned)seen.size())) {
        const Obs& c = seen[0];
        // Only the low 32 bits of the device context are compared, because that is all the record
        // carried.
        s.Check("arguments", c.a[0] == 1 && (UINT32)c.a[1] == (UINT32)(UINT_PTR)dc && c.a[3] == 567 &&
                                 c.f[0] == 56.0f && c.f[1] == 37.0f && c.f[2] == 56.02f && c.f[3] == 37.04f,
                "kind %d, %dx%d, %g %g %g %g", (int)c.a[0], (int)c.a[2], (int)c.a[3], c.f[0], c.f[1], c.f[2], c.f[3]);
    }
    seq = LastSeq();
    s.OnMain([] { Send(Msg(PM_PREDRAWMAP, 0)); });
    s.Check("null", CountMsg(seq, PM_PREDRAWMAP) == 1 && Since(seq, IsCall("PPreDrawMap")).empty(),
            "a null record calls nobody and is passed on");
    s.OnMain([&] { DeleteDC(dc); });
}

// 990: a plug-in's top-level window hosted in a document window of the frame.
void ScRegisterWindow(Scenario& s)
{
    struct Case {
        const char* name;
        const char* text;
        bool worker;
    } cases[] = {{"main", "Окно зонда", false}, {"worker", "Окно зонда из потока", true}};
    for (const Case& c : cases) {
        HWND w = 0;
        // Made on the main thread in both cases; only the thread that sends the message differs.
        // The window starts as a popup, so the change to a child further down must come from the
        // host.
        s.OnMain([&] { w = MakeWindow(c.text, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0); });
        // Asked for its window (251) while the host opens it, the probe names the same one.
        g_OwnWindow = w;
        long seq = LastSeq();
        auto send = [w] { Send(Msg(PM_REGISTERWND, (UINT_PTR)w)); };
        if (c.worker)
            s.OnWorker(send);
        else
            s.OnMain(send);
        // Lets the main thread finish whatever the host posted to it before the window's new place
        // is looked at.
        s.DrainMain();
        // For a popup GetParent returns the owner, so a non-null result alone does not prove that
        // the window was hosted. The style check that follows settles it.
        HWND host = GetParent(w);
        LONG style = GetWindowLongA(w, GWL_STYLE);
        std::string n = c.name;
        s.Check((n + "-hosted").c_str(), host != 0 && host != g_Main, "parent %p", (void*)host);
        s.Check((n + "-child").c_str(), (style & WS_CHILD) && !(style & WS_POPUP), "style %08lx", (unsigned long)style);
        if (host) {
            s.Check((n + "-caption").c_str(), WindowText(host) == c.text, "host caption \"%s\"",
                    WindowText(host).c_str());
            s.Check((n + "-host-thread").c_str(), ThreadOf(host) == g_MainThread,
                    "the document window belongs to the main thread");
            std::vector<Obs> hosted = Since(seq, [w](const Obs& o) { return o.what == "hosted" && (HWND)o.a[0] == w; });
            s.Check((n + "-told").c_str(), !hosted.empty() && (HWND)hosted[0].a[1] == host,
                    "the window was told its host (10037)");
        }
        s.Check((n + "-broadcast").c_str(), CountMsg(seq, PM_REGISTERWND) == 1, "");
    }
    // Ends the redirection, so that later requests for the probe's window no longer get the test
    // window.
    g_OwnWindow = 0;
}

}  // namespace

// 505 to the fetch pool, when the program has one: another plug-in's command answered from the
// server, from a worker thread and from the main thread, within the capacity it gave (the
// sensor-event settings block is longer than 20 bytes: it comes cut to them).
void ScFetch505(Scenario& s)
{
    if (!g_Cb.XSendPluginsMessage)
        s.Fail("bound", "XSendPluginsMessage is not bound");
    struct Ask {
        const char* where;
        bool main;
        const char* command;
        UINT32 capacity;
        const char* reply;  // null: the settings block (0xFF 0x00 ...)
        INT32 length;
    } asks[] = {{"worker", false, "echo probe worker;", 999, "echo probe worker", 17},
                {"main", true, "echo probe main;", 999, "echo probe main", 15},
                {"cut", false, "get_gworckmsg;", 20, nullptr, 20}};
    for (const Ask& a : asks) {
        // Serves as command and as reply. The 0x5A filling shows how far the host has written.
        std::vector<char> buffer(1024, 0x5A);
        INT32 length = -1;
        int r = 0;
        // The pool serves once the host has handed it the server (right after its login).
        DWORD start = GetTickCount();
        // Asks again every 50 ms until a non-zero answer comes or 30 seconds have passed. The
        // command is copied in anew each time, because the same buffer receives the reply.
        do {
            strcpy(buffer.data(), a.command);
            PluginMsg m = Msg(PM_SENDCMDSERVER, (UINT_PTR)buffer.data(), a.capacity);
            m.spare = (UINT_PTR)&length;
            auto send = [&] { r = Send(m); };
            if (a.main)
                s.OnMain(send, 40000);
            else
                s.OnWorker(send, 40000);
        } while (!r && GetTickCount() - start < 30000 && (Sleep(50), true));
        // The cast matters where plain char is signed: a stored 0xFF would then read as -1 and not
        // equal 0xFF.
        bool content = a.reply ? strcmp(buffer.data(), a.reply) == 0 : (unsigned char)buffer[0] == 0xFF;
        // A reply may take capacity bytes and a terminator after them, so the byte at capacity + 1
        // must be untouched. In the cut case the reply fills 0 to 19, the zero stands at 20 and
        // byte 21 must still be 0x5A.
        s.Check(a.where, r == 1 && content && length == a.length && buffer[a.length] == 0 &&
                    buffer[a.capacity + 1] == 0x5A,
                "answer %d, length %d, reply \"%.40s\"", r, (int)length, buffer.data());
    }
}

// Gives each scenario the name it is known by. The pair of nulls marks the end of the table, so
// new entries belong above it.
const ScenarioEntry kMessageScenarios[] = {
    {"bind", ScBind},
    {"send", ScSend},
    {"post", ScPost},
    {"msg101", ScSetParentTitle},
    {"msg102", ScEditSensorEvent},
    {"msg254", ScInsertMenu},
    {"msg301", ScProgress},
    {"msg350-420", ScHostOnly},
    {"msg400", ScAdvMarshrut},
    {"msg421-423", ScRouteWindows},
    {"msg570-900-901", ScCentre},
    {"msg705", ScDeviceProperties},
    {"msg709-711", ScCurrentDevice},
    {"msg800", ScCurrentUser},
    {"msg890", ScServerMessage},
    {"msg930", ScPreDraw},
    {"msg990", ScRegisterWindow},
    {"fetch505", ScFetch505},
    {nullptr, nullptr},
};

}  // namespace probe
