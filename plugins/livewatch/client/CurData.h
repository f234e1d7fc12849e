// The readers of the online connection's current-position blocks: full lists (type 3), updates
// (4), chains of last points (5) and events (25). Each reads one item against the end of the
// item and of the block, cuts texts to their fields, and hands back what the item says: the
// device record and its changes. The caller applies them to its device table.
#pragma once

#include "MakeMasCmd.h"
#include "records.h"

// What an item reader found.
enum {
    CURDATA_ITEM = 1,      // an item was read
    CURDATA_DROPPED = 0,   // an item whose own length was too short for its fields: skipped
    CURDATA_END = -1,      // no more items (the block ended, or what is left of it is no item)
};

// Longest event text kept.
#define CURDATA_EVENT_TEXT 256

// One item of an update: the fields it carries in record, and which of them.
struct CurUpdate {
    LastTo record;         // name, number, cur, valid (with coordinates), state and the tail fields
    BYTE flags;            // the item's record flags
    bool coords;           // the item carries a coordinate part (valid is to be taken)
};

// One chain of last points: its device and points (at most LASTTO_MAXCHAIN kept).
struct CurChain {
    char name[LASTTO_NAMELEN];
    INT32 number;
    unsigned long kept;
};

// One event item.
struct CurEvent {
    char name[LASTTO_NAMELEN];
    INT32 number;
    UINT32 time;
    char text1[CURDATA_EVENT_TEXT];
    char text2[CURDATA_EVENT_TEXT];
    INT32 value1;
    INT32 value2;
    BYTE show;
    BYTE kind;             // 0xFE: the device's state is value1; 0xFC: its alarm is value1 != 0
    CurEventExt ext;
};

// One device of a full list, in *r (changed set).
int ReadFullItem(MakeMasCmd& c, LastTo* r);
// One item of an update.
int ReadUpdateItem(MakeMasCmd& c, CurUpdate* u);
// The changes of an update to the device's record in the table.
void ApplyUpdate(LastTo* r, const CurUpdate& u);
// A record for a device an update names that the table does not have.
void UpdateAsNewRecord(const CurUpdate& u, LastTo* r);
// One chain; its points into points (room for LASTTO_MAXCHAIN). False at the end.
bool ReadChainItem(MakeMasCmd& c, CurChain* chain, _MTochka* points);
// One event; extension: the items carry their extension record. False at the end.
bool ReadEventItem(MakeMasCmd& c, bool extension, CurEvent* e);
// The change of an event to the device's record (state or alarm); the other kinds change none.
void ApplyEvent(LastTo* r, const CurEvent& e);
