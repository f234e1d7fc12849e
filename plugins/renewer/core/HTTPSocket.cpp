/*
 * Sends HTTP GET requests over one client connection and takes the responses apart. Get clears the
 * previous result and sends; FromThreadInData then looks at the receive buffer, has ResponseLength
 * work out where the response ends, and passes a whole one through InCommandString to TakeApart,
 * which stores status, cookie, type and body. The completion flag and the received count are read
 * and written under m_stateLock. The host value has to be set before Get, and the body is meant to
 * be taken once IsComplete says so.
 */
#include "HTTPSocket.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

const char kRequest[] =
    "GET %s HTTP/1.1\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: ru-RU,ru;q=0.8,en-US;q=0.6,en;q=0.4\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
    "Connection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.0.3705)\r\n"
    "Host: %s\r\nReferer: %s\r\n";

// Longest header block looked through for its end.
const unsigned long kMaxHeader = 65536;

// The first place of what in [text, text + n), in any case or exactly; null when absent.
const char* Find(const char* text, unsigned long n, const char* what, bool anyCase)
{
    // The bound i + w <= n keeps each comparison inside the n bytes, so text needs no terminating
    // zero; a text shorter than what gives null.
    size_t w = strlen(what);
    for (unsigned long i = 0; i + w <= n; ++i)
        if (anyCase ? !_strnicmp(text + i, what, w) : !memcmp(text + i, what, w))
            return text + i;
    return 0;
}

const char* FindNoCase(const char* text, unsigned long n, const char* what) { return Find(text, n, what, true); }
const char* FindExact(const char* text, unsigned long n, const char* what) { return Find(text, n, what, false); }

// The header's end: the index of "\r\n\r\n", or -1.
long HeaderEnd(const char* text, unsigned long n)
{
    const char* end = FindExact(text, n < kMaxHeader ? n : kMaxHeader, "\r\n\r\n");
    return end ? (long)(end - text) : -1;
}

// The field's value after "Name:" and its blanks, up to ";" or a line end, into out.
void FieldValue(const char* name, const char* headerEnd, char* out, size_t size)
{
    // name has to point at a field name with its colon, as the searches of the callers guarantee.
    // "Set-Cookie: id=5; path=/" gives "id=5".
    const char* v = strchr(name, ':') + 1;
    while (v < headerEnd && *v == ' ')
        ++v;
    size_t n = 0;
    while (v + n < headerEnd && v[n] != ';' && v[n] != '\r' && v[n] != '\n')
        ++n;
    // A value too long for out is cut to size - 1 characters, leaving room for the zero.
    if (n >= size)
        n = size - 1;
    memcpy(out, v, n);
    out[n] = 0;
}

// Digits after "Content-Length:" and its blanks; -1 when there are none or too many.
long long LengthValue(const char* name, const char* headerEnd)
{
    const char* v = name + strlen("Content-Length:");
    while (v < headerEnd && (*v == ' ' || *v == '\t'))
        ++v;
    if (v >= headerEnd || !isdigit((unsigned char)*v))
        return -1;
    long long n = 0;
    for (; v < headerEnd && isdigit((unsigned char)*v); ++v) {
        n = n * 10 + (*v - '0');
        // Tested after every digit, so a long run of digits is refused long before n could
        // overflow.
        if (n > (long long)HTTP_MAX_RESPONSE)
            return -1;
    }
    return n;
}

// The chunk whose size line starts at s: its size and the start of its bytes; false when the
// size line is not there yet (*broken when it cannot be one).
bool ChunkAt(const char* text, unsigned long n, unsigned long s, unsigned long* size, unsigned long* data,
             bool* broken)
{
    *broken = false;
    const char* crlf = FindExact(text + s, n - s, "\r\n");
    // A short piece without a line end may still be growing; more than 32 bytes without one cannot
    // be a size line.
    if (!crlf) {
        *broken = n - s > 32;
        return false;
    }
    unsigned long long v = 0;
    const char* p = text + s;
    // The line end found above stops this loop, so it cannot run past the n bytes. With "1A\r\n"
    // at s = 104 the size becomes 26 and the data starts at 108.
    for (; isxdigit((unsigned char)*p); ++p) {
        v = v * 16 + (unsigned long long)(isdigit((unsigned char)*p) ? *p - '0' : (tolower(*p) - 'a' + 10));
        if (v > HTTP_MAX_RESPONSE) {
            *broken = true;
            return false;
        }
    }
    if (p == text + s) {
        *broken = true;
        return false;
    }
    *size = (unsigned long)v;
    *data = (unsigned long)(crlf - text) + 2;
    return true;
}

}  // namespace

HTTPSocket::HTTPSocket()
    : m_status(0),
      m_docKind(HTTP_DOC_NONE),
      m_hostPort(0),
      m_httpProgress(0),
      m_received(0),
      m_complete(0),
      m_body(0),
      m_bodyLength(0),
      m_fullLength(false),
      m_chunked(false)
{
    m_cookie[0] = m_contentType[0] = m_host[0] = m_hostValue[0] = 0;
}

HTTPSocket::~HTTPSocket()
{
    // The connection is closed before the body is freed, because an arriving response replaces
    // m_body in TakeApart.
    CloseAll();
    delete[] m_body;
}

int HTTPSocket::Connect(const char* host, unsigned short port)
{
    // A cookie lasts from one Get to the next on the same connection, but is not carried over to a
    // new one.
    m_cookie[0] = 0;
    CopyText(m_host, sizeof m_host, host);
    m_hostPort = port;
    return CreateClient(m_host, port);
}

int HTTPSocket::FormatRequest(char* out, size_t size, const char* path, const char* host, const char* referer,
                              const char* cookie)
{
    if (!out || size < 4)
        return 0;
    // Returns the request's length without its terminating zero, or 0 when it does not fit whole;
    // a request is never sent cut short. Without a referer the host stands in for it.
    size_t room = size < 2048 ? size : 2048;
    int n = snprintf(out, room, kRequest, path ? path : "/", host ? host : "", referer ? referer : (host ? host : ""));
    if (n < 0 || (size_t)n >= room)
        return 0;
    if (cookie && *cookie) {
        int c = snprintf(out + n, room - n, "Cookie: %s\r\n", cookie);
        if (c < 0 || (size_t)(n + c) >= room)
            return 0;
        n += c;
    }
    if ((size_t)n + 2 >= room)
        return 0;
    // Three bytes are copied, the blank line that ends the header and the zero, which is why the
    // test above needs n + 2 to be less than room.
    memcpy(out + n, "\r\n", 3);
    return n + 2;
}

int HTTPSocket::Get(const char* path, const char* referer)
{
    // The flag is cleared before the request goes out; otherwise a caller polling IsComplete would
    // take the previous response's completion for this one.
    m_stateLock.lock("HTTPSocket::Get");
    m_complete = 0;
    m_received = 0;
    m_stateLock.unLock();
    char request[2048];
    int n = FormatRequest(request, sizeof request, path, m_hostValue, referer, m_cookie);
    if (n <= 0)
        return 0;
    m_contentType[0] = 0;
    m_status = 0;
    m_docKind = HTTP_DOC_NONE;
    delete[] m_body;
    m_body = 0;
    m_bodyLength = 0;
    m_fullLength = false;
    int sent = 0;
    // The client pointer is used only while the client list is locked. Without a client the result
    // stays 0.
    LockClients();
    SocketInClient* c = GetClientCount() ? GetClient(0) : 0;
    if (c)
        sent = c->SendCmd(request, (unsigned long)n);
    UnlockClients();
    return sent;
}

int HTTPSocket::IsAlive()
{
    LockClients();
    SocketInClient* c = GetClientCount() ? GetClient(0) : 0;
    int alive = c ? c->IsActive() : 0;
    UnlockClients();
    return alive;
}

const char* HTTPSocket::TakeBody(unsigned long* length)
{
    if (length)
        *length = m_body ? m_bodyLength : 0;
    if (!m_body)
        return 0;
    // The write fits because TakeApart allocates 24 bytes beyond the body. The buffer stays the
    // socket's own and lasts until the next Get, the next response or the destructor.
    m_body[m_bodyLength] = 0;
    return m_body;
}

void HTTPSocket::Close() { CloseAll(); }

void HTTPSocket::SetHostValue(const char* value) { CopyText(m_hostValue, sizeof m_hostValue, value); }

bool HTTPSocket::IsComplete()
{
    m_stateLock.lock("HTTPSocket::IsComplete");
    bool done = m_complete != 0;
    m_stateLock.unLock();
    return done;
}

unsigned long HTTPSocket::Received()
{
    m_stateLock.lock("HTTPSocket::Received");
    unsigned long n = m_received;
    m_stateLock.unLock();
    return n;
}

// Gives the length of header and body together, 0 while more bytes are needed to tell, and -1 for
// a response that cannot be taken.
long long HTTPSocket::ResponseLength(const char* buffer, unsigned long length, bool* chunked)
{
    *chunked = false;
    long end = HeaderEnd(buffer, length);
    if (end < 0)
        return length > kMaxHeader ? -1 : 0;
    // last is the index of the header's final byte, so the body starts at last + 1. A header end
    // at 100 and a Content-Length of 10 give 10 + 103 + 1 = 114.
    unsigned long last = (unsigned long)end + 3;
    const char* headerEnd = buffer + end;
    const char* field = FindNoCase(buffer, (unsigned long)end, "Content-Length:");
    if (field) {
        long long body = LengthValue(field, headerEnd);
        return body < 0 ? -1 : body + last + 1;
    }
    unsigned long size = 0, data = 0;
    bool broken = false;
    // Without a Content-Length the body is read as starting with a chunk size line.
    if (!ChunkAt(buffer, length, last + 1, &size, &data, &broken))
        return broken ? -1 : 0;
    *chunked = true;
    // The chunk, its line end, then "0" and two line ends; a zero-size chunk is the end itself.
    return size ? (long long)data + size + 7 : (long long)data + 2;
}

// pending is the full length of the response being collected, or 0 while that is unknown. The
// return value is the new pending, or the protocol error.
long HTTPSocket::FromThreadInData(SocketInClient* connection, char* buffer, unsigned long* length, long pending)
{
    if (!buffer || !length)
        return 0;
    m_stateLock.lock("HTTPSocket::FromThreadInData");
    m_received = *length;
    m_stateLock.unLock();
    for (;;) {
        if (pending <= 0) {
            m_httpProgress = 0;
            if (!*length)
                return 0;
            bool chunked = false;
            long long total = ResponseLength(buffer, *length, &chunked);
            // The limit is tested again here because ResponseLength adds the header to a body
            // length that was checked alone.
            if (total < 0 || total > (long long)HTTP_MAX_RESPONSE) {
                WriteDatedLog("HTTP: a response this client does not take; the connection is closed", 1);
                if (connection)
                    connection->SetProtocolError();
                *length = 0;
                return SOCKETIN_PROTOCOL_ERROR;
            }
            if (!total)
                return 0;
            m_chunked = chunked;
            pending = (long)total;
        }
        unsigned long whole = (unsigned long)pending;
        // Progress is a whole percentage of header plus body: 57 of 114 bytes give 50.
        if (*length < whole) {
            m_httpProgress = (float)(int)((double)*length * 100.0 / (double)whole);
            return pending;
        }
        m_httpProgress = 100;
        InCommandString(connection, buffer, whole);
        m_httpProgress = 0;
        *length -= whole;
        // Bytes after this response belong to the next one. With 150 bytes held and a response of
        // 114, the remaining 36 move to the front and the loop measures them afresh.
        if (*length)
            memmove(buffer, buffer + whole, *length);
        pending = 0;
    }
}

void HTTPSocket::InCommandString(SocketInClient*, char* text, unsigned long length)
{
    if (text && length)
        TakeApart(text, length, m_chunked);
}

void HTTPSocket::TakeApart(const char* text, unsigned long length, bool chunked)
{
    // The status is the number after the first blank, so "HTTP/1.1 200 OK" gives 200; with no
    // blank in the first 64 bytes it is 0.
    const char* blank = (const char*)memchr(text, ' ', length < 64 ? length : 64);
    int status = blank ? atoi(blank + 1) : 0;
    long end = HeaderEnd(text, length);
    if (end < 0) {
        WriteDatedLog("HTTP: a response without the end of its header", 1);
        return;
    }
    // Another status is only logged; its body and fields are still stored, so the caller has to
    // look at the status.
    if (status != 200 && status != 404) {
        char line[64];
        snprintf(line, sizeof line, "HTTP: status %d, %lu bytes", status, length);
        WriteDatedLog(line, 1);
    }
    const char* headerEnd = text + end;
    // A response without this field leaves the earlier cookie in place for the next request.
    const char* cookie = FindExact(text, (unsigned long)end, "Set-Cookie:");
    if (cookie)
        FieldValue(cookie, headerEnd, m_cookie, sizeof m_cookie);
    const char* type = 0;
    // The search goes on from one byte after each match, so the last Content-Type in the header
    // wins.
    for (const char* at = text; (at = FindNoCase(at, (unsigned long)(headerEnd - at), "Content-Type:")) != 0; ++at)
        type = at;
    char contentType[256] = "";
    if (type)
        FieldValue(type, headerEnd, contentType, sizeof contentType);
    int kind = HTTP_DOC_NONE;
    // The script type is tested before plain "text", whose prefix it would also match.
    if (!_strnicmp(contentType, "image", 5))
        kind = HTTP_DOC_IMAGE;
    else if (!_strnicmp(contentType, "text/javascript", 15))
        kind = HTTP_DOC_SCRIPT;
    else if (!_strnicmp(contentType, "text", 4))
        kind = HTTP_DOC_TEXT;
    unsigned long start = (unsigned long)end + 4;
    unsigned long n = length - start;
    if (chunked) {
        unsigned long size = 0, data = 0;
        bool broken = false;
        // A chunk reaching beyond the response is not copied; the body is then empty.
        if (ChunkAt(text, length, start, &size, &data, &broken) && data + size <= length) {
            start = data;
            n = size;
        } else {
            n = 0;
        }
    }
    delete[] m_body;
    m_body = 0;
    m_bodyLength = 0;
    if (n) {
        // The zeroed tail also lets the body be read as a string. A failed allocation leaves
        // m_body null with length 0.
        m_body = new (std::nothrow) char[n + 24];
        if (m_body) {
            memcpy(m_body, text + start, n);
            memset(m_body + n, 0, 24);
            m_bodyLength = n;
        }
    }
    CopyText(m_contentType, sizeof m_contentType, contentType);
    m_docKind = kind;
    m_status = status;
    // Stays false for a chunked response and when the body could not be allocated.
    m_fullLength = !chunked && (m_body != 0 || n == 0);
    // Set last, so that a caller who sees the flag finds the body, type and status already stored.
    m_stateLock.lock("HTTPSocket::TakeApart");
    m_complete = 1;
    m_stateLock.unLock();
}
