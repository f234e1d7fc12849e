// The update client's settings file and the rules both roads decide by: the check answer of
// the HTTP road, and the data road's file list with which of its files are needed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "updatecheck.h"

// The update mode of "rej": check at the program's start, every hour (data road only), off.
enum {
    UPDATE_MODE_START = 0,
    UPDATE_MODE_HOURLY = 1,
    UPDATE_MODE_OFF = 2,
};

// UpDataClient.ini, section "ParamUpdate": "rej" the mode ("2" when missing), "host1" and
// "host2" the HTTP update hosts, "port" their port (80 unless set).
struct UpdateSettings {
    int mode;
    char hosts[2][260];
    unsigned short port;
};
#define UPDATE_SECTION "ParamUpdate"
#define UPDATE_KEY_MODE "rej"
#define UPDATE_DEFAULT_PORT 80

UpdateSettings ReadUpdateSettings(const char* ini);
int ReadUpdateMode(const char* ini);
// "rej" = the mode as "%d"; false when the file could not be written.
bool WriteUpdateMode(const char* ini, int mode);

// The answer to "/?update=tolvaran&var=2": the build text (its first line, cut to 19
// characters when longer than 24), the installer's bare name (second line, a safe name ending
// in ".exe", no folder), the build number at the start of the build text, and the installer's
// SHA-256 on the third line.
struct CheckAnswer {
    char build[25];
    char file[260];
    unsigned long number;
    unsigned char digest[UPDATE_DIGEST_SIZE];
    bool hasDigest;
};
// False when the body has no line break. The file name and the digest are read as given;
// IsOfferable tells whether the answer may be offered.
bool ParseCheckAnswer(const char* body, unsigned long length, CheckAnswer* out);
bool IsOfferable(const CheckAnswer& answer);
// The low 32 bits of a module file's file version (third part x 65,536 + fourth part); 0
// without a version resource.
unsigned long ProgramBuild(const char* path);

// One record of the data road's file list (block 8).
struct UpdateRecord {
    std::string name;
    unsigned long version[4];
    unsigned long size;
};
// The records of a block-8 payload (after its type byte); false when a record is cut short or
// its name is not terminated (the records before it are kept).
bool ParseUpdateList(const unsigned char* payload, unsigned long length, std::vector<UpdateRecord>* out);
// Whether the installed file at path is older than the record: the four version words compared
// in order; a file without version information (all words 0 on both sides) is needed when it
// exists with another size.
bool IsFileNeeded(const char* path, const UpdateRecord& record);
// The four version words of a file in the list's order (product high, low, file high, low);
// all 0 without a version resource or file.
void FileVersionWords(const char* path, unsigned long out[4]);
