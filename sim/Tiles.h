// The tile server of the tile client (kind 15):
//   "gmi ms <scale> nx <column> ny <row> tm <provider> tv <view>;"      -> block 17
//   the same with " rd" before the ";" (fetch again instead of a stored copy) -> block 17
// Block 17: [17][header length h = 12][int32 scale][int32 column][int32 row][h - 12 spare
// bytes][image file]; the image is a 256 x 256 PNG that the simulator draws itself: from a
// painter (the demo town through the map engine, sim/map) where it covers the tile, else an
// address tile, a plain colour made from the address (AddressColour) with the address written in
// its top left corner. A request outside the world of its scale, or of an unknown provider or
// view, gets "err;".
// Block 93: [93][1]<text NUL>, a status text (SetStatusText: before the next tile; SendStatus:
// at once).
// Tiles may go out scrambled (obfuscation only, with the program's own key, SetScramble).
// Faults come from the server's fault table (SetFault("gmi", ...)); SetReorder holds n tiles
// and sends them last first.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "SimServer.h"

#define SIMTILE_SIZE 256
#define SIMTILE_MAX_SCALE 17

struct SimTileRequest {
    int scale = 0;
    int column = 0;
    int row = 0;
    unsigned provider = 0;
    unsigned view = 0;
    bool forced = false;
};

// Draws a tile into rgb (256 x 256, 3 bytes a pixel, red first, top row first); false when it
// does not cover the tile.
typedef std::function<bool(const SimTileRequest&, unsigned char* rgb)> SimTilePainter;

class SimTiles {
public:
    SimTiles();
    ~SimTiles();
    void Attach(SimServer& sim);

    void SetPainter(const SimTilePainter& painter);
    // Scrambles every tile image with the key (null: plain tiles again).
    void SetScramble(const unsigned char* key, int length);
    // Header length byte of the tile blocks (12 and more).
    void SetHeaderLength(unsigned char h);
    // Holds tiles until n are waiting, then sends them last first; 0 or 1 sends each at once.
    void SetReorder(int n);
    // Sends the held tiles, oldest first.
    void Flush();
    void SetStatusText(const char* text);
    void SendStatus(const char* text);

    std::vector<SimTileRequest> Requests();
    void ClearRequests();
    int TilesSent();

    // Parses the rest of a "gmi" request; false for another form or an address outside the world.
    static bool ParseRequest(const char* rest, SimTileRequest* out);
    static COLORREF AddressColour(const SimTileRequest& r);
    // The PNG file of the tile (painter or address tile).
    std::string TileImage(const SimTileRequest& r);
    static std::string EncodePng(const unsigned char* rgb, int width, int height);
    // Draws with GDI into a w x h picture and copies it into the top left of rgb (3 bytes a
    // pixel, red first, top row first, rows of stride bytes); false when no picture was made.
    static bool DrawIntoRgb(int w, int h, const std::function<void(HDC)>& draw, unsigned char* rgb, int stride);
    static std::string TileBlock(int scale, int column, int row, const std::string& image, unsigned char h);
    static std::string StatusBlock(const char* text);

private:
    void OnRequest(SimRequest& r);
    void AddressTile(const SimTileRequest& r, unsigned char* rgb);

    SimServer* m_sim;
    CRITICAL_SECTION m_lock;
    SimTilePainter m_painter;
    std::vector<unsigned char> m_key;
    unsigned char m_header;
    int m_reorder;
    struct Held {
        long serial;
        std::string bytes;
    };
    std::vector<Held> m_held;
    std::vector<SimTileRequest> m_requests;
    std::string m_status;
    std::vector<long> m_serials;
    int m_sent;
};
