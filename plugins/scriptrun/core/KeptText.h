// What statements are read from: a script file loaded and prepared line by line, or the text
// an interpreter keeps with its lines already prepared and split.
#pragma once

#include <string>
#include <deque>
#include <vector>

#include "Interpritator.h"

// What a kept statement remembers between its runs: the form of its expression (as the evaluator
// finds it, the blanks and the leading "=" already dealt with) and where its assigned variable
// was found, valid while neither table changed its generation.
struct StatementPlan {
    char use = 0;  // 0 not looked at yet; 'A' assignment, 'C' condition, 'F' call
    bool shaped = false;
    std::string text;  // the expression as the evaluator takes it apart
    std::string from;  // after a call: the text the call gave
    Interpritator::Shape shape;
    Interpritator::NameCache at;
};

// A function of the kept text as its calls find it again.
struct Interpritator::FunctionSlot {
    std::string name;
    int outcome;  // 1 found, 0 missing, -2 a header without "("
    size_t header;
    std::vector<std::string> params;  // the header's parameter names
    // Where each parameter and the last result's name were found in the table of the last
    // call, valid while that table keeps its generation (where: 1 found, 0 not found).
    std::vector<NameCache> paramsAt;
    std::string result;
    NameCache resultAt;
};

struct Interpritator::Kept {
    std::string text;
    bool stamped = false;
    FILETIME time = {0, 0};
    ULONGLONG size = 0;
    bool built = false;
    unsigned long generation = 0;
    std::vector<Statement> lines;
    std::vector<StatementPlan> plans;  // one per line, each line points to its own
    using Slot = FunctionSlot;
    // A slot stays where it is while its function runs and others are added.
    std::deque<Slot> functions;
};

struct Interpritator::Source {
    MFILE* file = nullptr;  // read and prepared line by line
    const Kept* kept = nullptr;  // or the kept, split lines
    size_t index = 0;
    Statement st;
    unsigned long Tell() const { return file ? file->pos : (unsigned long)index; }
    void Seek(unsigned long p)
    {
        if (file)
            ScriptFile::Seek(file, (long)p, 0);
        else
            index = p;
    }
};

