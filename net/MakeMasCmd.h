// Owned byte block with a bounded little-endian read cursor: the payload of a received "data"
// block is copied in and taken apart field by field, each read checked against the end of the
// block and against the end of the open sub-block. One object serves one thread at a time.
#pragma once

class MakeMasCmd {
public:
    // Results of every read.
    enum { MAS_OK = 0, MAS_NOMEM = 1, MAS_BADARG = 1, MAS_END = 2, MAS_SUBEND = 3 };

    MakeMasCmd();
    ~MakeMasCmd();
    MakeMasCmd(const MakeMasCmd&) = delete;
    MakeMasCmd& operator=(const MakeMasCmd&) = delete;

    // Takes a copy of the bytes; 0, or 1 when no memory (or no data for a non-zero length).
    int SetMas(const void* data, unsigned long length);

    int GetMas(void* destination, unsigned long n);
    int GetByte(unsigned char* destination) { return GetMas(destination, 1); }
    int GetShort(unsigned short* destination) { return GetMas(destination, 2); }
    int GetShort(short* destination) { return GetMas(destination, 2); }
    int GetInt(unsigned long* destination) { return GetMas(destination, 4); }
    int GetInt(long* destination) { return GetMas(destination, 4); }
    int GetInt(unsigned int* destination) { return GetMas(destination, 4); }
    int GetInt(int* destination) { return GetMas(destination, 4); }

    // Sub-blocks: a 32-bit length that counts its own 4 bytes, then the content. They do not nest.
    int GetBeginBlock();
    int GetEndBlock();
    // A NUL-terminated text cut to size - 1 characters; the cursor lands after its NUL.
    int GetStr(char* buffer, unsigned long size);

    const unsigned char* GetData() const { return m_mas; }
    unsigned long GetLength() const { return m_len; }
    unsigned long GetCapacity() const { return m_capacity; }
    unsigned long GetOffset() const { return m_cur ? (unsigned long)(m_cur - m_mas) : 0; }
    unsigned long Remaining() const { return m_len - GetOffset(); }
    bool IsBlockOpen() const { return m_blockStart != 0; }

private:
    // Checks a read of n bytes at the cursor: 0, 2 or 3.
    int CheckRead(unsigned long n) const;
    void FreeMas();

    unsigned char* m_mas;        // owned bytes, null when none
    unsigned long m_len;         // valid bytes
    unsigned long m_capacity;    // recorded size of the block
    long m_openBlock;            // length placeholder being written, -1 when none
    unsigned char* m_cur;        // next byte to read
    unsigned long m_blockLimit;  // length of the open sub-block, its length field included
    unsigned char* m_blockStart; // the open sub-block's length field, null when none
};
