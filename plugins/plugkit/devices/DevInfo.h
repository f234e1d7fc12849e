// The device information block (type 19) in both directions: the server's block read into a
// device record, and the write that sends a record's settings back.
#pragma once

#include "MakeMasCmd.h"
#include "plugin.h"

// The fields of a device information block after its name and number, read into rec; a field
// is read only when it lies wholly inside the block, and the first one that does not ends the
// reading (the later fields stay as they were). *older is set when the input texts came in
// the older layout of twelve texts with a length byte.
void ReadDevInfo(MakeMasCmd& block, OndrelDev* rec, bool* older);

// Copies into table every field of the write that differs in caller (texts by content, the
// event blocks, the 32-byte array and the value groups whole); answers whether any did.
bool MergeDevInfo(OndrelDev* table, const OndrelDev& caller);

// The payload of the write (block 19) of rec: name, number and every field of the block.
// 0, or a MakeMasCmd failure.
int BuildDevInfoWrite(const OndrelDev& rec, MakeMasCmd* out);

// The length of a format-0 event block as it is sent (its length field plus the 6-byte header),
// at most the block.
unsigned long EventBlockLength(const BYTE* block, unsigned long size);
