/*
 * Loads a script into a table of global names and a list of elements, and hands out its lines as
 * split statements. SetFile empties both, then lets LoadPassOne fill m_Global with defines,
 * variables and functions before MakeElements turns variables that hold a class word into
 * elements. Lines from a file pass through Read, which has PrepareLine put in the defines and
 * SplitStatement find the kind. Both consult m_Global, so the same text can split differently once
 * the table has changed. KeptText therefore ties its list of statements to the table's generation
 * as well as to the file's stamp.
 */
#include "Interpritator.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "KeptText.h"
#include "ReserveMemory.h"
#include "Settings.h"
#include "ZorbHelpers.h"

namespace {

// Copies [from, from + n) trimmed into out (room bytes).
void CopyTrimmed(char* out, int room, const char* from, int n)
{
    while (n > 0 && IsTrimChar(*from))
        ++from, --n;
    while (n > 0 && IsTrimChar(from[n - 1]))
        --n;
    // The cut comes after the trim, so blanks at the front take up no room.
    if (n > room - 1)
        n = room - 1;
    memcpy(out, from, n);
    out[n] = 0;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Removes one enclosing pair of double quotes or text marks.
void Unquote(char* s)
{
    size_t n = strlen(s);
    // The length test keeps a lone quote from counting as its own pair; two quotes with nothing
    // between them leave an empty text.
    if (n >= 2 && s[0] == s[n - 1] && (s[0] == '"' || s[0] == '\x01')) {
        memmove(s, s + 1, n - 2);
        s[n - 2] = 0;
    }
}

namespace {

bool FileStamp(const char* path, FILETIME* time, ULONGLONG* size)
{
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a))
        return false;
    *time = a.ftLastWriteTime;
    *size = ((ULONGLONG)a.nFileSizeHigh << 32) | a.nFileSizeLow;
    return true;
}

}  // namespace

// A setting of 0 counts as no setting, so the answer is the default and never zero.
unsigned long StepBudgetSetting(const char* iniPath)
{
    unsigned long n = iniPath && *iniPath
                          ? plugkit::ReadNumber(iniPath, "Scripts", "StepBudget", kDefaultStepBudget)
                          : kDefaultStepBudget;
    return n ? n : kDefaultStepBudget;
}

// Answers a pointer into the kept lines, or to src.st, which the next Read from a file overwrites;
// copy what must outlast that call. Lines that are empty once prepared are passed over, and null
// means the end.
const Statement* Interpritator::Read(Source& src)
{
    if (src.kept)
        return src.index < src.kept->lines.size() ? &src.kept->lines[src.index++] : nullptr;
    char line[kExprRoom];
    while (ScriptFile::ReadLine(src.file, line, sizeof line) >= 0) {
        PrepareLine(line);
        if (!*line)
            continue;
        SplitStatement(line, &src.st);
        return &src.st;
    }
    return nullptr;
}

// ---- Construction and settings ----

Interpritator::Interpritator()
    : m_Factory(nullptr), m_CacheOn(true), m_Loads(0), m_Budget(kDefaultStepBudget), m_Steps(0),
      m_Abort(false), m_Stopped(false), m_Depth(0), m_Blocks(0), m_Leave(0), m_LastAnswer(0)
{
    WordTable::Sort();
    m_Path[0] = 0;
    memcpy(m_Key, kScriptKeyDefault, sizeof m_Key);
    memset(m_Builtins, 0, sizeof m_Builtins);
    m_Elements.Init(sizeof(ElementRecord), 5, 1);
}

Interpritator::~Interpritator()
{
    FreeStruct();
}

void Interpritator::SetKey(const unsigned char key[kScriptKeyBytes])
{
    memcpy(m_Key, key, kScriptKeyBytes);
    m_Key[kScriptKeyChars] = 0;
    // The kept text was read with the former key, so it is dropped and KeptText opens the file
    // again.
    m_Kept.reset();
}

void Interpritator::SetCaching(bool on)
{
    m_CacheOn = on;
    m_Kept.reset();
    m_Shapes.clear();
}

void Interpritator::SetBuiltins(const ScriptBuiltin* table, int count)
{
    // Clearing first leaves no entry of an earlier, longer table behind; a null table simply
    // empties the slots.
    memset(m_Builtins, 0, sizeof m_Builtins);
    for (int i = 0; table && i < count && i < kBuiltinSlots; ++i)
        m_Builtins[i] = table[i];
}

// ---- Lines and statements ----

void Interpritator::PrepareLine(char* line)
{
    // Cutting before the trim also removes the blanks ahead of the comment, so a line that is all
    // comment ends up empty and Read skips it.
    if (char* comment = strstr(line, "//"))
        *comment = 0;
    int n = TrimText(line);
    // Defines apply in table order. The search goes on behind the inserted value, so a define is
    // not replaced inside its own value, but one later in the table does see the inserted text.
    for (unsigned long d = 0; n && d < m_Global.Count(); ++d) {
        const Peremen* def = m_Global.At(d);
        if (def->kind != kDefine || !def->name[0])
            continue;
        int nameLen = (int)strlen(def->name), valueLen = (int)strlen(def->value);
        char* at = line;
        while ((at = strstr(at, def->name)) != nullptr) {
            char* after = at + nameLen;
            // Only letters next to the match prevent it. With MAX defined as 10, "MAXI" stays as
            // it is while "MAX2" becomes "102".
            if ((at > line && IsAsciiLetter(at[-1])) || IsAsciiLetter(*after)) {
                ++at;
                continue;
            }
            // The line stays within its 239 characters; a longer result is cut.
            char tail[kExprRoom];
            PutText(tail, sizeof tail, after);
            int head = (int)(at - line);
            // With 230 characters ahead of the name, 9 remain: a value of 20 characters is cut to
            // 9 and the tail gets room for its zero alone.
            int put = valueLen < kExprRoom - 1 - head ? valueLen : kExprRoom - 1 - head;
            memcpy(at, def->value, put);
            at += put;
            PutText(at, kExprRoom - head - put, tail);
            n = (int)strlen(line);
        }
    }
}

void Interpritator::SplitStatement(const char* line, Statement* out)
{
    // The separator stays in the rest: "x = 5" gives the word "x" and the rest "= 5", the form
    // with "=" that the evaluator expects.
    int n = (int)strcspn(line, " =\t(");
    CopyTrimmed(out->word, sizeof out->word, line, n);
    CopyTrimmed(out->rest, sizeof out->rest, line + n, (int)strlen(line + n));
    out->plan = nullptr;
    // The word table comes before the script's own names, so a global cannot change the kind of a
    // built-in word.
    out->kind = WordTable::Kind(out->word);
    if (out->kind)
        return;
    if (const Peremen* g = m_Global.FindAny(out->word)) {
        out->kind = g->kind;
        return;
    }
    out->kind = kVariable;
    // A word glued to its operator is split here: "x++" was taken whole as the word and becomes
    // "x" with the rest "++".
    int cut = (int)strcspn(out->word, "=+-");
    if (out->word[cut]) {
        out->word[cut] = 0;
        CopyTrimmed(out->rest, sizeof out->rest, line + cut, (int)strlen(line + cut));
    }
}

// ---- Loading ----

void Interpritator::FreeStruct()
{
    // The elements go before their records, since the records hold the pointers and the class
    // words that Destroy needs.
    for (unsigned long i = 0; i < m_Elements.GetCount(); ++i) {
        ElementRecord* e = (ElementRecord*)m_Elements.GetStruct(i);
        if (e->element && m_Factory)
            m_Factory->Destroy(e->element, e->classWord);
    }
    m_Elements.DeleteAllStruct();
    m_Global.Clear();
    m_Kept.reset();
    m_Shapes.clear();
}

int Interpritator::SetFile(const char* path)
{
    PutText(m_Path, sizeof m_Path, path);
    FreeStruct();
    Kept stamp;
    // The stamp is taken before the file is opened. If the file is written in between, the kept
    // stamp is the older one and the next check reads the file again.
    bool stamped = FileStamp(m_Path, &stamp.time, &stamp.size);
    MFILE* file = ScriptFile::Open(m_Path, m_Key);
    ++m_Loads;
    if (!file)
        return 0;
    LoadPassOne(file);
    MakeElements();
    if (m_CacheOn) {
        m_Kept = std::make_shared<Kept>();
        // Just the text is kept here; KeptText splits it into statements when first asked, by then
        // with the full table of globals.
        m_Kept->text.assign(file->text, file->length);
        m_Kept->stamped = stamped;
        m_Kept->time = stamp.time;
        m_Kept->size = stamp.size;
    }
    ScriptFile::Close(file);
    return 0;
}

void Interpritator::LoadPassOne(MFILE* file)
{
    Source src;
    src.file = file;
    while (const Statement* st = Read(src)) {
        if (SameName(st->word, "define")) {
            // "define WIDTH 40" arrives as "WIDTH 40" and gives the name "WIDTH" and the value
            // "40"; a name without a value is ignored.
            int n = (int)strcspn(st->rest, " \t");
            if (!st->rest[n])
                continue;
            char name[kExprRoom], value[kExprRoom];
            CopyTrimmed(name, sizeof name, st->rest, n);
            CopyTrimmed(value, sizeof value, st->rest + n, (int)strlen(st->rest + n));
            m_Global.Set(name, kDefine, value);
        } else if (st->kind == kVariable) {
            char buf[kExprRoom];
            PutText(buf, sizeof buf, st->rest);
            char word[kExprRoom];
            PutText(word, sizeof word, st->word);
            // There are no locals here, so a name stands for a global set on an earlier line:
            // after "a = 5", "b = a + 1" stores 6. The result replaces the expression in buf.
            Evaluate(nullptr, nullptr, buf, buf);
            m_Global.Set(word, kVariable, buf);
        } else if (st->kind == kUserFunction) {
            const char* rest = st->rest;
            int n = (int)strcspn(rest, " (");
            const char* open = strchr(rest, '(');
            char name[kExprRoom], params[kExprRoom];
            CopyTrimmed(name, sizeof name, rest, n);
            if (open)
                CopyTrimmed(params, sizeof params, open, (int)strlen(open));
            else
                params[0] = 0;
            // The parameters are stored with their parentheses, "(x, y)", or as an empty text when
            // the line has none.
            m_Global.Set(name, kUserFunction, params);
            Skip(src, "function");
        }
    }
}

void Interpritator::MakeElements()
{
    for (unsigned long i = 0; i < m_Global.Count(); ++i) {
        Peremen* v = m_Global.At(i);
        if (v->kind != kVariable || !WordTable::IsClassWord(v->value))
            continue;
        // An element record holds 39 characters of name and class word; a longer one is
        // refused rather than cut into another element's name.
        if (strlen(v->name) >= kElementNameRoom || strlen(v->value) >= kElementNameRoom)
            continue;
        ElementRecord rec;
        memset(&rec, 0, sizeof rec);
        PutText(rec.name, sizeof rec.name, v->name);
        PutText(rec.classWord, sizeof rec.classWord, v->value);
        // Without a factory the record is still added, with a null element. When a factory
        // refuses, the variable keeps its class word and gets no record.
        if (m_Factory) {
            rec.element = m_Factory->Create(this, rec.classWord, rec.name);
            if (!rec.element)
                continue;
        }
        // From here on the variable's value is its own name, so a script that passes the variable
        // passes the name FindElement looks for.
        m_Global.SetValue(v, v->name);
        // An element whose record could not be added has no other owner, so it is destroyed at
        // once.
        if (!m_Elements.AddStruct(&rec) && rec.element)
            m_Factory->Destroy(rec.element, rec.classWord);
    }
    // The sort waits until the loop is over, because the loop walks the table by index.
    m_Global.Sort();
}

// ---- Tables and elements ----

void Interpritator::GetCaption(char* out, int size)
{
    if (!out || size <= 0)
        return;
    Peremen* v = m_Global.Find("NAME_PLUGIN", kVariable);
    if (!v)
        v = m_Global.Find("NAME_PLUGIN", kDefine);
    char text[kValueRoom];
    PutText(text, sizeof text, v ? v->value : "");
    // The quotes go before the text is cut to the caller's size; a cut first could lose the
    // closing one and leave the opening one in place.
    Unquote(text);
    PutText(out, size, text);
}

// Accepts the name bare or quoted. The pointer leads into m_Elements, so it must not be used after
// the record is removed.
ElementRecord* Interpritator::FindElement(const char* name)
{
    char key[kValueRoom];
    PutText(key, sizeof key, name);
    Unquote(key);
    for (unsigned long i = 0; i < m_Elements.GetCount(); ++i) {
        ElementRecord* e = (ElementRecord*)m_Elements.GetStruct(i);
        if (SameName(e->name, key))
            return e;
    }
    return nullptr;
}

bool Interpritator::RemoveElement(const char* name)
{
    ElementRecord* e = FindElement(name);
    if (!e)
        return false;
    // The name is copied because e points into the record that DeleteStruct removes before the
    // global is deleted; the argument itself may still carry quotes.
    char own[kElementNameRoom];
    PutText(own, sizeof own, e->name);
    if (e->element && m_Factory)
        m_Factory->Destroy(e->element, e->classWord);
    m_Elements.DeleteStruct((void*)e);
    m_Global.Delete(own);
    return true;
}

ElementRecord* Interpritator::ElementAt(unsigned long index)
{
    return index < m_Elements.GetCount() ? (ElementRecord*)m_Elements.GetStruct(index) : nullptr;
}

// Answers a copy, all zeros when the index has no record.
Peremen Interpritator::GlobalRecord(unsigned long index)
{
    Peremen out;
    memset(&out, 0, sizeof out);
    if (const Peremen* r = m_Global.At(index))
        memcpy(&out, r, sizeof out);
    return out;
}

// ---- The kept text ----

std::shared_ptr<Interpritator::Kept> Interpritator::KeptText(bool checkFile)
{
    if (!m_CacheOn)
        return nullptr;
    FILETIME time = {0, 0};
    ULONGLONG size = 0;
    bool stamped = false;
    if (checkFile || !m_Kept)
        stamped = FileStamp(m_Path, &time, &size);
    bool stale = !m_Kept;
    // A file that has vanished or appeared since counts as changed; if it had no stamp before and
    // has none now, the kept text stays.
    if (m_Kept && checkFile)
        stale = stamped != m_Kept->stamped ||
                (stamped && (size != m_Kept->size || CompareFileTime(&time, &m_Kept->time) != 0));
    if (stale) {
        MFILE* file = ScriptFile::Open(m_Path, m_Key);
        ++m_Loads;
        if (!file) {
            m_Kept.reset();
            return nullptr;
        }
        auto fresh = std::make_shared<Kept>();
        fresh->text.assign(file->text, file->length);
        fresh->stamped = stamped;
        fresh->time = time;
        fresh->size = size;
        ScriptFile::Close(file);
        m_Kept = fresh;
    }
    // Defines and kinds come from m_Global, so a changed generation means splitting the text again
    // even when the file is the same.
    if (!m_Kept->built || m_Kept->generation != m_Global.Generation()) {
        // A new object is built instead of changing the old one, so whoever still holds the former
        // list keeps its lines and plans intact.
        auto fresh = std::make_shared<Kept>();
        fresh->text = m_Kept->text;
        fresh->stamped = m_Kept->stamped;
        fresh->time = m_Kept->time;
        fresh->size = m_Kept->size;
        MFILE* file = ScriptFile::FromText(fresh->text.data(), (unsigned long)fresh->text.size());
        if (!file)
            return nullptr;
        Source src;
        src.file = file;
        while (const Statement* st = Read(src))
            fresh->lines.push_back(*st);
        // The plans get their full size before any address is taken, since growing the vector
        // later would move them and leave the lines' pointers dangling.
        fresh->plans.resize(fresh->lines.size());
        for (size_t i = 0; i < fresh->lines.size(); ++i)
            fresh->lines[i].plan = &fresh->plans[i];
        ScriptFile::Close(file);
        fresh->built = true;
        fresh->generation = m_Global.Generation();
        m_Kept = fresh;
    }
    return m_Kept;
}
