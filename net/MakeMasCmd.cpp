#include "MakeMasCmd.h"

#include <string.h>

#include "ReserveMemory.h"

MakeMasCmd::MakeMasCmd()
    : m_mas(0), m_len(0), m_capacity(0), m_openBlock(-1), m_cur(0), m_blockLimit(0), m_blockStart(0)
{
}

MakeMasCmd::~MakeMasCmd() { FreeMas(); }

void MakeMasCmd::FreeMas()
{
    if (m_mas)
        DEL_MAS(m_mas);
    m_mas = 0;
    m_len = m_capacity = 0;
    m_cur = 0;
    m_blockStart = 0;
    m_blockLimit = 0;
}

int MakeMasCmd::SetMas(const void* data, unsigned long length)
{
    if (length && !data)
        return MAS_BADARG;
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
    m_capacity = m_len = length;
    m_openBlock = -1;
    m_blockStart = 0;
    m_blockLimit = 0;
    return MAS_OK;
}

int MakeMasCmd::CheckRead(unsigned long n) const
{
    unsigned long off = GetOffset();
    if (off > m_len || n > m_len - off)
        return MAS_END;
    if (m_blockStart) {
        unsigned long inBlock = (unsigned long)(m_cur - m_blockStart);
        if (inBlock > m_blockLimit || n > m_blockLimit - inBlock)
            return MAS_SUBEND;
    }
    return MAS_OK;
}

int MakeMasCmd::GetMas(void* destination, unsigned long n)
{
    if (!destination && n)
        return MAS_BADARG;
    int r = CheckRead(n);
    if (r != MAS_OK)
        return r;
    if (n) {
        memcpy(destination, m_cur, n);
        m_cur += n;
    }
    return MAS_OK;
}

int MakeMasCmd::GetBeginBlock()
{
    if (m_blockStart)
        return MAS_END;
    unsigned char* at = m_cur;
    unsigned long limit = 0;
    int r = GetMas(&limit, 4);
    if (r != MAS_OK)
        return r;
    // A length that does not even cover its own field would send a list walk back onto the
    // same sub-block for ever: refuse it and leave the cursor where it was.
    if (limit < 4) {
        m_cur = at;
        return MAS_END;
    }
    m_blockStart = at;
    m_blockLimit = limit;
    return MAS_OK;
}

int MakeMasCmd::GetEndBlock()
{
    if (!m_blockStart)
        return MAS_END;
    unsigned long start = (unsigned long)(m_blockStart - m_mas);
    // The cursor never leaves the block, even when the sub-block claims more than is there.
    if (m_blockLimit > m_len - start)
        m_cur = m_mas + m_len;
    else
        m_cur = m_blockStart + m_blockLimit;
    m_blockStart = 0;
    m_blockLimit = 0;
    return MAS_OK;
}

int MakeMasCmd::GetStr(char* buffer, unsigned long size)
{
    if (!buffer || !size)
        return MAS_BADARG;
    buffer[size - 1] = 0;
    unsigned char* start = m_cur;
    unsigned long n = 0;
    for (;;) {
        int r = CheckRead(1);
        if (r != MAS_OK) {
            if (n < size)
                buffer[n] = 0;
            m_cur = start;
            return r;
        }
        char c = (char)*m_cur++;
        if (n < size - 1)
            buffer[n++] = c;
        if (!c)
            break;
    }
    if (n < size)
        buffer[n] = 0;
    return MAS_OK;
}
