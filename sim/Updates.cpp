/*
 * Plays both sources of program updates. SimUpdates serves a release on update connections: a
 * folder is read into memory, its list goes out in one block and each file in another.
 * SimUpdateHttp is a small loopback HTTP server with one accept thread and one worker thread per
 * connection; it answers an update check and an installer download, with faults that can be set
 * for each. In both classes a lock guards the answers and the request records, so tests may change
 * or read them while clients are served.
 */
#include "Updates.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "TCPSession.h"
#include "updatecheck.h"

namespace {

struct Lock {
    explicit Lock(CRITICAL_SECTION* cs) : m(cs) { EnterCriticalSection(m); }
    ~Lock() { LeaveCriticalSection(m); }
    CRITICAL_SECTION* m;
};

// Copies the value's bytes as they lie in memory, which on Windows means four bytes, lowest first.
void Put32(std::string* out, unsigned long v) { out->append((const char*)&v, 4); }

// Reads in binary mode, so line ends and zero bytes arrive unchanged. When the file cannot be
// opened, out is left as it was.
bool ReadWhole(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out->clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out->append(buffer, n);
    fclose(f);
    return true;
}

// Collects files depth first, with names relative to root: root "C:\rel" with "data\a.txt" below
// it gives the name "data\a.txt". Folders get no entry of their own, and a folder that cannot be
// searched adds nothing.
void Walk(const std::string& root, const std::string& rel, std::vector<SimUpdateFile>* out)
{
    WIN32_FIND_DATAA fd;
    std::string here = rel.empty() ? root : root + "\\" + rel;
    HANDLE h = FindFirstFileA((here + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        // Without this skip the walk would enter the same folder again and go up out of root.
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, ".."))
            continue;
        std::string child = rel.empty() ? fd.cFileName : rel + "\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Walk(root, child, out);
            continue;
        }
        SimUpdateFile f;
        f.name = child;
        ReadWhole(root + "\\" + child, &f.bytes);
        f.listedSize = (unsigned long)f.bytes.size();
        TCPSession::ReadLoginVersion((root + "\\" + child).c_str(), f.version);
        out->push_back(f);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::string DigestHex(const std::string& bytes)
{
    unsigned char d[UPDATE_DIGEST_SIZE];
    // Two hex digits a byte and the closing NUL. It starts empty, so a failed digest gives an
    // empty string.
    char hex[2 * UPDATE_DIGEST_SIZE + 1] = "";
    if (UpdateDigest(bytes.data(), bytes.size(), d))
        UpdateDigestText(d, hex);
    return hex;
}

}  // namespace

SimUpdates::SimUpdates() : m_listRequests(0) { InitializeCriticalSection(&m_lock); }

SimUpdates::~SimUpdates() { DeleteCriticalSection(&m_lock); }

void SimUpdates::Attach(SimServer& sim)
{
    sim.AddCommand(SESSION_KIND_UPDATE, "get_newupdate", [this](SimRequest& r) { OnList(r); });
    sim.AddCommand(SESSION_KIND_UPDATE, "get_fileupdate", [this](SimRequest& r) { OnFile(r); });
}

bool SimUpdates::SetRelease(const std::string& folder)
{
    std::vector<SimUpdateFile> files;
    // The folder is read before the lock is taken, so requests are still answered from the old
    // release meanwhile.
    Walk(folder, "", &files);
    bool listed = std::any_of(files.begin(), files.end(),
                              [](const SimUpdateFile& f) { return !_stricmp(f.name.c_str(), UPDATE_MANIFEST_NAME); });
    // A manifest in the folder wins, whatever the case of its name; otherwise one is made from the
    // files found. An empty folder gets none.
    if (!listed && !files.empty()) {
        SimUpdateFile manifest;
        manifest.name = UPDATE_MANIFEST_NAME;
        manifest.bytes = Manifest(files);
        manifest.listedSize = (unsigned long)manifest.bytes.size();
        files.push_back(manifest);
    }
    Lock l(&m_lock);
    m_files.swap(files);
    // Replaced contents belonged to the old release and must not leak into the new one. The record
    // of names asked for is kept.
    m_served.clear();
    // A missing folder still empties the release; the result alone tells it from an existing one.
    return GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SimUpdates::Add(const SimUpdateFile& file)
{
    SimUpdateFile f = file;
    // Zero means "take the real size". Another value is kept, so the list can announce a size that
    // differs from the bytes.
    if (!f.listedSize)
        f.listedSize = (unsigned long)f.bytes.size();
    Lock l(&m_lock);
    m_files.push_back(f);
}

void SimUpdates::Clear()
{
    Lock l(&m_lock);
    m_files.clear();
    m_served.clear();
    m_asked.clear();
}

void SimUpdates::SetServedBytes(const std::string& name, const std::string& bytes)
{
    Lock l(&m_lock);
    // Changes what a download returns, while the list and the manifest go on describing the
    // original bytes. It has an effect only for a name that is in the release.
    m_served[name] = bytes;
}

std::vector<std::string> SimUpdates::Asked()
{
    Lock l(&m_lock);
    return m_asked;
}

int SimUpdates::ListRequests()
{
    Lock l(&m_lock);
    return m_listRequests;
}

std::vector<SimUpdateFile> SimUpdates::Files()
{
    Lock l(&m_lock);
    return m_files;
}

std::string SimUpdates::ListPayload(const std::vector<SimUpdateFile>& files)
{
    std::string out;
    for (const SimUpdateFile& f : files) {
        // An entry is the name, a NUL, four version numbers and the size, each number 4 bytes:
        // "a.exe" takes 5 + 1 + 16 + 4 = 26 bytes.
        out.append(f.name);
        out.push_back(0);
        for (int i = 0; i < 4; ++i)
            Put32(&out, f.version[i]);
        Put32(&out, f.listedSize ? f.listedSize : (unsigned long)f.bytes.size());
    }
    return out;
}

std::string SimUpdates::Manifest(const std::vector<SimUpdateFile>& files)
{
    std::string out;
    for (const SimUpdateFile& f : files)
        if (_stricmp(f.name.c_str(), UPDATE_MANIFEST_NAME))
            out += DigestHex(f.bytes) + "  " + f.name + "\n";
    return out;
}

void SimUpdates::OnList(SimRequest& r)
{
    std::string payload;
    {
        Lock l(&m_lock);
        ++m_listRequests;
        payload = ListPayload(m_files);
    }
    r.ReplyBlock(8, payload.data(), (unsigned long)payload.size());
}

void SimUpdates::OnFile(SimRequest& r)
{
    std::string name = r.rest;
    while (!name.empty() && (name.back() == ' ' || name.back() == ';'))
        name.pop_back();
    std::string payload;
    {
        Lock l(&m_lock);
        // Recorded before the lookup, so a name outside the release shows up in Asked too, though
        // it gets no reply.
        m_asked.push_back(name);
        // The name must match exactly, case included; of two entries with the same name the first
        // is served.
        auto f = std::find_if(m_files.begin(), m_files.end(), [&](const SimUpdateFile& x) { return x.name == name; });
        if (f == m_files.end())
            return;
        auto served = m_served.find(name);
        // The name and a NUL go ahead of the contents, so the client can tell which file the block
        // holds.
        payload = name;
        payload.push_back(0);
        payload += served != m_served.end() ? served->second : f->bytes;
    }
    r.ReplyBlock(9, payload.data(), (unsigned long)payload.size());
}

SimUpdateHttp::SimUpdateHttp() : m_listen(INVALID_SOCKET), m_port(0) { InitializeCriticalSection(&m_lock); }

SimUpdateHttp::~SimUpdateHttp()
{
    Stop();
    DeleteCriticalSection(&m_lock);
}

bool SimUpdateHttp::Start(unsigned short port)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    m_listen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listen == INVALID_SOCKET)
        return false;
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // Bound to loopback, so only programs on this machine can connect.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int len = sizeof a;
    // With port 0 the system picks a free port; getsockname reads back the one in use, for m_port.
    if (bind(m_listen, (sockaddr*)&a, sizeof a) != 0 || listen(m_listen, 16) != 0 ||
        getsockname(m_listen, (sockaddr*)&a, &len) != 0) {
        closesocket(m_listen);
        m_listen = INVALID_SOCKET;
        return false;
    }
    m_port = ntohs(a.sin_port);
    // Cleared before the thread starts, or AcceptLoop could end at once after an earlier Stop.
    m_stop = false;
    m_accept = std::thread([this] { AcceptLoop(); });
    return true;
}

// Ends the threads in a fixed order. Closing the listening socket makes accept fail, and once the
// accept thread is joined no new worker can appear, so m_workers can be read without the lock.
void SimUpdateHttp::Stop()
{
    m_stop = true;
    if (m_listen != INVALID_SOCKET) {
        closesocket(m_listen);
        m_listen = INVALID_SOCKET;
    }
    if (m_accept.joinable())
        m_accept.join();
    {
        Lock l(&m_lock);
        // Shutdown wakes workers blocked in recv; each worker still closes its own socket.
        for (SOCKET s : m_open)
            shutdown(s, SD_BOTH);
    }
    // Joined with the lock released, because a worker needs it to take its socket out of m_open
    // before it ends.
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
}

// Builds the check answer as lines: build, file, digest. A digest of "-" leaves the third line
// out. An empty one takes the digest of the installer as set at this moment, so SetInstaller has
// to come before and a later change does not update the line.
void SimUpdateHttp::SetCheck(const std::string& build, const std::string& file, const std::string& digest)
{
    Lock l(&m_lock);
    m_checkBody = build + "\r\n" + file + "\r\n";
    if (digest != "-")
        m_checkBody += (digest.empty() ? DigestHex(m_installer) : digest) + "\r\n";
}

void SimUpdateHttp::SetCheckBody(const std::string& body)
{
    Lock l(&m_lock);
    m_checkBody = body;
}

void SimUpdateHttp::SetInstaller(const std::string& bytes)
{
    Lock l(&m_lock);
    m_installer = bytes;
}

void SimUpdateHttp::SetFault(const std::string& which, SimHttpFault fault, int status)
{
    Lock l(&m_lock);
    // The fault stays for all later requests of that kind until it is replaced. The status number
    // counts only with SIM_HTTP_STATUS.
    m_faults[which] = std::make_pair(fault, status);
}

int SimUpdateHttp::Requests(const std::string& which)
{
    Lock l(&m_lock);
    return m_requests[which];
}

std::vector<std::string> SimUpdateHttp::Received()
{
    Lock l(&m_lock);
    return m_received;
}

void SimUpdateHttp::AcceptLoop()
{
    while (!m_stop) {
        SOCKET s = accept(m_listen, 0, 0);
        if (s == INVALID_SOCKET)
            return;
        Lock l(&m_lock);
        // The socket is listed before its worker starts, and both under the lock, so the worker
        // finds its entry when it removes it. Finished threads stay in m_workers until Stop joins
        // them.
        m_open.push_back(s);
        m_workers.emplace_back([this, s] { Serve(s); });
    }
}

void SimUpdateHttp::Serve(SOCKET s)
{
    std::string in;
    char buffer[4096];
    bool close = false;
    while (!m_stop && !close) {
        size_t end;
        // One recv may bring part of a request or several at once, so bytes gather until the blank
        // line that ends the headers. What follows it stays in the buffer for the next round.
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            int got = recv(s, buffer, sizeof buffer, 0);
            if (got <= 0) {
                close = true;
                break;
            }
            in.append(buffer, got);
        }
        if (close)
            break;
        std::string request = in.substr(0, end + 4);
        in.erase(0, end + 4);
        // The compared text includes the space after the address, so "ver=20" does not pass for
        // "ver=2". Other requests get the empty name, under which they are also counted.
        std::string which = request.compare(0, 28, "GET /?update=tolvaran&var=2 ") == 0 ? "update"
                            : request.compare(0, 25, "GET /?get=tolvaran&ver=2 ") == 0  ? "get"
                                                                                          : "";
        std::string body;
        {
            Lock l(&m_lock);
            m_received.push_back(request);
            ++m_requests[which];
            body = which == "update" ? m_checkBody : m_installer;
        }
        // Answer may wait a long time on a fault, so it gets a copy of the body and runs without
        // the lock.
        std::string out = Answer(which, body, s, &close);
        size_t sent = 0;
        while (sent < out.size()) {
            // send may take fewer bytes than offered, so the loop goes on from what was sent.
            // Pieces of at most 1 MB keep the length within an int.
            int n = send(s, out.data() + sent, (int)std::min<size_t>(out.size() - sent, 1 << 20), 0);
            if (n <= 0) {
                close = true;
                break;
            }
            sent += (size_t)n;
        }
        if (close)
            break;
    }
    // A stall holds the link until the client goes.
    if (!close)
        while (!m_stop && recv(s, buffer, sizeof buffer, 0) > 0) {
        }
    closesocket(s);
    Lock l(&m_lock);
    m_open.erase(std::remove(m_open.begin(), m_open.end(), s), m_open.end());
}

std::string SimUpdateHttp::Answer(const std::string& which, const std::string& body, SOCKET s, bool* close)
{
    SimHttpFault fault = SIM_HTTP_NONE;
    int status = 200;
    {
        // The fault is copied out under the lock, which must be free again before the waiting
        // faults below, or other connections and Stop would block.
        Lock l(&m_lock);
        auto f = m_faults.find(which);
        if (f != m_faults.end()) {
            fault = f->second.first;
            if (fault == SIM_HTTP_STATUS)
                status = f->second.second;
        }
    }
    // Comes before the faults, so an unknown address gets 404 whatever is set.
    if (which.empty())
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    const char* type = which == "update" ? "text/plain" : "application/octet-stream";
    char head[256];
    if (fault == SIM_HTTP_DROP) {
        *close = false;
        char b[256];
        // The client sees an open connection without an answer. The wait ends when it closes its
        // side or when Stop shuts the socket down.
        while (!m_stop && recv(s, b, sizeof b, 0) > 0) {
        }
        *close = true;
        return "";
    }
    if (fault == SIM_HTTP_ZERO) {
        snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: 0\r\n\r\n", type);
        return head;
    }
    if (fault == SIM_HTTP_CHUNK) {
        // The body goes out as a single chunk with its length in hex, 300 bytes as "12c"; the
        // chunk of length 0 then ends it.
        snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nTransfer-Encoding: chunked\r\n\r\n%zx\r\n",
                 type, body.size());
        return head + body + "\r\n0\r\n\r\n";
    }
    std::string sentBody = body;
    if (fault == SIM_HTTP_WRONG)
        for (char& c : sentBody)
            c = (char)~c;
    snprintf(head, sizeof head, "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n\r\n", status,
             status == 200 ? "OK" : "Other", type, sentBody.size());
    if (fault == SIM_HTTP_STALL || fault == SIM_HTTP_CUT) {
        *close = fault == SIM_HTTP_CUT;
        // The head announces the full length but half the body follows, rounded down: 500 of 1001
        // bytes.
        std::string half = head + sentBody.substr(0, sentBody.size() / 2);
        if (fault == SIM_HTTP_STALL) {
            // Sent from here because Serve would send only after this method returns, and the
            // stall has to come after the half body. The empty result then leaves Serve nothing
            // more to send.
            send(s, half.data(), (int)half.size(), 0);
            char b[256];
            while (!m_stop && recv(s, b, sizeof b, 0) > 0) {
            }
            *close = true;
            return "";
        }
        // A cut body is sent by Serve, which then closes the connection because close is set.
        return half;
    }
    return head + sentBody;
}
