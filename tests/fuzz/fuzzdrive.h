// The deterministic mutation driver of the readers: every reader of outside bytes is one entry
// that takes a byte buffer; the driver feeds it each corpus file and each committed finding as
// they are, then their mutations (bit flips, truncations, length fields set to 0, -1, huge and
// just past the end, splices of two inputs), each on a worker with a time limit, with the
// tracked allocations and operator new held to a bound tied to the input's size and the
// watched folders checked for files created, changed or deleted.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct FuzzTarget {
    const char* name;
    // Parses one input; the answer is the reader's own result code (not judged).
    int (*run)(const uint8_t* data, size_t size);
    // Bytes an input of n bytes may allocate in all: base + factor * n.
    unsigned long long allocBase;
    unsigned long long allocFactor;
    // Done once before the first input (loading what the reader needs), may be null.
    void (*prepare)();
    // Turns a 4-byte value into the form the reader's length fields are stored in (scrambled
    // for the map set), may be null.
    void (*encodeField)(uint8_t* field);
};

// The targets of this program.
extern const FuzzTarget g_fuzzTargets[];
extern const size_t g_fuzzTargetCount;

// Writes the program's corpus: one folder per target under root (root\<name>\*.bin), each file
// made by the project's own writers. 0 when all were written.
int MakeFuzzCorpus(const char* root);

// Helpers for the corpus writers.
bool FuzzWriteFile(const std::string& path, const void* data, size_t size);
bool FuzzReadFile(const std::string& path, std::vector<uint8_t>* out);
