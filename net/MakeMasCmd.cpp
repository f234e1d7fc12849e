/*
 * Fills, grows and releases the buffer behind the block class and holds the fuller paths of its
 * reading. The inline readers compare with m_stop alone, so code that changes the length or the
 * open sub-block must renew it, mostly through SetStop. The typed adds all end in AddMas, the one
 * place where the buffer grows. A block being written is remembered as an offset, which stays
 * valid when growth moves the bytes.
 */
#include "MakeMasCmd.h"

#include <stdlib.h>
#include <string.h>

#include "ReserveMemory.h"

namespace {

// Leading blanks, then decimal digits up to the first other character; no sign. A number too
// long for 32 bits wraps, as the shell's own conversion of settings does.
unsigned long DecimalOf(const char* text)
{
    while (*text == ' ')
        ++text;
    // Held in 32 bits so that the wrap is the same whatever the width of unsigned long:
    // "4294967301" gives 5.
    UINT32 v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v * 10u + (UINT32)(*text - '0');
    return v;
}

}  // namespace

MakeMasCmd::MakeMasCmd()
    : m_mas(0),
      m_len(0),
      m_capacity(0),
      m_openBlock(-1),
      m_cur(0),
      m_blockLimit(0),
      m_blockStart(0),
      m_stop(0),
      m_openWidth(0),
      m_borrowed(false)
{
}

MakeMasCmd::~MakeMasCmd() { FreeMas(); }

// With 100 bytes and a sub-block at 20, a length of 30 puts the stop at 50, while a length of 90
// exceeds the 80 bytes left and the stop stays at 100. Comparing with the bytes left avoids
// forming a pointer beyond the buffer.
void MakeMasCmd::SetStop()
{
    if (!m_mas) {
        m_stop = 0;
        return;
    }
    m_stop = m_mas + m_len;
    if (m_blockStart) {
        unsigned long start = (unsigned long)(m_blockStart - m_mas);
        if (m_blockLimit <= m_len - start)
            m_stop = m_blockStart + m_blockLimit;
    }
}

void MakeMasCmd::FreeMas()
{
    // Borrowed bytes belong to the caller and are only let go.
    if (m_mas && !m_borrowed)
        DEL_MAS(m_mas);
    m_mas = 0;
    m_borrowed = false;
    m_len = m_capacity = 0;
    m_cur = 0;
    m_blockStart = 0;
    m_blockLimit = 0;
    m_stop = 0;
}

int MakeMasCmd::SetMas(const void* data, unsigned long length)
{
    if (length && !data)
        return MAS_BADARG;
    // A borrowed buffer must go first, or the copy below could be written into the caller's bytes.
    if (m_borrowed)
        FreeMas();
    if (!length) {
        FreeMas();
        m_openBlock = -1;
        return MAS_OK;
    }
    if (!(m_mas && m_capacity != 0 && m_capacity >= length)) {
        FreeMas();
        NEW_MAS(m_mas, unsigned char, length);
        if (!m_mas)
            return MAS_NOMEM;
    }
    memcpy(m_mas, data, length);
    m_cur = m_mas;
    // The recorded capacity shrinks with the content: after 40 bytes went into a buffer of 100, a
    // following 60 gets a new buffer.
    m_capacity = m_len = length;
    m_openBlock = -1;
    m_blockStart = 0;
    m_blockLimit = 0;
    SetStop();
    return MAS_OK;
}

int MakeMasCmd::AttachMas(const void* data, unsigned long length)
{
    if (length && !data)
        return MAS_BADARG;
    FreeMas();
    m_openBlock = -1;
    if (!length)
        return MAS_OK;
    // The const is cast away only to fit the member's type; AddMas refuses to write while
    // m_borrowed is set.
    m_mas = (unsigned char*)data;
    m_borrowed = true;
    m_cur = m_mas;
    m_capacity = m_len = length;
    SetStop();
    return MAS_OK;
}

int MakeMasCmd::OpenReadBlock(unsigned long fieldSize)
{
    if (m_blockStart)
        return MAS_END;
    unsigned char* at = m_cur;
    // Must start at zero, because a 2-byte field fills just the low half: bytes 0A 00 then read as
    // 10.
    unsigned long limit = 0;
    int r = GetMas(&limit, fieldSize);
    if (r != MAS_OK)
        return r;
    // A length that does not even cover its own field would send a list walk back onto the
    // same sub-block for ever: refuse it and leave the cursor where it was.
    if (limit < fieldSize) {
        m_cur = at;
        return MAS_END;
    }
    // The sub-block starts at its length field, since the length counts that field too. A length
    // beyond the end of the block is still accepted here; SetStop keeps the reads inside and
    // IsBlockWhole tells the difference.
    m_blockStart = at;
    m_blockLimit = limit;
    SetStop();
    return MAS_OK;
}

int MakeMasCmd::GetBeginBlock() { return OpenReadBlock(4); }

int MakeMasCmd::GetStrSlow(char* buffer, unsigned long size)
{
    if (!buffer || !size)
        return MAS_BADARG;
    buffer[size - 1] = 0;
    // How far a text may run: to the end of the block or of the open sub-block.
    unsigned long reach = m_cur && m_stop > m_cur ? (unsigned long)(m_stop - m_cur) : 0;
    const unsigned char* nul = reach ? (const unsigned char*)memchr(m_cur, 0, reach) : 0;
    unsigned long text = nul ? (unsigned long)(nul - m_cur) : reach;
    // The copy is cut to the buffer, but the cursor passes the whole text: with size 5, "abcdefg"
    // gives "abcd" and the cursor moves 8 bytes.
    unsigned long keep = text < size - 1 ? text : size - 1;
    if (keep)
        memcpy(buffer, m_cur, keep);
    buffer[keep] = 0;
    // Asking for one byte more than is there yields the right error: 3 when the open sub-block
    // ends before the block does, otherwise 2. The part copied stays in the buffer.
    if (!nul)
        return CheckRead(reach + 1);
    m_cur += text + 1;
    return MAS_OK;
}

// ---------------------------------------------------------------------------------------------
// Writing

int MakeMasCmd::Init()
{
    // This also clears the read cursor, and the adds do not set one, so a request under
    // construction cannot be read back with the Get methods.
    FreeMas();
    m_openBlock = -1;
    m_openWidth = 0;
    NEW_MAS(m_mas, unsigned char, MAS_INITIAL);
    if (!m_mas)
        return MAS_NOMEM;
    memset(m_mas, 0, MAS_INITIAL);
    m_capacity = MAS_INITIAL;
    return MAS_OK;
}

// The data must not point into this block, because growth frees the old buffer before the new
// bytes are appended.
int MakeMasCmd::AddMas(const void* data, unsigned long n)
{
    if (!data && n)
        return MAS_BADARG;
    if (!m_mas || m_borrowed)
        return MAS_NOMEM;
    // Written as a subtraction so that the sum of length, n and MAS_GROWTH below cannot wrap
    // around.
    if (n > 0xFFFFFFFFUL - MAS_GROWTH - m_len)
        return MAS_NOMEM;
    // An exact fit grows as well, so spare room remains after an add: 128 bytes added to a fresh
    // request bring the capacity to 256.
    if (m_len + n >= m_capacity) {
        unsigned long grown = m_len + n + MAS_GROWTH;
        unsigned char* bigger;
        NEW_MAS(bigger, unsigned char, grown);
        if (!bigger)
            return MAS_NOMEM;
        memcpy(bigger, m_mas, m_len);
        memset(bigger + m_len, 0, grown - m_len);
        // A reader's cursor and sub-block follow the bytes to their new place.
        unsigned long cur = m_cur ? (unsigned long)(m_cur - m_mas) : 0;
        unsigned long sub = m_blockStart ? (unsigned long)(m_blockStart - m_mas) : 0;
        DEL_MAS(m_mas);
        m_mas = bigger;
        m_capacity = grown;
        if (m_cur)
            m_cur = m_mas + cur;
        if (m_blockStart)
            m_blockStart = m_mas + sub;
    }
    if (n)
        memcpy(m_mas + m_len, data, n);
    m_len += n;
    SetStop();
    return MAS_OK;
}

int MakeMasCmd::AddByte(unsigned long value)
{
    unsigned char b = (unsigned char)(value & 0xFF);
    return AddMas(&b, 1);
}

int MakeMasCmd::AddShort(unsigned long value)
{
    unsigned short s = (unsigned short)(value & 0xFFFF);
    return AddMas(&s, 2);
}

int MakeMasCmd::AddInt(unsigned long value)
{
    UINT32 v = (UINT32)value;
    return AddMas(&v, 4);
}

int MakeMasCmd::AddFloat(float value)
{
    UINT32 bits;
    // The bit pattern is kept, not the numeric value: 1.0f is written as 00 00 80 3F.
    memcpy(&bits, &value, 4);
    return AddInt(bits);
}

int MakeMasCmd::AddFloatStr(const char* text) { return AddFloat(text ? (float)atof(text) : 0.0f); }

int MakeMasCmd::AddIntStr(const char* text) { return AddInt(text ? DecimalOf(text) : 0); }

int MakeMasCmd::AddStr(const char* text)
{
    if (!text)
        return AddByte(0);
    return AddMas(text, (unsigned long)strlen(text) + 1);
}

int MakeMasCmd::AddTime(SYSTEMTIME time)
{
    // Written as one piece, so that a failed growth leaves no half time behind.
    unsigned short v[6] = {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
    return AddMas(v, sizeof(v));
}

int MakeMasCmd::BeginWriteBlock(unsigned long fieldSize)
{
    if (m_openBlock >= 0)
        return MAS_END;
    // The offset is taken before the zero placeholder is added but stored only after that
    // succeeded, so a failed begin leaves no block open.
    long at = (long)m_len;
    UINT32 zero = 0;
    int r = AddMas(&zero, fieldSize);
    if (r != MAS_OK)
        return r;
    m_openBlock = at;
    m_openWidth = (unsigned char)fieldSize;
    return MAS_OK;
}

int MakeMasCmd::EndWriteBlock(unsigned long fieldSize)
{
    if (m_openBlock < 0 || m_openWidth != fieldSize)
        return MAS_END;
    // The length includes its own field: a 2-byte field at offset 10 followed by 5 bytes of
    // content makes 17 - 10 = 7, stored as 07 00. The width must match the one used at the begin,
    // or content would be overwritten or part of the field left at zero.
    unsigned long n = m_len - (unsigned long)m_openBlock;
    // A 16-bit length cannot tell a longer block: refused, the block stays open.
    if (fieldSize == 2 && n > 0xFFFF)
        return MAS_END;
    UINT32 v = (UINT32)n;
    memcpy(m_mas + m_openBlock, &v, fieldSize);
    m_openBlock = -1;
    m_openWidth = 0;
    return MAS_OK;
}

int MakeMasCmd::BeginBlock() { return BeginWriteBlock(2); }

int MakeMasCmd::EndBlock() { return EndWriteBlock(2); }

// For content that may exceed 65533 bytes, the most a 16-bit length allows beside its own two.
int MakeMasCmd::BeginBlock32() { return BeginWriteBlock(4); }

int MakeMasCmd::EndBlock32() { return EndWriteBlock(4); }
