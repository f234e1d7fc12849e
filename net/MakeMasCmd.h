// The one reader and writer of binary blocks: an owned, growable byte block with a write
// length and a bounded little-endian read cursor.
//
// Reading: the payload of a received "data" block is copied in (SetMas) or borrowed for the
// length of a handler (AttachMas), then taken apart field by field, each read checked against
// the end of the block and against the end of the open sub-block.
// Writing: Init, then the typed adds, with length-prefixed blocks (16-bit BeginBlock/EndBlock,
// 32-bit BeginBlock32/EndBlock32) between them; GetData and GetLength then hold the request.
//
// Every operation answers 0 done, 1 no memory or a bad argument, 2 past the end of the block or
// a wrong block state, 3 past the open sub-block. Blocks do not nest, neither when writing nor
// when reading: a second begin while one is open answers 2 and changes nothing.
// One object serves one thread at a time.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string.h>

class MakeMasCmd {
public:
    enum { MAS_OK = 0, MAS_NOMEM = 1, MAS_BADARG = 1, MAS_END = 2, MAS_SUBEND = 3 };
    // Room of a fresh request, and what every growth adds beyond the bytes appended.
    enum { MAS_INITIAL = 128, MAS_GROWTH = 128 };

    MakeMasCmd();
    ~MakeMasCmd();
    MakeMasCmd(const MakeMasCmd&) = delete;
    MakeMasCmd& operator=(const MakeMasCmd&) = delete;

    // --- reading
    // Takes a copy of the bytes; 0, or 1 when no memory (or no data for a non-zero length).
    int SetMas(const void* data, unsigned long length);
    // Reads the caller's bytes in place: nothing is copied, and the bytes must outlive the reads
    // (a received block for the length of its handler). The next SetMas, Init or the destructor
    // lets go of them without freeing.
    int AttachMas(const void* data, unsigned long length);

    int GetMas(void* destination, unsigned long n)
    {
        // One comparison on the way of every field: m_stop is the nearer of the block's and
        // the open sub-block's end.
        if (m_cur && destination && n <= (unsigned long)(m_stop - m_cur)) {
            memcpy(destination, m_cur, n);
            m_cur += n;
            return MAS_OK;
        }
        if (!destination && n)
            return MAS_BADARG;
        return CheckRead(n);
    }
    int GetByte(unsigned char* destination) { return GetMas(destination, 1); }
    int GetByte(char* destination) { return GetMas(destination, 1); }
    int GetShort(unsigned short* destination) { return GetMas(destination, 2); }
    int GetShort(short* destination) { return GetMas(destination, 2); }
    int GetInt(unsigned long* destination) { return GetMas(destination, 4); }
    int GetInt(long* destination) { return GetMas(destination, 4); }
    int GetInt(unsigned int* destination) { return GetMas(destination, 4); }
    int GetInt(int* destination) { return GetMas(destination, 4); }
    int GetFloat(float* destination) { return GetMas(destination, 4); }
    // Moves the cursor over n bytes, within the same bounds as a read.
    int Skip(unsigned long n)
    {
        int r = CheckRead(n);
        if (r == MAS_OK && n)
            m_cur += n;
        return r;
    }

    // Sub-blocks: a length that counts its own field (32 bits for GetBeginBlock, 16 bits for
    // GetBeginBlock16), then the content. GetEndBlock puts the cursor behind the sub-block,
    // whatever was read of it.
    int GetBeginBlock();
    int GetBeginBlock16()
    {
        // The way of every list item: inline; anything unusual takes the full path.
        if (!m_blockStart && m_cur && (unsigned long)(m_stop - m_cur) >= 2) {
            unsigned short limit;
            memcpy(&limit, m_cur, 2);
            if (limit >= 2) {
                m_blockStart = m_cur;
                m_blockLimit = limit;
                m_cur += 2;
                if (limit <= (unsigned long)(m_stop - m_blockStart))
                    m_stop = m_blockStart + limit;
                return MAS_OK;
            }
        }
        return OpenReadBlock(2);
    }
    int GetEndBlock()
    {
        if (!m_blockStart)
            return MAS_END;
        // The cursor never leaves the block, even when the sub-block claims more than is there.
        unsigned char* end = m_mas + m_len;
        m_cur = m_blockLimit > (unsigned long)(end - m_blockStart) ? end : m_blockStart + m_blockLimit;
        m_blockStart = 0;
        m_blockLimit = 0;
        m_stop = end;
        return MAS_OK;
    }
    // A NUL-terminated text cut to size - 1 characters; the cursor lands after its NUL. A text
    // without its NUL before the end keeps the cursor at its start.
    int GetStr(char* buffer, unsigned long size)
    {
        // A short text that ends inside the block and fits the buffer: read in place.
        if (m_cur && buffer && size && m_stop > m_cur) {
            unsigned long reach = (unsigned long)(m_stop - m_cur);
            const unsigned char* nul = (const unsigned char*)memchr(m_cur, 0, reach < size ? reach : size);
            if (nul) {
                unsigned long n = (unsigned long)(nul - m_cur);
                memcpy(buffer, m_cur, n + 1);
                m_cur += n + 1;
                return MAS_OK;
            }
        }
        return GetStrSlow(buffer, size);
    }

    // --- writing
    // Starts an empty request of 128 zeroed bytes; 1 when no buffer could be had.
    int Init();
    // Appends n bytes; when they do not fit, the buffer grows to length + n + 128, the new room
    // zeroed and the old bytes kept. 1 when no memory (nothing written).
    int AddMas(const void* data, unsigned long n);
    int AddByte(unsigned long value);
    int AddShort(unsigned long value);
    int AddInt(unsigned long value);
    int AddFloat(float value);
    // The text as a float by the C library's atof rules; a null text is 0.0.
    int AddFloatStr(const char* text);
    // The text's leading decimal digits (after blanks, no sign) as an unsigned 32-bit value.
    int AddIntStr(const char* text);
    // The text and its NUL; a null text is the NUL alone.
    int AddStr(const char* text);
    // Year, month, day, hour, minute and second as six 16-bit values.
    int AddTime(SYSTEMTIME time);
    int BeginBlock();
    int EndBlock();
    int BeginBlock32();
    int EndBlock32();

    const unsigned char* GetData() const { return m_mas; }
    unsigned char* GetBuffer() { return m_mas; }
    unsigned long GetLength() const { return m_len; }
    unsigned long GetCapacity() const { return m_capacity; }
    unsigned long GetOffset() const { return m_cur ? (unsigned long)(m_cur - m_mas) : 0; }
    unsigned long Remaining() const { return m_len - GetOffset(); }
    // The bytes at the cursor (Remaining of them).
    const unsigned char* Current() const { return m_cur; }
    bool IsBlockOpen() const { return m_blockStart != 0; }
    // The open sub-block lies whole inside the block (its length claims no more than is there).
    bool IsBlockWhole() const
    {
        return m_blockStart && m_blockLimit <= m_len - (unsigned long)(m_blockStart - m_mas);
    }
    bool IsWriteBlockOpen() const { return m_openBlock >= 0; }

private:
    // Checks a read of n bytes at the cursor: 0, 2 or 3.
    int CheckRead(unsigned long n) const
    {
        if (!m_cur)
            return n ? MAS_END : MAS_OK;
        unsigned long off = (unsigned long)(m_cur - m_mas);
        if (off > m_len || n > m_len - off)
            return MAS_END;
        if (m_blockStart) {
            unsigned long inBlock = (unsigned long)(m_cur - m_blockStart);
            if (inBlock > m_blockLimit || n > m_blockLimit - inBlock)
                return MAS_SUBEND;
        }
        return MAS_OK;
    }
    int OpenReadBlock(unsigned long fieldSize);
    int GetStrSlow(char* buffer, unsigned long size);
    // Sets m_stop from the block and the open sub-block.
    void SetStop();
    int BeginWriteBlock(unsigned long fieldSize);
    int EndWriteBlock(unsigned long fieldSize);
    void FreeMas();

    unsigned char* m_mas;        // the block, null when none
    unsigned long m_len;         // valid (written or received) bytes
    unsigned long m_capacity;    // recorded size of the block
    long m_openBlock;            // offset of the length field being written, -1 when none
    unsigned char* m_cur;        // next byte to read
    unsigned long m_blockLimit;  // length of the open sub-block, its length field included
    unsigned char* m_blockStart; // the open sub-block's length field, null when none
    unsigned char* m_stop;       // reads end here: the block's or the open sub-block's end
    unsigned char m_openWidth;   // width of the length field being written (2 or 4)
    bool m_borrowed;             // m_mas is the caller's (AttachMas): never freed here
};
