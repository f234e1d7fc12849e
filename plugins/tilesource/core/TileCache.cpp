/*
 * Keeps map tiles in a pair of files: an index of records, and an image file where the images lie
 * back to back in record order. Lookups and adds go through EnsureIndex, which reads the index
 * into m_records and m_find and then answers from memory until m_loaded is cleared. Add appends to
 * both files and to the memory copy; Trim writes a shortened pair and swaps it in through
 * ReplacePair. Handles stay open between calls, so code that replaces, empties or deletes the
 * files closes them first.
 */
#include "TileCache.h"

#include <stdio.h>
#include <string.h>

namespace {

// The cache can hold a reader and a writer open on the same image file at once, so each handle has
// to allow the other's access; with a narrower share mode the second open would fail.
const DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const unsigned long kCopyChunk = 1024000;

bool FileLength(HANDLE h, uint64_t* out)
{
    LARGE_INTEGER n;
    if (!GetFileSizeEx(h, &n))
        return false;
    *out = (uint64_t)n.QuadPart;
    return true;
}

// The offset in OVERLAPPED makes the read independent of the handle's file pointer, so Load can
// jump between images without a seek. A short read counts as failure, which catches an image that
// reaches past the file's end.
bool ReadAt(HANDLE h, uint64_t at, void* to, DWORD n)
{
    OVERLAPPED o = {};
    o.Offset = (DWORD)at;
    o.OffsetHigh = (DWORD)(at >> 32);
    DWORD got = 0;
    return ReadFile(h, to, n, &got, &o) && got == n;
}

bool WriteAt(HANDLE h, uint64_t at, const void* from, DWORD n)
{
    OVERLAPPED o = {};
    o.Offset = (DWORD)at;
    o.OffsetHigh = (DWORD)(at >> 32);
    DWORD put = 0;
    return WriteFile(h, from, n, &put, &o) && put == n;
}

bool ReadWhole(const std::string& path, std::vector<unsigned char>* out, bool* exists)
{
    out->clear();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, kShare, 0, OPEN_EXISTING, 0, 0);
    *exists = h != INVALID_HANDLE_VALUE;
    if (!*exists)
        return false;
    uint64_t n = 0;
    bool ok = FileLength(h, &n) && n < 0x7FFFFFFF;
    if (ok) {
        out->resize((size_t)n);
        ok = n == 0 || ReadAt(h, 0, out->data(), (DWORD)n);
    }
    CloseHandle(h);
    return ok;
}

bool WriteWhole(const std::string& path, const unsigned char* data, size_t n)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = n == 0 || WriteAt(h, 0, data, (DWORD)n);
    ok = CloseHandle(h) && ok;
    return ok;
}

// Copies the image file from `from` to its end into a new file, in chunks through one buffer.
bool CopyTail(const std::string& src, uint64_t from, const std::string& dst)
{
    HANDLE in = CreateFileA(src.c_str(), GENERIC_READ, kShare, 0, OPEN_EXISTING, 0, 0);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    HANDLE out = CreateFileA(dst.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    uint64_t length = 0;
    std::vector<unsigned char> chunk;
    bool ok = out != INVALID_HANDLE_VALUE && FileLength(in, &length) && from <= length;
    if (ok) {
        try {
            chunk.resize(kCopyChunk);
        } catch (...) {
            ok = false;
        }
    }
    uint64_t put = 0;
    for (uint64_t at = from; ok && at < length;) {
        // With 2,500,000 bytes left the chunks are 1,024,000, 1,024,000 and 452,000; with from at
        // the file's end the loop does not run and the new file stays empty.
        DWORD n = (DWORD)((length - at) < kCopyChunk ? (length - at) : kCopyChunk);
        ok = ReadAt(in, at, chunk.data(), n) && WriteAt(out, put, chunk.data(), n);
        at += n;
        put += n;
    }
    CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE)
        ok = CloseHandle(out) && ok;
    if (!ok)
        DeleteFileA(dst.c_str());
    return ok;
}

}  // namespace

TileCache::TileCache()
    : m_provider(0),
      m_view(0),
      m_limit(TILECACHE_LIMIT_DEFAULT),
      m_remembered(0),
      m_loaded(false),
      m_state(TILEINDEX_EMPTY),
      m_imageLength(0),
      m_reader(INVALID_HANDLE_VALUE),
      m_indexWriter(INVALID_HANDLE_VALUE),
      m_imageWriter(INVALID_HANDLE_VALUE)
{
}

TileCache::~TileCache()
{
    CloseReader();
}

void TileCache::SetFolder(const char* pluginFolder)
{
    Forget();
    m_folder = pluginFolder ? pluginFolder : "";
    while (!m_folder.empty() && (m_folder.back() == '\\' || m_folder.back() == '/'))
        m_folder.pop_back();
}

bool TileCache::MakeFolder()
{
    std::string path = m_folder + "\\tmpimgs";
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '\\' && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (!CreateDirectoryA(part.c_str(), 0)) {
            DWORD e = GetLastError();
            // An upper folder may exist and still answer with access denied, so that does not stop
            // the walk; the attribute check at the end decides.
            if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED)
                return false;
        }
    }
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void TileCache::SetKey(const unsigned char* key, int length)
{
    m_shifr.Init(key, length);
}

// Choosing the current pair again keeps its index and open handles. For another pair the
// remembered size restarts at 0, so Trim has no size to go by until an Add has measured the image
// file.
void TileCache::Select(unsigned provider, unsigned view)
{
    if (provider == m_provider && view == m_view)
        return;
    Forget();
    m_provider = provider;
    m_view = view;
    m_remembered = 0;
}

std::string TileCache::IndexPath(unsigned provider, unsigned view) const
{
    char b[MAX_PATH + 40];
    snprintf(b, sizeof b, "%s\\tmpimgs\\cachet%u%u.xtm", m_folder.c_str(), provider, view);
    return b;
}

std::string TileCache::ImagePath(unsigned provider, unsigned view) const
{
    char b[MAX_PATH + 40];
    snprintf(b, sizeof b, "%s\\tmpimgs\\cachei%u%u.xim", m_folder.c_str(), provider, view);
    return b;
}

// Packs a tile's place into one number for m_find: the scale's low byte at the top, the column
// from bit 24, the row from bit 0. Scale 5, column 3, row 7 gives 0x0500000003000007.
uint64_t TileCache::Key(int scale, int column, int row)
{
    return ((uint64_t)(uint8_t)scale << 56) ^ ((uint64_t)(uint32_t)column << 24) ^ (uint64_t)(uint32_t)row;
}

// Closes every handle on the pair (the reader and the writers): the files may change now.
void TileCache::CloseReader()
{
    HANDLE* handles[3] = {&m_reader, &m_indexWriter, &m_imageWriter};
    for (HANDLE* h : handles) {
        if (*h != INVALID_HANDLE_VALUE)
            CloseHandle(*h);
        *h = INVALID_HANDLE_VALUE;
    }
}

// Drops what memory holds of the pair and leaves the files alone. m_remembered is kept on purpose:
// Trim may come through here by way of EnsureIndex before it halves that size.
void TileCache::Forget()
{
    CloseReader();
    m_loaded = false;
    m_records.clear();
    m_find.clear();
    m_imageLength = 0;
    m_state = TILEINDEX_EMPTY;
}

// True when the pair is usable, with records or still empty; false when it is damaged. m_loaded is
// set for a damaged pair too, so the files are not parsed again on each lookup.
bool TileCache::EnsureIndex()
{
    if (m_loaded)
        return m_state == TILEINDEX_OK || m_state == TILEINDEX_EMPTY;
    Forget();
    std::vector<unsigned char> index;
    bool exists = false;
    bool read = ReadWhole(IndexPath(m_provider, m_view), &index, &exists);
    uint64_t imageLength = 0;
    HANDLE image = CreateFileA(ImagePath(m_provider, m_view).c_str(), GENERIC_READ, kShare, 0, OPEN_EXISTING, 0, 0);
    bool haveImage = image != INVALID_HANDLE_VALUE && FileLength(image, &imageLength);
    if (!exists) {
        if (image != INVALID_HANDLE_VALUE)
            CloseHandle(image);
        m_loaded = true;
        m_state = TILEINDEX_EMPTY;
        return true;
    }
    if (!read || !haveImage) {
        if (image != INVALID_HANDLE_VALUE)
            CloseHandle(image);
        m_loaded = true;
        // An index file of zero bytes without an image file is still an empty pair; an index that
        // has content or could not be read is reported as damaged.
        m_state = index.empty() && read ? TILEINDEX_EMPTY : TILEINDEX_BADSIZES;
        return m_state == TILEINDEX_EMPTY;
    }
    m_state = TileIndexParse(index.data(), index.size(), imageLength, &m_records);
    m_loaded = true;
    if (m_state != TILEINDEX_OK) {
        m_records.clear();
        CloseHandle(image);
        return m_state == TILEINDEX_EMPTY;
    }
    for (size_t i = 0; i < m_records.size(); ++i)
        m_find.emplace(Key(m_records[i].scale, m_records[i].column, m_records[i].row), i);
    // The append point comes from the last record, not from the file's length: a last image at
    // offset 5000 with size 1200 gives 6200, and bytes beyond that, left by an unfinished add, are
    // written over by the next one.
    if (!m_records.empty())
        m_imageLength = (uint64_t)m_records.back().offset + m_records.back().size;
    m_reader = image;
    return true;
}

int TileCache::IndexState()
{
    EnsureIndex();
    return m_state;
}

size_t TileCache::Count()
{
    EnsureIndex();
    return m_records.size();
}

bool TileCache::Has(int scale, int column, int row)
{
    if (!EnsureIndex())
        return false;
    return m_find.count(Key(scale, column, row)) != 0;
}

int TileCache::Load(int scale, int column, int row, std::string* image)
{
    image->clear();
    if (!EnsureIndex())
        return TILECACHE_MISSING;
    if (m_records.empty())
        return m_state == TILEINDEX_EMPTY ? TILECACHE_EMPTY : TILECACHE_MISSING;
    auto it = m_find.find(Key(scale, column, row));
    if (it == m_find.end())
        return TILECACHE_MISSING;
    const TileIndexRecord& r = m_records[it->second];
    // After StartAnew the pair counts as loaded without a reader, so the first Load that finds a
    // tile opens it here.
    if (m_reader == INVALID_HANDLE_VALUE)
        m_reader = CreateFileA(ImagePath(m_provider, m_view).c_str(), GENERIC_READ, kShare, 0, OPEN_EXISTING, 0, 0);
    if (m_reader == INVALID_HANDLE_VALUE)
        return TILECACHE_READFAIL;
    image->resize(r.size);
    if (r.size && !ReadAt(m_reader, r.offset, &(*image)[0], r.size)) {
        image->clear();
        return TILECACHE_READFAIL;
    }
    if (r.size)
        m_shifr.Scramble((unsigned char*)&(*image)[0], (int)r.size, false);
    return TILECACHE_FOUND;
}

// Forget comes first because WriteWhole opens the files without sharing. On failure m_loaded stays
// false, and the next call reads what is on disk.
bool TileCache::StartAnew()
{
    Forget();
    bool ok = WriteWhole(IndexPath(m_provider, m_view), 0, 0) && WriteWhole(ImagePath(m_provider, m_view), 0, 0);
    m_loaded = ok;
    m_state = TILEINDEX_EMPTY;
    return ok;
}

int TileCache::Add(const unsigned char* image, unsigned long length, int scale, int column, int row)
{
    if (!image || length == 0 || length > 0x7FFFFFF0UL)
        return 0;
    // A missing or damaged pair starts anew: its bytes cannot be trusted, and nothing of it is
    // readable anyway.
    if (!EnsureIndex() || m_state == TILEINDEX_EMPTY) {
        if (!StartAnew())
            return 0;
    }
    if (m_find.count(Key(scale, column, row)))
        return 1;
    std::vector<unsigned char> scrambled(image, image + length);
    m_shifr.Scramble(scrambled.data(), (int)length, true);

    if (m_indexWriter == INVALID_HANDLE_VALUE)
        m_indexWriter = CreateFileA(IndexPath(m_provider, m_view).c_str(), GENERIC_READ | GENERIC_WRITE, kShare, 0, OPEN_EXISTING, 0, 0);
    if (m_imageWriter == INVALID_HANDLE_VALUE)
        m_imageWriter = CreateFileA(ImagePath(m_provider, m_view).c_str(), GENERIC_READ | GENERIC_WRITE, kShare, 0, OPEN_EXISTING, 0, 0);
    HANDLE ix = m_indexWriter, im = m_imageWriter;
    bool ok = ix != INVALID_HANDLE_VALUE && im != INVALID_HANDLE_VALUE;
    uint64_t fileLength = 0;
    // Measured before the write, so m_remembered does not include the image being added; it is
    // capped at 32 bits.
    ok = ok && FileLength(im, &fileLength);
    if (ok)
        m_remembered = (unsigned long)(fileLength > 0xFFFFFFFFull ? 0xFFFFFFFFull : fileLength);
    // The image first, then its record, then the count: a failure on the way leaves an index
    // that still reads (an image file longer than its index is harmless).
    ok = ok && WriteAt(im, m_imageLength, scrambled.data(), (DWORD)length);
    unsigned char rec[TILEINDEX_RECORD];
    TileIndexPutRecord(rec, scale, column, row, (uint32_t)length);
    size_t count = m_records.size();
    if (count == 0)
        ok = ok && WriteAt(ix, 0, TILEINDEX_MAGIC, 3);
    ok = ok && WriteAt(ix, TILEINDEX_HEAD + (uint64_t)count * TILEINDEX_RECORD, rec, TILEINDEX_RECORD);
    unsigned char n[4];
    // The count goes in low byte first: 258 records become 02 01 00 00. Until it is written the
    // index still announces the old number, so the record just appended is not yet part of it.
    uint32_t c1 = (uint32_t)(count + 1);
    for (int i = 0; i < 4; ++i)
        n[i] = (unsigned char)(c1 >> (8 * i));
    ok = ok && WriteAt(ix, 3, n, 4);
    if (!ok) {
        m_loaded = false;   // read the files again next time
        CloseReader();
        return 0;
    }
    TileIndexRecord r = {scale, column, row, (uint32_t)length, (uint32_t)m_imageLength};
    m_records.push_back(r);
    m_find.emplace(Key(scale, column, row), m_records.size() - 1);
    m_imageLength += length;
    m_state = TILEINDEX_OK;
    return 1;
}

// Renaming the index away first means that a stop between the moves leaves a pair without an
// index, which EnsureIndex takes as empty rather than matching old records with new images.
bool TileCache::ReplacePair(const std::string& newIndex, const std::string& newImage)
{
    std::string index = IndexPath(m_provider, m_view);
    std::string image = ImagePath(m_provider, m_view);
    std::string oldIndex = index + ".old";
    CloseReader();
    DeleteFileA(oldIndex.c_str());
    // Without its index the old image file is never read; with the new image file in place the
    // new index follows. Any failure puts the old index back over its own image file.
    if (!MoveFileExA(index.c_str(), oldIndex.c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    if (!MoveFileExA(newImage.c_str(), image.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        MoveFileExA(oldIndex.c_str(), index.c_str(), MOVEFILE_REPLACE_EXISTING);
        return false;
    }
    if (!MoveFileExA(newIndex.c_str(), index.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // The old index no longer fits the new image file: its lengths say so, and the pair
        // reads as damaged instead of handing out wrong images.
        MoveFileExA(oldIndex.c_str(), index.c_str(), MOVEFILE_REPLACE_EXISTING);
        return false;
    }
    DeleteFileA(oldIndex.c_str());
    return true;
}

void TileCache::Trim()
{
    if (m_remembered < m_limit)
        return;
    if (!EnsureIndex() || m_records.empty())
        return;
    // With a remembered size of 1000 and images of 300, 300, 300 and 100 bytes, the sum passes 500
    // at the second one: cut is 1, the first two go, and copying starts at byte 600, where the
    // third begins.
    uint64_t half = m_remembered / 2;
    uint64_t sum = 0;
    size_t cut = m_records.size();
    for (size_t i = 0; i < m_records.size(); ++i) {
        sum += m_records[i].size;
        if (sum > half) {
            cut = i;
            break;
        }
    }
    if (cut == m_records.size())
        return;
    std::vector<TileIndexRecord> keep(m_records.begin() + cut + 1, m_records.end());
    std::vector<unsigned char> bytes = TileIndexWrite(keep);
    std::string newIndex = IndexPath(m_provider, m_view) + ".tmp";
    std::string newImage = ImagePath(m_provider, m_view) + ".tmp";
    CloseReader();
    bool ok = WriteWhole(newIndex, bytes.data(), bytes.size()) && CopyTail(ImagePath(m_provider, m_view), sum, newImage);
    ok = ok && ReplacePair(newIndex, newImage);
    DeleteFileA(newIndex.c_str());
    DeleteFileA(newImage.c_str());
    // The old offsets no longer hold after the swap, so the pair is read again. On failure
    // m_remembered keeps its value and the next Trim tries once more.
    m_loaded = false;
    if (ok && EnsureIndex())
        m_remembered = (unsigned long)m_imageLength;
}

void TileCache::Clear()
{
    // The handles have to be closed before the deletes, as Windows keeps a deleted file's data
    // until the last handle on it is gone.
    Forget();
    DeleteFileA(IndexPath(m_provider, m_view).c_str());
    DeleteFileA(ImagePath(m_provider, m_view).c_str());
    m_remembered = 0;
}

void TileCache::ClearAll()
{
    Forget();
    for (unsigned p = 0; p < TILECACHE_PROVIDERS; ++p)
        for (unsigned v = 0; v < TILECACHE_VIEWS; ++v) {
            DeleteFileA(IndexPath(p, v).c_str());
            DeleteFileA(ImagePath(p, v).c_str());
        }
    m_remembered = 0;
}
