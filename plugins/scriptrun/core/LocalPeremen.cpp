/*
 * Keeps the name tables of the script language and looks names up without regard to letter case. A
 * table is a growing array of fixed-size records holding one record per name, whatever its kind.
 * Setting a name overwrites the record found or appends one, and an append ends the sorted state
 * that allows searching by halving until the table is sorted again. Every change that could make a
 * remembered record position or a prepared line wrong gives the table a new generation number,
 * which callers compare before reusing either. The language's own words use the same record layout
 * in one shared table, filled and sorted on first use.
 */
#include "LocalPeremen.h"

#include <stdlib.h>
#include <string.h>

#include "ZorbHelpers.h"

namespace {

struct LowerTable {
    unsigned char map[256];
    LowerTable()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = (unsigned char)i;
        for (int i = 'A'; i <= 'Z'; ++i)
            map[i] = (unsigned char)(i + 32);
        // Windows-1251 capitals lie 32 below their small letters, so 0xC0 becomes 0xE0; the pair
        // 0xA8 and 0xB8 lies outside that block and is mapped by itself below.
        for (int i = 0xC0; i <= 0xDF; ++i)
            map[i] = (unsigned char)(i + 32);
        map[0xA8] = 0xB8;
    }
};
const LowerTable kLower;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

void Exchange(Peremen* a, Peremen* b)
{
    Peremen t;
    memcpy(&t, a, sizeof t);
    memcpy(a, b, sizeof t);
    memcpy(b, &t, sizeof t);
}

// Adjacent exchange: compare neighbours, swap and step back when the left one is greater,
// otherwise step on.
void SortRecords(Peremen* rows, unsigned long count)
{
    // For the names c, a, b: c and a swap and i drops to 0, where the i > 0 test only steps on;
    // then c and b swap, giving a, b, c. Equal names are not swapped, and rows already in order
    // take a single pass.
    unsigned long i = 1;
    while (i < count) {
        if (i > 0 && CompareNames(rows[i - 1].name, rows[i].name) > 0) {
            Exchange(&rows[i - 1], &rows[i]);
            --i;
        } else {
            ++i;
        }
    }
}

// The record of the name in rows sorted by name, by halving; null when there is none.
Peremen* Search(Peremen* rows, unsigned long n, const char* name)
{
    // The candidates are rows lo up to but not including hi. The rows must be in CompareNames
    // order, otherwise a name that is present can be missed.
    unsigned long lo = 0, hi = n;
    while (lo < hi) {
        unsigned long mid = (lo + hi) / 2;
        int c = CompareNames(rows[mid].name, name);
        if (c == 0)
            return &rows[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Generations are drawn from one counter, so that no two tables ever show the same one.
unsigned long NextStamp()
{
    // The first number given is 1, so a NameCache still holding its initial 0 matches no table.
    static unsigned long stamp = 0;
    return ++stamp;
}

}  // namespace

int CompareNames(const char* a, const char* b)
{
    // Bytes are read as unsigned because they index the 256-entry map; a plain char above 0x7F
    // could be negative.
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (;; ++x, ++y) {
        if (*x == *y) {
            if (!*x)
                return 0;
            continue;
        }
        // Only differing bytes need the map. The terminator maps to 0, below every other byte, so
        // a prefix sorts first: "Ab" against "abc" passes A/a and b/b, then compares 0 with c and
        // answers -1.
        unsigned char p = kLower.map[*x], q = kLower.map[*y];
        if (p != q)
            return p < q ? -1 : 1;
        if (!p)
            return 0;
    }
}

int TrimText(char* s)
{
    // The tail is cut first, so a text of blanks only is already empty when the front is scanned.
    // With "  ab " n goes from 5 to 4 and i to 2; three bytes move, terminator included, and the
    // answer is 2.
    int n = (int)strlen(s);
    while (n > 0 && IsTrimChar(s[n - 1]))
        --n;
    s[n] = 0;
    int i = 0;
    while (IsTrimChar(s[i]))
        ++i;
    if (i)
        memmove(s, s + i, n - i + 1);
    return n - i;
}

bool SameName(const char* a, const char* b)
{
    return CompareNames(a, b) == 0;
}

LocalPeremen::LocalPeremen() : m_Sorted(false), m_Generation(NextStamp())
{
    m_Table.Init(sizeof(Peremen), 2, 5);
}

LocalPeremen::~LocalPeremen() {}

Peremen* LocalPeremen::Locate(const char* name)
{
    unsigned long n = Count();
    Peremen* rows = (Peremen*)m_Table.m_Struct;
    if (!n || !rows)
        return nullptr;
    if (m_Sorted)
        return Search(rows, n, name);
    // Appended rows stand in no order, so every row may have to be compared.
    for (unsigned long i = 0; i < n; ++i)
        if (SameName(rows[i].name, name))
            return &rows[i];
    return nullptr;
}

Peremen* LocalPeremen::FindAny(const char* name)
{
    // A leading digit or double quote marks a literal value, which is turned away before any
    // search.
    if (!name || IsDigit(*name) || *name == '"')
        return nullptr;
    return Locate(name);
}

Peremen* LocalPeremen::Find(const char* name, int kind)
{
    if (!name || IsDigit(*name))
        return nullptr;
    // Names are unique in a table (Set replaces), so the record of the name is the only one.
    Peremen* r = Locate(name);
    return r && r->kind == kind ? r : nullptr;
}

Peremen LocalPeremen::Get(const char* name, int kind)
{
    Peremen out;
    memset(&out, 0, sizeof out);
    if (Peremen* r = Find(name, kind))
        memcpy(&out, r, sizeof out);
    return out;
}

void LocalPeremen::SetValue(Peremen* record, const char* value)
{
    if (!record)
        return;
    // Prepared lines already contain the replacement text of a define, so a new text must make
    // them stale. A variable's new value moves nothing and keeps the generation, so remembered
    // positions survive ordinary assignments.
    if (record->kind == kDefine)
        m_Generation = NextStamp();
    PutText(record->value, kValueMax + 1, value);
}

Peremen* LocalPeremen::Set(const char* name, int kind, const char* value)
{
    if (!name)
        return nullptr;
    // Located without regard to kind, so setting a name as another kind takes over its record
    // instead of adding a second one; Find relies on this.
    Peremen* r = Locate(name);
    if (r)
        return Replace(r, name, kind, value);
    Peremen rec;
    // PutText leaves the bytes after the terminator alone, so the record is cleared before it is
    // stored.
    memset(&rec, 0, sizeof rec);
    PutText(rec.name, sizeof rec.name, name);
    rec.kind = kind;
    PutText(rec.value, kValueMax + 1, value);
    r = (Peremen*)m_Table.AddStruct(&rec);
    if (r) {
        // The new row goes in without regard to name order, so searching by halving would no
        // longer be reliable.
        m_Sorted = false;
        m_Generation = NextStamp();
    }
    return r;
}

Peremen* LocalPeremen::Replace(Peremen* r, const char* name, int kind, const char* value)
{
    // A change from define to another kind is caught by the first test, a new text for an existing
    // define by the second.
    if (r->kind != kind || kind == kDefine)
        m_Generation = NextStamp();
    // The new spelling may differ in letter case only, which CompareNames ignores, so a sorted
    // table stays sorted.
    PutText(r->name, sizeof r->name, name);
    r->kind = kind;
    PutText(r->value, kValueMax + 1, value);
    return r;
}

bool LocalPeremen::Delete(const char* name)
{
    Peremen* r = name ? Locate(name) : nullptr;
    if (!r)
        return false;
    // The sorted flag is left as it was, so this depends on DeleteStruct keeping the remaining
    // rows in order.
    m_Table.DeleteStruct((void*)r);
    m_Generation = NextStamp();
    return true;
}

void LocalPeremen::Sort()
{
    if (m_Sorted)
        return;
    SortRecords((Peremen*)m_Table.m_Struct, Count());
    m_Sorted = true;
    // Rows may have moved, so positions remembered from before the sort must not be used again.
    m_Generation = NextStamp();
}

void LocalPeremen::Clear()
{
    m_Table.DeleteAllStruct();
    m_Sorted = false;
    m_Generation = NextStamp();
}

// ---- The word table ----

namespace {

struct WordRow {
    const char* word;
    int kind;
    int number;
};

// The order here is free, as the rows are sorted when the table is built. Two words may share a
// number and so reach the same built-in, as GetCount and ListGetCount do with 25. A new word needs
// kWordCount raised with it.
const WordRow kWords[kWordCount] = {
    {"Window", kWordClass, 0}, {"List", kWordClass, 0}, {"Tree", kWordClass, 0},
    {"Dialog", kWordClass, 0}, {"Button", kWordClass, 0}, {"DateTime", kWordClass, 0},
    {"DateTimeCtrl", kWordClass, 0}, {"TextEdit", kWordClass, 0}, {"Progress", kWordClass, 0},
    {"StaticText", kWordClass, 0}, {"Array", kWordClass, 0}, {"ToolBar", kWordClass, 0},
    {"Splitter", kWordClass, 0}, {"String", kWordClass, 0},
    {"function", kWordFunction, 0}, {"PluginProc", kWordFunction, 0},
    {"CreateMainWindow", kWordFunction, 0}, {"GetPWindow", kWordFunction, 0},
    {"WindowProc", kWordFunction, 0},
    {"end", kWordEnd, 0}, {"switch", kWordSwitch, 0}, {"case", kWordCase, 0},
    {"break", kWordBreak, 0}, {"return", kWordReturn, 0}, {"define", kWordDefine, 0},
    {"if", kWordCondition, 1}, {"while", kWordCondition, 2}, {"continue", kWordContinue, 0},
    {"AddInWindow", kWordBuiltin, 1}, {"Create", kWordBuiltin, 2}, {"Show", kWordBuiltin, 3},
    {"GetDeviceName", kWordBuiltin, 4}, {"AddItem", kWordBuiltin, 5},
    {"GetDevice", kWordBuiltin, 6}, {"ListSetTextItem", kWordBuiltin, 7},
    {"Clear", kWordBuiltin, 8}, {"GetCountDevices", kWordBuiltin, 9},
    {"ListFindItem", kWordBuiltin, 10}, {"MessageBox", kWordBuiltin, 11},
    {"strcmp", kWordBuiltin, 12}, {"ListGetTextItem", kWordBuiltin, 13},
    {"GetTextItem", kWordBuiltin, 13}, {"GetHistoryUser", kWordBuiltin, 14},
    {"SetText", kWordBuiltin, 15}, {"GetClientRect", kWordBuiltin, 16},
    {"MoveWindow", kWordBuiltin, 17}, {"GetFirstSelect", kWordBuiltin, 18},
    {"ListDeleleItem", kWordBuiltin, 19}, {"DestroyWindow", kWordBuiltin, 20},
    {"GetWindowRect", kWordBuiltin, 21}, {"SetWindowLong", kWordBuiltin, 22},
    {"GetWindowLong", kWordBuiltin, 23}, {"GetText", kWordBuiltin, 24},
    {"ListGetCount", kWordBuiltin, 25}, {"GetCount", kWordBuiltin, 25},
    {"SetHistoryUser", kWordBuiltin, 26}, {"ListSelectItem", kWordBuiltin, 27},
    {"GetNextSelect", kWordBuiltin, 28}, {"DelHistoryUser", kWordBuiltin, 29},
    {"SetInExcel", kWordBuiltin, 30}, {"GetDirReport", kWordBuiltin, 31},
    {"strcat", kWordBuiltin, 32}, {"GetDirScript", kWordBuiltin, 33},
    {"SetStyle", kWordBuiltin, 34}, {"SendCmdServer", kWordBuiltin, 35},
    {"GetStyle", kWordBuiltin, 36}, {"Lock", kWordBuiltin, 37}, {"UnLock", kWordBuiltin, 38},
    {"MakeDevPoints", kWordBuiltin, 39}, {"DeletePointFromBase", kWordBuiltin, 40},
    {"GetNumberBlock", kWordBuiltin, 41}, {"SendMessage", kWordBuiltin, 42},
    {"GetLastPointDevice", kWordBuiltin, 43}, {"InsertItem", kWordBuiltin, 44},
    {"GetNext", kWordBuiltin, 45}, {"GetHistoryLacCid", kWordBuiltin, 46},
    {"FindItemParam", kWordBuiltin, 47}, {"DelItem", kWordBuiltin, 48},
    {"ShowDlgSelectDevice", kWordBuiltin, 50}, {"AddCmdToDevice", kWordBuiltin, 51},
    {"SetParamItem", kWordBuiltin, 52}, {"GetParamItem", kWordBuiltin, 53},
    {"GetDeviceId", kWordBuiltin, 54}, {"SetStyleColumn", kWordBuiltin, 55},
    {"VerifyNameDevice", kWordBuiltin, 56}, {"OpenOptionWinDev", kWordBuiltin, 57},
    {"char", kWordBuiltin, 58}, {"GetCheck", kWordBuiltin, 59}, {"SetCheck", kWordBuiltin, 60},
    {"Import", kWordBuiltin, 61}, {"AddMenuItem", kWordBuiltin, 62},
    {"GetCurTime", kWordBuiltin, 63}, {"MakeLocalTime", kWordBuiltin, 64},
};

struct Words {
    Peremen rows[kWordCount];
    Words()
    {
        memset(rows, 0, sizeof rows);
        for (int i = 0; i < kWordCount; ++i) {
            PutText(rows[i].name, sizeof rows[i].name, kWords[i].word);
            rows[i].kind = kWords[i].kind;
            // A word with number 0 keeps an empty value; the others hold their number as decimal
            // text, so "if" gets "1".
            if (kWords[i].number)
                _itoa(kWords[i].number, rows[i].value, 10);
        }
        SortRecords(rows, kWordCount);
    }
};

Words& TheWords()
{
    static Words words;
    return words;
}

}  // namespace

void WordTable::Sort()
{
    Words& w = TheWords();
    // The rows are sorted from the moment they are built, so this is one pass of comparisons that
    // moves nothing.
    SortRecords(w.rows, kWordCount);
}

const Peremen* WordTable::Row(int index)
{
    return index >= 0 && index < kWordCount ? &TheWords().rows[index] : nullptr;
}

const Peremen* WordTable::Find(const char* word)
{
    if (!word || !*word)
        return nullptr;
    return Search(TheWords().rows, kWordCount, word);
}

int WordTable::Kind(const char* word)
{
    const Peremen* r = Find(word);
    return r ? r->kind : 0;
}

int WordTable::Builtin(const char* name)
{
    const Peremen* r = Find(name);
    // The kind has to be tested because conditions carry numbers too: "while" holds "2", which
    // would otherwise be taken for the built-in Create.
    return r && r->kind == kWordBuiltin ? atoi(r->value) : 0;
}

bool WordTable::IsClassWord(const char* word)
{
    return Kind(word) == kWordClass;
}
