// The statements of a function body: the block executor, the loops and the switch, the skipping
// of blocks that do not run, and the calls of user functions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Interpritator.h"
#include "KeptText.h"
#include "ReserveMemory.h"
#include "ZorbHelpers.h"

namespace {

const char kLogName[] = "scriptrun.log";
// Calls of user functions inside each other, and blocks inside each other, before the run is
// stopped: each call takes a few kilobytes of the thread's stack, each block a few hundred bytes,
// and the stack is the host's.
const int kMaxDepth = 64;
const int kMaxBlocks = 256;
// Internal answer of a case body that met the switch's own end line.
const int kEndSwitch = 12;

// Why the last block answered 11.
enum Leave { kLeaveNone, kLeaveBreak, kLeaveSwitch, kLeaveContinue, kLeaveReturn };

// "=" and the text, within the expression buffer.
void Expression(char* buf, const char* a, const char* b)
{
    buf[0] = '=';
    PutText(buf + 1, kExprRoom - 1, a);
    if (b) {
        size_t n = strlen(buf);
        PutText(buf + n, kExprRoom - n, b);
    }
}

}  // namespace

bool Interpritator::Tick()
{
    if (m_Abort)
        return false;
    if (++m_Steps > m_Budget) {
        char why[64];
        snprintf(why, sizeof why, "stopped after %lu statements", m_Budget);
        Stop(why);
        return false;
    }
    return true;
}

void Interpritator::Stop(const char* why)
{
    if (m_Abort)
        return;
    m_Abort = true;
    m_Stopped = true;
    char line[MAX_PATH + 600];
    snprintf(line, sizeof line, "script %s, function %s (handler %s): %s", m_Path,
             m_Running.c_str(), m_Handler.c_str(), why);
    AppendLogLine(kLogName, nullptr, line, false);
}

// The C library's integer conversion of a text (as strtol in base 10), reduced to whether it
// is 0: blanks, a sign and the digits up to the first other character.
static bool IsTrue(const char* t)
{
    while (*t == ' ' || (*t >= '\t' && *t <= '\r'))
        ++t;
    if (*t == '+' || *t == '-')
        ++t;
    for (; *t >= '0' && *t <= '9'; ++t)
        if (*t != '0')
            return true;
    return false;
}

int Interpritator::Condition(LocalPeremen* local, const Peremen* target, const char* text,
                             const Statement* st)
{
    char buf[kExprRoom];
    StatementPlan* plan = st && m_CacheOn ? st->plan : nullptr;
    if (!plan || plan->use != 'C') {
        Expression(buf, text, nullptr);
        plan = st ? PlanOf(*st, 'C', buf) : nullptr;
    } else if (!plan->shaped) {
        Expression(buf, text, nullptr);
    }
    if (plan && plan->shaped)
        EvaluateAs(local, target, buf, nullptr, &plan->shape, plan->text.c_str());
    else
        Evaluate(local, target, buf, nullptr);
    return IsTrue(buf) ? 1 : 0;
}

int Interpritator::Skip(Source& src, const char* name)
{
    if (m_Blocks >= kMaxBlocks) {
        Stop("blocks nested too deep");
        return 0;
    }
    ++m_Blocks;
    int r = 0;
    while (!r && !m_Abort) {
        const Statement* st = Read(src);
        if (!st)
            break;
        switch (st->kind) {
        case kWordCondition:
            Skip(src, nullptr);
            break;
        case kWordSwitch:
            Skip(src, "switch");
            break;
        case kWordEnd:
            if (!name || SameName(st->rest, name))
                r = 1;
            break;
        case kWordBreak:
            if (!name)
                r = 1;
            break;
        }
    }
    --m_Blocks;
    return r;
}

void Interpritator::Assign(const Statement& st, LocalPeremen* local)
{
    StatementPlan* plan = PlanOf(st, 'A', st.rest);
    LocalPeremen* table = nullptr;
    Peremen* v = nullptr;
    NameCache* at = plan ? &plan->at : nullptr;
    unsigned long localGen = local ? local->Generation() : 0;
    if (at && at->where > 0 && at->localGen == localGen && at->globalGen == m_Global.Generation()) {
        table = at->where == 1 ? local : &m_Global;
        v = table->At(at->index);
    } else {
        v = local ? local->Find(st.word, kVariable) : nullptr;
        if (v) {
            table = local;
        } else if ((v = m_Global.Find(st.word, kVariable)) != nullptr) {
            table = &m_Global;
        } else if (local) {
            v = local->Set(st.word, kVariable, st.rest);
            local->Sort();
            v = local->Find(st.word, kVariable);
            table = local;
        }
        if (at && v) {
            at->localGen = local ? local->Generation() : 0;
            at->globalGen = m_Global.Generation();
            at->where = table == local ? 1 : 2;
            at->index = table->IndexOf(v);
        }
    }
    if (!v)
        return;
    // The record may move while the expression runs (a called function adds variables), so the
    // evaluation works on copies and the result goes back to the same place only while the
    // table kept its generation.
    Peremen target;
    PutText(target.name, sizeof target.name, v->name);
    target.kind = v->kind;
    PutText(target.value, sizeof target.value, v->value);
    unsigned long generation = table->Generation(), index = table->IndexOf(v);
    char buf[kExprRoom];
    if (plan && plan->shaped) {
        EvaluateAs(local, &target, buf, target.value, &plan->shape, plan->text.c_str());
    } else {
        PutText(buf, sizeof buf, st.rest);
        Evaluate(local, &target, buf, target.value);
    }
    if (m_Abort)
        return;
    Peremen* r = table->Generation() == generation ? table->At(index) : table->Find(target.name, kVariable);
    if (r)
        table->SetValue(r, buf);
}

void Interpritator::CallStatement(const Statement& st, LocalPeremen* local, const Peremen* target,
                                  const char* start)
{
    char buf[kExprRoom];
    Expression(buf, st.word, st.rest);
    StatementPlan* plan = PlanOf(st, 'F', buf);
    if (plan && plan->shaped)
        EvaluateAs(local, target, buf, start, &plan->shape, plan->text.c_str());
    else
        Evaluate(local, target, buf, start);
}

int Interpritator::RunBlock(Source& src, char* result, const char* name, const char* switchValue,
                            LocalPeremen* local, const Peremen* target)
{
    result[0] = 0;
    if (m_Blocks >= kMaxBlocks) {
        Stop("blocks nested too deep");
        return -2;
    }
    ++m_Blocks;
    int r = RunStatements(src, result, name, switchValue, local, target);
    --m_Blocks;
    return r;
}

// An "if": its block when the condition holds (11 when the block leaves), else skipped to its end.
int Interpritator::RunIf(Source& src, const Statement& st, char* result, LocalPeremen* local,
                         const Peremen* target)
{
    if (Condition(local, target, st.rest, &st))
        return RunBlock(src, result, "if", nullptr, local, target) == 11 ? 11 : 0;
    if (!m_Abort)
        Skip(src, "if");
    return 0;
}

int Interpritator::RunStatements(Source& src, char* result, const char* name,
                                 const char* switchValue, LocalPeremen* local, const Peremen* target)
{
    for (;;) {
        if (m_Abort)
            return -2;
        const Statement* st = Read(src);
        if (!st)
            return -2;
        if (!Tick())
            return -2;
        int r = 0;
        switch (st->kind) {
        case kVariable:
            Assign(*st, local);
            break;
        case kUserFunction:
            CallStatement(*st, local, target, nullptr);
            break;
        case kWordBuiltin:
            CallStatement(*st, local, target, result);
            break;
        case kWordCondition:
            r = SameName(st->word, "while") ? RunWhile(src, *st, result, local, target)
                                             : RunIf(src, *st, result, local, target);
            break;
        case kWordSwitch:
            r = RunSwitch(src, *st, result, local);
            break;
        case kWordCase:
            r = RunCase(src, *st, result, switchValue, local, target);
            break;
        case kWordBreak:
            r = RunBreak(src);
            break;
        case kWordReturn:
            PutText(result, kResultRoom, st->rest);
            Skip(src, nullptr);
            m_Leave = kLeaveReturn;
            r = 11;
            break;
        case kWordContinue:
            m_Leave = kLeaveContinue;
            r = 11;
            break;
        case kWordEnd:
            if (SameName(st->rest, name))
                return 0;
            // A case body ends at its switch's end line too, so that a last case without a
            // "break" does not run on past the switch.
            if (SameName(name, "break") && SameName(st->rest, "switch"))
                return kEndSwitch;
            break;
        default:
            break;
        }
        if (m_Abort)
            return -2;
        if (r)
            return r;
    }
}

int Interpritator::RunBreak(Source& src)
{
    char frame = m_Frames.empty() ? 'F' : m_Frames.back();
    if (frame == 'S') {
        Skip(src, "switch");
        m_Leave = kLeaveSwitch;
    } else if (frame == 'L') {
        // The loop itself skips to its end line: a skip from here could stop at an inner one.
        m_Leave = kLeaveBreak;
    } else {
        Skip(src, nullptr);
        m_Leave = kLeaveNone;
    }
    return 11;
}

int Interpritator::RunWhile(Source& src, const Statement& st, char* result, LocalPeremen* local,
                            const Peremen* target)
{
    char condition[kExprRoom];
    PutText(condition, sizeof condition, st.rest);
    for (;;) {
        if (!Condition(local, target, condition, &st)) {
            if (!m_Abort)
                Skip(src, "while");
            return m_Abort ? -2 : 0;
        }
        if (m_Abort)
            return -2;
        unsigned long start = src.Tell();
        char body[kResultRoom];
        m_Frames.push_back('L');
        m_Leave = kLeaveNone;
        int r = RunBlock(src, body, "while", nullptr, local, target);
        m_Frames.pop_back();
        if (m_Abort)
            return -2;
        if (r == 11 && m_Leave == kLeaveReturn) {
            PutText(result, kResultRoom, body);
            return 11;
        }
        if (r == 11 && m_Leave == kLeaveBreak) {
            m_Leave = kLeaveNone;
            Skip(src, "while");
            return 0;
        }
        m_Leave = kLeaveNone;
        src.Seek(start);
    }
}

int Interpritator::RunSwitch(Source& src, const Statement& st, char* result, LocalPeremen* local)
{
    Peremen* v = local ? local->Find(st.rest, kVariable) : nullptr;
    if (!v)
        return -2;
    Peremen target;
    PutText(target.name, sizeof target.name, v->name);
    target.kind = v->kind;
    PutText(target.value, sizeof target.value, v->value);
    m_Frames.push_back('S');
    m_Leave = kLeaveNone;
    int r = RunBlock(src, result, "switch", target.value, local, &target);
    m_Frames.pop_back();
    if (m_Abort)
        return -2;
    // "return" and "continue" in a case body go on to the function or the loop around the switch.
    if (r == 11 && (m_Leave == kLeaveReturn || m_Leave == kLeaveContinue))
        return 11;
    m_Leave = kLeaveNone;
    return 0;
}

int Interpritator::RunCase(Source& src, const Statement& st, char* result, const char* switchValue,
                           LocalPeremen* local, const Peremen* target)
{
    if (!switchValue)
        return -2;
    char a[kValueRoom], b[kExprRoom];
    PutText(a, sizeof a, switchValue);
    PutText(b, sizeof b, st.rest);
    Unquote(a);
    Unquote(b);
    if (strcmp(a, b) != 0) {
        Skip(src, nullptr);
        return 0;
    }
    int r = RunBlock(src, result, "break", nullptr, local, target);
    return r == 11 || r == kEndSwitch ? r : 0;
}

// ---- User functions ----

// The parameter names of a header's rest: the text after "(" split at blanks, tabs, commas and
// ")".
static void ParameterNames(const char* rest, std::vector<std::string>* out)
{
    char params[kExprRoom];
    PutText(params, sizeof params, strchr(rest, '(') + 1);
    char* save = nullptr;
    for (char* p = strtok_r(params, " \t,)", &save); p; p = strtok_r(nullptr, " \t,)", &save))
        out->push_back(p);
}

int Interpritator::FindFunction(Source& src, const char* name, const Statement** header)
{
    while (const Statement* st = Read(src)) {
        if (st->kind != kUserFunction)
            continue;
        const char* rest = st->rest;
        int n = (int)strcspn(rest, " (");
        if (!rest[n])
            return -2;
        char own[kExprRoom];
        memcpy(own, rest, n);
        own[n] = 0;
        int len = n;
        while (len > 0 && (own[len - 1] == ' ' || own[len - 1] == '\t'))
            own[--len] = 0;
        if (!SameName(own, name)) {
            Skip(src, "function");
            continue;
        }
        if (!strchr(rest, '('))
            return -2;
        *header = st;
        return 1;
    }
    return 0;
}

// The kept place of a function, found in the text on its first call (its outcome kept too).
Interpritator::FunctionSlot* Interpritator::KeptSlot(Kept* kept, const char* name)
{
    for (Kept::Slot& s : kept->functions)
        if (SameName(s.name.c_str(), name))
            return &s;
    Source scan;
    scan.kept = kept;
    const Statement* h = nullptr;
    int outcome = FindFunction(scan, name, &h);
    kept->functions.push_back({name, outcome, outcome == 1 ? scan.index - 1 : 0, {}, {}, {}, {}});
    Kept::Slot* slot = &kept->functions.back();
    if (outcome == 1)
        ParameterNames(h->rest, &slot->params);
    slot->paramsAt.resize(slot->params.size());
    return slot;
}

// The arguments under the parameters' names in the function's table (missing ones empty); with a
// kept slot each parameter is found again where it was at the last call.
void Interpritator::BindParameters(LocalPeremen* table, FunctionSlot* slot, const Statement* header,
                                   const char* const* args, int argCount)
{
    std::vector<std::string> names;
    const std::vector<std::string>* params = slot ? &slot->params : &names;
    if (!slot)
        ParameterNames(header->rest, &names);
    for (size_t next = 0; next < params->size(); ++next) {
        const char* value = (int)next < argCount && next < kMaxCallArgs && args ? args[next] : "";
        const char* param = (*params)[next].c_str();
        NameCache* at = slot ? &slot->paramsAt[next] : nullptr;
        Peremen* r = at && at->where == 1 && at->localGen == table->Generation() ? table->At(at->index) : nullptr;
        r = r ? table->Replace(r, param, kVariable, value ? value : "")
              : table->Set(param, kVariable, value ? value : "");
        if (at && r) {
            at->where = 1;
            at->localGen = table->Generation();
            at->index = table->IndexOf(r);
        }
    }
    table->Sort();
}

// The variable a function's "return" named, null when none (the text itself is the answer).
const Peremen* Interpritator::ReturnedVariable(LocalPeremen* table, FunctionSlot* slot, const char* result)
{
    if (!result[0])
        return nullptr;
    NameCache* at = slot ? &slot->resultAt : nullptr;
    if (at && at->where >= 0 && at->localGen == table->Generation() && slot->result == result)
        return at->where == 1 ? table->At(at->index) : nullptr;
    const Peremen* v = table->Find(result, kVariable);
    if (at) {
        slot->result = result;
        at->where = v ? 1 : 0;
        at->localGen = table->Generation();
        at->index = v ? table->IndexOf(v) : 0;
    }
    return v;
}

// The checks before a call: the first call of a run starts its budget afresh; false when the run
// was stopped, there is no name, or the calls nest too deep.
bool Interpritator::MayCall(const char* name)
{
    if (m_Depth == 0) {
        m_Steps = 0;
        m_Abort = false;
        m_Stopped = false;
        if (m_Handler.empty() && name)
            m_Running = name;
    }
    if (m_Abort || !name)
        return false;
    if (m_Depth >= kMaxDepth) {
        Stop("calls nested too deep");
        return false;
    }
    return true;
}

// A function's body run in a frame of its own; the caller's name comes back unless the run stopped.
void Interpritator::RunFunction(Source& src, const char* name, LocalPeremen* table, char* result)
{
    std::string caller = m_Running;
    m_Running = name;
    ++m_Depth;
    m_Frames.push_back('F');
    m_LastAnswer = RunBlock(src, result, "function", nullptr, table, nullptr);
    m_Frames.pop_back();
    --m_Depth;
    m_Leave = kLeaveNone;
    if (!m_Abort)
        m_Running = caller;
}

int Interpritator::MakeFunction(LocalPeremen* local, const char* name, char* out,
                                const char* const* args, int argCount)
{
    if (out)
        out[0] = 0;
    if (!MayCall(name))
        return 0;
    Source src;
    std::shared_ptr<Kept> kept = KeptText(m_Depth == 0);
    MFILE* file = nullptr;
    if (kept) {
        src.kept = kept.get();
    } else if (!m_CacheOn) {
        file = ScriptFile::Open(m_Path, m_Key);
        ++m_Loads;
        src.file = file;
    }
    if (!src.kept && !src.file)
        return 0;

    const Statement* header = nullptr;
    int found;
    Statement headerCopy;
    Kept::Slot* slot = kept ? KeptSlot(kept.get(), name) : nullptr;
    if (slot) {
        found = slot->outcome;
        if (found == 1) {
            header = &kept->lines[slot->header];
            src.index = slot->header + 1;
        }
    } else {
        found = FindFunction(src, name, &header);
        if (found == 1) {
            memcpy(&headerCopy, header, sizeof headerCopy);
            header = &headerCopy;
        }
    }
    if (found != 1) {
        ScriptFile::Close(file);
        return found;
    }

    LocalPeremen* own = nullptr;
    if (!local)
        NEW_OBJ(own, LocalPeremen);
    LocalPeremen* table = local ? local : own;
    if (!table) {
        ScriptFile::Close(file);
        return 0;
    }
    BindParameters(table, slot, header, args, argCount);

    char result[kResultRoom];
    RunFunction(src, name, table, result);
    if (out) {
        const Peremen* v = ReturnedVariable(table, slot, result);
        PutText(out, kResultRoom, v ? v->value : result);
    }
    DEL_OBJ(own);
    ScriptFile::Close(file);
    return 1;
}

int Interpritator::RunHandler(const char* name, const char* const* args, int argCount, char* out,
                              LocalPeremen* table)
{
    // A handler started while another runs (from a message box's loop) has a budget of its own.
    unsigned long steps = m_Steps;
    bool abort = m_Abort;
    std::string handler = m_Handler, running = m_Running;
    int depth = m_Depth;
    m_Handler = name ? name : "";
    m_Running = m_Handler;
    m_Depth = 0;
    int blocks = m_Blocks;
    m_Blocks = 0;
    LocalPeremen fresh;
    int r = MakeFunction(table ? table : &fresh, name, out, args, argCount);
    m_Steps = steps;
    m_Abort = abort;
    m_Handler = handler;
    m_Running = running;
    m_Depth = depth;
    m_Blocks = blocks;
    return r;
}

void Interpritator::CallFunction(LocalPeremen* local, const Peremen* target, const char* name,
                                 const char* args, char* result, int builtin)
{
    int number = builtin >= 0 ? builtin : WordTable::Builtin(name);
    if (number > 0 && number < kBuiltinSlots && m_Builtins[number]) {
        if (m_Builtins[number](this, local, target, args, result) != -2)
            return;
    }
    // Up to five arguments of 255 characters each for a user function.
    char parts[kMaxCallArgs][kValueRoom];
    const char* list[kMaxCallArgs];
    int count = 0;
    const char* open = strchr(args, '(');
    if (open) {
        const char* p = open + 1;
        const char* end = args + strlen(args) - 1;  // the closing ")"
        while (count < kMaxCallArgs && p <= end) {
            const char* comma = p;
            while (comma < end && *comma != ',')
                ++comma;
            int n = (int)(comma - p);
            while (n > 0 && (*p == ' ' || *p == '\t'))
                ++p, --n;
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t'))
                --n;
            if (n > kValueRoom - 1)
                n = kValueRoom - 1;
            memcpy(parts[count], p, n);
            parts[count][n] = 0;
            list[count] = parts[count];
            ++count;
            if (comma >= end)
                break;
            p = comma + 1;
        }
    }
    // "()" gives no argument at all.
    if (count == 1 && !parts[0][0] && open && open[1] == ')')
        count = 0;
    char out[kResultRoom];
    MakeFunction(local, name, out, list, count);
    PutText(result, kExprRoom, out);
}
