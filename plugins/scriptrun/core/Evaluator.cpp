// The evaluator of expressions: the text after "=" is rewritten in place, one step at a time
// (indexes, calls and groups, then one operator of the first class present), and evaluated again
// until no operator, call or parenthesis is left.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Interpritator.h"
#include "KeptText.h"
#include "ZorbHelpers.h"

namespace {

const int kMaxArgs = 30;
const int kJoinedRoom = 1280;

struct OpTable {
    bool op[256];
    OpTable()
    {
        memset(op, 0, sizeof op);
        for (const char* c = "()*/+-&|^<>=%"; *c; ++c)
            op[(unsigned char)*c] = true;
    }
};
const OpTable kOps;

inline bool IsOp(char c)
{
    return kOps.op[(unsigned char)c];
}
inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

// The expression buffer: at most 239 characters and a zero; every rewrite is cut to it.
struct EvalBuffer {
    char s[kExprRoom];
    int n;

    void Set(const char* t)
    {
        n = 0;
        while (t[n] && n < kExprRoom - 1) {
            s[n] = t[n];
            ++n;
        }
        s[n] = 0;
    }
    void Replace(int from, int to, const char* t)
    {
        char tail[kExprRoom];
        int tailLen = n - to;
        memcpy(tail, s + to, tailLen);
        int put = (int)strlen(t);
        if (put > kExprRoom - 1 - from)
            put = kExprRoom - 1 - from;
        memcpy(s + from, t, put);
        int at = from + put;
        if (tailLen > kExprRoom - 1 - at)
            tailLen = kExprRoom - 1 - at;
        memcpy(s + at, tail, tailLen);
        n = at + tailLen;
        s[n] = 0;
    }
    void Erase(int at)
    {
        memmove(s + at, s + at + 1, n - at);
        --n;
    }
    void Trim() { n = TrimText(s); }
    // Trims the text and keeps "=" and the trimmed expression after the first "="; false
    // (the text trimmed) when it has no "=".
    bool FromEquals()
    {
        Trim();
        char* eq = (char*)memchr(s, '=', n);
        if (!eq)
            return false;
        int skip = (int)(eq - s) + 1;
        while (skip < n && IsTrimChar(s[skip]))
            ++skip;
        if (skip > 1) {
            memmove(s + 1, s + skip, n - skip + 1);
            n -= skip - 1;
        }
        s[0] = '=';
        return true;
    }
    void RemoveBlanks()
    {
        int w = 0;
        for (int r = 0; r < n; ++r)
            if (!IsBlank(s[r]))
                s[w++] = s[r];
        n = w;
        s[n] = 0;
    }
    // Replaces every occurrence of the pair by the one character until none is left.
    void Collapse(const char* pair, char by)
    {
        for (char* p; (p = strstr(s, pair)) != nullptr;) {
            *p = by;
            Erase((int)(p - s) + 1);
        }
    }
};

namespace {

using Buffer = EvalBuffer;

// Whether the text is up to nine digits after an optional "-": their value, the sign apart.
bool PlainDigits(const char* t, long* value, bool* minus)
{
    const char* p = t;
    *minus = *p == '-';
    if (*minus)
        ++p;
    int digits = 0;
    long v = 0;
    while (IsDigit(p[digits]) && digits < 10)
        v = v * 10 + (p[digits++] - '0');
    *value = v;
    return digits && digits < 10 && !p[digits];
}

// The C library's number of a text; integers of up to nine digits are read directly.
double Number(const char* t)
{
    long v;
    bool minus;
    if (PlainDigits(t, &v, &minus))
        return minus ? -(double)v : (double)v;
    return strtod(t, nullptr);
}

// The decimal digits of an integer, as "%g" writes integers below a million.
void WriteInteger(long n, char* out, int size)
{
    char digits[16];
    bool minus = n < 0;
    unsigned long u = minus ? 0ul - (unsigned long)n : (unsigned long)n;
    int k = 0;
    do {
        digits[k++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    int w = 0;
    if (minus && w < size - 1)
        out[w++] = '-';
    while (k && w < size - 1)
        out[w++] = digits[--k];
    out[w] = 0;
}

// "%g" (six significant digits); integers below a million are written directly.
void FormatG(double v, char* out, int size)
{
    long n = v > -1e6 && v < 1e6 ? (long)v : 0;
    if (v > -1e6 && v < 1e6 && (double)n == v && !(v == 0 && signbit(v))) {
        WriteInteger(n, out, size);
        return;
    }
    __mingw_snprintf(out, size, "%g", v);
}

// The value of a text that Number reads directly as an integer ("-" and up to nine digits), but
// not a negative zero, whose sign the arithmetic of doubles keeps.
bool SmallInteger(const char* t, long* out)
{
    long v;
    bool minus;
    if (!PlainDigits(t, &v, &minus) || (minus && v == 0))
        return false;
    *out = minus ? -v : v;
    return true;
}

// Truncated toward zero and kept within 64 bits.
long long Integer(double v)
{
    if (v != v)
        return 0;
    if (v >= 9.2e18)
        return 9200000000000000000ll;
    if (v <= -9.2e18)
        return -9200000000000000000ll;
    return (long long)v;
}

// Whether the sign at p belongs to the exponent of the number before it (1.23457e+06).
bool IsExponentSign(const char* s, int p)
{
    if ((s[p] != '+' && s[p] != '-') || p < 3 || (s[p - 1] != 'e' && s[p - 1] != 'E') ||
        !IsDigit(s[p + 1]))
        return false;
    int digits = 0, dots = 0, i = p - 2;
    for (; i >= 1 && !IsOp(s[i]); --i) {
        if (IsDigit(s[i]))
            ++digits;
        else if (s[i] == '.')
            ++dots;
        else
            return false;
    }
    return digits > 0 && dots <= 1;
}

// An operator character that ends an operand (the sign of an exponent does not).
inline bool IsBoundary(const char* s, int p)
{
    return IsOp(s[p]) && !IsExponentSign(s, p);
}

// A "+" or "-" at the start of the expression or right after another operator is the sign of
// the number that follows.
inline bool IsSign(const char* s, int p)
{
    return (s[p] == '+' || s[p] == '-') && (p == 1 || IsOp(s[p - 1]));
}

// The arguments of a call joined again in parentheses within 1,280 characters; an argument that
// would not fit ends the list.
struct Joined {
    char text[kJoinedRoom + 1];
    int n = 1;
    int count = 0;
    Joined() { text[0] = '('; }
    bool Add(const char* value)
    {
        int vl = (int)strlen(value);
        if (n + (count ? 1 : 0) + vl + 1 > kJoinedRoom)
            return false;
        if (count)
            text[n++] = ',';
        memcpy(text + n, value, vl);
        n += vl;
        ++count;
        return true;
    }
    const char* Close()
    {
        text[n] = ')';
        text[n + 1] = 0;
        return text;
    }
};

// The next argument of the text between "(" at p - 1 and ")" at c: [*a, *e) trimmed of blanks and
// tabs. Answers the position of the comma (or c) that ends it.
int NextArgument(const char* s, int p, int c, int* a, int* e)
{
    int q = p;
    while (q < c && s[q] != ',')
        ++q;
    *a = p;
    *e = q;
    while (*a < *e && IsBlank(s[*a]))
        ++*a;
    while (*e > *a && IsBlank(s[*e - 1]))
        --*e;
    return q;
}

// The first ")" after the "(" at k; without one the "(" is deleted (evaluation then stops) and
// the answer is -1.
int CloseOf(Buffer& b, int k)
{
    const char* close = strchr(b.s + k, ')');
    if (close)
        return (int)(close - b.s);
    b.Erase(k);
    return -1;
}

const char* const kClasses[4] = {"*/%", "+-", "&|^", "<>="};

// The leftmost operator of a class, or -1.
int FindOperator(const Buffer& b, int cls)
{
    for (int p = 1; p < b.n; ++p) {
        char c = b.s[p];
        if (!strchr(kClasses[cls], c) || !c)
            continue;
        if (cls == 1 && (IsSign(b.s, p) || IsExponentSign(b.s, p)))
            continue;
        return p;
    }
    return -1;
}

void Compute(char op, double a, double b, const char* left, const char* right, char* out, int size);

// The operator on two operand texts. Integers of up to nine digits are added, subtracted,
// multiplied and compared as integers: their sums, differences and comparisons are exact as
// doubles too, and a product is rounded once either way, so the text is the same as that of the
// computation in doubles. A product of 0 goes the way of doubles for the sign of its zero.
void ComputeTexts(char op, const char* left, const char* right, char* out, int size)
{
    long a, b;
    if ((op == '+' || op == '-' || op == '*' || op == '<' || op == '>' || op == '=') &&
        SmallInteger(left, &a) && SmallInteger(right, &b)) {
        long long r;
        switch (op) {
        case '+':
            r = (long long)a + b;
            break;
        case '-':
            r = (long long)a - b;
            break;
        case '*':
            r = (long long)a * b;
            break;
        case '<':
            r = a < b;
            break;
        case '>':
            r = a > b;
            break;
        default:
            r = a == b;
            break;
        }
        if (r > -1000000 && r < 1000000 && (r != 0 || op != '*')) {
            WriteInteger((long)r, out, size);
            return;
        }
        if (op != '*' || r != 0) {
            FormatG((double)r, out, size);
            return;
        }
    }
    Compute(op, Number(left), Number(right), left, right, out, size);
}

void Compute(char op, double a, double b, const char* left, const char* right, char* out, int size)
{
    switch (op) {
    case '*':
        FormatG(a * b, out, size);
        return;
    case '/':
        FormatG(b == 0 ? 0.0 : a / b, out, size);
        return;
    case '%': {
        long long x = Integer(a), y = Integer(b);
        FormatG(y == 0 || (y == -1) ? 0.0 : (double)(x % y), out, size);
        return;
    }
    case '+':
        FormatG(a + b, out, size);
        return;
    case '-':
        FormatG(a - b, out, size);
        return;
    case '&':
    case '|':
    case '^': {
        unsigned x = (unsigned)Integer(a), y = (unsigned)Integer(b);
        unsigned r = op == '&' ? (x & y) : op == '|' ? (x | y) : (x ^ y);
        snprintf(out, size, "%u", r);
        return;
    }
    case '<':
        FormatG(a < b ? 1 : 0, out, size);
        return;
    case '>':
        FormatG(a > b ? 1 : 0, out, size);
        return;
    default:
        FormatG(a == b ? 1 : 0, out, size);
        return;
    }
    (void)left;
    (void)right;
}

}  // namespace

// Expressions met again and again (a loop's condition, a counter's step) are taken apart once.
// Only forms whose rewriting is known in advance are kept: after the blanks are gone, one
// operand, or two operands around one operator that is no sign of a number.
Interpritator::Shape& Interpritator::ShapeOf(const char* buffer)
{
    m_ShapeKey.assign(buffer);
    auto found = m_Shapes.find(m_ShapeKey);
    if (found != m_Shapes.end())
        return found->second;
    if (m_Shapes.size() > 4096)
        m_Shapes.clear();
    Shape shape;
    MakeShape(buffer, &shape);
    return m_Shapes.emplace(m_ShapeKey, std::move(shape)).first->second;
}

void Interpritator::MakeShape(const char* buffer, Shape* out)
{
    Shape& shape = *out;
    shape.form = 0;
    shape.op = 0;
    shape.builtin = 0;
    Buffer b;
    b.Set(buffer);
    if (!strpbrk(b.s + 1, "[()\x01")) {
        b.RemoveBlanks();
        int ops = 0, at = 0;
        for (int p = 1; p < b.n; ++p)
            if (IsOp(b.s[p]) && !IsExponentSign(b.s, p)) {
                ++ops;
                at = p;
            }
        if (ops == 0) {
            shape.form = 1;
            shape.left.assign(b.s + 1);
        } else if (ops == 1 && at > 1 && at < b.n - 1) {
            shape.form = 2;
            shape.op = b.s[at];
            shape.left.assign(b.s + 1, at - 1);
            shape.right.assign(b.s + at + 1);
        }
    }
    // A call that is the whole expression: NAME(ARGUMENTS) with no other parenthesis, no index
    // and no text value.
    const char* open = strchr(b.s + 1, '(');
    if (shape.form == 0 && open && open > b.s + 1 && b.s[b.n - 1] == ')' &&
        strchr(b.s + 1, ')') == b.s + b.n - 1 && strrchr(b.s + 1, '(') == open &&
        !strpbrk(b.s + 1, "[\x01")) {
        int k = (int)(open - b.s), j = k - 1;
        while (j >= 1 && IsBlank(b.s[j]))
            --j;
        bool plain = j >= 1;
        for (int p = 1; plain && p <= j; ++p)
            plain = !IsOp(b.s[p]);
        if (plain) {
            shape.form = 3;
            shape.left.assign(b.s + 1, j);
            shape.builtin = WordTable::Builtin(shape.left.c_str());
            for (int p = k + 1, c = b.n - 1; p <= c && (int)shape.args.size() < kMaxArgs;) {
                int a, e, q = NextArgument(b.s, p, c, &a, &e);
                shape.args.emplace_back(b.s + a, e - a);
                shape.argsAt.emplace_back();
                p = q + 1;
            }
        }
    }
}

// The first steps of the evaluator on the statement's own expression, once: the trim, the text
// after the first "=" and its form.
StatementPlan* Interpritator::PlanOf(const Statement& st, char use, const char* expression)
{
    StatementPlan* plan = m_CacheOn ? st.plan : nullptr;
    if (!plan)
        return nullptr;
    if (plan->use != use) {
        plan->use = use;
        plan->at = NameCache();
        Prepare(plan, expression);
    }
    return plan;
}

void Interpritator::Prepare(StatementPlan* plan, const char* expression)
{
    plan->shaped = false;
    Buffer b;
    b.Set(expression);
    if (b.FromEquals() && b.s[1] != '\x01') {
        plan->shape = Shape();
        MakeShape(b.s, &plan->shape);
        plan->shaped = plan->shape.form != 0;
        plan->text.assign(b.s, b.n);
    }
}

const char* Interpritator::Value(LocalPeremen* local, const char* name, NameCache* cache)
{
    unsigned long localGen = local ? local->Generation() : 0;
    if (cache && cache->where >= 0 && cache->localGen == localGen &&
        cache->globalGen == m_Global.Generation()) {
        if (cache->where == 1)
            return local->At(cache->index)->value;
        if (cache->where == 2)
            return m_Global.At(cache->index)->value;
        return name;
    }
    int where = 0;
    unsigned long index = 0;
    const char* value = name;
    if (*name && !IsDigit(*name) && *name != '-' && *name != '+') {
        const Peremen* v = local ? local->FindAny(name) : nullptr;
        if (v && (v->kind == kVariable || v->kind == kDefine)) {
            where = 1;
            index = local->IndexOf(v);
            value = v->value;
        } else if ((v = m_Global.FindAny(name)) != nullptr &&
                   (v->kind == kVariable || v->kind == kDefine)) {
            where = 2;
            index = m_Global.IndexOf(v);
            value = v->value;
        }
    }
    if (cache) {
        cache->localGen = localGen;
        cache->globalGen = m_Global.Generation();
        cache->where = where;
        cache->index = index;
    }
    return value;
}

void Interpritator::Resolve(LocalPeremen* local, const char* name, char* out, int size)
{
    const char* v = Value(local, name);
    if (out != v)
        PutText(out, size, v);
}

void Interpritator::Finish(LocalPeremen* local, const char* text, char* out)
{
    const Peremen* v = local ? local->Find(text, kVariable) : nullptr;
    if (!v)
        v = m_Global.Find(text, kVariable);
    PutText(out, kExprRoom, v ? v->value : text);
}

void Interpritator::Evaluate(LocalPeremen* local, const Peremen* target, char* io, const char* current)
{
    EvaluateAs(local, target, io, current, nullptr, nullptr);
}

void Interpritator::EvaluateAs(LocalPeremen* local, const Peremen* target, char* io,
                               const char* current, Shape* known, const char* knownText)
{
    // The current value is copied only when it lies in the buffer that is rewritten.
    char cur[kValueRoom];
    const char* now = current;
    if (current && current >= io && current < io + kExprRoom) {
        PutText(cur, sizeof cur, current);
        now = cur;
    }
    // A kept form of one operand or one operator gives its value without the text: the buffer
    // is filled for a call only, whose result is written into it.
    Buffer b;
    if (known && !m_Abort) {
        if (known->form == 3)
            b.Set(knownText);
    } else {
        known = nullptr;
        b.Set(io);
    }
    for (;;) {
        Shape* shape = known;
        known = nullptr;
        EvalStep step = shape ? EVAL_GO_ON : TextStep(b, io, now, &shape);
        if (step == EVAL_GO_ON && shape)
            step = KeptStep(local, target, b, io, *shape, now, known);
        if (step == EVAL_GO_ON)
            step = RewriteStep(local, target, b, io, now);
        if (step == EVAL_DONE)
            return;
        if (step == EVAL_FINISH)
            break;
    }
    Finish(local, b.s + 1, io);
}

// The text rewritten once: its indexes, then a call or a group, else one operator.
Interpritator::EvalStep Interpritator::RewriteStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b,
                                                   char* io, const char*& now)
{
    // One pass over the expression for what the steps below look for.
    bool bracket = false, mark = false;
    int lastOpen = -1;
    for (int p = 1; p < b.n; ++p) {
        char c = b.s[p];
        if (c == '[')
            bracket = true;
        else if (c == '(')
            lastOpen = p;
        else if (c == '\x01')
            mark = true;
    }
    if (bracket) {
        IndexStep(local, target, b);
        // The indexes rewrote the text.
        const char* o = strrchr(b.s + 1, '(');
        lastOpen = o ? (int)(o - b.s) : -1;
    }
    if (lastOpen > 0) {
        EvalStep step = GroupStep(local, target, b, io, lastOpen, now);
        if (step != EVAL_GO_ON)
            return step;
    }

    // A text value is not computed.
    if (mark || (bracket && memchr(b.s + 1, '\x01', b.n - 1)))
        return EVAL_FINISH;
    return OperatorStep(local, b, io);
}

// The buffer as a text: done when it is no expression (its value, or ++ and -- of the current
// value, goes to io), finish when it is a text value, else on with its kept form when caching.
Interpritator::EvalStep Interpritator::TextStep(EvalBuffer& b, char* io, const char* now, Shape** shape)
{
    if (m_Abort)
        return EVAL_FINISH;
    if (!b.FromEquals()) {
        if (!strcmp(b.s, "++") || !strcmp(b.s, "--")) {
            double v = now ? Number(now) : 0;
            FormatG(b.s[0] == '+' ? v + 1 : v - 1, io, kExprRoom);
        } else {
            PutText(io, kExprRoom, now ? now : b.s);
        }
        return EVAL_DONE;
    }
    if (b.s[1] == '\x01')
        return EVAL_FINISH;
    if (m_CacheOn)
        *shape = &ShapeOf(b.s);
    return EVAL_GO_ON;
}

Interpritator::EvalStep Interpritator::KeptStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b,
                                                char* io, Shape& sh, const char*& now, Shape*& known)
{
    if (sh.form == 1) {
        Finish(local, sh.left.c_str(), io);
        return EVAL_DONE;
    }
    if (sh.form == 2) {
        char res[64];
        const char* lv = Value(local, sh.left.c_str(), &sh.leftAt);
        const char* rv = Value(local, sh.right.c_str(), &sh.rightAt);
        ComputeTexts(sh.op, lv, rv, res, sizeof res);
        Finish(local, res, io);
        return EVAL_DONE;
    }
    if (sh.form != 3)
        return EVAL_GO_ON;
    Joined joined;
    for (size_t i = 0; i < sh.args.size(); ++i)
        if (!joined.Add(Value(local, sh.args[i].c_str(), &sh.argsAt[i])))
            break;
    char result[kExprRoom];
    PutText(result, sizeof result, now ? now : "");
    CallFunction(local, target, sh.left.c_str(), joined.Close(), result, sh.builtin);
    if (m_Abort)
        return EVAL_FINISH;
    b.Replace(1, b.n, result);
    now = nullptr;
    // A function gives the same text again and again (a sum of its parameters): its form is
    // found once.
    StatementPlan* then = sh.then.get();
    if (!then || then->from != result) {
        if (!then) {
            sh.then = std::make_shared<StatementPlan>();
            then = sh.then.get();
        }
        then->from = result;
        Prepare(then, b.s);
    }
    if (then->shaped) {
        known = &then->shape;
        if (known->form == 3)
            b.Set(then->text.c_str());
    }
    return EVAL_AGAIN;
}

// Indexes: the text between brackets is an expression of its own.
void Interpritator::IndexStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b)
{
    for (int from = 1;;) {
        char* open = (char*)memchr(b.s + from, '[', b.n - from > 0 ? b.n - from : 0);
        if (!open)
            break;
        int o = (int)(open - b.s);
        char* close = (char*)memchr(b.s + o, ']', b.n - o);
        if (!close)
            break;
        int c = (int)(close - b.s);
        char sub[kExprRoom];
        sub[0] = '=';
        int len = c - o - 1;
        memcpy(sub + 1, b.s + o + 1, len);
        sub[len + 1] = 0;
        Evaluate(local, target, sub, nullptr);
        b.Replace(o + 1, c, sub);
        from = o + 1 + (int)strlen(sub) + 1;
        if (from >= b.n)
            break;
    }
}

// Calls and groups, the innermost (last) parenthesis first.
Interpritator::EvalStep Interpritator::GroupStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b,
                                                 char* io, int lastOpen, const char*& now)
{
    int k = lastOpen;
    int j = k - 1;
    while (j >= 1 && IsBlank(b.s[j]))
        --j;
    if (k > 1 && j >= 1 && !IsOp(b.s[j]))
        return CallStep(local, target, b, io, k, j, now);
    b.RemoveBlanks();
    char* open = strrchr(b.s + 1, '(');
    k = (int)(open - b.s);
    int c = CloseOf(b, k);
    if (c < 0) {
        PutText(io, kExprRoom, b.s);
        return EVAL_DONE;
    }
    char sub[kExprRoom];
    sub[0] = '=';
    memcpy(sub + 1, b.s + k + 1, c - k - 1);
    sub[c - k] = 0;
    Evaluate(local, target, sub, nullptr);
    b.Replace(k, c + 1, sub);
    return EVAL_AGAIN;
}

// A call whose name ends at nameEnd and whose arguments open at k: its result replaces it.
Interpritator::EvalStep Interpritator::CallStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b,
                                                char* io, int k, int nameEnd, const char*& now)
{
    int ns = nameEnd;
    while (!IsOp(b.s[ns - 1]))
        --ns;
    while (IsBlank(b.s[ns]))
        ++ns;
    char name[kExprRoom];
    memcpy(name, b.s + ns, nameEnd + 1 - ns);
    name[nameEnd + 1 - ns] = 0;
    int c = CloseOf(b, k);
    if (c < 0) {
        PutText(io, kExprRoom, b.s);
        return EVAL_DONE;
    }
    // The arguments, names replaced by their values.
    Joined joined;
    int p = k + 1, count = 0;
    while (p <= c && count < kMaxArgs) {
        int a, e, q = NextArgument(b.s, p, c, &a, &e);
        char arg[kExprRoom];
        memcpy(arg, b.s + a, e - a);
        arg[e - a] = 0;
        if (!joined.Add(Value(local, arg)))
            break;
        ++count;
        p = q + 1;
    }
    char result[kExprRoom];
    PutText(result, sizeof result, now ? now : "");
    CallFunction(local, target, name, joined.Close(), result, -1);
    if (m_Abort)
        return EVAL_FINISH;
    b.Replace(ns, c + 1, result);
    now = nullptr;
    return EVAL_AGAIN;
}

// The operators by class, one at a time: done when the text is left as it is, again after one
// was computed, finish when none is left.
Interpritator::EvalStep Interpritator::OperatorStep(LocalPeremen* local, EvalBuffer& b, char* io)
{
    b.RemoveBlanks();
    b.Collapse("+-", '-');
    b.Collapse("-+", '-');
    b.Collapse("--", '+');
    b.Collapse("++", '+');
    b.Collapse("==", '=');
    for (int cls = 0; cls < 4; ++cls) {
        if (cls == 1 && b.s[1] == '+') {
            b.Erase(1);
            PutText(io, kExprRoom, b.s);
            return EVAL_DONE;
        }
        int p = FindOperator(b, cls);
        if (p < 0)
            continue;
        if (cls == 0 && IsOp(b.s[p + 1]) && b.s[p + 1] != '-') {
            b.Erase(p + 1);
            PutText(io, kExprRoom, b.s);
            return EVAL_DONE;
        }
        if (cls >= 2 && p == 1) {
            b.Erase(1);
            PutText(io, kExprRoom, b.s);
            return EVAL_DONE;
        }
        int r0 = p + 1, r1 = r0;
        while (r1 < b.n && !IsBoundary(b.s, r1))
            ++r1;
        if (r1 == r0 && (b.s[r0] == '-' || b.s[r0] == '+')) {
            r1 = r0 + 1;
            while (r1 < b.n && !IsBoundary(b.s, r1))
                ++r1;
            if (r1 == r0 + 1)
                r1 = r0;
        }
        int l0 = p;
        while (l0 > 1 && !IsBoundary(b.s, l0 - 1))
            --l0;
        if (l0 > 1 && IsSign(b.s, l0 - 1))
            --l0;
        if (l0 == p || r1 == r0)
            continue;
        char left[kExprRoom], right[kExprRoom], lv[kValueRoom], rv[kValueRoom];
        memcpy(left, b.s + l0, p - l0);
        left[p - l0] = 0;
        memcpy(right, b.s + r0, r1 - r0);
        right[r1 - r0] = 0;
        Resolve(local, left, lv, sizeof lv);
        Resolve(local, right, rv, sizeof rv);
        char res[64];
        Compute(b.s[p], Number(lv), Number(rv), lv, rv, res, sizeof res);
        b.Replace(l0, r1, res);
        return EVAL_AGAIN;
    }
    return EVAL_FINISH;
}
