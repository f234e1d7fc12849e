// A GET-only HTTP/1.1 client over the connection class of the server links, with one
// connection: it sends a request, collects the response on the connection's reader thread and
// takes it apart (status, cookie, content type, body). A response is complete when its
// Content-Length is there, or, without one, when a single chunk and the closing zero-size
// chunk are there; the chunk framing is then taken off the body.
//
// Threads: Connect, Get, TakeBody and Close come from one owner thread; the reader thread runs
// FromThreadInData and InCommandString. The complete flag and the received count are read
// under a lock of the client.
#pragma once

#include "SocketIn.h"

// Largest response taken: a longer one breaks the connection.
#define HTTP_MAX_RESPONSE (256ul << 20)

enum {
    HTTP_DOC_NONE = 0,
    HTTP_DOC_IMAGE = 1,
    HTTP_DOC_TEXT = 2,
    HTTP_DOC_SCRIPT = 3,
};

class HTTPSocket : public SocketIn {
public:
    HTTPSocket();
    ~HTTPSocket() override;

    // Clears the cookie, keeps host and port and connects: 0 connected, else not.
    int Connect(const char* host, unsigned short port);
    // Sends "GET path" with the Host value and the referer (the Host value when null); 0 when
    // nothing went out (no connection).
    int Get(const char* path, const char* referer);
    // The connection or one of its threads still runs.
    int IsAlive();
    // The body of the last response, NUL-terminated at its length (the buffer stays the
    // client's until the next response); null without one.
    const char* TakeBody(unsigned long* length);
    void Close();

    void SetHostValue(const char* value);
    const char* HostValue() const { return m_hostValue; }
    int Status() const { return m_status; }
    int DocumentKind() const { return m_docKind; }
    const char* ContentType() const { return m_contentType; }
    const char* Cookie() const { return m_cookie; }
    // Whole-number percent of the current response (0 until its length is known).
    int Progress() const { return (int)m_httpProgress; }
    bool IsComplete();
    unsigned long Received();
    // The last complete response carried a Content-Length and its body has exactly that size.
    bool HadFullLength() const { return m_fullLength; }

    // The request text of Get (at most 2,047 characters): for the tests and the simulator.
    static int FormatRequest(char* out, size_t size, const char* path, const char* host, const char* referer,
                             const char* cookie);

    long FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length, long pending) override;
    void InCommandString(SocketInClient* connection, char* text, unsigned long length) override;

private:
    // Total length of the response at the front of buffer once its header is there (0: not
    // yet known); -1 when the stream is not one this client takes.
    long long ResponseLength(const char* buffer, unsigned long length, bool* chunked);
    void TakeApart(const char* text, unsigned long length, bool chunked);

    char m_cookie[1024];
    char m_contentType[256];
    volatile int m_status;
    volatile int m_docKind;
    char m_host[128];
    unsigned short m_hostPort;
    char m_hostValue[258];
    volatile float m_httpProgress;
    unsigned long m_received;
    int m_complete;
    char* m_body;
    unsigned long m_bodyLength;
    bool m_fullLength;
    bool m_chunked;       // the response being collected is one chunk without a length
    SectionCritical m_stateLock;   // m_received, m_complete
};
