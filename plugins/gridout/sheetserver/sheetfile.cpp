// The Office Open XML file of a book: a zip archive (deflated through zlib) of the workbook,
// its sheets, styles, pictures and document properties; and the reader of such files as other
// programs write them (shared or inline strings, formulas, merges, sizes).
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <set>

#include <zlib.h>

#include "sheetmodel.h"

namespace sheet {
namespace {

// ---- zip ---------------------------------------------------------------------------------------

void Put16(std::string& out, unsigned v)
{
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
// Low half first, then high half, each byte by byte through Put16, so 0x04034b50 goes out as the
// bytes 50 4B 03 04.
void Put32(std::string& out, unsigned long v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, (v >> 16) & 0xFFFF);
}
// A read that would pass the end gives 0 instead of failing, so callers test the bounds themselves
// where 0 could be taken for a real value. The unsigned char casts keep bytes from 0x80 up from
// being sign-extended.
unsigned Get16(const std::string& s, size_t at)
{
    return at + 2 <= s.size() ? (unsigned char)s[at] | (unsigned char)s[at + 1] << 8 : 0;
}
unsigned long Get32(const std::string& s, size_t at)
{
    return Get16(s, at) | (unsigned long)Get16(s, at + 2) << 16;
}

// Builds the archive in memory: m_body collects each entry's local header and data, m_directory
// the matching central record, and Finish joins the two. The stored offsets count from the start
// of m_body, so nothing may ever be put in front of it.
class ZipWriter {
public:
    void Add(const std::string& name, const std::string& data)
    {
        std::string packed;
        // There is one deflate call and no loop, so the buffer must hold the worst case at once.
        // compressBound gives that for data that does not shrink.
        uLongf bound = compressBound((uLong)data.size()) + 16;
        packed.resize(bound);
        z_stream z = {};
        // Negative window bits make raw deflate data without the zlib header and checksum, which
        // is what zip method 8 holds. ReadZip inflates with the same -15.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = (Bytef*)data.data();
        z.avail_in = (uInt)data.size();
        z.next_out = (Bytef*)&packed[0];
        z.avail_out = (uInt)packed.size();
        deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        // The checksum covers the bytes before packing, as the zip format requires.
        unsigned long crc = crc32(0, (const Bytef*)data.data(), (uInt)data.size());
        // Taken before the header is appended, so it points at this entry's local header. After a
        // first entry named "a.xml" packed to 100 bytes, the next offset is 30 + 5 + 100 = 135.
        unsigned long offset = (unsigned long)m_body.size();
        Header(m_body, 0x04034b50, name, crc, packed.size(), data.size(), 0, false);
        m_body += packed;
        Header(m_directory, 0x02014b50, name, crc, packed.size(), data.size(), offset, true);
        ++m_count;
    }
    std::string Finish()
    {
        // The directory follows the body directly, which is why the body's size serves below as
        // the directory's offset.
        std::string out = m_body + m_directory;
        Put32(out, 0x06054b50);
        // Two disk numbers, both 0, then the entry count twice: for this disk and for the whole
        // archive. With the comment length of 0 at the end the record is 22 bytes, so ReadZip
        // finds it at its first probe.
        Put16(out, 0), Put16(out, 0), Put16(out, m_count), Put16(out, m_count);
        Put32(out, (unsigned long)m_directory.size());
        Put32(out, (unsigned long)m_body.size());
        Put16(out, 0);
        return out;
    }

private:
    // Writes both header kinds, since their middle fields agree. The central one has an extra
    // version field in front and 14 more bytes before the name, so a local header takes 30 bytes
    // and a central one 46, plus the name in both.
    static void Header(std::string& out, unsigned long sig, const std::string& name, unsigned long crc,
                       size_t packed, size_t size, unsigned long offset, bool central)
    {
        Put32(out, sig);
        if (central)
            Put16(out, 20);
        // The flag 0x0800 declares the name to be UTF-8, and 8 is the deflate method.
        Put16(out, 20), Put16(out, 0x0800), Put16(out, 8);
        Put16(out, 0), Put16(out, 0x21);  // 1980-01-01 00:00
        Put32(out, crc), Put32(out, (unsigned long)packed), Put32(out, (unsigned long)size);
        Put16(out, (unsigned)name.size()), Put16(out, 0);
        if (central) {
            Put16(out, 0), Put16(out, 0), Put16(out, 0), Put32(out, 0), Put32(out, offset);
        }
        out += name;
    }
    std::string m_body, m_directory;
    unsigned m_count = 0;
};

// The entries of an archive by name; false for a file that is no zip.
bool ReadZip(const std::string& file, std::map<std::string, std::string>* entries, std::string* error)
{
    size_t end = std::string::npos;
    // The end record may be followed by a comment of up to 65535 bytes, so the search runs
    // backwards from the last place where 22 bytes fit and gives up after 65558. A file shorter
    // than 22 bytes fails the condition at once; the test for 0 inside the loop keeps the unsigned
    // index from wrapping.
    for (size_t i = file.size() >= 22 ? file.size() - 22 : 0; i + 22 <= file.size() && i + 65558 >= file.size(); --i) {
        if (Get32(file, i) == 0x06054b50) {
            end = i;
            break;
        }
        if (i == 0)
            break;
    }
    if (end == std::string::npos) {
        *error = "not a workbook file (no zip directory)";
        return false;
    }
    // Offset 10 holds the total number of entries, offset 16 the place where the directory starts.
    unsigned count = Get16(file, end + 10);
    size_t at = Get32(file, end + 16);
    for (unsigned k = 0; k < count; ++k) {
        if (at + 46 > file.size() || Get32(file, at) != 0x02014b50) {
            *error = "damaged zip directory";
            return false;
        }
        unsigned method = Get16(file, at + 10);
        // The sizes come from the central record because programs that stream their output may
        // leave zeros in the local header and write the sizes after the data.
        unsigned long packed = Get32(file, at + 20), size = Get32(file, at + 24);
        unsigned nameLen = Get16(file, at + 28), extra = Get16(file, at + 30), comment = Get16(file, at + 32);
        unsigned long local = Get32(file, at + 42);
        // An entry that claims more than 64 MB unpacked is refused here, before a buffer of that
        // size is made.
        if (at + 46 + nameLen > file.size() || local + 30 > file.size() || size > (64u << 20)) {
            *error = "damaged zip entry";
            return false;
        }
        std::string name = file.substr(at + 46, nameLen);
        at += 46 + nameLen + extra + comment;
        // The name and extra lengths are read again from the local header, as its extra field may
        // differ in length from the central one.
        size_t data = local + 30 + Get16(file, local + 26) + Get16(file, local + 28);
        if (data + packed > file.size()) {
            *error = "damaged zip entry";
            return false;
        }
        std::string out;
        if (method == 0) {
            out = file.substr(data, packed);
        } else if (method == 8) {
            // The buffer has exactly the declared size and is filled by one call, so the stream
            // must both end and fill it: data that unpacks to fewer or more bytes is reported as
            // damaged.
            out.resize(size);
            z_stream z = {};
            inflateInit2(&z, -15);
            z.next_in = (Bytef*)file.data() + data;
            z.avail_in = (uInt)packed;
            z.next_out = (Bytef*)(size ? &out[0] : 0);
            z.avail_out = (uInt)size;
            int rc = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (rc != Z_STREAM_END || z.total_out != size) {
                *error = "damaged zip data in " + name;
                return false;
            }
        } else {
            *error = "unknown zip method in " + name;
            return false;
        }
        (*entries)[name] = out;
    }
    return true;
}

// ---- XML ---------------------------------------------------------------------------------------

std::string Escape(const std::string& s)
{
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // The cast matters: bytes of UTF-8 sequences are negative as plain char and would
            // otherwise be dropped as control characters.
            if ((unsigned char)ch < 0x20 && ch != '\n' && ch != '\t' && ch != '\r')
                break;  // not allowed in XML 1.0
            out += ch;
        }
    }
    return out;
}

// The reverse of Escape, which also reads &apos; and numeric references. An ampersand that starts
// nothing known stays as a plain character and reading goes on right behind it, so "a & b" comes
// through unchanged.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        // For "&#x41;" this is "#x41": the test for x skips one more character and sets base 16,
        // giving 0x41, the letter A. "&#65;" is read in base 10 and gives the same letter.
        std::string e = s.substr(i + 1, semi - i - 1);
        unsigned long code = 0;
        if (e == "amp") code = '&';
        else if (e == "lt") code = '<';
        else if (e == "gt") code = '>';
        else if (e == "quot") code = '"';
        else if (e == "apos") code = '\'';
        else if (e.size() > 1 && e[0] == '#') code = strtoul(e.c_str() + 1 + (e[1] == 'x'), 0, e[1] == 'x' ? 16 : 10);
        // Zero stands for an unknown name, an unreadable number and "&#0;" alike; the text is kept
        // as written.
        if (!code) {
            out += s[i];
            continue;
        }
        std::wstring w(1, (wchar_t)code);
        out += code < 0x80 ? std::string(1, (char)code) : Utf8(w);
        // Leaves the index on the semicolon; the loop's increment then steps past it.
        i = semi;
    }
    return out;
}

// One element start (or end) of a document, in order.
struct Tag {
    std::string name;      // without namespace prefix; "/name" for an end tag
    std::map<std::string, std::string> attrs;
    bool empty = false;    // <x/>
    size_t textFrom = 0;   // where the text after the tag begins
};

// A forward scanner rather than a tree: each call moves *at behind the tag it returns, so the
// caller keeps *at between calls and tracks nesting itself through the "/name" end tags. Comments,
// declarations and processing instructions are passed over. False means that no further complete
// tag was found.
bool NextTag(const std::string& doc, size_t* at, Tag* tag)
{
    while (true) {
        size_t lt = doc.find('<', *at);
        if (lt == std::string::npos)
            return false;
        // Comments go first because they may contain '>' themselves. One that is never closed
        // moves the position to the end, and the next search ends the scan.
        if (doc.compare(lt, 4, "<!--") == 0) {
            size_t e = doc.find("-->", lt);
            *at = e == std::string::npos ? doc.size() : e + 3;
            continue;
        }
        size_t gt = doc.find('>', lt);
        if (gt == std::string::npos)
            return false;
        *at = gt + 1;
        if (doc[lt + 1] == '?' || doc[lt + 1] == '!')
            continue;
        std::string body = doc.substr(lt + 1, gt - lt - 1);
        tag->attrs.clear();
        tag->empty = !body.empty() && body.back() == '/';
        if (tag->empty)
            body.pop_back();
        // A tag without attributes has no blank: the position is then npos, substr takes the whole
        // body as the name and the attribute loop is not entered.
        size_t sp = body.find_first_of(" \t\r\n");
        std::string name = body.substr(0, sp);
        bool end = !name.empty() && name[0] == '/';
        if (end)
            name.erase(0, 1);
        // With the slash set aside, the prefix can be cut from start and end tags alike: "x:row"
        // becomes "row" and "/x:row" becomes "/row".
        size_t colon = name.find(':');
        if (colon != std::string::npos)
            name.erase(0, colon + 1);
        tag->name = (end ? "/" : "") + name;
        for (size_t i = sp; i != std::string::npos && i < body.size();) {
            size_t eq = body.find('=', i);
            if (eq == std::string::npos)
                break;
            size_t q = body.find_first_of("\"'", eq);
            if (q == std::string::npos)
                break;
            // The closing quote must be of the same kind as the opening one, so a value in double
            // quotes may hold apostrophes.
            size_t q2 = body.find(body[q], q + 1);
            if (q2 == std::string::npos)
                break;
            std::string key = body.substr(i, eq - i);
            key.erase(0, key.find_first_not_of(" \t\r\n"));
            key.erase(key.find_last_not_of(" \t\r\n") + 1);
            // "r:id" is stored as "id", which is the key OpenBook looks up. Namespace declarations
            // keep their full name, so "xmlns:id" could not overwrite a real attribute.
            size_t kc = key.find(':');
            if (kc != std::string::npos && key.compare(0, kc, "xmlns") != 0)
                key.erase(0, kc + 1);
            tag->attrs[key] = Unescape(body.substr(q + 1, q2 - q - 1));
            i = q2 + 1;
        }
        tag->textFrom = *at;
        return true;
    }
}

// The text from `from` to the next tag.
std::string TextAt(const std::string& doc, size_t from)
{
    // Blanks are kept as they stand. When no further tag follows, the text runs to the end of the
    // document.
    size_t lt = doc.find('<', from);
    return Unescape(doc.substr(from, (lt == std::string::npos ? doc.size() : lt) - from));
}

std::string Num(double v)
{
    char buf[40];
    snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Rows and columns count from 0 inside the program and from 1 in the file: rows 0 to 2 over
// columns 0 to 1 give "A1:B3".
std::string AreaText(const Area& a)
{
    return Utf8(ColumnName(a.col1) + std::to_wstring(a.row1 + 1) + L":" + ColumnName(a.col2) +
                std::to_wstring(a.row2 + 1));
}

// ---- writing -------------------------------------------------------------------------------------

struct Styles {
    std::vector<Format> formats;  // index = style id; 0 the default
    std::map<Format, int> ids;
    // Registers the default format first so that it gets id 0, the style a cell has when the file
    // names none.
    Styles() { Id(Format()); }
    // Equal formats share one id. The map and the vector grow together: the size before the push
    // is the index the new format will have.
    int Id(const Format& f)
    {
        auto it = ids.find(f);
        if (it != ids.end())
            return it->second;
        ids[f] = (int)formats.size();
        formats.push_back(f);
        return (int)formats.size() - 1;
    }
    // To be called after all sheets have been written, because SheetXml is what registers their
    // formats.
    std::string Xml() const
    {
        std::string fonts, xfs;
        // Each style brings its own font entry, so the font id below is simply the style's index.
        for (size_t i = 0; i < formats.size(); ++i) {
            const Format& f = formats[i];
            fonts += "<font>" + std::string(f.bold ? "<b/>" : "") + (f.shadow ? "<shadow/>" : "") + "<sz val=\"" +
                     Num(f.size) + "\"/><name val=\"Arial Cyr\"/><charset val=\"204\"/></font>";
            // Indexed by halign; a value outside the table falls back to entry 0, "general". The
            // vertical table below works the same way with "bottom".
            static const char* const h[] = {"general", "general", "left", "center", "right", "fill", "justify",
                                            "centerContinuous", "distributed"};
            static const char* const v[] = {"bottom", "top", "center", "bottom", "justify", "distributed"};
            std::string align = "<alignment horizontal=\"" + std::string(h[f.halign >= 0 && f.halign < 9 ? f.halign : 0]) +
                                "\" vertical=\"" + v[f.valign >= 0 && f.valign < 6 ? f.valign : 0] + "\"" +
                                (f.wrap ? " wrapText=\"1\"" : "") + "/>";
            // The border id is an index into the five borders written below: 0 none, 1 closed, 2
            // open at the top, 3 open at the bottom, 4 open at both (1 + 1 + 2). Reordering that
            // list means changing this sum.
            xfs += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(i) + "\" fillId=\"0\" borderId=\"" +
                   std::to_string(f.border ? 1 + (f.openTop ? 1 : 0) + (f.openBottom ? 2 : 0) : 0) + "\" xfId=\"0\" applyFont=\"1\" applyBorder=\"1\" applyAlignment=\"1\"" +
                   (f.quoted ? " quotePrefix=\"1\"" : "") + ">" + align + "</xf>";
        }
        // The format fixes the order of these sections, and spreadsheet programs treat the first
        // two fills as reserved for "none" and "gray125", so both stay although the styles refer
        // to fill 0.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<fonts count=\"" + std::to_string(formats.size()) + "\">" + fonts + "</fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
               "<borders count=\"5\"><border><left/><right/><top/><bottom/><diagonal/></border>"
               "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom style=\"thin\"/><diagonal/></border>"
               "<border><left style=\"thin\"/><right style=\"thin\"/><top/><bottom style=\"thin\"/><diagonal/></border>"
               "<border><left style=\"thin\"/><right style=\"thin\"/><top style=\"thin\"/><bottom/><diagonal/></border>"
               "<border><left style=\"thin\"/><right style=\"thin\"/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"" + std::to_string(formats.size()) + "\">" + xfs + "</cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>";
    }
};

// ---- the worksheet part: the bulk of a saved book, written straight into one buffer ----------

void AppendNum(std::string& x, double v)
{
    // WholeNumberText handles whole numbers quickly and returns the length it wrote; 0 means it
    // did not take the value, and the slower general print with 15 digits is used.
    char buf[40];
    int n = WholeNumberText(v, buf);
    if (!n)
        n = snprintf(buf, sizeof buf, "%.15g", v);
    x.append(buf, n > 0 ? (size_t)n : 0);
}

void AppendInt(std::string& x, long long v)
{
    char buf[24];
    x.append(buf, (size_t)WholeNumberText((double)v, buf));
}

// What Escape(Utf8(text from `from`)) gives, without the two copies: texts with surrogate
// pairs go that way.
void AppendText(std::string& x, const std::wstring& text, size_t from)
{
    // Looks for surrogates before anything is appended, so handing the text over to the slow way
    // cannot leave a half-written copy in the buffer.
    for (size_t i = from; i < text.size(); ++i)
        if (text[i] >= 0xD800 && text[i] < 0xE000) {
            x += Escape(Utf8(text.substr(from)));
            return;
        }
    for (size_t i = from; i < text.size(); ++i) {
        wchar_t ch = text[i];
        // Three UTF-8 bytes of 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
        if (ch >= 0x800) {
            x += (char)(0xE0 | ch >> 12);
            x += (char)(0x80 | (ch >> 6 & 0x3F));
            x += (char)(0x80 | (ch & 0x3F));
        } else if (ch >= 0x80) {
            // Two bytes of 5 and 6 bits: 0x0416 becomes D0 96.
            x += (char)(0xC0 | ch >> 6);
            x += (char)(0x80 | (ch & 0x3F));
        } else if (ch == '&') {
            x += "&amp;";
        } else if (ch == '<') {
            x += "&lt;";
        } else if (ch == '>') {
            x += "&gt;";
        } else if (ch == '"') {
            x += "&quot;";
        } else if (ch >= 0x20 || ch == '\n' || ch == '\t' || ch == '\r') {
            x += (char)ch;  // other control characters are not allowed in XML 1.0
        }
    }
}

// The column letters of every column a sheet's cells use, made once per save.
class ColumnNames {
public:
    // The reference stays good while later columns are added, since a std::map does not move its
    // elements.
    const std::string& Of(int col)
    {
        auto it = m_names.find(col);
        if (it == m_names.end())
            it = m_names.emplace(col, Utf8(ColumnName(col))).first;
        return it->second;
    }

private:
    std::map<int, std::string> m_names;
};

// Writes one sheet and, on the way, adds the formats of its cells to the styles shared by the
// whole book. The order of the sections (columns, rows, merges, drawing) is fixed by the format.
std::string SheetXml(const Sheet& s, Styles& styles, bool drawing)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    // A rough guess of 72 bytes a cell, so that the buffer seldom has to grow and be copied; a low
    // guess costs time, not correctness.
    x.reserve(512 + s.cells.size() * 72);
    // The element is left out when there are no widths, because the format does not allow an empty
    // one. The merges below are treated the same way.
    if (!s.colWidths.empty()) {
        x += "<cols>";
        for (auto& w : s.colWidths) {
            x += "<col min=\"";
            AppendInt(x, w.first + 1);
            x += "\" max=\"";
            AppendInt(x, w.first + 1);
            x += "\" width=\"";
            AppendNum(x, w.second);
            x += "\" customWidth=\"1\"/>";
        }
        x += "</cols>";
    }
    x += "<sheetData>";
    // the rows that have cells or a height, in order
    ColumnNames columns;
    auto cell = s.cells.begin();
    auto height = s.rowHeights.begin();
    const Format* lastFormat = 0;
    int lastStyle = 0;
    // Merges two ordered maps by row. With cells in rows 0 and 2 and heights for rows 1 and 2 the
    // passes are 0, 1 and 2, and in the last both iterators advance. Each pass consumes at least
    // one of them, so the loop ends.
    while (cell != s.cells.end() || height != s.rowHeights.end()) {
        int r = cell == s.cells.end() ? height->first
                : height == s.rowHeights.end() ? Sheet::RowOf(cell->first)
                                                : std::min(height->first, Sheet::RowOf(cell->first));
        char row[24];
        // The one-based row number is turned into text once and used again in the address of each
        // cell of the row.
        size_t rowLen = (size_t)WholeNumberText(r + 1.0, row);
        x += "<row r=\"";
        x.append(row, rowLen);
        x += "\"";
        if (height != s.rowHeights.end() && height->first == r) {
            x += " ht=\"";
            AppendNum(x, height->second);
            x += "\" customHeight=\"1\"";
            ++height;
        }
        x += ">";
        // Relies on the cell keys being ordered by row first: the cells of a row must lie
        // together, in the order in which they are to be written.
        for (; cell != s.cells.end() && Sheet::RowOf(cell->first) == r; ++cell) {
            const Cell& c = cell->second;
            // Neighbouring cells often share a format, so the map lookup is skipped while it stays
            // the same. The pointer goes into the sheet's own cells, which do not change during a
            // save.
            if (!lastFormat || !(*lastFormat == c.format)) {
                lastStyle = styles.Id(c.format);
                lastFormat = &c.format;
            }
            x += "<c r=\"";
            x += columns.Of(Sheet::ColOf(cell->first));
            x.append(row, rowLen);
            x += "\"";
            // Style 0 is what a reader assumes without the attribute, so it is not written.
            if (lastStyle) {
                x += " s=\"";
                AppendInt(x, lastStyle);
                x += "\"";
            }
            // The opening tag is still unfinished at this point; each case must close both it and
            // the cell.
            switch (c.kind) {
            case kEmpty: x += "/>"; break;
            case kNumber:
                x += "><v>";
                AppendNum(x, c.number);
                x += "</v></c>";
                break;
            case kFormula:
                x += "><f>";
                // The stored formula begins with "=", which the file format leaves out, hence the
                // start at 1. ReadSheet puts the sign back.
                AppendText(x, c.text, 1);
                x += "</f></c>";
                break;
            case kText:
                // Texts stand in the cell itself, so no shared string table has to be written. The
                // space attribute keeps blanks at either end of the text from being dropped.
                x += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                AppendText(x, c.text, 0);
                x += "</t></is></c>";
                break;
            }
        }
        x += "</row>";
    }
    x += "</sheetData>";
    if (!s.merges.empty()) {
        x += "<mergeCells count=\"" + std::to_string(s.merges.size()) + "\">";
        for (const Area& m : s.merges)
            x += "<mergeCell ref=\"" + AreaText(m) + "\"/>";
        x += "</mergeCells>";
    }
    if (drawing)
        x += "<drawing r:id=\"rId1\"/>";
    return x + "</worksheet>";
}

long Emu(double points)
{
    return (long)(points * 12700.0 + 0.5);
}

std::string DrawingXml(const Sheet& s, int firstImage)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    for (size_t i = 0; i < s.pictures.size(); ++i) {
        const Picture& p = s.pictures[i];
        // The same number names the relationship, "rId1" for the first picture, so SaveBook must
        // list the image targets in the order of s.pictures.
        std::string id = std::to_string(i + 1);
        x += "<xdr:absoluteAnchor><xdr:pos x=\"" + std::to_string(Emu(p.left)) + "\" y=\"" + std::to_string(Emu(p.top)) +
             "\"/><xdr:ext cx=\"" + std::to_string(Emu(p.width)) + "\" cy=\"" + std::to_string(Emu(p.height)) +
             "\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + id + "\" name=\"Picture " + id +
             "\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId" + id +
             "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>" +
             (p.border ? "<a:ln><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a:ln>" : "") +
             "</xdr:spPr></xdr:pic><xdr:clientData/></xdr:absoluteAnchor>";
    }
    (void)firstImage;
    return x + "</xdr:wsDr>";
}

const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The ids follow from the position in the list, starting at rId1; whoever writes a reference to
// one has to count the same way.
std::string Rels(const std::vector<std::pair<std::string, std::string>>& targets)  // (type, target)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 0; i < targets.size(); ++i)
        x += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + targets[i].first + "\" Target=\"" +
             targets[i].second + "\"/>";
    return x + "</Relationships>";
}

bool LoadFileBytes(const std::wstring& path, std::string* out)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(h, 0), got = 0;
    // Files of 256 MB and more are refused before the buffer is made. An empty file counts as
    // read, and ReadZip then turns it down for having no directory.
    bool ok = size != INVALID_FILE_SIZE && size < (256u << 20);
    if (ok) {
        out->resize(size);
        ok = !size || (ReadFile(h, &(*out)[0], size, &got, 0) && got == size);
    }
    CloseHandle(h);
    return ok;
}

}  // namespace

// Builds the complete archive in memory and opens the target last. The parts depend on each other
// by number: sheet n, its drawing n and its relationship rIdn belong together, while the styles
// and content types are complete once all sheets have been gone through.
bool SaveBook(const Book& book, const std::wstring& path, std::string* error)
{
    ZipWriter zip;
    Styles styles;
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
    std::string sheetsXml;
    std::vector<std::pair<std::string, std::string>> bookRels;
    // Runs on over all sheets, because the pictures share one folder: two pictures on the first
    // sheet are image1 and image2, and the next sheet starts with image3.
    int image = 0;
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        const Sheet& s = *book.sheets[i];
        std::string n = std::to_string(i + 1);
        bool drawing = !s.pictures.empty();
        // Must come before styles.Xml() below, as this call is what fills the style table.
        zip.Add("xl/worksheets/sheet" + n + ".xml", SheetXml(s, styles, drawing));
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        if (drawing) {
            zip.Add("xl/worksheets/_rels/sheet" + n + ".xml.rels",
                    Rels({{std::string(kRel) + "drawing", "../drawings/drawing" + n + ".xml"}}));
            zip.Add("xl/drawings/drawing" + n + ".xml", DrawingXml(s, image));
            types += "<Override PartName=\"/xl/drawings/drawing" + n +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";
            // Filled in picture order, which gives the ids DrawingXml has written into its
            // references.
            std::vector<std::pair<std::string, std::string>> pics;
            for (const Picture& p : s.pictures) {
                std::string file = "image" + std::to_string(++image) + ".png";
                zip.Add("xl/media/" + file, p.png);
                pics.push_back({std::string(kRel) + "image", "../media/" + file});
            }
            zip.Add("xl/drawings/_rels/drawing" + n + ".xml.rels", Rels(pics));
        }
        sheetsXml += "<sheet name=\"" + Escape(Utf8(s.name)) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        // One entry per sheet and nothing else before the loop ends, so that sheet n gets rIdn as
        // written in the line above.
        bookRels.push_back({std::string(kRel) + "worksheet", "worksheets/sheet" + n + ".xml"});
    }
    // Added after the sheets so as not to shift their ids: with three sheets the styles become
    // rId4.
    bookRels.push_back({std::string(kRel) + "styles", "styles.xml"});
    zip.Add("[Content_Types].xml", types + "</Types>");
    zip.Add("_rels/.rels", Rels({{std::string(kRel) + "officeDocument", "xl/workbook.xml"},
                                 {"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                                  "docProps/core.xml"}}));
    zip.Add("xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<bookViews><workbookView activeTab=\"" + std::to_string(book.active) + "\"/></bookViews>"
                               "<sheets>" + sheetsXml + "</sheets></workbook>");
    zip.Add("xl/_rels/workbook.xml.rels", Rels(bookRels));
    zip.Add("xl/styles.xml", styles.Xml());
    zip.Add("docProps/core.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" + Escape(Utf8(book.title)) +
                                 "</dc:title></cp:coreProperties>");
    std::string bytes = zip.Finish();
    // Opened without sharing, so this fails while another program holds the file open; an existing
    // file is otherwise replaced.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE) {
        *error = "cannot create the file (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD put = 0;
    // A write that puts down fewer bytes than asked counts as a failure too.
    bool ok = WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, 0) && put == bytes.size();
    CloseHandle(h);
    if (!ok)
        *error = "cannot write the file";
    return ok;
}

namespace {

// Gives the target just as the part states it, relative or absolute. An empty result means that
// the relationship part or the id was not found.
std::string RelTarget(const std::map<std::string, std::string>& zip, const std::string& rels, const std::string& id)
{
    auto it = zip.find(rels);
    if (it == zip.end())
        return std::string();
    size_t at = 0;
    Tag t;
    while (NextTag(it->second, &at, &t))
        if (t.name == "Relationship" && t.attrs["Id"] == id)
            return t.attrs["Target"];
    return std::string();
}

// A small state machine over the tags: "c" sets the position and clears what was collected, the
// tags inside gather value, formula and inline text, and "/c" decides the kind and stores the
// cell. Cell formats are not taken over.
void ReadSheet(const std::string& doc, const std::vector<std::wstring>& shared, Sheet* s)
{
    size_t at = 0;
    Tag t;
    int row = 0, col = 0;
    std::string type;
    bool inCell = false, inIs = false;
    std::string value, formula, inl;
    bool haveFormula = false;
    while (NextTag(doc, &at, &t)) {
        if (t.name == "row") {
            row = atoi(t.attrs["r"].c_str()) - 1;
            // Heights that were merely computed by the writing program are passed over; those
            // marked as custom are kept.
            if (t.attrs.count("ht") && t.attrs["customHeight"] == "1")
                s->rowHeights[row] = atof(t.attrs["ht"].c_str());
        } else if (t.name == "col") {
            // One element may cover a whole range, even all columns of the sheet, so at most 64
            // columns of it are taken: 1 to 16384 sets the first 64. The test c > 0 drops elements
            // without a usable start.
            int a = atoi(t.attrs["min"].c_str()), b = atoi(t.attrs["max"].c_str());
            for (int c = a; c <= b && c - a < 64 && c > 0; ++c)
                s->colWidths[c - 1] = atof(t.attrs["width"].c_str());
        } else if (t.name == "c") {
            // Without a readable address the cell is skipped; inCell is still false from the
            // previous cell, so its contents are ignored as well.
            if (!ParseAddress(FromUtf8(t.attrs["r"]), &row, &col))
                continue;
            type = t.attrs["t"];
            value.clear(), formula.clear(), inl.clear();
            haveFormula = false;
            // A cell written as a single empty tag has no end tag to store it, so cells that carry
            // nothing but a style are not created.
            inCell = !t.empty;
        } else if (inCell && t.name == "v") {
            value = TextAt(doc, t.textFrom);
        } else if (inCell && t.name == "f") {
            haveFormula = true;
            if (!t.empty)
                formula = TextAt(doc, t.textFrom);
        } else if (inCell && t.name == "is") {
            inIs = true;
        } else if (inIs && t.name == "t" && !t.empty) {
            // Appended rather than assigned, since formatted text is split into several runs.
            inl += TextAt(doc, t.textFrom);
        } else if (t.name == "/is") {
            inIs = false;
        } else if (t.name == "/c" && inCell) {
            inCell = false;
            Cell& c = s->At(row, col);
            // A formula tag may be empty, as in the follow-up cells of a shared formula. The cell
            // then takes its last computed value through the branches below.
            if (haveFormula && !formula.empty()) {
                c.kind = kFormula;
                c.text = L"=" + FromUtf8(formula);
            } else if (type == "s") {
                // The value is an index into the shared strings; one beyond the table gives an
                // empty text.
                size_t k = strtoul(value.c_str(), 0, 10);
                c.kind = kText;
                c.text = k < shared.size() ? shared[k] : std::wstring();
            } else if (type == "inlineStr" || type == "str") {
                // "str" marks the text result of a formula, kept in the value tag, whereas
                // "inlineStr" has its text inside the "is" tag.
                c.kind = kText;
                c.text = FromUtf8(type == "str" ? value : inl);
            } else if (!value.empty()) {
                // Takes the remaining types too, so a boolean true arrives as the number 1.
                c.kind = kNumber;
                c.number = atof(value.c_str());
            }
        } else if (t.name == "mergeCell") {
            Area a;
            if (ParseArea(FromUtf8(t.attrs["ref"]), &a))
                s->merges.push_back(a);
        }
    }
}

// Cells refer to these strings by position, so each "si" element must yield exactly one entry,
// even an empty one.
std::vector<std::wstring> SharedStrings(const std::map<std::string, std::string>& zip)
{
    std::vector<std::wstring> out;
    auto it = zip.find("xl/sharedStrings.xml");
    // Normal for books that keep their texts in the cells, as SaveBook writes them.
    if (it == zip.end())
        return out;
    const std::string& doc = it->second;
    size_t at = 0;
    Tag t;
    std::string cur;
    bool inSi = false, inPhonetic = false;
    while (NextTag(doc, &at, &t)) {
        if (t.name == "si") {
            inSi = !t.empty;
            cur.clear();
            if (t.empty)
                out.push_back(std::wstring());
        } else if (t.name == "rPh") {
            inPhonetic = !t.empty;
        } else if (t.name == "/rPh") {
            inPhonetic = false;
        } else if (inSi && !inPhonetic && t.name == "t" && !t.empty) {
            // Joins the runs of a formatted string: "ab" and "cd" in two runs give "abcd".
            // Phonetic readings also hold "t" tags and would end up in the text without the
            // inPhonetic test.
            cur += TextAt(doc, t.textFrom);
        } else if (t.name == "/si") {
            inSi = false;
            out.push_back(FromUtf8(cur));
        }
    }
    return out;
}

}  // namespace

// Reads values, formulas, sizes, merges and the title. Everything goes into a local book that is
// assigned at the very end, so after a failure the caller's book is as it was and *error says why.
bool OpenBook(Book* book, const std::wstring& path, std::string* error)
{
    std::string file;
    if (!LoadFileBytes(path, &file)) {
        *error = "cannot read the file";
        return false;
    }
    std::map<std::string, std::string> zip;
    if (!ReadZip(file, &zip, error))
        return false;
    auto wb = zip.find("xl/workbook.xml");
    if (wb == zip.end()) {
        *error = "no workbook part";
        return false;
    }
    std::vector<std::wstring> shared = SharedStrings(zip);
    size_t at = 0;
    Tag t;
    Book out;
    // The sheets come out in the order of the workbook part, whatever their file names are.
    while (NextTag(wb->second, &at, &t)) {
        if (t.name != "sheet")
            continue;
        // The attribute is "r:id" in the file; NextTag has removed the prefix.
        std::string target = RelTarget(zip, "xl/_rels/workbook.xml.rels", t.attrs["id"]);
        if (target.empty())
            continue;
        // A target with a leading slash counts from the root of the archive, any other from the
        // workbook's folder: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
        std::string part = target[0] == '/' ? target.substr(1) : "xl/" + target;
        auto doc = zip.find(part);
        if (doc == zip.end())
            continue;
        auto s = std::make_shared<Sheet>(FromUtf8(t.attrs["name"]));
        ReadSheet(doc->second, shared, s.get());
        out.sheets.push_back(s);
    }
    if (out.sheets.empty()) {
        *error = "the workbook has no worksheet";
        return false;
    }
    // The properties part is optional; without it, or with an empty title tag, the title stays as
    // a new Book has it.
    auto core = zip.find("docProps/core.xml");
    if (core != zip.end()) {
        size_t c = 0;
        while (NextTag(core->second, &c, &t))
            if (t.name == "title" && !t.empty)
                out.title = FromUtf8(TextAt(core->second, t.textFrom));
    }
    out.path = path;
    *book = out;
    return true;
}

}  // namespace sheet
