// What the events plug-in stand-in records, shared by the stand-in and the tests.
#pragma once

#include "records.h"

struct DoubleEvent {
    UINT32 time;
    char name[64];
    int number;
    char text1[300];
    int value1;
    BYTE show;
    char text2[300];
    int hadRecord;
    LastTo record;
    int value2;
    BYTE kind;
    CurEventExt ext;
};

struct DoubleMessage {
    UINT32 id;
    UINT32 length;
    unsigned char bytes[1024];
};

typedef void(__cdecl* PFN_DoubleReset)(void);
typedef void(__cdecl* PFN_DoubleSetAnswer)(int);
typedef long(__cdecl* PFN_DoubleCount)(void);
typedef int(__cdecl* PFN_DoubleGetEvent)(long, DoubleEvent*);
typedef int(__cdecl* PFN_DoubleGetMessage)(long, DoubleMessage*);
