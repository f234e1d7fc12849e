// Track files other than the recorded track: NMEA logs (*.dmp), position logs (*.dat) and
// Bramble logs (*.bdm), and the correction pass that follows every reader.
#include "trackfiles.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <utility>

#include "ReserveMemory.h"
#include "marshrut.h"

namespace {

const int kLineMax = 900;          // longest NMEA line read; a longer one is skipped
const DWORD kRunMax = 150;         // a back-dated run this long is the track's own, not a glitch
const DWORD kRunBudget = 2000;     // points the correction pass may measure in all
const DWORD kKmhPerKnotMilli = 1852;

void Progress(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (GetWindowThreadProcessId(wnd, 0) == GetCurrentThreadId())
        SendMessageA(wnd, message, wParam, lParam);
    else
        PostMessageA(wnd, message, wParam, lParam);
}

// The readers' progress: the range is half the window's client width when the data is large
// enough, and the position counter moves one step each time the byte position passes a step.
class ByteProgress {
public:
    ByteProgress(HWND wnd, DWORD total) : wnd_(0), step_(1), threshold_(1), counter_(0)
    {
        if (!wnd)
            return;
        RECT rc = {0, 0, 0, 0};
        GetClientRect(wnd, &rc);
        DWORD half = (DWORD)(rc.right - rc.left) / 2;
        if (half == 0)
            return;
        wnd_ = wnd;
        step_ = total / half;
        if (step_ >= 2) {
            Progress(wnd_, MARSHRUT_PROGRESS_RANGE, 0, MAKELPARAM(0, half));
        } else {
            Progress(wnd_, MARSHRUT_PROGRESS_RANGE, 0, MAKELPARAM(0, total > 0xFFFF ? 0xFFFF : total));
            step_ = 1;
        }
        threshold_ = step_;
    }
    void At(DWORD pos)
    {
        if (!wnd_)
            return;
        while (pos > threshold_) {
            threshold_ += step_;
            ++counter_;
            Progress(wnd_, MARSHRUT_PROGRESS_POS, counter_, 0);
        }
    }

private:
    HWND wnd_;
    DWORD step_, threshold_, counter_;
};

const unsigned long long kPow10[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

inline bool Digits(const char* p, int n, int* value)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        unsigned c = (unsigned char)p[i] - '0';
        if (c > 9)
            return false;
        v = v * 10 + (int)c;
    }
    *value = v;
    return true;
}

// The k digits at p (k up to 8) as one number, all eight bytes tested and combined at once;
// false when one is not a digit. The 8 - k bytes before p must be readable.
inline bool Digits8(const char* p, int k, unsigned long long* value)
{
    if (k == 0) {
        *value = 0;
        return true;
    }
    unsigned long long v;
    memcpy(&v, p + k - 8, 8);
    const unsigned long long zeros = 0x3030303030303030ull, keep = ~0ull << (8 * (8 - k));
    v = ((v & keep) | (zeros & ~keep)) - zeros;
    if (((v + 0x7676767676767676ull) | v) & 0x8080808080808080ull)
        return false;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    *value = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
    return true;
}

// "ddd[.ddd]": the digits as one integer and the count of those after the point. Without a
// branch per character: the fields of one kind have their point at the same place line after
// line, but the kinds alternate.
inline bool Decimal(const char* p, int n, unsigned long long* mantissa, int* fraction)
{
    unsigned long long m = 0;
    int dot = n, dots = 0;
    unsigned bad = 0;
    for (int i = 0; i < n; ++i) {
        unsigned c = (unsigned char)p[i] - '0';
        bool isDot = p[i] == '.';
        dots += isDot;
        dot = isDot ? i : dot;
        bad |= (unsigned)(c > 9 && !isDot);
        m = isDot ? m : m * 10 + (c & 15);
    }
    const int digits = n - dots;
    if (bad || dots > 1 || digits == 0 || digits > 19)
        return false;
    *mantissa = m;
    *fraction = dots ? n - 1 - dot : 0;
    return true;
}

// The float nearest to num / den, both below 2^53. One division of exact doubles is correctly
// rounded to double; rounding that to float again can only err when the double lies exactly
// half-way between two floats, and then the sign of the exact remainder decides.
inline float RoundedRatio(unsigned long long num, unsigned long long den)
{
    double dn = (double)(long long)num, dd = (double)(long long)den;
    double q = dn / dd;
    unsigned long long bits;
    memcpy(&bits, &q, sizeof bits);
    if ((bits & 0x1FFFFFFFull) != 0x10000000ull)
        return (float)q;
    double remainder = fma(q, dd, -dn);  // exact: q * den - num
    unsigned long long lowBits = bits & ~0x1FFFFFFFull;
    double low;
    memcpy(&low, &lowBits, sizeof low);
    float lower = (float)low;  // exactly representable
    if (remainder > 0)
        return lower;
    if (remainder < 0)
        return nextafterf(lower, INFINITY);
    return (float)q;
}

// 1 / (60 x 10^k) for k = 0 .. 10, each the double nearest to it.
const double kRecip60[11] = {1.0 / 6e1, 1.0 / 6e2, 1.0 / 6e3, 1.0 / 6e4,  1.0 / 6e5, 1.0 / 6e6,
                             1.0 / 6e7, 1.0 / 6e8, 1.0 / 6e9, 1.0 / 6e10, 1.0 / 6e11};

// The same float as RoundedRatio(num, 60 x 10^k), by a multiplication in the usual case. The
// product is within two units of the double's last place of num / den, so unless it lies
// closer than that (with a wide margin) to a point half-way between two floats, it rounds to
// the float that num / den rounds to.
inline float RoundedRatio60(unsigned long long num, int k)
{
    double q = (double)(long long)num * kRecip60[k];
    unsigned long long bits;
    memcpy(&bits, &q, sizeof bits);
    if ((unsigned)((bits & 0x1FFFFFFFull) - (0x10000000u - 64)) < 128)
        return RoundedRatio(num, 60 * kPow10[k]);
    return (float)q;
}

// What NmeaDegrees answers, inline for the reader. padded: the 8 bytes before text are
// readable, so that the usual shape, "ddmm.mmmm" with one to eight decimals, is read eight
// digits at a time.
inline bool Degrees(const char* text, int length, int degDigits, float* out, bool padded)
{
    const int limit = degDigits == 2 ? 90 : 180;
    const int point = degDigits + 2;
    unsigned long long whole, decimals;
    if (padded && length > point + 1 && length <= point + 9 && text[point] == '.' &&
        Digits8(text, point, &whole) && Digits8(text + point + 1, length - point - 1, &decimals)) {
        const int fraction = length - point - 1;
        const unsigned minutes = (unsigned)(whole % 100);
        if (minutes >= 60)
            return false;
        const unsigned long long den = 60 * kPow10[fraction];
        const unsigned long long num = (whole / 100) * den + minutes * kPow10[fraction] + decimals;
        if (num > (unsigned long long)limit * den)
            return false;
        *out = num == 0 ? 0.0f : RoundedRatio60(num, fraction);
        return true;
    }
    int degrees;
    if (length < degDigits || !Digits(text, degDigits, &degrees))
        return false;
    unsigned long long minutes = 0;
    int fraction = 0;
    if (length > degDigits && !Decimal(text + degDigits, length - degDigits, &minutes, &fraction))
        return false;
    if (fraction <= 10) {
        // degrees + minutes / 60 as one fraction of integers below 2^53.
        unsigned long long den = 60 * kPow10[fraction];
        if (minutes >= den)
            return false;
        unsigned long long num = (unsigned long long)degrees * den + minutes;
        if (num > (unsigned long long)limit * den)
            return false;
        *out = num == 0 ? 0.0f : RoundedRatio60(num, fraction);
        return true;
    }
    // More decimals than any device writes: near enough.
    double m = (double)minutes / pow(10.0, fraction);
    if (m >= 60.0)
        return false;
    double v = degrees + m / 60.0;
    if (v > limit)
        return false;
    *out = (float)v;
    return true;
}

// 0x80 in each byte of y that is zero, nothing elsewhere (no carries cross the bytes).
inline unsigned long long ZeroBytes(unsigned long long y)
{
    const unsigned long long m = 0x7F7F7F7F7F7F7F7Full;
    return ~(((y & m) + m) | y | m);
}

// The talkers whose RMC sentence is read: GPS, a receiver of several systems, GLONASS, Galileo,
// BeiDou (under both its names), QZSS and NavIC. The sentence is the same whoever sends it.
const char kRmcTalkers[][3] = {"GP", "GN", "GL", "GA", "GB", "BD", "GQ", "GI"};

inline bool IsRmcTalker(const char* p)
{
    for (const char* t : kRmcTalkers)
        if (p[0] == t[0] && p[1] == t[1])
            return true;
    return false;
}

// "$", a talker and "RMC," at p (seven characters there).
inline bool IsRmcStart(const char* p)
{
    DWORD b;
    memcpy(&b, p + 3, 4);
    DWORD want;
    memcpy(&want, "RMC,", 4);
    return b == want && p[0] == '$' && IsRmcTalker(p + 1);
}

// The first talker and "RMC" in the text (after a "$" when dollar is set): where its talker
// starts, or null.
const char* FindRmc(const char* text, size_t length, bool dollar)
{
    const char* end = text + length;
    const size_t lead = dollar ? 3 : 2;
    if (length < lead + 3)
        return 0;
    for (const char* p = text + lead; p + 3 <= end; ++p) {
        p = (const char*)memchr(p, 'R', end - 2 - p);
        if (!p)
            return 0;
        if (p[1] == 'M' && p[2] == 'C' && IsRmcTalker(p - 2) && (!dollar || p[-3] == '$'))
            return p - 2;
    }
    return 0;
}

// One line's text as the reader sees it in a single pass: where it stops (the first character of
// code 15 or less, or the end of the data), the XOR of its characters and where its first
// commas are.
struct LineScan {
    const char* stop;
    unsigned char x;
    int commas;
    const char* comma[12];
};

inline void NoteCommas(LineScan& s, const char* at, unsigned mask)
{
    for (; mask && s.commas < 12; mask &= mask - 1)
        s.comma[s.commas++] = at + __builtin_ctz(mask);
}

inline void ScanLine(const char* q, const char* end, LineScan& s)
{
    s.commas = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time while they lie inside the data.
    const __m128i high = _mm_set1_epi8((char)0xF0), comma = _mm_set1_epi8(',');
    const __m128i zero = _mm_setzero_si128();
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i xv = zero;
    for (;;) {
        if (end - q < 16) {
            // The last bytes of the data, one at a time.
            unsigned char x = 0;
            while (q < end && (unsigned char)*q > 15) {
                x ^= (unsigned char)*q;
                if (*q == ',' && s.commas < 12)
                    s.comma[s.commas++] = q;
                ++q;
            }
            s.x = x;
            break;
        }
        __m128i v = _mm_loadu_si128((const __m128i*)q);
        unsigned ctl = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), zero));
        unsigned com = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma));
        if (ctl) {
            int at = __builtin_ctz(ctl);
            xv = _mm_xor_si128(xv, _mm_and_si128(v, _mm_cmplt_epi8(index, _mm_set1_epi8((char)at))));
            NoteCommas(s, q, com & ((1u << at) - 1));
            q += at;
            s.x = 0;
            break;
        }
        xv = _mm_xor_si128(xv, v);
        NoteCommas(s, q, com);
        q += 16;
    }
    xv = _mm_xor_si128(xv, _mm_srli_si128(xv, 8));
    xv = _mm_xor_si128(xv, _mm_srli_si128(xv, 4));
    xv = _mm_xor_si128(xv, _mm_srli_si128(xv, 2));
    xv = _mm_xor_si128(xv, _mm_srli_si128(xv, 1));
    s.x ^= (unsigned char)_mm_cvtsi128_si32(xv);
#else
    // Eight bytes at a time in a 64-bit word.
    unsigned long long xw = 0;
    for (;;) {
        if (end - q < 8) {
            while (q < end && (unsigned char)*q > 15) {
                xw ^= (unsigned char)*q;
                if (*q == ',' && s.commas < 12)
                    s.comma[s.commas++] = q;
                ++q;
            }
            break;
        }
        unsigned long long v;
        memcpy(&v, q, 8);
        unsigned long long ctl = ZeroBytes(v & 0xF0F0F0F0F0F0F0F0ull);
        unsigned long long com = ZeroBytes(v ^ 0x2C2C2C2C2C2C2C2Cull);
        if (ctl) {
            int at = __builtin_ctzll(ctl) >> 3;
            unsigned long long keep = at ? ~0ull >> (64 - 8 * at) : 0;
            xw ^= v & keep;
            for (com &= keep; com && s.commas < 12; com &= com - 1)
                s.comma[s.commas++] = q + (__builtin_ctzll(com) >> 3);
            q += at;
            break;
        }
        xw ^= v;
        for (; com && s.commas < 12; com &= com - 1)
            s.comma[s.commas++] = q + (__builtin_ctzll(com) >> 3);
        q += 8;
    }
    xw ^= xw >> 32;
    xw ^= xw >> 16;
    xw ^= xw >> 8;
    s.x = (unsigned char)xw;
#endif
    s.stop = q;
}

struct Field {
    const char* p;
    int n;
};

inline bool Is(const Field& f, char c)
{
    return f.n >= 1 && f.p[0] == c;
}

inline int HexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The checksum rule: the last two characters, in hexadecimal, against the XOR of everything
// from `from` up to the star before them (x is the XOR of from .. end - 1).
inline bool ChecksumRight(unsigned char x, const char* end, const char* from)
{
    if (end - from < 3)
        return false;
    int hi = HexDigit((unsigned char)end[-2]), lo = HexDigit((unsigned char)end[-1]);
    if (hi < 0 || lo < 0)
        return false;
    x ^= (unsigned char)end[-2] ^ (unsigned char)end[-1] ^ 0x2A;
    return x == (unsigned char)(hi * 16 + lo);
}

// 1 a point, 0 no point (no status, no fix, no time), -1 a field out of range. The 8 bytes
// before the texts of fields 2, 4 and 6 must be readable (they are the fields before them).
int PointFromFields(const Field f[11], bool validFixOnly, _MTochka* out)
{
    if (f[1].n == 0)
        return 0;
    if (validFixOnly && !(f[1].n == 1 && f[1].p[0] == 'A'))
        return 0;
    if (f[0].n < 6)
        return f[0].n == 0 ? 0 : -1;
    int hh, mi, ss, dd, mo, yy;
    if (!Digits(f[0].p, 2, &hh) || !Digits(f[0].p + 2, 2, &mi) || !Digits(f[0].p + 4, 2, &ss) ||
        hh > 23 || mi > 59 || ss > 59)
        return -1;
    if (f[8].n < 6 || !Digits(f[8].p, 2, &dd) || !Digits(f[8].p + 2, 2, &mo) ||
        !Digits(f[8].p + 4, 2, &yy) || mo < 1 || mo > 12 || dd < 1 ||
        dd > TimeFun::DaysInMonth(mo, 2000 + yy))
        return -1;
    float lat = 0, lon = 0;
    if (f[2].n > 0 && !Degrees(f[2].p, f[2].n, 2, &lat, true))
        return -1;
    if (f[4].n > 4 && !Degrees(f[4].p, f[4].n, 3, &lon, true))
        return -1;
    if (Is(f[5], 'W'))
        lon = -lon;
    if (Is(f[3], 'S'))
        lat = -lat;
    unsigned long long kmh = 0;
    if (f[6].n > 0) {
        unsigned long long knots, decimals;
        int frac = 0;
        // The usual shape, up to eight digits and one to three decimals, eight at a time.
        const char* sp = f[6].p;
        const int sn = f[6].n;
        int point = sn >= 2 && sp[sn - 2] == '.' ? sn - 2
                    : sn >= 3 && sp[sn - 3] == '.' ? sn - 3
                    : sn >= 4 && sp[sn - 4] == '.' ? sn - 4
                                                   : -1;
        if (point >= 0 && point <= 8 && Digits8(sp, point, &knots) &&
            Digits8(sp + point + 1, sn - point - 1, &decimals)) {
            frac = sn - point - 1;
            knots = knots * kPow10[frac] + decimals;
        } else if (!Decimal(sp, sn, &knots, &frac) || knots >= 1000000000000000ull || frac > 15) {
            return -1;
        }
        // Whole km/h of knots x 1.852, truncated, in integers (below 2^64 for these limits).
        switch (frac) {  // constant divisors for the usual counts of decimals
        case 0:
            kmh = knots * kKmhPerKnotMilli / 1000;
            break;
        case 1:
            kmh = knots * kKmhPerKnotMilli / 10000;
            break;
        case 2:
            kmh = knots * kKmhPerKnotMilli / 100000;
            break;
        default:
            kmh = knots * kKmhPerKnotMilli / (kPow10[frac] * 1000);
            break;
        }
        if (kmh > 65535)
            return -1;
    }
    memset(out, 0, sizeof(*out));
    out->time = TimeFun::PackTime(2000 + yy, mo, dd, hh, mi, ss);
    out->speed = (WORD)kmh;
    out->lat = lat;
    out->lon = lon;
    out->fix = 1;
    return 1;
}

void FieldsOf(char fields[11][20], Field f[11])
{
    for (int k = 0; k < 11; ++k) {
        f[k].p = fields[k];
        f[k].n = (int)strnlen(fields[k], 19);
    }
}

inline int TextLength(const char* line)
{
    int n = 0;
    while ((unsigned char)line[n] > 15)
        ++n;
    return n;
}

const char* Find(const char* text, int length, const char* word)
{
    int w = (int)strlen(word);
    for (int i = 0; i + w <= length; ++i)
        if (text[i] == word[0] && memcmp(text + i, word, w) == 0)
            return text + i;
    return 0;
}

inline bool Earlier(PackedTime a, PackedTime b, const Marshrut& r)
{
    // Two stamps of one year code compare by the rest of their bits, whatever the window.
    if (a && b && ((a ^ b) & (7u << 26)) == 0)
        return (a & 0x03FFFFFF) < (b & 0x03FFFFFF);
    return TimeFun::CompareTimeWindow(a, b, r.currentYear, r.baseYear) < 0;
}

void LogRejected(const char* reader, const Marshrut& r)
{
    if (!r.rejectedCrc && !r.rejectedFields && !r.longLines)
        return;
    char text[MAX_PATH + 160];
    snprintf(text, sizeof text,
             "%s %s: skipped %lu with a wrong checksum, %lu with a field out of range, %lu lines "
             "too long",
             reader, r.fileName, (unsigned long)r.rejectedCrc, (unsigned long)r.rejectedFields,
             (unsigned long)r.longLines);
    WriteDatedLog(text, 0);
}

inline DWORD BigEndianWord(const BYTE* p)
{
    return ((DWORD)p[0] << 24) | ((DWORD)p[1] << 16) | ((DWORD)p[2] << 8) | (DWORD)p[3];
}

inline float BigEndianFloat(const BYTE* p)
{
    DWORD w = BigEndianWord(p);
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
}

// What a log reader answers of bytes too few to hold anything past minSize; 0 when they may.
int ShortLogCode(const void* data, DWORD size, DWORD minSize)
{
    if (!data || size == 0)
        return MARSHRUT_LOAD_EMPTY;
    if (size <= minSize)
        return MARSHRUT_LOAD_SHORT;
    return 0;
}

// A reader's counts of what it skipped start again with each read.
void ClearRejected(Marshrut& r)
{
    r.rejectedCrc = 0;
    r.rejectedFields = 0;
    r.longLines = 0;
}

bool ValidClock(int mo, int d, int h, int mi, int s, int year)
{
    return mo >= 1 && mo <= 12 && d >= 1 && d <= TimeFun::DaysInMonth(mo, year) && h >= 0 &&
           h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

}  // namespace

// ---- Setting the route aside ------------------------------------------------------------------

class RouteStash {
public:
    RouteStash(Marshrut& r, bool points) : r_(r), points_(points), done_(false), header_(0)
    {
        headerSize_ = (DWORD)((char*)(&r.headerByte2 + 1) - (char*)r.deviceName);
        NEW_MAS(header_, char, headerSize_);
        if (header_)
            memcpy(header_, r.deviceName, headerSize_);
        if (!points_)
            return;
        mm_ = r.MMTo;
        capacity_ = r.capacity;
        pieces_ = r.pieceCount;
        lastIndex_ = r.lastIndex;
        speedSum_ = r.speedSum;
        r.MMTo = 0;
        r.capacity = 0;
        r.pieceCount = 0;
        r.lastIndex = 0;
        r.speedSum = 0;
    }
    ~RouteStash()
    {
        if (!done_)
            Restore();
        if (header_)
            DEL_MAS(header_);
    }
    // Puts the points set aside back into the (empty) route, for a reader that adds to them.
    bool CopyBack()
    {
        DWORD n = mm_ && pieces_ ? (pieces_ - 1) * MEGAMARSHRUT_POINTS + mm_[pieces_ - 1].count : 0;
        for (DWORD i = 0; i < n; ++i)
            if (!r_.Store(&mm_[i / MEGAMARSHRUT_POINTS].To[i % MEGAMARSHRUT_POINTS]))
                return false;
        r_.speedSum = speedSum_;
        return true;
    }
    // Readies the empty route for about `points` points: the piece array in one step, and the
    // blocks set aside that hold no point (kept by a deletion) to be filled again, so that their
    // memory, touched before, is written in place. false when memory ran out.
    bool Prepare(DWORD points)
    {
        if (!r_.Reserve(points))
            return false;
        if (!points_ || !mm_)
            return true;
        DWORD k = 0;
        for (DWORD i = 0; i < capacity_ && k < r_.capacity; ++i) {
            if (!mm_[i].To || (i + 1 < pieces_ || (i + 1 == pieces_ && mm_[i].count != 0)))
                continue;
            r_.MMTo[k].To = mm_[i].To;
            r_.MMTo[k].count = 0;
            mm_[i].To = 0;
            ++k;
        }
        return true;
    }
    // The route keeps what it has now.
    void Commit()
    {
        done_ = true;
        if (points_)
            FreeStorage(mm_, capacity_);
    }
    void Restore()
    {
        done_ = true;
        if (header_)
            memcpy(r_.deviceName, header_, headerSize_);
        if (!points_)
            return;
        r_.FreeMem();
        r_.MMTo = mm_;
        r_.capacity = capacity_;
        r_.pieceCount = pieces_;
        r_.lastIndex = lastIndex_;
        r_.speedSum = speedSum_;
    }

private:
    static void FreeStorage(MegaMarshrut*& mm, DWORD capacity)
    {
        if (!mm)
            return;
        for (DWORD i = 0; i < capacity; ++i)
            if (mm[i].To)
                DEL_MAS(mm[i].To);
        DEL_MAS(mm);
    }

    Marshrut& r_;
    bool points_, done_;
    char* header_;
    DWORD headerSize_;
    MegaMarshrut* mm_ = 0;
    DWORD capacity_ = 0, pieces_ = 0;
    int lastIndex_ = 0;
    float speedSum_ = 0;
};

// ---- Loading by extension ------------------------------------------------------------------

int Marshrut::Load(const char* path, HWND progress)
{
    // What the route held: a failed read leaves it so (only the name of the file tried stays).
    RouteStash before(*this, false);
    auto failed = [&](int result) {
        before.Restore();
        lstrcpynA(fileName, path ? path : "", sizeof(fileName));
        return result;
    };
    ClearHeader();
    thinCount = 0;
    ClearRejected(*this);
    error = 0;
    speedSum = 0;
    if (!path || !path[0])
        return failed(MARSHRUT_LOAD_NOFILE);
    lstrcpynA(fileName, path, sizeof(fileName));

    const char* slash = strrchr(path, '\\');
    const char* slash2 = strrchr(path, '/');
    if (slash2 && (!slash || slash2 > slash))
        slash = slash2;
    const char* dot = strrchr(path, '.');
    if (!dot || (slash && dot < slash))
        return failed(MARSHRUT_LOAD_BADEXT);
    const char* ext = dot + 1;
    static const char* const kKnown[] = {"dmp", "bdm", "dbf", "ond", "dat", "bin"};
    int kind = -1;
    for (int i = 0; i < 6; ++i)
        if (lstrcmpiA(ext, kKnown[i]) == 0)
            kind = i;
    if (kind < 0)
        return failed(MARSHRUT_LOAD_BADEXT);
    fixMode = 1;

    int result;
    switch (kind) {
    case 0:
        result = LoadDMP(path, progress);
        break;
    case 1:
        result = LoadBDM(path, progress);
        break;
    case 4:
        result = LoadDAT(path, progress);
        break;
    case 3:
    case 5: {
        RouteStash points(*this, true);
        hasCounter = 0;
        result = LoadOND(path, progress);
        // A track without its device's number keeps its points for the caller to use, so it is
        // completed like any other.
        if (result == MARSHRUT_LOAD_OK || result == MARSHRUT_LOAD_NONUMBER)
            points.Commit();
        break;
    }
    default:
        return failed(MARSHRUT_LOAD_NOREADER);
    }
    if (result != MARSHRUT_LOAD_OK && result != MARSHRUT_LOAD_NONUMBER)
        return failed(result);
    before.Commit();
    DWORD n = GetKolToch();
    if (n == 0)
        return result;
    DWORD rejected = rejectedCrc + rejectedFields + longLines;
    if (rejected != 0 && (float)n / (float)rejected < 0.5f)
        return MARSHRUT_LOAD_MOSTLYBAD;
    if (speedSum / (float)n < 1.0f)
        SpeedPass();
    return result;
}

// ---- Files ------------------------------------------------------------------------------------

int ReadTrackFile(const char* path, DWORD minSize, BYTE** data, DWORD* size)
{
    *data = 0;
    *size = 0;
    if (!path || !path[0])
        return MARSHRUT_LOAD_NOFILE;
    // Shared for reading and writing, never created: a log still being written is read as it is.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? MARSHRUT_LOAD_NOFILE
                                                                       : MARSHRUT_LOAD_NOOPEN;
    }
    LARGE_INTEGER fileSize;
    int result = 0;
    if (!GetFileSizeEx(h, &fileSize))
        result = MARSHRUT_LOAD_READFAIL;
    else if (fileSize.QuadPart == 0)
        result = MARSHRUT_LOAD_EMPTY;
    else if (fileSize.QuadPart <= (LONGLONG)minSize)
        result = MARSHRUT_LOAD_SHORT;
    else if (fileSize.QuadPart > 0x7FFFFFF0LL)
        result = MARSHRUT_LOAD_NOMEM;
    if (result) {
        CloseHandle(h);
        return result;
    }
    DWORD want = (DWORD)fileSize.QuadPart;
    BYTE* buffer;
    NEW_MAS(buffer, BYTE, want + 1);
    if (!buffer) {
        CloseHandle(h);
        return MARSHRUT_LOAD_NOMEM;
    }
    DWORD total = 0;
    while (total < want) {
        DWORD got = 0;
        if (!ReadFile(h, buffer + total, want - total, &got, 0) || got == 0)
            break;
        total += got;
    }
    CloseHandle(h);
    if (total != want) {
        DEL_MAS(buffer);
        return MARSHRUT_LOAD_READFAIL;
    }
    buffer[want] = 0;
    *data = buffer;
    *size = want;
    return 0;
}

// The file read whole (ReadTrackFile's codes when it cannot be), then handed to a byte-buffer
// reader, whose code is the answer; the bytes are freed whatever the reader answers.
template <class Reader>
static int ReadTrackFileInto(const char* path, DWORD minSize, Reader read)
{
    BYTE* data;
    DWORD size;
    int result = ReadTrackFile(path, minSize, &data, &size);
    if (result)
        return result;
    result = read(data, size);
    DEL_MAS(data);
    return result;
}

bool NmeaDegrees(const char* text, int length, int degDigits, float* out)
{
    return Degrees(text, length, degDigits, out, false);
}

// ---- NMEA logs --------------------------------------------------------------------------------

int Marshrut::ParseGPRMC(char fields[11][20], char* line)
{
    if (!line)
        return 0;
    int length = TextLength(line);
    const char* g = FindRmc(line, length, false);
    if (!g)
        return 0;
    memset(fields, 0, 11 * 20);
    const char* end = line + length;
    int k = -1, at = 0;
    unsigned char x = 0;
    for (const char* q = g; q < end; ++q) {
        x ^= (unsigned char)*q;
        if (*q == ',') {
            ++k;
            at = 0;
        } else if (k >= 0 && k < 11 && at < 19) {
            fields[k][at++] = *q;
        }
    }
    if (checkCrc && !ChecksumRight(x, end, g)) {
        SetLastError(ERROR_CRC);
        return 0;
    }
    return 1;
}

int Marshrut::ParseMTDATE(_MTochka*, char* text1, char* text2, char* line)
{
    if (!line)
        return 0;
    int length = TextLength(line);
    if (!Find(line, length, "MTDATE"))
        return 0;
    const char* end = line + length;
    const char* comma = (const char*)memchr(line, ',', length);
    if (!comma)
        return 0;
    // A number, a text, a number, a text, a number, a number.
    Field f[6] = {};
    int count = 0;
    for (const char* q = comma; q < end && count < 6;) {
        const char* start = q + 1;
        const char* next = start;
        while (next < end && *next != ',')
            ++next;
        f[count].p = start;
        f[count].n = (int)(next - start);
        ++count;
        q = next;
    }
    if (count < 4)
        return 0;
    char* texts[2] = {text1, text2};
    for (int i = 0; i < 2; ++i) {
        if (!texts[i])
            continue;
        int n = f[1 + 2 * i].n < 19 ? f[1 + 2 * i].n : 19;
        memcpy(texts[i], f[1 + 2 * i].p, n);
        texts[i][n] = 0;
    }
    if (checkCrc) {
        unsigned char x = 0;
        for (const char* q = line; q < end; ++q)
            x ^= (unsigned char)*q;
        // As every sentence: from the character after the "$".
        const char* from = line[0] == '$' ? line + 1 : line;
        if (from != line)
            x ^= '$';
        if (!ChecksumRight(x, end, from))
            SetLastError(ERROR_CRC);
    }
    return 1;
}

int Marshrut::MakeMTochkaNMEA(_MTochka* out, char fields[11][20])
{
    Field f[11];
    FieldsOf(fields, f);
    _MTochka p;
    int made = PointFromFields(f, validFixOnly != 0, &p);
    if (made < 0)
        ++rejectedFields;
    if (made <= 0)
        return 0;
    *out = p;
    return 1;
}

int Marshrut::LoadDMP(const char* path, HWND progress)
{
    return ReadTrackFileInto(path, 100, [&](const BYTE* data, DWORD size) {
        return LoadDMPFromMas((const char*)data, size, progress);
    });
}

int Marshrut::LoadDMPFromMas(const char* data, DWORD size, HWND progress)
{
    if (int code = ShortLogCode(data, size, 100))
        return code;
    RouteStash stash(*this, true);
    error = 0;
    // About one point in 60 bytes: the shortest usual RMC sentence and its line end.
    if (!stash.Prepare(size / 60))
        return MARSHRUT_LOAD_NOMEM;
    ByteProgress bar(progress, size);
    ClearRejected(*this);
    headerFlags = 255;
    error = 0;
    const bool sentences = FindRmc(data, size, true) != 0;
    const bool fixOnly = validFixOnly != 0;
    const char* end = data + size;
    const char* q = data;
    char line[kLineMax + 1];
    const char* lastGood = 0;
    int lastGoodLength = 0;

    // Stores a made point; false when memory ran out.
    auto store = [&](_MTochka& p) {
        p.fix = 1;
        if (!AddMTochka(&p) && error == MARSHRUT_ERROR_NOMEM)
            return false;
        return true;
    };
    // The points of RMC sentences are made in the slot after the last point (new blocks are
    // not cleared first) and stored as AddMTochka stores: the position rule, thinning and the
    // speed sum.
    auto commit = [&](_MTochka* slot) {
        if (thinStep != 0) {
            if (++thinCount != thinStep)
                return;
            thinCount = 0;
        }
        if (!IsValidPosition(slot->lat, slot->lon)) {
            slot->lat = 0;
            slot->lon = 0;
            slot->fix = 3;
        }
        CommitSlot();
        speedSum += slot->speed;
    };

    while (q < end) {
        while (q < end && (*q == '\r' || *q == '\n'))
            ++q;
        if (q >= end)
            break;
        const char* start = q;
        LineScan scan;
        ScanLine(q, end, scan);
        const char* stop = scan.stop;  // the text of the line ends here
        q = stop;
        // XOR of the characters after the first one.
        unsigned char x = scan.x ^ (stop > start ? (unsigned char)*start : 0);
        // The physical line runs to CR or LF.
        while (q < end && *q != '\r' && *q != '\n')
            ++q;
        if (q - start > kLineMax) {
            ++longLines;
            continue;
        }
        bar.At((DWORD)(q - data));

        _MTochka p;
        if (sentences && stop - start >= 7 && IsRmcStart(start)) {
            if (checkCrc && !ChecksumRight(x, stop, start + 1)) {
                ++rejectedCrc;
                continue;
            }
            Field f[11];
            const int nc = scan.commas;
            for (int k = 0; k < 11; ++k) {
                if (k < nc) {
                    const char* b = scan.comma[k] + 1;
                    const char* e = k + 1 < nc ? scan.comma[k + 1] : stop;
                    int n = (int)(e - b);
                    f[k].p = b;
                    f[k].n = n > 19 ? 19 : n;
                } else {
                    f[k].p = stop;
                    f[k].n = 0;
                }
            }
            _MTochka* slot = NextSlot(false);
            if (!slot)
                return MARSHRUT_LOAD_NOMEM;
            // The points ahead are written soon: their lines are asked for now.
            __builtin_prefetch((const char*)slot + 8 * sizeof(_MTochka), 1);
            int made = PointFromFields(f, fixOnly, slot);
            if (made < 0)
                ++rejectedFields;
            if (made > 0) {
                commit(slot);
                lastGood = start;
                lastGoodLength = (int)(stop - start);
            }
            continue;
        }

        int length = (int)(stop - start);
        memcpy(line, start, length);
        line[length] = 0;
        if (sentences) {
            SetLastError(0);
            if (ParseGPRMC(nmeaFields, line) && MakeMTochkaNMEA(&p, nmeaFields)) {
                if (!store(p))
                    return MARSHRUT_LOAD_NOMEM;
                lastGood = 0;
                continue;
            }
            bool crc = GetLastError() == ERROR_CRC;
            if (ParseMTDATE(&p, 0, 0, line))
                continue;
            if (crc)
                ++rejectedCrc;
            continue;
        }

        // A text log: "hh:mm:ss dd-mm.mmmm ddd-mm.mmmm dd.mm.yy", blank-separated.
        const char* tok[4];
        int tlen[4], nt = 0;
        for (int i = 0; i < length && nt < 4;) {
            while (i < length && line[i] == ' ')
                ++i;
            if (i >= length)
                break;
            tok[nt] = line + i;
            while (i < length && line[i] != ' ')
                ++i;
            tlen[nt] = (int)(line + i - tok[nt]);
            ++nt;
        }
        if (nt < 4)
            continue;
        char fields[11][20];
        memset(fields, 0, sizeof fields);
        auto put = [](char* to, int& at, const char* from, int n) {
            for (int i = 0; i < n && at < 19; ++i)
                to[at++] = from[i];
        };
        int at = 0;
        for (int i = 0; i < 8 && i < tlen[0]; ++i)
            if (i != 2 && i != 5)
                put(fields[0], at, tok[0] + i, 1);
        at = 0;
        put(fields[2], at, tok[1], tlen[1] < 2 ? tlen[1] : 2);
        if (tlen[1] > 3)
            put(fields[2], at, tok[1] + 3, tlen[1] - 3);
        at = 0;
        put(fields[4], at, tok[2], tlen[2] < 3 ? tlen[2] : 3);
        if (tlen[2] > 4)
            put(fields[4], at, tok[2] + 4, tlen[2] - 4);
        at = 0;
        for (int i = 0; i < tlen[3]; ++i)
            if (tok[3][i] != '.')
                put(fields[8], at, tok[3] + i, 1);
        put(fields[8], at, "00", 2);
        fields[1][0] = 'A';
        if (MakeMTochkaNMEA(&p, fields) && !store(p))
            return MARSHRUT_LOAD_NOMEM;
    }

    if (lastGood) {
        memcpy(line, lastGood, lastGoodLength);
        line[lastGoodLength] = 0;
        ParseGPRMC(nmeaFields, line);
    }
    LogRejected("LoadDMP", *this);
    DWORD n = GetKolToch();
    if (n == 0)
        return MARSHRUT_LOAD_NOTRACK;
    ClearTail();
    FinishLog(false);
    stash.Commit();
    return MARSHRUT_LOAD_OK;
}

void Marshrut::FinishLog(bool speedPass)
{
    DWORD n = GetKolToch();
    if (n == 0)
        return;
    deviceNumber = 0;
    lstrcpynA(deviceName, "Unknown", sizeof deviceName);
    headerPoint = *GetMTochka(n - 1);
    lastTime = headerPoint.time;
    if (speedPass)
        SpeedPass();
    CorrectionPass(0);
    n = GetKolToch();
    bool anyFix = false;
    for (DWORD i = 0; i < n && !anyFix; ++i)
        anyFix = GetMTochka(i)->fix == 1;
    fixMode = anyFix ? 1 : (headerPoint.fix == 3 ? 2 : 1);
    if (headerPoint.time == 0 && n)
        headerPoint = *GetMTochka(n - 1);
}

// ---- Position logs ----------------------------------------------------------------------------

namespace {

// Moments (stamps without the track file's bits 29-31, which no comparison looks at) in open
// addressing over a power-of-two table at most half full; 0 marks a free slot, and no record's
// moment is 0.
class MomentSet {
public:
    MomentSet() : slots_(0), bits_(6) {}
    ~MomentSet()
    {
        if (slots_)
            DEL_MAS(slots_);
    }
    MomentSet(const MomentSet&) = delete;
    MomentSet& operator=(const MomentSet&) = delete;

    // Room for count moments; false without memory.
    bool Make(DWORD count)
    {
        int bits = 6;
        while ((1ull << bits) < 2ull * count)
            if (++bits > 30)
                return false;
        bits_ = bits;
        NEW_MAS_ZERO(slots_, PackedTime, 1u << bits);
        return slots_ != 0;
    }
    bool Has(PackedTime t) const
    {
        PackedTime m = t & PACKEDTIME_MASK;
        return m != 0 && slots_[Find(m)] == m;
    }
    void Add(PackedTime t)
    {
        PackedTime m = t & PACKEDTIME_MASK;
        if (m != 0)
            slots_[Find(m)] = m;
    }

private:
    // The slot that holds m, or the free one where it goes. The moments of one minute lie side
    // by side, the seconds in the lowest bits: a log read in or against time order touches few
    // lines of the table.
    DWORD Find(PackedTime m) const
    {
        DWORD h = (m >> 6) * 2654435761u;
        DWORD i = (DWORD)((unsigned long long)h << (bits_ - 6) >> 32) << 6 | (m & 63);
        while (slots_[i] != 0 && slots_[i] != m)
            i = (i + 1) & ((1u << bits_) - 1);
        return i;
    }

    PackedTime* slots_;
    int bits_;  // of the table's size
};

// A record that goes back in time is put at its place in time among the points stored (a point
// at a moment stored already is left out), as AddMTochkaSort puts it. Done on arrival that moves
// every point behind it: a log written newest first took quadratic time. While the route is in
// time order the outcome is the points in time order, equal moments in the order they came,
// however they arrive; so each point is then stored at the end, the check for a moment stored
// already made in a set of the moments, and the route is sorted once at the end. Where the
// route is not in time order (before the read, or from a record going forward behind the latest
// point: stamps across the turn of the year window) the outcome depends on where each search
// lands, and the points are put in place on arrival from then on.
class TimeOrder {
public:
    explicit TimeOrder(Marshrut& r) : r_(r), state_(UNDECIDED), last_(0), unsorted_(false)
    {
        // The window gives each of the eight year codes a year of its own: their ranks order
        // the codes as CompareTimeWindow does.
        for (DWORD c = 0; c < 8; ++c) {
            rank_[c] = 1;
            for (DWORD o = 0; o < 8; ++o)
                if (TimeFun::WindowYear(o << 26 | 1, r.currentYear, r.baseYear) <
                    TimeFun::WindowYear(c << 26 | 1, r.currentYear, r.baseYear))
                    ++rank_[c];
        }
    }

    // Stores the point as the reader stores it; error 12001 when memory ran out. recordsLeft:
    // the records from this one to the end of the log.
    void Add(_MTochka* p, DWORD recordsLeft)
    {
        const bool back = (DWORD)p->time < (DWORD)r_.lastDecodedTime;
        if (back && state_ == UNDECIDED)
            Start(recordsLeft);
        if (!back) {
            if (state_ == SORTED && Key(p->time) < last_) {
                if (!Finish())
                    return;
                state_ = ON_ARRIVAL;
            }
            if (r_.AddMTochka(p) && state_ == SORTED)
                Note(p->time);
            r_.lastDecodedTime = p->time;
        } else if (state_ != SORTED) {
            r_.AddMTochkaSort(p, 0);
        } else if (!moments_.Has(p->time) && r_.AddMTochka(p)) {
            Note(p->time);
        }
    }

    // Puts the points stored at the end in their place; false (error 12001) without memory.
    bool Finish()
    {
        if (state_ != SORTED || !unsorted_)
            return true;
        unsorted_ = false;
        // Moment and position in one number each, sorted by the moment in three passes of ten
        // of its 30 bits, each keeping the order of equal digits: equal moments stay in the
        // order they came.
        const DWORD n = r_.GetKolToch();
        unsigned long long *e, *spare;
        NEW_MAS(e, unsigned long long, n);
        NEW_MAS(spare, unsigned long long, n);
        if (!e || !spare) {
            if (e)
                DEL_MAS(e);
            if (spare)
                DEL_MAS(spare);
            r_.error = MARSHRUT_ERROR_NOMEM;
            return false;
        }
        for (DWORD i = 0; i < n; ++i)
            e[i] = (unsigned long long)Key(r_.GetMTochka(i)->time) << 32 | i;
        for (int shift = 32; shift < 62; shift += 10) {
            DWORD at[1025] = {};
            for (DWORD i = 0; i < n; ++i)
                ++at[(e[i] >> shift & 1023) + 1];
            for (int d = 0; d < 1024; ++d)
                at[d + 1] += at[d];
            for (DWORD i = 0; i < n; ++i)
                spare[at[e[i] >> shift & 1023]++] = e[i];
            std::swap(e, spare);
        }
        // Point k comes from position (DWORD)e[k]: each cycle of the permutation is moved round
        // once.
        for (DWORD k = 0; k < n; ++k) {
            if ((DWORD)e[k] == k)
                continue;
            _MTochka first = *r_.GetMTochka(k);
            DWORD j = k;
            for (;;) {
                DWORD from = (DWORD)e[j];
                e[j] = j;
                if (from == k) {
                    *r_.GetMTochka(j) = first;
                    break;
                }
                *r_.GetMTochka(j) = *r_.GetMTochka(from);
                j = from;
            }
        }
        DEL_MAS(e);
        DEL_MAS(spare);
        return true;
    }

private:
    // The order of CompareTimeWindow as one number, 0 for no time.
    DWORD Key(PackedTime t) const { return t ? rank_[t >> 26 & 7] << 26 | (t & 0x03FFFFFF) : 0; }
    // The first record back in time: the route's points must be in time order, and their
    // moments go into the set (without memory for it the points are put in place on arrival).
    void Start(DWORD recordsLeft)
    {
        state_ = ON_ARRIVAL;
        const DWORD n = r_.GetKolToch();
        DWORD key = 0;
        for (DWORD i = 0; i < n; ++i) {
            DWORD k = Key(r_.GetMTochka(i)->time);
            if (k < key)
                return;
            key = k;
        }
        if (!moments_.Make(n + recordsLeft))
            return;
        for (DWORD i = 0; i < n; ++i)
            moments_.Add(r_.GetMTochka(i)->time);
        last_ = key;
        state_ = SORTED;
    }
    void Note(PackedTime t)
    {
        moments_.Add(t);
        DWORD key = Key(t);
        if (key < last_)
            unsorted_ = true;
        else
            last_ = key;
    }

    enum State { UNDECIDED, SORTED, ON_ARRIVAL };
    Marshrut& r_;
    State state_;
    DWORD rank_[8];  // 1 to 8
    MomentSet moments_;
    DWORD last_;     // the latest moment stored
    bool unsorted_;  // a point stored at the end lies before the latest one
};

}  // namespace

int Marshrut::LoadDAT(const char* path, HWND progress)
{
    return ReadTrackFileInto(path, 100, [&](const BYTE* data, DWORD size) {
        return LoadDATFromMas(data, size, progress);
    });
}

int Marshrut::LoadDATFromMas(const BYTE* data, DWORD size, HWND progress)
{
    if (int code = ShortLogCode(data, size, 100))
        return code;
    RouteStash stash(*this, true);
    error = 0;
    if (!stash.CopyBack())
        return MARSHRUT_LOAD_NOMEM;
    ClearRejected(*this);
    ByteProgress bar(progress, size);
    const DWORD before = GetKolToch();
    TimeOrder order(*this);
    for (DWORD off = 0; off + 20 <= size; off += 20) {
        const BYTE* r = data + off;
        bar.At(off);
        if (checkCrc) {
            BYTE x = 0;
            for (int i = 0; i < 20; ++i)
                x ^= r[i];
            if (x != 0xFF) {
                ++rejectedCrc;
                continue;
            }
        }
        DWORD t = BigEndianWord(r), la = BigEndianWord(r + 4), lo = BigEndianWord(r + 8),
              st = BigEndianWord(r + 12);
        int s = t & 63, mi = (t >> 6) & 63, h = (t >> 12) & 31, d = (t >> 17) & 31,
            mo = (t >> 22) & 15, y = 2000 + ((t >> 26) & 15);
        DWORD latUnits = la & 0x7FFFFF, lonUnits = lo & 0xFFFFFF;
        if (!ValidClock(mo, d, h, mi, s, y) || latUnits > 90u * 60000 || lonUnits > 180u * 60000) {
            ++rejectedFields;
            continue;
        }
        _MTochka p;
        memset(&p, 0, sizeof p);
        p.time = TimeFun::PackTime(y, mo, d, h, mi, s);
        p.fix = (la & 0x80000000u) ? 1 : 3;
        p.lat = latUnits ? RoundedRatio(latUnits, 60000) : 0.0f;
        p.lon = lonUnits ? RoundedRatio(lonUnits, 60000) : 0.0f;
        if (!(la & (1u << 23)))
            p.lat = -p.lat;
        if (!(lo & (1u << 24)))
            p.lon = -p.lon;
        // Units of 2 knots.
        p.speed = (WORD)(((lo >> 25) & 0x7F) * 2 * kKmhPerKnotMilli / 1000);
        p.status2 = (st >> 16) & 0x3FF;
        p.status1 = ((st >> 26) & 0x3F) << 20;
        order.Add(&p, (size - off) / 20);
        if (error == MARSHRUT_ERROR_NOMEM)
            return MARSHRUT_LOAD_NOMEM;
    }
    if (!order.Finish())
        return MARSHRUT_LOAD_NOMEM;
    LogRejected("LoadDAT", *this);
    if (GetKolToch() == before)
        return MARSHRUT_LOAD_NOTRACK;
    FinishLog(false);
    stash.Commit();
    return MARSHRUT_LOAD_OK;
}

// ---- Bramble logs -----------------------------------------------------------------------------

int Marshrut::LoadBDM(const char* path, HWND progress)
{
    return ReadTrackFileInto(path, 1, [&](const BYTE* data, DWORD size) {
        return LoadBDMFromMas(data, size, progress);
    });
}

int Marshrut::LoadBDMFromMas(const BYTE* data, DWORD size, HWND progress)
{
    if (int code = ShortLogCode(data, size, 1))
        return code;
    RouteStash stash(*this, true);
    ByteProgress bar(progress, size);
    headerFlags = 255;
    error = 0;
    ClearRejected(*this);
    TimeFun tf;
    tf.SetYearWindow(currentYear);
    DWORD off = 0;
    while (off + 4 < size) {
        const BYTE* b = data + off;
        bar.At(off);
        if (b[0] >> 4) {
            off += 4;
            continue;
        }
        if (off + 12 > size)
            break;
        DWORD value = ((DWORD)b[3] << 24) | ((DWORD)(b[0] & 15) << 16) | ((DWORD)b[1] << 8) | b[2];
        int y, mo, d, h, mi, s;
        tf.UnpackTime(value, &y, &mo, &d, &h, &mi, &s);
        off += 12;
        if (!ValidClock(mo, d, h, mi, s, y)) {
            ++rejectedFields;
            continue;
        }
        _MTochka p;
        memset(&p, 0, sizeof p);
        p.time = TimeFun::PackTime(y, mo, d, h, mi, s);
        p.lat = BigEndianFloat(b + 4) * 57.295780181884766f;
        p.lon = BigEndianFloat(b + 8) * 57.295780181884766f;
        p.fix = 1;
        if (!AddMTochka(&p) && error == MARSHRUT_ERROR_NOMEM)
            return MARSHRUT_LOAD_NOMEM;
        lastTime = lastDecodedTime = p.time;
    }
    LogRejected("LoadBDM", *this);
    if (GetKolToch() == 0)
        return MARSHRUT_LOAD_NOTRACK;
    FinishLog(true);
    stash.Commit();
    return MARSHRUT_LOAD_OK;
}

// ---- Correction pass --------------------------------------------------------------------------

int Marshrut::CorrectionPass(HWND progress)
{
    if (!correctionOn)
        return 0;
    DWORD n = GetKolToch();
    DWORD step = 1, threshold = 1, counter = 0;
    if (progress) {
        RECT rc = {0, 0, 0, 0};
        GetClientRect(progress, &rc);
        DWORD quarter = (DWORD)(rc.right - rc.left) / 4;
        if (quarter == 0) {
            progress = 0;
        } else {
            step = n / quarter;
            if (step >= 2) {
                Progress(progress, MARSHRUT_PROGRESS_RANGE, 0, MAKELPARAM(0, quarter));
            } else {
                Progress(progress, MARSHRUT_PROGRESS_RANGE, 0, MAKELPARAM(0, n > 0xFFFF ? 0xFFFF : n));
                step = 1;
            }
            threshold = step;
        }
    }
    DWORD deleted = 0, measured = 0;
    DWORD i = 1;
    while (i < GetKolToch()) {
        if (progress && threshold < i + deleted) {
            threshold += step;
            ++counter;
            Progress(progress, MARSHRUT_PROGRESS_POS, counter, 0);
        }
        PackedTime reference = GetMTochka(i - 1)->time;
        if (!Earlier(GetMTochka(i)->time, reference, *this)) {
            ++i;
            continue;
        }
        n = GetKolToch();
        DWORD k = i + 1;
        while (k - i < kRunMax && k < n && Earlier(GetMTochka(k)->time, reference, *this))
            ++k;
        measured += k - i;
        if (measured > kRunBudget)
            break;
        if (k - i >= kRunMax) {
            // So many points earlier than the one before them: the track itself went back (a
            // clock set anew), and every point of it stays.
            ++i;
            continue;
        }
        if (!DelMTochki(i, k))
            break;
        deleted += k - i;
        if (progress) {
            threshold = step;
            counter = 0;
        }
    }
    n = GetKolToch();
    if (n && GetMTochka(n - 1)->time)
        lastTime = GetMTochka(n - 1)->time;
    return (int)deleted;
}
