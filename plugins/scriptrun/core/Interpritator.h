// The interpreter of one script: its file, its tables of names, the evaluator of expressions and
// the statements of its functions.
//
// A script is a text. At its top level it declares window elements, global variables, defines
// and functions; the functions run when the host sends the script a message or one of its
// elements reports an event. Values are texts: an expression is computed by rewriting its text
// in place until no operator, call or parenthesis is left.
//
// The interpreter keeps the unscrambled text of its file with its prepared and split lines and
// where each function starts, so that a call does not read the file again; the kept text is
// dropped by SetFile and when the file's size or time has changed. With the cache off every call
// loads the file again and prepares each line as it is read; the results are the same.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KMultiStruct.h"
#include "LocalPeremen.h"
#include "ScriptFile.h"

class Interpritator;
struct EvalBuffer;

// A built-in function: the argument text is the parenthesised, comma-separated text built by
// the evaluator; the result buffer (240 characters) starts with the current value. Answers 0
// when done, -2 when something the built-in needs is missing (the user function of the same
// name is then tried).
typedef int (*ScriptBuiltin)(Interpritator* owner, LocalPeremen* local, const Peremen* target,
                             const char* args, char* result);

// Makes and destroys the element objects of the class words. Without one, elements are records
// without an object.
class ElementFactory {
public:
    virtual ~ElementFactory() {}
    // The new element, or null when it cannot be made (the script then goes on without it).
    virtual void* Create(Interpritator* owner, const char* classWord, const char* name) = 0;
    virtual void Destroy(void* element, const char* classWord) = 0;
};

enum { kElementNameRoom = 40, kExprRoom = 240, kResultRoom = 256, kMaxCallArgs = 5 };

struct ElementRecord {
    void* element;
    char name[kElementNameRoom];
    char classWord[kElementNameRoom];
};

struct StatementPlan;

// One prepared line split for the statement reader.
struct Statement {
    char word[kExprRoom];
    char rest[kExprRoom];
    int kind;
    StatementPlan* plan;  // of a kept line: its expression taken apart once; null otherwise
};

// Steps of one handler run before the script is stopped.
enum : unsigned long { kDefaultStepBudget = 10000000ul };
// The step budget kept in the plug-in's settings file (section "Scripts", key "StepBudget");
// the default when it is missing or 0.
unsigned long StepBudgetSetting(const char* iniPath);

class Interpritator {
public:
    Interpritator();
    ~Interpritator();
    Interpritator(const Interpritator&) = delete;
    Interpritator& operator=(const Interpritator&) = delete;

    // Settings of the interpreter; the key is the one files are read with.
    void SetKey(const unsigned char key[kScriptKeyBytes]);
    void SetStepBudget(unsigned long steps) { m_Budget = steps ? steps : kDefaultStepBudget; }
    void SetCaching(bool on);
    bool Caching() const { return m_CacheOn; }
    // Built-ins by number (1 to 64); a null slot or table leaves the name to user functions.
    void SetBuiltins(const ScriptBuiltin* table, int count);
    void SetElementFactory(ElementFactory* factory) { m_Factory = factory; }

    // Frees all earlier state, loads the file and builds the tables. Answers 0.
    int SetFile(const char* path);
    void FreeStruct();
    // Runs the named user function with the given arguments (at most 5 are used) in `local`, or
    // in a table of its own when `local` is null. `out` (256 characters) receives the result.
    // Answers 1 when the function was found and run, 0 when the file cannot be read or has no
    // such function, -2 when a function header has no "(".
    int MakeFunction(LocalPeremen* local, const char* name, char* out, const char* const* args,
                     int argCount);
    // A handler run: the function in `table` (a fresh table when null) with the step budget
    // counted from 0; a run stopped by the budget writes a log line naming the script and the
    // function.
    int RunHandler(const char* name, const char* const* args, int argCount, char* out,
                   LocalPeremen* table = nullptr);

    // Evaluates the expression buffer (240 characters) in place. `current` is the value of the
    // assigned variable, or null.
    void Evaluate(LocalPeremen* local, const Peremen* target, char* buffer, const char* current);
    // Cuts the comment, trims and replaces the defines of a line (240 characters) in place.
    void PrepareLine(char* line);
    // Splits a prepared line into word, rest and kind.
    void SplitStatement(const char* line, Statement* out);

    // The script's caption: the NAME_PLUGIN variable or define, quote marks removed.
    void GetCaption(char* out, int size);
    ElementRecord* FindElement(const char* name);
    bool RemoveElement(const char* name);
    unsigned long ElementCount() { return m_Elements.GetCount(); }
    ElementRecord* ElementAt(unsigned long index);
    // For the editor's colouring: a word of the language, a copy of a global record.
    static const Peremen* WordRow(int index) { return WordTable::Row(index); }
    Peremen GlobalRecord(unsigned long index);

    LocalPeremen& Globals() { return m_Global; }
    const char* Path() const { return m_Path; }
    // The answer of the body of the last function that ended (0, 11 or -2).
    int LastAnswer() const { return m_LastAnswer; }
    // Whether the last handler run was ended by the step budget or by calls or blocks nested too
    // deep.
    bool Stopped() const { return m_Stopped; }
    // How many times the script text was loaded from its file (for the cache's tests).
    unsigned long Loads() const { return m_Loads; }

    struct Source;  // where statements are read from: a loaded file or the kept lines
    struct Kept;
    struct FunctionSlot;
    // The form of an expression buffer found once and used again: a single operand or one
    // operator between two operands, with the blanks already removed.
    // Where a name of a kept expression was last found, valid while neither table changed its
    // generation.
    struct NameCache {
        unsigned long localGen = 0, globalGen = 0;
        int where = -1;  // -1 not known, 0 the name itself, 1 the local table, 2 the global one
        unsigned long index = 0;
    };
    struct Shape {
        int form;  // 0 anything else, 1 one operand, 2 left, operator, right, 3 a call
        char op;
        int builtin;  // of a call: the built-in's number, 0 for none
        std::string left, right;  // a call: its name in left
        std::vector<std::string> args;
        NameCache leftAt, rightAt;
        std::vector<NameCache> argsAt;
        // Of a call: the text it gave last time and the form of that text as the expression
        // that follows.
        std::shared_ptr<StatementPlan> then;
    };

private:
    friend struct StatementPlan;
    const Statement* Read(Source& src);
    int RunBlock(Source& src, char* result, const char* name, const char* switchValue,
                 LocalPeremen* local, const Peremen* target);
    int RunStatements(Source& src, char* result, const char* name, const char* switchValue,
                      LocalPeremen* local, const Peremen* target);
    int Skip(Source& src, const char* name);
    int FindFunction(Source& src, const char* name, const Statement** header);
    void Assign(const Statement& st, LocalPeremen* local);
    void CallStatement(const Statement& st, LocalPeremen* local, const Peremen* target,
                       const char* start);
    int RunWhile(Source& src, const Statement& st, char* result, LocalPeremen* local,
                 const Peremen* target);
    int RunSwitch(Source& src, const Statement& st, char* result, LocalPeremen* local);
    int RunCase(Source& src, const Statement& st, char* result, const char* switchValue,
                LocalPeremen* local, const Peremen* target);
    int RunBreak(Source& src);
    // st: the statement the condition is of, for its kept plan; null for none.
    int Condition(LocalPeremen* local, const Peremen* target, const char* text,
                  const Statement* st = nullptr);
    // builtin: the name's built-in number, or -1 to look it up.
    void CallFunction(LocalPeremen* local, const Peremen* target, const char* name,
                      const char* args, char* result, int builtin);
    void Resolve(LocalPeremen* local, const char* name, char* out, int size);
    const char* Value(LocalPeremen* local, const char* name, NameCache* cache = nullptr);
    void Finish(LocalPeremen* local, const char* text, char* out);
    bool Tick();
    void Stop(const char* why);
    void LoadPassOne(MFILE* file);
    void MakeElements();
    std::shared_ptr<Kept> KeptText(bool checkFile);
    Shape& ShapeOf(const char* buffer);
    static void MakeShape(const char* buffer, Shape* shape);
    // The text after the first "=" of the expression and its form, into the plan.
    static void Prepare(StatementPlan* plan, const char* expression);
    // Evaluate, with the form of the buffer already known (null: found as it goes).
    void EvaluateAs(LocalPeremen* local, const Peremen* target, char* io, const char* current,
                    Shape* known, const char* knownText);
    int RunIf(Source& src, const Statement& st, char* result, LocalPeremen* local, const Peremen* target);
    bool MayCall(const char* name);
    void RunFunction(Source& src, const char* name, LocalPeremen* table, char* result);
    FunctionSlot* KeptSlot(Kept* kept, const char* name);
    void BindParameters(LocalPeremen* table, FunctionSlot* slot, const Statement* header,
                        const char* const* args, int argCount);
    static const Peremen* ReturnedVariable(LocalPeremen* table, FunctionSlot* slot, const char* result);
    // One step of EvaluateAs: go on to the next kind of step, begin again, stop with io written
    // (done) or with the buffer's text finished into io (finish).
    enum EvalStep { EVAL_GO_ON, EVAL_AGAIN, EVAL_DONE, EVAL_FINISH };
    EvalStep RewriteStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b, char* io,
                         const char*& now);
    EvalStep TextStep(EvalBuffer& b, char* io, const char* now, Shape** shape);
    EvalStep KeptStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b, char* io, Shape& sh,
                      const char*& now, Shape*& known);
    void IndexStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b);
    EvalStep GroupStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b, char* io, int lastOpen,
                       const char*& now);
    EvalStep CallStep(LocalPeremen* local, const Peremen* target, EvalBuffer& b, char* io, int k, int nameEnd,
                      const char*& now);
    EvalStep OperatorStep(LocalPeremen* local, EvalBuffer& b, char* io);
    // The plan of a kept statement for its expression, prepared on first use; null when the
    // expression has no kept form (it is then evaluated as any other).
    StatementPlan* PlanOf(const Statement& st, char use, const char* expression);

    char m_Path[MAX_PATH + 1];
    unsigned char m_Key[kScriptKeyBytes];
    LocalPeremen m_Global;
    KMultiStruct m_Elements;
    ElementFactory* m_Factory;
    ScriptBuiltin m_Builtins[kBuiltinSlots];

    bool m_CacheOn;
    std::shared_ptr<Kept> m_Kept;
    unsigned long m_Loads;
    std::unordered_map<std::string, Shape> m_Shapes;
    std::string m_ShapeKey;

    // State of the running handler.
    unsigned long m_Budget;
    unsigned long m_Steps;
    bool m_Abort;
    bool m_Stopped;
    int m_Depth;
    int m_Blocks;  // blocks running inside each other
    int m_Leave;  // why the last block answered 11
    int m_LastAnswer;
    std::string m_Handler;
    std::string m_Running;
    std::vector<char> m_Frames;  // 'L' loop, 'S' switch, 'F' function
};
