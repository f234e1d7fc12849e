// The update kind (3) of the data server and the loopback HTTP update server.
//
// Data road, on update connections:
//   "get_newupdate;"          -> block 8: {name NUL, 4 x u32 version words, u32 size} per file
//   "get_fileupdate <name>;"  -> block 9: {name NUL, the file's bytes}; nothing for a name it
//                                does not list
// The release is a folder the test picks (every file under it, its version words read from its
// version resource) or files added one by one (any name, version and bytes, hostile ones too).
// Each file may be served with other bytes than listed (SetServedBytes). The simulator's
// faults (drop, stall, cut) apply as to every command: "get_newupdate", "get_fileupdate".
//
// HTTP road (SimUpdateHttp): "GET /?update=tolvaran&var=2" answers the check text, "GET
// /?get=tolvaran&ver=2" the installer's bytes, each with Content-Length unless a fault says
// otherwise; every other path gets 404.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SimServer.h"

struct SimUpdateFile {
    std::string name;            // as listed and served
    unsigned long version[4] = {0, 0, 0, 0};
    std::string bytes;
    unsigned long listedSize = 0;   // the size the list gives (the bytes' unless set apart)
};

class SimUpdates {
public:
    SimUpdates();
    ~SimUpdates();
    void Attach(SimServer& sim);

    // Every file under folder ("a\b.dll" relative names), replacing what was listed; the digest
    // list is made of them when the folder has none.
    bool SetRelease(const std::string& folder);
    void Add(const SimUpdateFile& file);
    void Clear();
    // The bytes served for name instead of the listed ones (the list keeps its size).
    void SetServedBytes(const std::string& name, const std::string& bytes);
    // Names asked for with "get_fileupdate", in order.
    std::vector<std::string> Asked();
    int ListRequests();

    // The list block's payload of the files.
    static std::string ListPayload(const std::vector<SimUpdateFile>& files);
    // "update.sha256" of the files (every file but the list itself).
    static std::string Manifest(const std::vector<SimUpdateFile>& files);
    std::vector<SimUpdateFile> Files();

private:
    void OnList(SimRequest& r);
    void OnFile(SimRequest& r);

    CRITICAL_SECTION m_lock;
    std::vector<SimUpdateFile> m_files;
    std::map<std::string, std::string> m_served;
    std::vector<std::string> m_asked;
    int m_listRequests;
};

enum SimHttpFault {
    SIM_HTTP_NONE = 0,
    SIM_HTTP_STALL,      // the header and half the body, then nothing more (the link stays open)
    SIM_HTTP_CUT,        // the header and half the body, then the link closes
    SIM_HTTP_DROP,       // no answer at all
    SIM_HTTP_STATUS,     // the body with another status (301, 500 ...)
    SIM_HTTP_ZERO,       // "Content-Length: 0" and no body
    SIM_HTTP_CHUNK,      // no Content-Length: the body as one chunk and the closing chunk
    SIM_HTTP_WRONG,      // other bytes of the same length
};

class SimUpdateHttp {
public:
    SimUpdateHttp();
    ~SimUpdateHttp();
    // Listens on 127.0.0.1 (port 0: a free one); true when listening.
    bool Start(unsigned short port = 0);
    void Stop();
    unsigned short Port() const { return m_port; }

    // The check answer's lines: the build text, the installer's name, its digest (the SHA-256
    // of the installer unless given; "-" leaves the line out).
    void SetCheck(const std::string& build, const std::string& file, const std::string& digest = "");
    void SetCheckBody(const std::string& body);   // the answer as given, whole
    void SetInstaller(const std::string& bytes);
    // A fault for the check ("update") or the download ("get"); status for SIM_HTTP_STATUS.
    void SetFault(const std::string& which, SimHttpFault fault, int status = 0);
    int Requests(const std::string& which);
    // The request texts as received.
    std::vector<std::string> Received();

private:
    void AcceptLoop();
    void Serve(SOCKET s);
    std::string Answer(const std::string& which, const std::string& body, SOCKET s, bool* close);

    SOCKET m_listen;
    unsigned short m_port;
    std::thread m_accept;
    std::vector<std::thread> m_workers;
    std::vector<SOCKET> m_open;
    std::atomic<bool> m_stop{false};
    CRITICAL_SECTION m_lock;
    std::string m_checkBody;
    std::string m_installer;
    std::map<std::string, std::pair<SimHttpFault, int>> m_faults;
    std::map<std::string, int> m_requests;
    std::vector<std::string> m_received;
};
