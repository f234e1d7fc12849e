// The mutation driver (see fuzzdrive.h). Usage:
//   <program> list
//   <program> make-corpus <root>
//   <program> run <target> <folder>... [--per-seed n] [--seconds s] [--seed n] [--save folder]
//                  [--limit-ms n]
// "run" feeds every file of the folders as it is and then its mutations; --per-seed (default
// 300) is the number of mutations of each file, --seconds goes on with random stacked mutations
// until the time is up. Exit 0 when nothing was found; 1 with the findings listed (a crash or a
// hang ends the program at once, naming the input and saving it when --save is given).
#include "fuzzdrive.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "ReserveMemory.h"
#include "TrackWatch.h"

namespace {

// ---- allocation accounting ---------------------------------------------------------------
volatile DWORD g_worker = 0;          // the worker thread while an input runs, else 0
// A running total: freeing memory takes nothing off it. A reader that allocates and frees 1 KB a
// thousand times is charged 1000 KB.
unsigned long long g_allocBytes = 0;  // requested during the input: tracked buffers and new
unsigned long long g_allocBound = 0;
unsigned long long g_allocWorst = 0;  // largest request refused for the bound
bool g_allocOver = false;

// Decides whether a request may go ahead. Only the worker thread is charged, and only while
// g_worker holds its id, so the driver's own strings and vectors pass freely. A refused request is
// taken off the total again: with a bound of 1000 and 900 used, 200 is refused but a later 100
// still passes.
bool Counted(unsigned long long bytes)
{
    if (g_worker != GetCurrentThreadId())
        return true;
    g_allocBytes += bytes;
    if (g_allocBytes > g_allocBound) {
        g_allocOver = true;
        if (bytes > g_allocWorst)
            g_allocWorst = bytes;
        g_allocBytes -= bytes;
        return false;
    }
    return true;
}

bool TrackedWatch(unsigned long bytes) { return Counted(bytes); }

// ---- inputs ------------------------------------------------------------------------------
class Rng {
public:
    // The + 1 keeps seed 0 from giving a state of zero, in which the shifts and xors below would
    // yield nothing but zeros.
    explicit Rng(uint64_t seed) : m_s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        m_s ^= m_s << 13;
        m_s ^= m_s >> 7;
        m_s ^= m_s << 17;
        return (uint32_t)(m_s >> 16);
    }
    // Joins two draws into a number of 48 bits and takes the remainder, giving 0 to n - 1. For n =
    // 0 it gives 0 and draws nothing, so callers that index with the result must rule out an empty
    // range themselves.
    size_t Below(size_t n) { return n ? (size_t)(((uint64_t)Next() << 16 ^ Next()) % n) : 0; }

private:
    uint64_t m_s;
};

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Takes the files directly in the folder and doesn't go into subfolders. A folder that can't be
// listed gives no seeds, and a file that can't be opened is left out.
std::vector<Seed> LoadFolder(const std::string& folder)
{
    std::vector<Seed> seeds;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return seeds;
    std::vector<std::string> names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());  // the same order on every run
    for (const std::string& n : names) {
        Seed s;
        s.name = folder + "\\" + n;
        if (FuzzReadFile(s.name, &s.bytes))
            seeds.push_back(std::move(s));
    }
    return seeds;
}

// ---- watched folders ---------------------------------------------------------------------
typedef std::map<std::string, std::string> Snapshot;  // path -> size and write time

// Adds the entries of a folder to out and goes down depth further levels. Folders are recorded as
// a bare "d", because their write time changes whenever something inside does, and that is
// reported for the entry itself.
void SnapFolder(const std::string& folder, Snapshot* out, int depth)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        // The INI reader's scratch input is the driver's own.
        if (!strcmp(fd.cFileName, ".") || !strcmp(fd.cFileName, "..") || !strcmp(fd.cFileName, "tolva_fuzz_ini"))
            continue;
        std::string path = folder + "\\" + fd.cFileName;
        char v[64];
        bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        _snprintf(v, sizeof v, "%s %lu:%lu %lu:%lu", dir ? "d" : "f", fd.nFileSizeHigh, fd.nFileSizeLow,
                  fd.ftLastWriteTime.dwHighDateTime, fd.ftLastWriteTime.dwLowDateTime);
        // _snprintf writes no closing zero when the text fills the buffer, so it is set by hand
        // here and after the other calls.
        v[sizeof v - 1] = 0;
        (*out)[path] = dir ? "d" : v;
        if (dir && depth > 0)
            SnapFolder(path, out, depth - 1);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

std::vector<std::string> g_watched;

// Depth 1 covers each watched folder and its direct subfolders. What happens deeper down is not
// seen.
Snapshot Snap()
{
    Snapshot s;
    for (const std::string& f : g_watched)
        SnapFolder(f, &s, 1);
    return s;
}

// One line for each difference, empty when the two are equal. The first pass finds what is gone or
// changed, the second what is new.
std::string SnapDiff(const Snapshot& a, const Snapshot& b)
{
    std::string d;
    for (const auto& e : a) {
        auto it = b.find(e.first);
        if (it == b.end())
            d += "deleted " + e.first + "\n";
        else if (it->second != e.second)
            d += "changed " + e.first + "\n";
    }
    for (const auto& e : b)
        if (!a.count(e.first))
            d += "created " + e.first + "\n";
    return d;
}

// ---- running one input on the worker -----------------------------------------------------
const FuzzTarget* g_target = nullptr;
// The current input, handed from RunOne to the worker. It points into the caller's vector and is
// not a copy, so it stays good only until RunOne returns. It is also what the crash and hang
// reports print and save.
const uint8_t* g_data = nullptr;
size_t g_size = 0;
std::string g_label;
std::string g_saveDir;
// Each input is one exchange: the driver sets g_go, the worker runs the target and sets g_done.
// The two never work on the shared values above at the same time, except when an input runs over
// the limit.
HANDLE g_go = nullptr, g_done = nullptr;
volatile int g_thrown = 0;
unsigned long long g_execs = 0;

// Does nothing without --save. The folder is created on demand, and a failure because it already
// exists doesn't matter.
void SaveInput(const char* kind)
{
    if (g_saveDir.empty() || !g_target)
        return;
    CreateDirectoryA(g_saveDir.c_str(), nullptr);
    char name[MAX_PATH];
    _snprintf(name, sizeof name, "%s\\%s-%s-%08lx.bin", g_saveDir.c_str(), g_target->name, kind,
              (unsigned long)GetTickCount());
    name[sizeof name - 1] = 0;
    FuzzWriteFile(name, g_data, g_size);
    fprintf(stderr, "fuzz: input saved as %s\n", name);
}

// Prints at most the first 96 bytes, 32 to a row. The size in the heading is the full one.
void DumpInput()
{
    fprintf(stderr, "fuzz: input %s (%u bytes):", g_label.c_str(), (unsigned)g_size);
    for (size_t i = 0; i < g_size && i < 96; ++i)
        fprintf(stderr, "%s%02x", i % 32 ? " " : "\n  ", g_data[i]);
    fprintf(stderr, "\n");
}

// Called for an exception nothing else handled, while the input is still in g_data. The process is
// ended with code 3 straight away, since the state of the reader can no longer be relied on.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* e)
{
    fprintf(stderr, "fuzz: FINDING crash %08lx at %p in %s\n", e->ExceptionRecord->ExceptionCode,
            e->ExceptionRecord->ExceptionAddress, g_target ? g_target->name : "?");
    DumpInput();
    SaveInput("crash");
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI Worker(void*)
{
    for (;;) {
        WaitForSingleObject(g_go, INFINITE);
        // Charging starts here and ends before g_done is set, so just the target's own requests
        // count against the bound.
        g_worker = GetCurrentThreadId();
        try {
            // A refused operator new throws bad_alloc in here. If the target lets it out, the
            // catch below turns it into a finding and the worker lives on for the next input.
            g_target->run(g_data, g_size);
        } catch (...) {
            g_thrown = 1;
        }
        g_worker = 0;
        SetEvent(g_done);
    }
}

struct Findings {
    std::vector<std::string> list;
    // Keeps the first 50 findings. Later ones are still printed to stderr as they occur, but are
    // not in the list or the count at the end.
    void Add(const std::string& what)
    {
        if (list.size() < 50)
            list.push_back(what);
    }
};

DWORD g_limitMs = 10000;

// Runs one input to its end and records what went wrong. All the shared values must be set before
// g_go, as the worker may start at once.
void RunOne(const std::vector<uint8_t>& input, const std::string& label, Findings* found)
{
    // An empty vector may give a null data(), so the target gets a pointer to an empty text
    // instead, with size 0.
    g_data = input.empty() ? (const uint8_t*)"" : input.data();
    g_size = input.size();
    g_label = label;
    g_allocBytes = 0;
    g_allocWorst = 0;
    g_allocOver = false;
    // The bound grows with the input: a base of 1000 and a factor of 8 would allow a 50-byte input
    // 1400 bytes.
    g_allocBound = g_target->allocBase + g_target->allocFactor * (unsigned long long)input.size();
    g_thrown = 0;
    SetEvent(g_go);
    // A thread that hangs can't be stopped cleanly from outside, so the whole process ends, with
    // code 4 to tell it from a crash.
    if (WaitForSingleObject(g_done, g_limitMs) != WAIT_OBJECT_0) {
        fprintf(stderr, "fuzz: FINDING hang: %s took more than %lu ms\n", g_target->name, g_limitMs);
        DumpInput();
        SaveInput("hang");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 4);
    }
    ++g_execs;
    char text[200];
    // Reported even when the reader coped with the refusal and returned normally. If the refusal
    // also came out as an exception, the input gives two findings.
    if (g_allocOver) {
        _snprintf(text, sizeof text, "allocation over the bound of %llu bytes (a request of %llu) for %s",
                  g_allocBound, g_allocWorst, label.c_str());
        text[sizeof text - 1] = 0;
        fprintf(stderr, "fuzz: FINDING %s\n", text);
        DumpInput();
        SaveInput("alloc");
        found->Add(text);
    }
    if (g_thrown) {
        _snprintf(text, sizeof text, "exception out of the reader for %s", label.c_str());
        text[sizeof text - 1] = 0;
        fprintf(stderr, "fuzz: FINDING %s\n", text);
        SaveInput("throw");
        found->Add(text);
    }
}

// ---- mutations ---------------------------------------------------------------------------
// The decimal numbers of a text input (their start and length), at most 64.
std::vector<std::pair<size_t, size_t>> Numbers(const std::vector<uint8_t>& b)
{
    std::vector<std::pair<size_t, size_t>> r;
    // Takes each run of digits whole: "a12b345" gives {1, 2} and {4, 3}. A minus sign is not part
    // of the number.
    for (size_t i = 0; i < b.size() && r.size() < 64;) {
        if (b[i] >= '0' && b[i] <= '9') {
            size_t j = i;
            while (j < b.size() && b[j] >= '0' && b[j] <= '9')
                ++j;
            r.push_back({i, j - i});
            i = j;
        } else {
            ++i;
        }
    }
    return r;
}

// One mutation of b chosen by kind; label gets what was done.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& b, const std::vector<Seed>& all, unsigned kind,
                            Rng& rng, std::string* label)
{
    // Works on a copy, so the seed stays as it is for the next mutation. The run passes kind as 0,
    // 1, 2 and so on, so the seven cases take turns: 300 mutations are 42 rounds and 6 more.
    std::vector<uint8_t> m = b;
    char text[96];
    size_t n = b.size();
    switch (kind % 7) {
    case 0: {  // truncation
        // From 0 to n, so both an empty input and an uncut one can come out.
        size_t cut = rng.Below(n + 1);
        m.resize(cut);
        _snprintf(text, sizeof text, "cut to %u", (unsigned)cut);
        break;
    }
    case 1: {  // bit flip
        if (!n)
            return m;
        size_t at = rng.Below(n);
        int bit = (int)rng.Below(8);
        m[at] ^= (uint8_t)(1u << bit);
        _snprintf(text, sizeof text, "bit %d of %u", bit, (unsigned)at);
        break;
    }
    case 2:
    case 3: {  // a binary length field
        if (n < 2)
            return m;
        // Kind 2 writes four bytes, kind 3 two.
        size_t width = kind % 7 == 2 ? 4 : 2;
        size_t at = rng.Below(n - 1);
        // The bytes from the field to the end of the input. left and left + 1 lie on either side
        // of the border a reader has to check: for a field at 10 in 100 bytes they are 90 and 91.
        uint64_t left = n - at;
        const uint64_t values[] = {0, 0xFFFFFFFFull, 0x7FFFFFFF, 0x80000000ull, 0x00FFFFFF,
                                   left, left + 1, n + 1, 0xFFFF, 0x8000};
        uint64_t v = values[rng.Below(sizeof values / sizeof values[0])];
        uint8_t field[4];
        // Lowest byte first. With a width of 2 only the low half is used, so 0x00FFFFFF becomes
        // FFFF and 0x80000000 becomes 0.
        for (size_t i = 0; i < 4; ++i)
            field[i] = (uint8_t)(v >> (8 * i));
        // For targets that store their numbers encoded, about half of the 4-byte fields are
        // encoded too, so that the value still reaches the reader after decoding. The label shows
        // the plain value in both cases.
        if (g_target->encodeField && width == 4 && rng.Below(2))
            g_target->encodeField(field);
        // Never writes past the end: a 4-byte field at n - 2 changes just the last two bytes.
        for (size_t i = 0; i < width && at + i < m.size(); ++i)
            m[at + i] = field[i];
        _snprintf(text, sizeof text, "%u-byte field at %u = %llu", (unsigned)width, (unsigned)at,
                  (unsigned long long)v);
        break;
    }
    case 4: {  // a decimal length field of a text input
        // An input without digits gets a bit flip instead, so the turn isn't lost.
        std::vector<std::pair<size_t, size_t>> nums = Numbers(b);
        if (nums.empty())
            return Mutate(b, all, 1, rng, label);
        auto f = nums[rng.Below(nums.size())];
        char v[32];
        // The picks are zero, a negative number, 2^32 (which becomes 0 in 32 bits), one more than
        // the bytes left from the number's start, and a number too large for 64 bits.
        const int pick = (int)rng.Below(5);
        if (pick == 0)
            strcpy(v, "0");
        else if (pick == 1)
            strcpy(v, "-1");
        else if (pick == 2)
            strcpy(v, "4294967296");
        else if (pick == 3)
            _snprintf(v, sizeof v, "%u", (unsigned)(n - f.first + 1));
        else
            strcpy(v, "99999999999999999999");
        // The new number may be longer or shorter than the old one, so the rest of the input
        // moves, unlike with the binary fields.
        m.erase(m.begin() + f.first, m.begin() + f.first + f.second);
        m.insert(m.begin() + f.first, v, v + strlen(v));
        _snprintf(text, sizeof text, "number at %u = %s", (unsigned)f.first, v);
        break;
    }
    case 5: {  // byte set to an edge value
        if (!n)
            return m;
        size_t at = rng.Below(n);
        const uint8_t values[] = {0, 0xFF, 0x7F, 0x80, 1};
        m[at] = values[rng.Below(5)];
        _snprintf(text, sizeof text, "byte %u = %02x", (unsigned)at, m[at]);
        break;
    }
    default: {  // splice: the head of this input, the tail of another
        // The other input may be this very one. Head and tail are cut independently, so the result
        // can be empty or as long as both together.
        const Seed& other = all[rng.Below(all.size())];
        size_t a = rng.Below(n + 1), c = rng.Below(other.bytes.size() + 1);
        m.resize(a);
        m.insert(m.end(), other.bytes.begin() + c, other.bytes.end());
        _snprintf(text, sizeof text, "splice %u + tail of %s from %u", (unsigned)a, other.name.c_str(),
                  (unsigned)c);
        break;
    }
    }
    text[sizeof text - 1] = 0;
    *label += text;
    return m;
}

int Usage()
{
    fprintf(stderr, "usage: list | make-corpus <root> | run <target> <folder>... [--per-seed n] "
                    "[--seconds s] [--seed n] [--save folder] [--limit-ms n]\n");
    return 2;
}

// Makes the path independent of the current directory, in case that changes later. When the call
// fails or the result doesn't fit, it returns the needed size or 0, and the path is used as given.
std::string FullPath(const char* p)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(p, MAX_PATH, full, nullptr);
    return n && n < MAX_PATH ? std::string(full) : std::string(p);
}

}  // namespace

// ---- operator new held to the bound ------------------------------------------------------
void* operator new(size_t n)
{
    // Refuses like an exhausted heap, so a reader's request for an absurd size becomes a bad_alloc
    // and never reaches malloc.
    if (!Counted(n))
        throw std::bad_alloc();
    // malloc may return null for 0 bytes, but operator new must return a usable pointer, hence at
    // least 1.
    void* p = malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
// This form must not throw, so a refusal is a null pointer that the caller has to test.
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    if (!Counted(n))
        return nullptr;
    return malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// All forms of new above take their memory from malloc, so all forms of delete must give it back
// with free.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

bool FuzzWriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // Closing writes out what is still buffered and can fail too. The file is closed in either
    // case, as fclose comes first in the condition.
    return fclose(f) == 0 && ok;
}

bool FuzzReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Whatever the vector held is dropped, but only once the file is open. After a failed open it
    // is unchanged.
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

int main(int argc, char** argv)
{
    // The program ends through TerminateProcess, which doesn't write out buffered output, so
    // stdout is left unbuffered.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // No error boxes, so a run that nobody watches ends on a crash and doesn't wait for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc < 2)
        return Usage();
    if (!strcmp(argv[1], "list")) {
        for (size_t i = 0; i < g_fuzzTargetCount; ++i)
            printf("%s\n", g_fuzzTargets[i].name);
        return 0;
    }
    if (!strcmp(argv[1], "make-corpus"))
        return argc == 3 ? MakeFuzzCorpus(argv[2]) : Usage();
    if (strcmp(argv[1], "run") || argc < 4)
        return Usage();
    for (size_t i = 0; i < g_fuzzTargetCount; ++i)
        if (!strcmp(g_fuzzTargets[i].name, argv[2]))
            g_target = &g_fuzzTargets[i];
    if (!g_target) {
        fprintf(stderr, "fuzz: no target \"%s\"\n", argv[2]);
        return 2;
    }
    std::vector<std::string> folders;
    unsigned perSeed = 300, seconds = 0;
    uint64_t seed = 1;
    for (int i = 3; i < argc; ++i) {
        if (!strcmp(argv[i], "--per-seed") && i + 1 < argc)
            perSeed = (unsigned)atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = (unsigned)atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = (uint64_t)_atoi64(argv[++i]);
        else if (!strcmp(argv[i], "--save") && i + 1 < argc)
            g_saveDir = FullPath(argv[++i]);
        else if (!strcmp(argv[i], "--limit-ms") && i + 1 < argc)
            g_limitMs = (DWORD)atoi(argv[++i]);
        else
            folders.push_back(FullPath(argv[i]));
    }
    std::vector<Seed> seeds;
    for (const std::string& f : folders) {
        std::vector<Seed> s = LoadFolder(f);
        seeds.insert(seeds.end(), s.begin(), s.end());
    }
    if (seeds.empty()) {
        fprintf(stderr, "fuzz: no inputs in the folders given\n");
        return 2;
    }

    // The temporary folder of the readers is one of the program's own, so that what other
    // programs do in theirs is not taken for a reader's doing.
    char here0[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here0);
    std::string ownTemp = std::string(here0) + "\\fuzztmp";
    CreateDirectoryA(ownTemp.c_str(), nullptr);
    // Has to come before prepare and before GetTempPathA, which looks at TMP first and then at
    // TEMP.
    SetEnvironmentVariableA("TMP", ownTemp.c_str());
    SetEnvironmentVariableA("TEMP", ownTemp.c_str());

    SetUnhandledExceptionFilter(OnCrash);
    TrackSetWatch(TrackedWatch);
    if (g_target->prepare)
        g_target->prepare();
    char here[MAX_PATH], temp[MAX_PATH];
    // Asked again after prepare, so that the folder watched is the one the readers will really run
    // in.
    GetCurrentDirectoryA(MAX_PATH, here);
    GetTempPathA(MAX_PATH, temp);
    g_watched.push_back(here);
    std::string t = temp;
    // SnapFolder adds its own backslash, and GetTempPathA returns the path with one at the end.
    while (!t.empty() && (t.back() == '\\' || t.back() == '/'))
        t.pop_back();
    g_watched.push_back(t);
    for (const std::string& f : folders)
        g_watched.push_back(f);
    // Taken after prepare, so files that it makes don't count as findings.
    Snapshot before = Snap();

    // Both events reset themselves after one wait, so each signal lets exactly one input through.
    g_go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
    if (!g_go || !g_done || !worker)
        return 2;

    Findings found;
    DWORD start = GetTickCount();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const Seed& s = seeds[i];
        RunOne(s.bytes, s.name, &found);
        // Every file gets its own sequence from the seed and its position. The same --seed with
        // the same files therefore repeats the same mutations, and --per-seed doesn't shift those
        // of the files after it.
        Rng rng(seed * 1000003 + i);
        for (unsigned k = 0; k < perSeed; ++k) {
            std::string label = s.name + ": ";
            std::vector<uint8_t> m = Mutate(s.bytes, seeds, k, rng, &label);
            RunOne(m, label, &found);
        }
        // Compared once for each file, after all its mutations, so the finding names the file and
        // not the mutation that did it.
        Snapshot now = Snap();
        std::string d = SnapDiff(before, now);
        if (!d.empty()) {
            fprintf(stderr, "fuzz: FINDING files touched while reading %s:\n%s", s.name.c_str(), d.c_str());
            found.Add("files touched: " + d);
            // The new state becomes the base, so one change is reported once and not again after
            // every later file.
            before = now;
        }
    }
    if (seconds) {
        Rng rng(seed * 7919 + 17);
        DWORD until = GetTickCount() + seconds * 1000;
        unsigned round = 0;
        // The signed difference stays right when the tick count wraps round to 0: with until = 5
        // and a count of 0xFFFFFFFB it is 10, so the loop goes on.
        while ((LONG)(until - GetTickCount()) > 0) {
            const Seed& s = seeds[rng.Below(seeds.size())];
            std::string label = s.name + ": ";
            std::vector<uint8_t> m = s.bytes;
            // One to four mutations on top of each other. Each works on the result of the one
            // before, and the label collects all of them in order.
            unsigned stack = 1 + (unsigned)rng.Below(4);
            for (unsigned k = 0; k < stack; ++k) {
                Seed cur{s.name, m};
                m = Mutate(cur.bytes, seeds, (unsigned)rng.Below(7), rng, &label);
                label += "; ";
            }
            RunOne(m, label, &found);
            // Taking the snapshot means listing the folders, so here it is done once in 2000
            // rounds. A finding can come from any of those rounds.
            if (++round % 2000 == 0) {
                Snapshot now = Snap();
                std::string d = SnapDiff(before, now);
                if (!d.empty()) {
                    fprintf(stderr, "fuzz: FINDING files touched:\n%s", d.c_str());
                    found.Add("files touched: " + d);
                    before = now;
                }
            }
        }
    }
    // Covers the rounds since the last comparison, which the loop may have left unchecked.
    std::string d = SnapDiff(before, Snap());
    if (!d.empty()) {
        fprintf(stderr, "fuzz: FINDING files touched:\n%s", d.c_str());
        found.Add("files touched: " + d);
    }
    TrackSetWatch(nullptr);
    printf("fuzz %s: %u inputs, %llu executions, %u findings, %.1f s\n", g_target->name,
           (unsigned)seeds.size(), g_execs, (unsigned)found.list.size(), (GetTickCount() - start) / 1000.0);
    for (const std::string& f : found.list)
        printf("  finding: %s\n", f.c_str());
    fflush(stdout);
    // The worker may still hold the reader's state: the process ends without unwinding it.
    TerminateProcess(GetCurrentProcess(), found.list.empty() ? 0 : 1);
    return 0;
}
