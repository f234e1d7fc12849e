// The data-server connection each worker of the fetch pool owns: client kind 18, one request at
// a time, its reply kept for the worker. A request waits through the session's wait table for the
// first text that is not one of the server's own notices, or the first block (SendWait ends at
// once when the connection closes); a send that finds no connection connects and logs in again.
//
// Texts that arrive while nobody waits: "set_filling"/"set_filling_l" (times made local, relayed
// to the host as 765/766), "send_msg" (890); "big" is ignored. Device information (block 19) is
// read into the request's record and announced as 2000; a device memory image (block 52) is kept
// for the request that asked for it.
//
// Threads: Start's connect thread runs Connect; replies arrive on the connection's reader
// thread; the requests come from the owning worker's thread only.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "TCPSession.h"
#include "plugin.h"

// Field sizes of the kept login.
#define PDDATA_ADDRESS 80
#define PDDATA_USER 20
#define PDDATA_PASSWORD 20

enum {
    PDDATA_REPLY_BIG = 8,
    PDDATA_REPLY_FILLING = 9,
    PDDATA_REPLY_FILLING_L = 10,
    PDDATA_REPLY_SENDMSG = 11,
};

// Copies text into a fixed field (CopyText) and writes one line to the dated log when it was cut;
// true when it fitted.
bool CopyFieldReported(char* out, size_t size, const char* text, const char* what);

class TCPpddata : public TCPSession {
public:
    TCPpddata();
    ~TCPpddata() override;

    // Keeps each value given (null or port 0: the kept one; SetTarget, fields of PDDATA_*
    // bytes, a cut one written to the dated log), ends the previous connect thread and starts
    // the session's connect thread, which connects and logs in. WaitStarted is the session's.
    void Start(const char* address, unsigned short port, const char* user, const char* password);
    // Closes what is open, connects to the kept address and logs in; 1 when the login went out.
    int Connect();
    // The login with this module's file version; the keepalive starts with it.
    int Authorization(const char* user, const char* password);

    // A text (length 0: up to its NUL); 1 when a reply came within 20 s.
    int SendCmdWait(const char* text, unsigned long length);
    // Byte 0 the block type, then the payload; 1 when a reply came within 15 s.
    int SendDataWait(const unsigned char* block, unsigned long length);
    // "get_dev_info <name>_<number>;", the reply read into rec; 1 when a reply came.
    int GetDevInfo(OndrelDev* rec);
    // "get_edprom g <name>_<number>;": the name and number of the reply into rec, the image into
    // Image(); 1 when a reply came.
    int GetEprom(OndrelDev* rec);

    // The last reply (text without its terminator, or a block's payload).
    const std::string& Reply() const { return m_inbuf; }
    // The image of the last memory reply (block 52).
    const std::string& Image() const { return m_image; }
    bool ImageCame() const { return m_imageCame; }

    // The waits of the requests (tests shorten them).
    void SetWaits(DWORD command, DWORD block, DWORD device);
    // Whether there is a connection whose socket is open or whose threads run.
    bool HasActiveClient();
    // Texts of no word of ours that came while no request waited: late or doubled answers.
    unsigned long StrayReplies() const { return (unsigned long)m_strays; }

protected:
    void OnReply(SocketInClient* connection, int code, const char* rest, char* unit,
                 unsigned long length) override;

private:
    int Request(const void* bytes, unsigned long length, DWORD timeout, SessionReply* reply);
    int DeviceRequest(const char* format, OndrelDev* rec, unsigned char type,
                      void (TCPpddata::*read)(const SessionReply&, OndrelDev*));
    void KeepReply(const SessionReply& reply);
    void ReadDevInfoBlock(const SessionReply& reply, OndrelDev* rec);
    void ReadMemoryBlock(const SessionReply& reply, OndrelDev* rec);
    bool DeviceCommand(const char* format, const OndrelDev* rec, char* out, size_t size);

    std::string m_inbuf;
    std::string m_image;
    bool m_imageCame;
    DWORD m_waitCommand, m_waitBlock, m_waitDevice;
    volatile long m_strays;
};
