// The plain text description of a map set, one statement a line (UTF-8, '#' starts a comment):
//   map <grid width> <grid height> <south lat> <west lon> <north lat> <east lon>   (degrees)
//   title <text>            flag <n>            noheader
//   layer <kind> <type> <smallest level> <largest level> <mode> <group cells>
//   style <largest level> <smallest level> [fill=RRGGBB] [pen=<style>,<width>,RRGGBB] [point=<n>]
//         [pattern=<n>] [font=<height>,<weight>,RRGGBB,<face>]
//   obj <x>,<y> <x>,<y> ...         an object of the last layer
//   name <text>                     label words (code 1) of the last object
//   part <code> <text>              a name part (4096, 4097, 4098) of the last object
//   data <code> <unit> <unit> ...   a data entry of the last object
#include <windows.h>

#include <cstdlib>
#include <sstream>

#include "kmpwriter.h"

namespace {
// A line of blanks only gives an empty string. '\r' is cut as well, because getline splits on '\n'
// alone and text with Windows line ends would otherwise keep it in the last field.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// strtoul stops at the first character that is no hex digit, so text without any gives 0, black.
uint32_t Colour(const std::string& hex) {
    // RRGGBB as written by people; a COLORREF holds 0x00BBGGRR.
    unsigned long v = strtoul(hex.c_str(), NULL, 16);
    // FF8000 gives 0xFF from the top byte, 0x8000 kept in the middle and 0x00 moved up:
    // 0x000080FF.
    return (uint32_t)(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
}
}  // namespace

// One pass over the lines, each statement going straight into the writer. On false, w keeps
// whatever the lines before the bad one put there, so its contents are not a whole map.
bool ParseMapText(const std::string& text, KmpWriter* w, std::string* error) {
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // The indices AddLayer and AddObject gave last, which later statements attach to; -1 means
    // none yet.
    int layer = -1, object = -1;
    auto fail = [&](const char* why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Trim(raw);
        // '#' counts only as the first non-blank character; further on it belongs to the
        // statement's text.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string cmd;
        ls >> cmd;
        std::string rest;
        // Text statements take the remainder whole, with its inner spaces, while the others read
        // it field by field through rs.
        std::getline(ls, rest);
        rest = Trim(rest);
        std::istringstream rs(rest);
        if (cmd == "map") {
            if (!(rs >> w->width >> w->height >> w->lat1 >> w->lon1 >> w->lat2 >> w->lon2))
                return fail("map wants the grid size and two corners");
        } else if (cmd == "title") {
            w->title = Utf8To1251(rest, &w->report1251);
        } else if (cmd == "flag") {
            int f;
            if (!(rs >> f)) return fail("flag wants a number");
            w->flag = (uint8_t)f;
        } else if (cmd == "noheader") {
            w->writeHeader = false;
        } else if (cmd == "layer") {
            int kind, type, mn, mx, mode, cells;
            // Read as int because >> into an 8-bit type takes one character: "5" would arrive as
            // 53.
            if (!(rs >> kind >> type >> mn >> mx >> mode >> cells))
                return fail("layer wants kind, type, levels, mode and cells");
            layer = w->AddLayer(kind, (uint8_t)type, (uint8_t)mn, (uint8_t)mx, (uint8_t)mode,
                                (uint16_t)cells);
            // An object index holds only within its own layer, so name, part and data must wait
            // for an obj of the new layer.
            object = -1;
        } else if (cmd == "style") {
            if (layer < 0) return fail("style before any layer");
            int mx, mn;
            if (!(rs >> mx >> mn)) return fail("style wants its levels");
            KmpStyleRange range;
            range.maxLevel = (uint8_t)mx;
            range.minLevel = (uint8_t)mn;
            range.penWidth = 0;
            std::string item;
            // Items come in any order and a repeated one overrides the earlier. They are split at
            // blanks, so a font face can't contain a space.
            while (rs >> item) {
                if (item.compare(0, 5, "fill=") == 0) {
                    range.fill = Colour(item.substr(5));
                } else if (item.compare(0, 4, "pen=") == 0) {
                    std::string v = item.substr(4);
                    // With no comma at all c1 is npos and c1 + 1 wraps to 0; the second search
                    // then finds nothing either, and the check below catches both.
                    size_t c1 = v.find(','), c2 = v.find(',', c1 + 1);
                    if (c1 == std::string::npos || c2 == std::string::npos)
                        return fail("pen=<style>,<width>,RRGGBB");
                    range.penStyle = atoi(v.substr(0, c1).c_str());
                    // For "0,2,FF0000" c1 is 1 and c2 is 3, so one character from position 2 is
                    // taken: "2".
                    range.penWidth = atoi(v.substr(c1 + 1, c2 - c1 - 1).c_str());
                    range.penColour = Colour(v.substr(c2 + 1));
                } else if (item.compare(0, 6, "point=") == 0) {
                    range.pointKind = atoi(item.substr(6).c_str());
                } else if (item.compare(0, 8, "pattern=") == 0) {
                    range.pattern = atoi(item.substr(8).c_str());
                } else if (item.compare(0, 5, "font=") == 0) {
                    std::string v = item.substr(5);
                    size_t c1 = v.find(','), c2 = v.find(',', c1 + 1), c3 = v.find(',', c2 + 1);
                    if (c1 == std::string::npos || c2 == std::string::npos || c3 == std::string::npos)
                        return fail("font=<height>,<weight>,RRGGBB,<face>");
                    range.font = true;
                    range.fontHeight = atoi(v.substr(0, c1).c_str());
                    range.fontWeight = atoi(v.substr(c1 + 1, c2 - c1 - 1).c_str());
                    range.textColour = Colour(v.substr(c2 + 1, c3 - c2 - 1));
                    range.fontFace = v.substr(c3 + 1);
                } else {
                    return fail("unknown style item");
                }
            }
            // Reached only when every item was understood, so a bad style line adds no range.
            w->AddStyle(layer, range);
        } else if (cmd == "obj") {
            if (layer < 0) return fail("obj before any layer");
            std::vector<SPOINT> pts;
            std::string p;
            while (rs >> p) {
                // No blank may stand beside the comma: "10, 20" splits into "10," and "20", and
                // the second is refused.
                size_t c = p.find(',');
                if (c == std::string::npos) return fail("points are x,y");
                long x = strtol(p.substr(0, c).c_str(), NULL, 10);
                long y = strtol(p.substr(c + 1).c_str(), NULL, 10);
                // Checked while still signed; after the cast to unsigned, -1 would be a huge
                // positive number.
                if (x < 0 || y < 0 || x > 65535 || y > 65535) return fail("point outside the grid");
                pts.push_back(MakeSPoint((unsigned)x, (unsigned)y));
            }
            if (pts.empty()) return fail("obj without points");
            object = w->AddObject(layer, pts);
        } else if (cmd == "name" || cmd == "part") {
            // This covers the layer too, since an object can exist only after one.
            if (object < 0) return fail("name before any object");
            int code = 1;
            std::string words = rest;
            if (cmd == "part") {
                if (!(rs >> code)) return fail("part wants a code");
                // rs stands just behind the code: "4096 Main" leaves " Main", trimmed below.
                std::getline(rs, words);
                words = Trim(words);
            }
            w->AddName(layer, object, (uint16_t)code, Utf8To1251(words, &w->report1251).c_str());
        } else if (cmd == "data") {
            if (object < 0) return fail("data before any object");
            std::string code;
            if (!(rs >> code)) return fail("data wants a code");
            std::vector<uint16_t> units;
            long v;
            while (rs >> v) units.push_back((uint16_t)v);
            // Base 0 lets the code be written as 4096 or 0x1000, and a leading 0 means octal. The
            // units are read as decimal.
            w->AddData(layer, object, (uint16_t)strtoul(code.c_str(), NULL, 0), units);
        } else {
            return fail("unknown statement");
        }
    }
    return true;
}
