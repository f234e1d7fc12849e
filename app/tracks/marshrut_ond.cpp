// Recorded track files and their memory images: 32-bit words, most significant byte first.
#include "marshrut.h"

#include <stdio.h>
#include <string.h>

#include "ReserveMemory.h"
#include "geodist.h"

namespace {

const DWORD kHeaderWords = 21;
// Three constants describe one header and must agree: the low byte of kRecordHeader is 0x15, that
// is 21, and the loader steps over that many words.
const DWORD kHeaderBytes = kHeaderWords * 4;
const DWORD kRecordHeader = 0xA0000115;  // block record, subtype 1, 21 words
const DWORD kFixBit = 1u << 29;

// The word is built from single bytes, so the result does not depend on the processor's byte order
// or on the alignment of the image. The caller checks that i lies inside the image.
inline DWORD WordAt(const BYTE* image, DWORD i)
{
    const BYTE* p = image + 4 * i;
    return ((DWORD)p[0] << 24) | ((DWORD)p[1] << 16) | ((DWORD)p[2] << 8) | (DWORD)p[3];
}

inline void PutWord(BYTE* out, DWORD w)
{
    out[0] = (BYTE)(w >> 24);
    out[1] = (BYTE)(w >> 16);
    out[2] = (BYTE)(w >> 8);
    out[3] = (BYTE)w;
}

// Six decimal digits, one per half byte, the last in bits 0-3.
int DigitsValue(DWORD bits)
{
    int v = 0;
    for (int shift = 20; shift >= 0; shift -= 4)
        v = v * 10 + (int)((bits >> shift) & 15);
    return v;
}

// The reverse of DigitsValue. Negative numbers become 0 and only the last six decimal digits are
// kept, so 1234567 gives 0x234567 and the top byte of the result stays 0.
DWORD ValueDigits(int number)
{
    if (number < 0)
        number = 0;
    number %= 1000000;
    DWORD bits = 0;
    for (int shift = 0; shift <= 20; shift += 4) {
        bits |= (DWORD)(number % 10) << shift;
        number /= 10;
    }
    return bits;
}

// Bit 30 marks a coordinate, bit 29 longitude, bit 28 a negative value; then come 8 bits of
// degrees, 6 of minutes and 14 of ten-thousandths of a minute. Latitude -37.625 is 37 degrees and
// 37.5 minutes, so the parts are 37, 37 and 5000 and the word is 0x52595388. DecodeWord undoes
// this.
DWORD CoordinateWord(float value, bool lon, bool roundFraction)
{
    double v = value;
    DWORD w = 0x40000000;
    if (lon)
        w |= 1u << 29;
    if (v < 0) {
        w |= 1u << 28;
        v = -v;
    }
    DWORD degrees = (DWORD)v;
    double m = (v - degrees) * 60.0;
    DWORD minutes = (DWORD)m;
    DWORD fraction = (DWORD)((m - minutes) * 10000.0);
    if (roundFraction) {
        // This is the fifth decimal digit of the minutes. Rounding 9999 up gives 10000, which
        // still fits in 14 bits and is read back as one whole minute, so no carry into the minutes
        // is needed.
        int next = (int)(DWORD)((m - minutes) * 100000.0) - 10 * (int)fraction;
        if (next >= 5)
            ++fraction;
    }
    return w | ((degrees & 0xFF) << 20) | ((minutes & 0x3F) << 14) | (fraction & 0x3FFF);
}

// Sends where the window is this thread's own, posts to a window of another thread.
void Progress(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A send to a window of another thread waits until that thread handles it, so a busy thread
    // would hold up the load. A post returns at once.
    if (GetWindowThreadProcessId(wnd, 0) == GetCurrentThreadId())
        SendMessageA(wnd, message, wParam, lParam);
    else
        PostMessageA(wnd, message, wParam, lParam);
}

void Log(const char* text)
{
    WriteDatedLog(text, 0);
}

}  // namespace

// Time words carry the year in three bits only, so a code stands for one year out of eight. For
// device type 5 codes 0-4 are 2010-2014 and 5-7 are 2007-2009. Otherwise the code counts from
// baseYear and falls back eight years when it would pass currentYear: with baseYear 16 and
// currentYear 20, code 3 is 2019 and code 6 is 2014.
int Marshrut::YearOfCode(DWORD code) const
{
    code &= 7;
    if (deviceType == 5)
        return code < 5 ? 2010 + (int)code : 2002 + (int)code;
    int y = (int)baseYear + (int)code;
    if (y > (int)currentYear)
        y -= 8;
    return 2000 + y;
}

// Moves pos over filler words and leaves it on the word returned, not after it. At the end of the
// image, or for a null image, the result is 0, which a real word can also be; only pos tells the
// two apart.
DWORD Marshrut::getDwordPere(const DWORD* image, DWORD words, DWORD& pos)
{
    const BYTE* bytes = (const BYTE*)image;
    while (bytes && pos < words) {
        DWORD w = WordAt(bytes, pos);
        if (w != MARSHRUT_FILLER)
            return w;
        ++pos;
    }
    Log("-error Marshrut getDwordPere");
    if (pos > words)
        pos = words;
    return 0;
}

// The top two bits choose the kind of word, and only the fields of that kind change in point, so a
// point is gathered over several calls. Returns 0 or 1 for a time without or with a fix, 2 for
// latitude, 3 for longitude, the top half byte for words with top bits 10, and 255 for the rest.
BYTE Marshrut::DecodeWord(DWORD word, _MTochka* point, BYTE* topByte)
{
    if (topByte)
        *topByte = (BYTE)(word >> 24);
    switch (word >> 30) {
    case 0: {
        // An all-zero word clears the time without passing through PackTime, and lastDecodedTime
        // keeps its earlier value.
        if (word == 0) {
            point->time = 0;
            return 0;
        }
        // Seconds take bits 0-5, minutes 6-11, hours 12-16, day 17-21, month 22-25 and the year
        // code 26-28. The fix bit is still in word >> 26, but YearOfCode masks it off.
        PackedTime t = TimeFun::PackTime(YearOfCode(word >> 26), (word >> 22) & 15,
                                         (word >> 17) & 31, (word >> 12) & 31, (word >> 6) & 63,
                                         word & 63);
        point->time = t;
        lastDecodedTime = t;
        return (word & kFixBit) ? 1 : 0;
    }
    case 1: {
        double v = (double)((word >> 20) & 0xFF) +
                   ((double)((word >> 14) & 0x3F) + (double)(word & 0x3FFF) / 10000.0) / 60.0;
        if (word & (1u << 28))
            v = -v;
        if (word & (1u << 29)) {
            point->lon = (float)v;
            return 3;
        }
        point->lat = (float)v;
        return 2;
    }
    case 2: {
        BYTE nibble = (BYTE)(word >> 28);
        if (nibble == 8) {
            point->status1 = word & 0x0FFFFFFF;
        } else if (nibble == 9) {
            point->status2 = word & 0x0FFFFFFF;
        } else if (nibble == 10) {
            // Block records, with top byte 0xA0, change nothing here: the loader handles them
            // itself by the top byte it gets back.
            BYTE top = (BYTE)(word >> 24);
            if (top == 0xA1) {
                point->aux = word & 0xFFFFFF;
                hasCounter = 1;
            } else if (top == 0xA2) {
                point->counter = word & 0xFFFFFF;
                hasCounter = 1;
            }
        }
        return nibble;
    }
    default:
        return 255;
    }
}

// Every field is taken only when its bytes lie inside the record (n words) and inside the data.
void Marshrut::ReadTrackHeader(const BYTE* image, DWORD words, DWORD pos, DWORD n, _MTochka* cur)
{
    // avail counts words: the length the record claims, cut to what the image still holds. The
    // subtraction cannot wrap because the caller has pos below words.
    DWORD avail = n;
    if (words - pos < avail)
        avail = words - pos;
    const BYTE* rec = image + 4 * pos;
    auto has = [&](DWORD offset) { return offset / 4 < avail; };
    auto word = [&](DWORD offset) { return WordAt(rec, offset / 4); };

    // One byte more than the 16 in the record, because a name that fills all 16 has no terminator
    // there and strcpy needs one.
    char name[17];
    memset(name, 0, sizeof(name));
    for (DWORD i = 0; i < 16 && has(4 + i); ++i)
        name[i] = (char)rec[4 + i];
    if (has(4)) {
        memset(deviceName, 0, sizeof(deviceName));
        strcpy(deviceName, name);
    }
    if (has(20)) {
        headerByte = rec[20];
        deviceNumber = DigitsValue(word(20) & 0xFFFFFF);
    }
    // The point being gathered starts afresh. With its time at 0, nothing is stored until a time
    // word arrives.
    memset(cur, 0, sizeof(*cur));
    cur->fix = 2;
    lastTime = 0;
    if (has(24)) {
        // This must be set before the time words below are decoded, because YearOfCode reads
        // deviceType.
        deviceType = rec[24];
        // This field, like headerWord2 below, has its low byte first, unlike the other numbers of
        // the record. WriteImage writes both in the same order.
        headerWord1 = (WORD)(rec[25] | (rec[26] << 8));
        headerFlags = rec[27];
    }
    memset(&headerPoint, 0, sizeof(headerPoint));
    if (has(28)) {
        _MTochka t;
        memset(&t, 0, sizeof(t));
        // Clearing the top two bits makes DecodeWord take the word as a time, whatever they held.
        DecodeWord(word(28) & 0x3FFFFFFF, &t, 0);
        firstTime = t.time;
    }
    if (has(32)) {
        DWORD end = word(32);
        DecodeWord(end & 0x3FFFFFFF, &headerPoint, 0);
        if (end & 0x80000000) {
            headerPoint.fix = 1;
            if (has(36))
                DecodeWord((word(36) & 0x1FFFFFFF) | 0x40000000, &headerPoint, 0);
            if (has(40))
                DecodeWord((word(40) & 0x1FFFFFFF) | 0x60000000, &headerPoint, 0);
        } else {
            headerPoint.fix = 3;
            headerPoint.time = firstTime;
        }
    }
    if (has(44)) {
        headerPoint.speed = rec[44];
        headerWord2 = (WORD)(rec[45] | (rec[46] << 8));
        headerByte2 = rec[47];
    }
    if (has(48))
        headerPoint.status1 = word(48) & 0x0FFFFFFF;
    if (has(52))
        headerPoint.status2 = word(52) & 0x0FFFFFFF;
    // The settings block: uint16 fields most significant byte first.
    struct Field {
        DWORD offset, size;
        void* to;
    } fields[] = {
        {56, 2, &settings.w1},    {58, 1, &settings.b2},    {59, 2, &settings.w3},
        {61, 2, &settings.w4},    {63, 2, &settings.w5},    {65, 1, &settings.b6},
        {66, 2, &settings.w7[0]}, {68, 2, &settings.w7[1]}, {70, 2, &settings.w7[2]},
        {72, 2, &settings.w7[3]}, {74, 2, &settings.w7[4]}, {76, 2, &settings.w7[5]},
        {78, 1, &settings.b8},    {79, 1, &settings.b9},    {80, 2, &settings.w10},
        {82, 2, &settings.w11},
    };
    for (const Field& f : fields) {
        // The last byte of the field is tested, since a field may cross a word boundary. In a
        // record of 15 words the field at 59 is skipped, because its second byte, 60, is in word
        // 15, counting from 0.
        if (!has(f.offset + f.size - 1))
            continue;
        if (f.size == 1)
            *(BYTE*)f.to = rec[f.offset];
        else
            *(WORD*)f.to = (WORD)((rec[f.offset] << 8) | rec[f.offset + 1]);
    }
}

// A used slot takes four words: number, time, latitude and longitude. An unused one takes a single
// word whose top byte is not 1, and its entry in marks is left as it was. The return value is the
// number of slots filled.
DWORD Marshrut::ReadMarkTable(const BYTE* image, DWORD words, DWORD pos, DWORD n)
{
    if (n < 2 || pos + 1 >= words || (WordAt(image, pos + 1) >> 24) != 1)
        return 0;
    DWORD p = pos + 2, filled = 0;
    for (int slot = 0; slot < 8 && p < words; ++slot) {
        DWORD w = WordAt(image, p++);
        if ((w >> 24) != 1)
            continue;
        MarshrutMark& m = marks[slot];
        m.number = DigitsValue(w & 0xFFFFFF);
        ++filled;
        if (p >= words)
            break;
        DWORD t = WordAt(image, p++);
        _MTochka q;
        memset(&q, 0, sizeof(q));
        DecodeWord(t & 0x3FFFFFFF, &q, 0);
        m.time = q.time;
        if (t & kFixBit) {
            if (p < words)
                DecodeWord((WordAt(image, p) & 0x1FFFFFFF) | 0x40000000, &q, 0);
            if (p + 1 < words)
                DecodeWord((WordAt(image, p + 1) & 0x1FFFFFFF) | 0x60000000, &q, 0);
            m.lat = q.lat;
            m.lon = q.lon;
        }
        // The two coordinate words are there even when the fix bit is clear, so they are stepped
        // over in both cases.
        p += 2;
    }
    return filled;
}

// Reads the image as a stream in which a time word opens a point and the words after it fill that
// point in. A point is therefore stored only when the next time word comes, or after the loop for
// the last one. Bytes after the last whole word are not read.
int Marshrut::LoadONDFromMas(const DWORD* image, DWORD size, HWND progress)
{
    const BYTE* bytes = (const BYTE*)image;
    DWORD words = bytes ? size / 4 : 0;

    DWORD step = 1, threshold = 1, counter = 0;
    if (progress) {
        RECT rc = {0, 0, 0, 0};
        GetClientRect(progress, &rc);
        DWORD half = (DWORD)(rc.right - rc.left) / 2;
        // A window without width gets no progress; this also keeps the division below from
        // dividing by zero.
        if (half == 0) {
            progress = 0;
        } else {
            // One progress step for every two pixels of width: 100,000 words in a window 400 wide
            // give 200 steps of 500 words. A short image counts single words instead, held to
            // 0xFFFF because MAKELPARAM keeps 16 bits.
            step = words / half;
            if (step >= 2) {
                Progress(progress, MARSHRUT_PROGRESS_RANGE, 0, MAKELPARAM(0, half));
            } else {
                Progress(progress, MARSHRUT_PROGRESS_RANGE, 0,
                         MAKELPARAM(0, words > 0xFFFF ? 0xFFFF : words));
                step = 1;
            }
            threshold = step;
        }
    }

    _MTochka cur;
    memset(&cur, 0, sizeof(cur));
    headerFlags = 255;
    wordErrors = 0;
    // Cleared here because store tells lack of memory from other refusals by this field.
    error = 0;
    bool headerSeen = false;
    DWORD repeatedHeaders = 0;
    // Repeated records are told once per image, with their count, when the reading ends.
    struct Tally {
        // References, so that the destructor sees the final counts on whichever return ends the
        // reading, the early ones for memory included.
        const int& words;
        const DWORD& headers;
        ~Tally()
        {
            char text[120];
            if (words) {
                snprintf(text, sizeof(text), "Marshrut::LoadONDFromMas error 1 (%d words)", words);
                Log(text);
            }
            if (headers) {
                snprintf(text, sizeof(text), "error LoadONDFromMas: header record met again %lu times",
                         (unsigned long)headers);
                Log(text);
            }
        }
    } tally{wordErrors, repeatedHeaders};

    // Stores the finished point; false when memory ran out.
    auto store = [&](_MTochka& p) {
        p.speed = 0;
        // A point refused for another reason than memory is passed over and the reading goes on.
        if (!InsertMTochka(&p) && error == MARSHRUT_ERROR_NOMEM)
            return false;
        return true;
    };

    DWORD pos = 0;
    while (pos < words) {
        DWORD w = WordAt(bytes, pos);
        if (w == MARSHRUT_FILLER) {
            ++pos;
            continue;
        }
        DWORD back = pos;
        if (getDwordPere(image, words, back) != w || back != pos) {
            ++wordErrors;
        }
        // Taken before decoding, because a time word overwrites cur.time while the finished point
        // still has to be stored with its own time.
        _MTochka copy = cur;
        BYTE top = 0;
        BYTE kind = DecodeWord(w, &cur, &top);
        DWORD advance = 1;
        if ((w >> 30) == 0) {
            if (copy.time && !store(copy))
                return MARSHRUT_LOAD_NOMEM;
            // These belong to one point and start again at zero. The status words, aux and counter
            // are not cleared, so a point without such words takes them over from the point
            // before.
            cur.code = 0;
            cur.ext1 = cur.ext2 = cur.spare1 = cur.spare2 = 0;
            if (kind == 1) {
                cur.fix = 1;
            } else {
                cur.lat = cur.lon = 0;
                cur.fix = 3;
            }
        } else if (top == 0xA0) {
            DWORD n = w & 0xFF;
            // A record claiming no words still counts as one; otherwise pos would stand still and
            // the loop would never end.
            if (n == 0)
                n = 1;
            BYTE subtype = (BYTE)(w >> 8);
            switch (subtype) {
            case 1:
                if (headerSeen) {
                    ++repeatedHeaders;
                } else {
                    headerSeen = true;
                    ReadTrackHeader(bytes, words, pos, n, &cur);
                }
                break;
            case 2:
                cur.code = (BYTE)(w >> 16);
                break;
            case 7:
                ReadMarkTable(bytes, words, pos, n);
                break;
            case 17:
                // The two extra words belong to an open point, so without a time they are ignored.
                // Words beyond the end of the image count as 0.
                if (cur.time) {
                    cur.ext1 = pos + 1 < words ? WordAt(bytes, pos + 1) : 0;
                    cur.ext2 = pos + 2 < words ? WordAt(bytes, pos + 2) : 0;
                }
                break;
            default:
                break;
            }
            advance = n;
        }
        pos += advance;
        if (progress && pos > threshold) {
            threshold += step;
            ++counter;
            Progress(progress, MARSHRUT_PROGRESS_POS, counter, 0);
        }
    }
    // The last record may claim more words than the image has. Up to 8 bytes beyond the end pass
    // without a message: for 100 bytes, pos 27 is silent and 28 is logged. The sums are in 64 bits
    // so that they cannot wrap.
    if ((unsigned long long)pos * 4 > (unsigned long long)size + 8) {
        char text[80];
        snprintf(text, sizeof(text), "LoadONDFromMas error %lu>%lu",
                 (unsigned long)(pos * 4ull), (unsigned long)size);
        Log(text);
    }
    // No time word follows the last point, so it is stored here.
    if (cur.time) {
        if (!store(cur))
            return MARSHRUT_LOAD_NOMEM;
        lastTime = cur.time;
    }
    if (lastTime == 0)
        lastTime = headerPoint.time ? headerPoint.time : firstTime;

    DWORD n = GetKolToch();
    if (n) {
        bool anyFix = false;
        for (DWORD i = 0; i < n && !anyFix; ++i)
            anyFix = GetMTochka(i)->fix == 1;
        // The value is 2 only when no stored point has a fix and the header point has fix 3.
        fixMode = anyFix ? 1 : (headerPoint.fix == 3 ? 2 : 1);
        if (headerPoint.time == 0)
            headerPoint = *GetMTochka(n - 1);
    }

    counterMax = counterMin = 0;
    if (hasCounter && n) {
        DWORD first = n;
        for (DWORD i = 0; i < n; ++i)
            if (GetMTochka(i)->counter) {
                first = i;
                break;
            }
        // Points ahead of the first counter take its value. Counters 0, 0, 5, 0, 9 become 5, 5, 5,
        // 0, 9, with minimum 5 and maximum 9; the zero left in the middle does not count as a
        // minimum.
        if (first < n) {
            counterMin = GetMTochka(first)->counter;
            for (DWORD i = 0; i < first; ++i)
                GetMTochka(i)->counter = counterMin;
        }
        for (DWORD i = 0; i < n; ++i) {
            DWORD c = GetMTochka(i)->counter;
            if (c > counterMax)
                counterMax = c;
            else if (c && c < counterMin)
                counterMin = c;
        }
    }

    if (n == 0 && headerPoint.time == 0)
        return MARSHRUT_LOAD_NOTRACK;
    // The points are already loaded when this is returned; only the device number is missing.
    if (deviceNumber == 0)
        return MARSHRUT_LOAD_NONUMBER;
    return MARSHRUT_LOAD_OK;
}

// Returns a MARSHRUT_LOAD code, or the Windows error code when the file exists but cannot be
// opened. The file is read whole into a buffer, which is freed here after LoadONDFromMas has
// parsed it.
int Marshrut::LoadOND(const char* path, HWND progress)
{
    if (!path || !path[0])
        return MARSHRUT_LOAD_NOFILE;
    DWORD start = GetTickCount(), allowed = 100, lastError = 0;
    int retries = 0;
    HANDLE h;
    for (;;) {
        // Share mode 0 makes the open fail while another handle to the file is open, which is why
        // a sharing violation is worth waiting for.
        h = CreateFileA(path, GENERIC_READ, 0, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
        if (h != INVALID_HANDLE_VALUE)
            break;
        lastError = GetLastError();
        if (lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_PATH_NOT_FOUND)
            return MARSHRUT_LOAD_NOFILE;
        if (lastError == ERROR_SHARING_VIOLATION) {
            // Each violation allows 50 ms more, and the 51st ends the attempt. Other errors have
            // only the time allowed so far, 100 ms at the start.
            allowed += 50;
            if (++retries > 50)
                return (int)lastError;
        }
        // The unsigned difference stays right when the tick count wraps round to zero.
        if (GetTickCount() - start >= allowed)
            return (int)lastError;
        Sleep(10);
    }
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(h, &fileSize) || fileSize.QuadPart < 2) {
        // An empty file is refused but kept: it may be one that is still being written.
        CloseHandle(h);
        return MARSHRUT_LOAD_SHORT;
    }
    if (fileSize.QuadPart > 0x7FFFFFF0LL) {
        CloseHandle(h);
        return MARSHRUT_LOAD_NOMEM;
    }
    DWORD size = (DWORD)fileSize.QuadPart;
    BYTE* buffer;
    NEW_MAS(buffer, BYTE, size);
    if (!buffer) {
        CloseHandle(h);
        return MARSHRUT_LOAD_NOMEM;
    }
    DWORD total = 0;
    // ReadFile may return less than was asked for, so it is repeated. If the data ends early,
    // total stays below size and the image is not parsed.
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(h, buffer + total, size - total, &got, 0) || got == 0)
            break;
        total += got;
    }
    CloseHandle(h);
    int result = MARSHRUT_LOAD_SHORT;
    if (total == size)
        result = LoadONDFromMas((const DWORD*)buffer, size, progress);
    DEL_MAS(buffer);
    return result;
}

// Writes the header and then 20 bytes a point, or 28 with counters, and returns the bytes written.
// Nothing is checked against the size of out, so the caller must provide 84 + 20n or 84 + 28n
// bytes. Speed, code and the extra words of a point are not written.
DWORD Marshrut::WriteImage(BYTE* out, bool withCounter, bool roundFraction)
{
    TimeFun tf;
    tf.SetYearWindow(currentYear);
    auto timeWord = [&](PackedTime t, bool fix) {
        int y, mo, d, h, mi, s;
        tf.UnpackTime(t, &y, &mo, &d, &h, &mi, &s);
        // The reverse of YearOfCode. For type 5, 2010 gives 2016 % 8 = 0 and 2007 gives 2013 % 8 =
        // 5. For other types the plain remainder matches the reader when baseYear is a multiple of
        // 8.
        DWORD code = (DWORD)(deviceType == 5 ? (y + 6) % 8 : y % 8);
        if (y == 0)
            code = 0;
        DWORD w = ((DWORD)(s & 63)) | ((DWORD)(mi & 63) << 6) | ((DWORD)(h & 31) << 12) |
                  ((DWORD)(d & 31) << 17) | ((DWORD)(mo & 15) << 22) | (code << 26);
        return fix ? (w | kFixBit) : w;
    };

    BYTE* p = out;
    memset(p, 0, kHeaderBytes);
    PutWord(p, kRecordHeader);
    size_t nameLen = strnlen(deviceName, 16);
    memcpy(p + 4, deviceName, nameLen);
    PutWord(p + 20, ValueDigits(deviceNumber));
    // Must follow the PutWord above, which sets this byte to 0 as the top byte of the number.
    p[20] = headerByte;
    p[24] = deviceType;
    p[25] = (BYTE)headerWord1;
    p[26] = (BYTE)(headerWord1 >> 8);
    p[27] = headerFlags;
    PutWord(p + 28, timeWord(firstTime, true));
    PutWord(p + 32, timeWord(headerPoint.time, true));
    PutWord(p + 36, CoordinateWord(headerPoint.lat, false, false));
    PutWord(p + 40, CoordinateWord(headerPoint.lon, true, false));
    p[44] = (BYTE)headerPoint.speed;
    p[45] = (BYTE)headerWord2;
    p[46] = (BYTE)(headerWord2 >> 8);
    p[47] = 0;
    PutWord(p + 48, 0x80000000 | (headerPoint.status1 & 0x0FFFFFFF));
    PutWord(p + 52, 0x90000000 | (headerPoint.status2 & 0x0FFFFFFF));
    BYTE* s = p + 56;
    auto put16 = [&](WORD v) {
        s[0] = (BYTE)(v >> 8);
        s[1] = (BYTE)v;
        s += 2;
    };
    // The order and sizes must match the offsets in the table of ReadTrackHeader. They add up to
    // 28 bytes, from 56 to the end of the header at 84.
    put16(settings.w1);
    *s++ = settings.b2;
    put16(settings.w3);
    put16(settings.w4);
    put16(settings.w5);
    *s++ = settings.b6;
    for (int i = 0; i < 6; ++i)
        put16(settings.w7[i]);
    *s++ = settings.b8;
    *s++ = settings.b9;
    put16(settings.w10);
    put16(settings.w11);
    p += kHeaderBytes;

    DWORD n = GetKolToch();
    for (DWORD i = 0; i < n; ++i) {
        const _MTochka* q = GetMTochka(i);
        PutWord(p, timeWord(q->time, q->fix == 1));
        PutWord(p + 4, CoordinateWord(q->lat, false, roundFraction));
        PutWord(p + 8, CoordinateWord(q->lon, true, roundFraction));
        PutWord(p + 12, 0x80000000 | (q->status1 & 0x0FFFFFFF));
        PutWord(p + 16, 0x90000000 | (q->status2 & 0x0FFFFFFF));
        p += 20;
        if (withCounter) {
            PutWord(p, 0xA1000000 | (q->aux & 0xFFFFFF));
            PutWord(p + 4, 0xA2000000 | (q->counter & 0xFFFFFF));
            p += 8;
        }
    }
    return (DWORD)(p - out);
}

// Returns a block that the caller owns and gives back through FreeMarshrutMas, or null when there
// are too many points or no memory. length receives the bytes written, not the larger size of the
// block; the rest is zero.
BYTE* Marshrut::SaveMarshrutMas(int* length)
{
    if (length)
        *length = 0;
    DWORD n = GetKolToch();
    // The block is sized as every reader of it expects (120 bytes a point and 1,024 more).
    if (n > (0x7FFFFFF0u - 1024) / 120)
        return 0;
    DWORD room = n * 120 + 1024;
    BYTE* mas;
    NEW_MAS(mas, BYTE, room);
    if (!mas)
        return 0;
    memset(mas, 0, room);
    DWORD written = WriteImage(mas, hasCounter != 0, false);
    if (length)
        *length = (int)written;
    return mas;
}

void Marshrut::FreeMarshrutMas(BYTE* image)
{
    if (image)
        DEL_MAS(image);
}

// Counters are left out of the file, so each point takes exactly 20 bytes, and coordinates are
// rounded, whereas SaveMarshrutMas cuts them off.
bool Marshrut::SaveOND(const char* path, HWND)
{
    if (!path || !path[0])
        return false;
    DWORD n = GetKolToch();
    if (n > (0x7FFFFFF0u - kHeaderBytes) / 20)
        return false;
    DWORD room = kHeaderBytes + n * 20;
    BYTE* image;
    NEW_MAS(image, BYTE, room);
    if (!image)
        return false;
    DWORD length = WriteImage(image, false, true);

    // The new file is written beside the old one and replaces it only once it is complete.
    char temp[MAX_PATH + 8];
    // snprintf returns the length it needed, so a result as large as the buffer means the name was
    // cut and must not be used.
    if (snprintf(temp, sizeof(temp), "%s.~new", path) >= (int)sizeof(temp)) {
        DEL_MAS(image);
        return false;
    }
    HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    bool ok = h != INVALID_HANDLE_VALUE;
    if (ok) {
        DWORD done = 0;
        ok = WriteFile(h, image, length, &done, 0) && done == length;
        // CloseHandle stands first so that it runs after a failed write too. The file must be
        // closed before the move, as it was opened without sharing.
        ok = CloseHandle(h) && ok;
        if (ok)
            ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!ok)
            DeleteFileA(temp);
    }
    DEL_MAS(image);
    return ok;
}

// Each point with a fix gets its distance from the previous such point divided by the hours
// between them: a distance of 2 in 1800 seconds gives 4. Points without a fix repeat the speed of
// the last one that had it, and the first fixed point keeps its own.
void Marshrut::SpeedPass()
{
    if (!speedPassOn)
        return;
    DWORD n = GetKolToch(), i = 0;
    while (i < n && GetMTochka(i)->fix != 1)
        ++i;
    if (i >= n)
        return;
    TimeFun tf;
    tf.SetYearWindow(currentYear);
    _MTochka* a = GetMTochka(i);
    for (++i; i < n; ++i) {
        _MTochka* b = GetMTochka(i);
        if (b->fix != 1) {
            b->speed = a->speed;
            continue;
        }
        int y, mo, d, h, mi, s;
        if (tf.DiffTime(a->time, b->time, &y, &mo, &d, &h, &mi, &s)) {
            float hours = (float)(d * 86400 + h * 3600 + mi * 60 + s) / 3600.0f;
            // Two points with the same time would divide by zero; the later one keeps its speed
            // and still becomes the start of the next stretch.
            if (hours != 0) {
                float v = GeoDistance(b->lat, b->lon, a->lat, a->lon) / hours;
                // A jump of the position in a second can give any figure: it is held to the
                // largest speed a point can carry.
                b->speed = v >= 65535.0f ? 65535 : (v > 0 ? (WORD)v : 0);
            }
        }
        a = b;
    }
}
