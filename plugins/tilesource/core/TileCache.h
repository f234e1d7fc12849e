// The tile window's disk cache: one pair of files per provider (0-6) and view (0-2) under
// "<plug-in folder>\tmpimgs": the index "cachet<p><v>.xtm" and the images "cachei<p><v>.xim"
// (tileindex.h). Images are stored scrambled with the program's own key (obfuscation, not
// encryption: it keeps the tiles from casual reuse) and handed out plain.
//
// The index of the current pair is kept in memory, read once and checked against both files'
// lengths: a damaged pair reads as missing tiles, and the next add starts the pair anew. The
// files keep their format. The trim (at the size limit) writes both new files first and then
// replaces both; on any failure the old pair stays as it was.
//
// Not thread-safe: the tile window calls it on its own thread under its lock.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "shifr.h"
#include "tileindex.h"

#define TILECACHE_PROVIDERS 7
#define TILECACHE_VIEWS 3
#define TILECACHE_LIMIT_DEFAULT 512000000UL
#define TILECACHE_KEY_LENGTH 10

enum {
    TILECACHE_FOUND = 0,
    TILECACHE_EMPTY = 1,      // the pair holds no tile yet
    TILECACHE_MISSING = 2,    // no such tile, or the pair is missing or damaged
    TILECACHE_READFAIL = 3,
};

class TileCache {
public:
    TileCache();
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // The plug-in's folder; the cache lives in its "tmpimgs".
    void SetFolder(const char* pluginFolder);
    // Makes the cache folder with every missing folder above it; false when it cannot be made.
    bool MakeFolder();
    void SetKey(const unsigned char* key, int length);
    void SetLimit(unsigned long bytes) { m_limit = bytes; }
    unsigned long Limit() const { return m_limit; }
    // Chooses the pair of files of a provider and view.
    void Select(unsigned provider, unsigned view);

    // Stores a plain image (scrambled on its way to the file): 1 when it is in the pair (also
    // when it was there already), 0 when nothing could be written. The window trims first.
    int Add(const unsigned char* image, unsigned long length, int scale, int column, int row);
    // The plain image of a tile; TILECACHE_*.
    int Load(int scale, int column, int row, std::string* image);
    // Whether the pair holds the tile (the index in memory only).
    bool Has(int scale, int column, int row);
    // Drops the oldest half of the images when the remembered image file size reached the limit.
    void Trim();
    // Deletes the current pair; ClearAll deletes the pairs of every provider and view.
    void Clear();
    void ClearAll();

    std::string IndexPath(unsigned provider, unsigned view) const;
    std::string ImagePath(unsigned provider, unsigned view) const;
    unsigned long RememberedSize() const { return m_remembered; }
    size_t Count();
    // How the pair's index read: TILEINDEX_*.
    int IndexState();

private:
    static uint64_t Key(int scale, int column, int row);
    void Forget();
    bool EnsureIndex();
    bool StartAnew();
    void CloseReader();
    bool ReplacePair(const std::string& newIndex, const std::string& newImage);

    std::string m_folder;
    unsigned m_provider;
    unsigned m_view;
    unsigned long m_limit;
    unsigned long m_remembered;
    Shifr m_shifr;
    bool m_loaded;
    int m_state;
    std::vector<TileIndexRecord> m_records;
    std::unordered_map<uint64_t, size_t> m_find;
    uint64_t m_imageLength;     // the sum of the sizes: where the next image goes
    HANDLE m_reader;            // the image file, open for reading between two changes
    // The pair open for appending from the first add until the pair changes otherwise (a
    // trim, a clear, another pair): opening two files for every tile costs more than the tile.
    HANDLE m_indexWriter;
    HANDLE m_imageWriter;
};
