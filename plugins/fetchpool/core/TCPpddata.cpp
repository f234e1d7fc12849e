/*
 * Turns the session's general send-and-wait into the requests a pool worker makes. Each request
 * method frames or formats its bytes, sends them through Request with its own time limit, then
 * passes the SessionReply to KeepReply, which fills m_inbuf, or to a block reader that fills the
 * caller's record. Server notices take a separate path: the constructor registers their words, and
 * OnReply relays them to the host or counts strays. Request methods return 1 for a reply of
 * whatever kind, so Reply, ImageCame or the record must tell what came.
 */
#include "TCPpddata.h"

#include <stdio.h>
#include <string.h>

#include "DevInfo.h"
#include "HostCalls.h"
#include "PvHelpers.h"
#include "ReserveMemory.h"
#include "ServerText.h"
#include "ZorbHelpers.h"

namespace {

// The record's name as a memory reply gives it.
const size_t kEpromNameMax = 25;

// Every block but the server's information block (type 1) answers a request.
struct AnyBlock {
    // 256 possible types less type 1: types[0] is 0, then t = 2 lands in types[1] and t = 255 in
    // types[254].
    unsigned char types[255];
    AnyBlock()
    {
        types[0] = 0;
        for (int t = 2; t <= 255; ++t)
            types[t - 1] = (unsigned char)t;
    }
};

const SessionWait& ReplyWait()
{
    // Static because w keeps a pointer into this table and is itself returned by reference. The
    // count below must match the table's size.
    static AnyBlock blocks;
    static SessionWait w;
    w.anyText = true;
    w.blockTypes = blocks.types;
    w.blockTypeCount = 255;
    return w;
}

}  // namespace

bool CopyFieldReported(char* out, size_t size, const char* text, const char* what)
{
    CopyText(out, size, text);
    // The terminator needs a byte too: with size 20 a text of 19 characters fits and one of 20 is
    // reported as cut. A null text counts as fitting.
    if (!text || strlen(text) < size)
        return true;
    char line[128];
    snprintf(line, sizeof line, "fetchpool: %s longer than %u bytes: cut", what ? what : "text",
             (unsigned)(size - 1));
    WriteDatedLog(line, 1);
    return false;
}

namespace {

// The base constructor takes the finished settings, so the preset is adjusted here before it is
// handed over.
SessionSettings FetchSettings()
{
    SessionSettings s = SessionPreset(SESSION_KIND_FETCH);
    s.keepalivePoll = 100;
    return s;
}

}  // namespace

TCPpddata::TCPpddata()
    : TCPSession(FetchSettings()),
      m_imageCame(false),
      m_waitCommand(20000),
      m_waitBlock(15000),
      m_waitDevice(15000),
      m_strays(0)
{
    SetTargetSizes(PDDATA_ADDRESS, PDDATA_USER, PDDATA_PASSWORD);
    // Having a code of its own keeps "big" out of the stray count: OnReply counts only negative
    // codes and has no branch for this one.
    AddReply("big", PDDATA_REPLY_BIG);
    AddReply("set_filling", PDDATA_REPLY_FILLING);
    AddReply("set_filling_l", PDDATA_REPLY_FILLING_L);
    AddReply("send_msg", PDDATA_REPLY_SENDMSG);
    // The login carries the fetch pool's own version (SetLoginVersion), not the main program's.
    static const unsigned long none[4] = {0, 0, 0, 0};
    SetLoginVersion(none);
}

TCPpddata::~TCPpddata()
{
    // The connect thread runs this class's Connect, so it has to end before Close, or it could
    // open a connection again, and before the members go.
    StopConnect();
    Close();
}

void TCPpddata::SetWaits(DWORD command, DWORD block, DWORD device)
{
    m_waitCommand = command;
    m_waitBlock = block;
    m_waitDevice = device;
}

void TCPpddata::Start(const char* address, unsigned short port, const char* user, const char* password)
{
    static const struct {
        int cut;
        const char* what;
        unsigned size;
    } kFields[] = {{SESSION_TARGET_SERVER_CUT, "server address", PDDATA_ADDRESS},
                   {SESSION_TARGET_USER_CUT, "user name", PDDATA_USER},
                   {SESSION_TARGET_PASSWORD_CUT, "password", PDDATA_PASSWORD}};
    // The result is a set of flags, since several fields can be cut in one call; each gets its own
    // log line, which names the field but not its value.
    int cut = TCPSession::Start(address, port, user, password);
    for (const auto& f : kFields)
        if (cut & f.cut) {
            char line[128];
            snprintf(line, sizeof line, "fetchpool: %s longer than %u bytes: cut", f.what, f.size - 1);
            WriteDatedLog(line, 1);
        }
}

int TCPpddata::Connect()
{
    int login;
    // login is read only after ConnectTarget succeeded. A connection whose login did not go out
    // still gives 0.
    return ConnectTarget(&login) && login == SESSION_AUTH_SENT ? 1 : 0;
}

int TCPpddata::Authorization(const char* user, const char* password)
{
    return Login(user, password);
}

bool TCPpddata::HasActiveClient()
{
    // The lock is held until IsActive has returned, so that the client is not used outside it.
    LockClients();
    SocketInClient* c = GetClient(0);
    bool active = c && c->IsActive();
    UnlockClients();
    return active;
}

int TCPpddata::Request(const void* bytes, unsigned long length, DWORD timeout, SessionReply* reply)
{
    // A timeout and a closed connection both come out as 0; callers cannot tell them apart.
    return SendWait(bytes, length, ReplyWait(), timeout, reply) == SESSION_WAIT_ANSWERED ? 1 : 0;
}

void TCPpddata::KeepReply(const SessionReply& reply)
{
    const char* data = (const char*)reply.bytes.GetData();
    unsigned long n = reply.bytes.GetLength();
    // A text is kept without the NUL the wait table adds.
    if (!reply.isBlock && n)
        --n;
    // Assigned by length because a block's payload may contain zero bytes. An empty reply empties
    // m_inbuf, so no earlier answer shows through.
    m_inbuf.assign(data ? data : "", data ? n : 0);
}

int TCPpddata::SendCmdWait(const char* text, unsigned long length)
{
    if (!text)
        return 0;
    if (!length)
        length = (unsigned long)strlen(text);
    SessionReply reply;
    // On failure m_inbuf still holds the previous reply, so Reply() belongs to this request only
    // after a 1.
    if (!Request(text, length, m_waitCommand, &reply))
        return 0;
    KeepReply(reply);
    return 1;
}

int TCPpddata::SendDataWait(const unsigned char* block, unsigned long length)
{
    if (!block || !length)
        return 0;
    MakeMasCmd framed;
    // A nonzero result means the block could not be framed. A length of 1 is accepted: a type with
    // an empty payload.
    if (FrameBlock(block[0], block + 1, length - 1, &framed))
        return 0;
    SessionReply reply;
    if (!Request(framed.GetData(), framed.GetLength(), m_waitBlock, &reply))
        return 0;
    KeepReply(reply);
    return 1;
}

bool TCPpddata::DeviceCommand(const char* format, const OndrelDev* rec, char* out, size_t size)
{
    char name[sizeof rec->name];
    CopyText(name, sizeof name, rec->name);
    // A name that would end the command or split it into words never goes out.
    if (!IsSafeDeviceName(name)) {
        WriteDatedLog("fetchpool: a device name with a blank, \";\" or control character was not sent", 1);
        return false;
    }
    int n = snprintf(out, size, format, name, (int)rec->number);
    // snprintf returns the length it needed, so a result of size or more means a cut command,
    // which must not go out without its closing ";". Name "pump" and number 3 give "get_dev_info
    // pump_3;".
    return n > 0 && (size_t)n < size;
}

int TCPpddata::DeviceRequest(const char* format, OndrelDev* rec, unsigned char type,
                             void (TCPpddata::*read)(const SessionReply&, OndrelDev*))
{
    char cmd[128];
    if (!rec || !DeviceCommand(format, rec, cmd, sizeof cmd))
        return 0;
    SessionReply reply;
    if (!Request(cmd, (unsigned long)strlen(cmd), m_waitDevice, &reply))
        return 0;
    // The block the request asks for is read into the record; any other answer is kept as it came.
    if (reply.isBlock && reply.code == type)
        (this->*read)(reply, rec);
    else
        KeepReply(reply);
    // Also 1 when the reader gave up on a malformed block. A block of the requested type does not
    // pass through KeepReply, so m_inbuf then keeps an older reply.
    return 1;
}

int TCPpddata::GetDevInfo(OndrelDev* rec)
{
    return DeviceRequest("get_dev_info %s_%d;", rec, 19, &TCPpddata::ReadDevInfoBlock);
}

void TCPpddata::ReadDevInfoBlock(const SessionReply& reply, OndrelDev* rec)
{
    MakeMasCmd m;
    m.AttachMas(reply.bytes.GetData(), reply.bytes.GetLength());
    // The name and number in front are the request's own: skipped.
    const unsigned char* at = m.Current();
    const unsigned char* nul = at ? (const unsigned char*)memchr(at, 0, m.Remaining()) : 0;
    // For "pump" this passes 5 bytes of name and terminator, then 4 of number. A block too short
    // for that leaves the record untouched and announces nothing.
    if (!nul || m.Skip((unsigned long)(nul - at) + 1) || m.Skip(4))
        return;
    bool older = false;
    ReadDevInfo(m, rec, &older);
    // Fields that only the fetch connection reads, each only when it is wholly there.
    if (m.Remaining() >= 1 && m.GetByte(&rec->workTime) == MakeMasCmd::MAS_OK && m.Remaining() >= 4 &&
        m.GetMas(&rec->set7556, 4) == MakeMasCmd::MAS_OK && m.Remaining() >= sizeof rec->set7560)
        m.GetMas(rec->set7560, sizeof rec->set7560);
    PluginMsg msg;
    memset(&msg, 0, sizeof msg);
    msg.msg = PM_SETDEVTABLE;
    msg.data = older ? 1 : 0;
    SendPluginsMessage(msg);
}

int TCPpddata::GetEprom(OndrelDev* rec)
{
    // Cleared before sending, so that a failed request or another kind of answer cannot pass off
    // the previous device's image as this one's.
    m_image.clear();
    m_imageCame = false;
    return DeviceRequest("get_edprom g %s_%d;", rec, 52, &TCPpddata::ReadMemoryBlock);
}

void TCPpddata::ReadMemoryBlock(const SessionReply& reply, OndrelDev* rec)
{
    // "<word> <name>_<number>" NUL, a 16-bit length L and L bytes (what follows is not read here).
    const unsigned char* p = reply.bytes.GetData();
    unsigned long n = reply.bytes.GetLength();
    const unsigned char* nul = p ? (const unsigned char*)memchr(p, 0, n) : 0;
    if (!nul)
        return;
    std::string head((const char*)p, (size_t)(nul - p));
    size_t blank = head.find(' ');
    std::string key = blank == std::string::npos ? head : head.substr(blank + 1);
    char name[kEpromNameMax + 1];
    int number = 0;
    if (!SplitNameNumber(name, sizeof name, &number, key.c_str()))
        return;
    // The index of the last underscore is the length of the name, which may hold underscores
    // itself: index 25 still fits, 26 is cut.
    if (key.rfind('_') > kEpromNameMax)
        WriteDatedLog("fetchpool: a device name of a memory image longer than 25 characters: cut", 1);
    const unsigned char* at = nul + 1;
    unsigned long left = n - (unsigned long)(at - p);
    UINT16 L = 0;
    if (left < 2)
        return;
    memcpy(&L, at, 2);
    // left is at least 2 here, so the subtraction cannot wrap. With 6 bytes left, an L of 4 is
    // accepted and an L of 5 dropped.
    if (left - 2 < L) {
        WriteDatedLog("fetchpool: a memory image shorter than its length: dropped", 1);
        return;
    }
    // Record and image change only after every check has passed. An L of 0 still sets m_imageCame,
    // which tells an empty image from none.
    CopyText(rec->name, sizeof rec->name, name);
    rec->number = (UINT32)number;
    m_image.assign((const char*)at + 2, L);
    m_imageCame = true;
}

void TCPpddata::OnReply(SocketInClient*, int code, const char* rest, char* unit, unsigned long length)
{
    if (code == PDDATA_REPLY_FILLING || code == PDDATA_REPLY_FILLING_L) {
        // The times are rewritten in place, so this works on a copy and not on the connection's
        // buffer.
        std::string text(unit, length);
        FillingTimesToLocal(&text[0], (unsigned long)text.size(), GetTimeZone());
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = code == PDDATA_REPLY_FILLING ? PM_NOTANKERDATA : PM_NOSHEETS;
        // Points into the local string, so the pointer is good only until this branch ends.
        m.data = (UINT_PTR)text.c_str();
        m.len = (UINT32)text.size();
        SendPluginsMessage(m);
    } else if (code == PDDATA_REPLY_SENDMSG) {
        std::string text(rest ? rest : "");
        PluginMsg m;
        memset(&m, 0, sizeof m);
        m.msg = PM_SERVERMESSAGE;
        m.data = (UINT_PTR)text.c_str();
        m.len = (UINT32)text.size();
        SendPluginsMessage(m);
    } else if (code < 0) {
        // Interlocked because the reader thread counts here while other threads may read the total
        // through StrayReplies.
        InterlockedIncrement(&m_strays);
    }
}
