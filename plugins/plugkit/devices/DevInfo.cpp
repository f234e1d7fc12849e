/*
 * Reads a device information block into a record, merges one record into another and packs a
 * record for sending. ReadDevInfo takes the fields in block order through the one read position of
 * MakeMasCmd, so each helper has to consume exactly its own bytes; the first that fails ends the
 * reading, with the earlier fields already stored. BuildDevInfoWrite puts name and number first
 * and then follows the same order, with EventBlockLength sizing the two event blocks.
 */
#include "DevInfo.h"

#include <string.h>

#include "PvHelpers.h"
#include "ZorbHelpers.h"

namespace {

// A NUL-terminated text into a field of size bytes; false (nothing read) when it has no NUL
// inside the block. *tooLong is set when it did not fit.
bool TakeText(MakeMasCmd& m, char* field, unsigned long size, bool* tooLong = 0)
{
    const unsigned char* at = m.Current();
    unsigned long left = m.Remaining();
    const unsigned char* nul = at ? (const unsigned char*)memchr(at, 0, left) : 0;
    if (!nul)
        return false;
    unsigned long n = (unsigned long)(nul - at);
    // A text needs room for its NUL, so 20 characters in a field of 20 are too long and are cut to
    // 19.
    if (tooLong)
        *tooLong = n >= size;
    if (n > size - 1)
        n = size - 1;
    memcpy(field, at, n);
    memset(field + n, 0, size - n);
    // Skips the whole text and its NUL even when the field got less, so the next field is read
    // from its true start.
    m.Skip((unsigned long)(nul - at) + 1);
    return true;
}

bool Take(MakeMasCmd& m, void* field, unsigned long n)
{
    return m.GetMas(field, n) == MakeMasCmd::MAS_OK;
}

// An event block of L bytes into a 3,280-byte field; false when the block is not all there.
bool TakeEventBlock(MakeMasCmd& m, BYTE* field, unsigned long L)
{
    if (L > m.Remaining())
        return false;
    // With L = 4000, 3,280 bytes are stored and 720 skipped; a shorter block leaves zeros after it
    // in the field.
    unsigned long n = L < SENSOREVENT_BLOCK ? L : SENSOREVENT_BLOCK;
    memset(field, 0, SENSOREVENT_BLOCK);
    m.GetMas(field, n);
    m.Skip(L - n);
    return true;
}

bool ReadInputTexts(MakeMasCmd& m, OndrelDev* r, bool* older)
{
    const unsigned char* at = m.Current();
    // The newer layout is a 4-byte length and then a block starting with FF 00, so those two bytes
    // show at offsets 4 and 5. Looking does not move the read position, and the older layout can
    // still be read from the same place.
    if (at && m.Remaining() >= 6 && at[4] == 0xFF && at[5] == 0x00) {
        UINT32 L;
        Take(m, &L, 4);
        return TakeEventBlock(m, r->inputEvents, L);
    }
    // The older layout: no length before them, twelve texts each with a length byte.
    BYTE slots[SENSOREVENT_OLD_INPUTS];
    memset(slots, 0, sizeof slots);
    for (int i = 0; i < 12; ++i) {
        BYTE n;
        if (!Take(m, &n, 1))
            return false;
        BYTE* slot = slots + i * 255;
        // A slot holds a length byte and up to 254 characters, so a text of 255 keeps 254 and
        // skips 1.
        unsigned long keep = n < 254 ? n : 254;
        if (n > m.Remaining())
            return false;
        slot[0] = (BYTE)keep;
        m.GetMas(slot + 1, keep);
        m.Skip(n - keep);
    }
    // The record changes only after all twelve texts were read; a block that ends earlier leaves
    // inputEvents and *older as they were.
    GMakeFormat0StEventSensorMas(r->inputEvents, SENSOREVENT_BLOCK, slots, sizeof slots);
    *older = true;
    return true;
}

bool ReadServiceTexts(MakeMasCmd& m, OndrelDev* r, bool older)
{
    if (older) {
        if (m.Remaining() == 0)
            return false;
        BYTE slots[SENSOREVENT_OLD_SERVICE];
        memset(slots, 0, sizeof slots);
        // The older service texts carry no length, so the rest of the block is taken, up to the
        // size of slots. A short rest is still converted, with zeros behind it, but the answer
        // false then ends the reading before ReadTail.
        unsigned long n = m.Remaining() < sizeof slots ? m.Remaining() : sizeof slots;
        m.GetMas(slots, n);
        GMakeFormat0StEventSensorMas(r->serviceEvents, SENSOREVENT_BLOCK, slots, sizeof slots);
        return n == sizeof slots;
    }
    UINT32 L2;
    return Take(m, &L2, 4) && TakeEventBlock(m, r->serviceEvents, L2);
}

bool ReadTail(MakeMasCmd& m, OndrelDev* r)
{
    return Take(m, r->set7448, sizeof r->set7448) && Take(m, &r->vip, 1) && Take(m, &r->set7516, 4) &&
           Take(m, r->set432, sizeof r->set432) && Take(m, &r->correctInput, 1) && Take(m, &r->correctSpeed, 2) &&
           Take(m, &r->linkPeriod, 2) && TakeText(m, r->duress, sizeof r->duress) &&
           Take(m, &r->correctAccel, 2) && Take(m, &r->speedPermitted, 2);
}

}  // namespace

void ReadDevInfo(MakeMasCmd& m, OndrelDev* r, bool* older)
{
    *older = false;
    bool noteTooLong = false;
    if (!Take(m, &r->set122, 4))
        return;
    for (int i = 0; i < 12; ++i)
        if (!TakeText(m, r->inputs[i], sizeof r->inputs[i]))
            return;
    if (!Take(m, &r->set444, 4) || !TakeText(m, r->username, sizeof r->username))
        return;
    if (!Take(m, &r->basePoint, 4) || !Take(m, &r->flags, 1))
        return;
    // fixX and fixY are in the block only when the flag just read is set; otherwise the record
    // keeps its old values. BuildDevInfoWrite follows the same condition.
    if ((r->flags & ONDRELDEV_FIXEDPOS) && !(Take(m, &r->fixX, 4) && Take(m, &r->fixY, 4)))
        return;
    if (!Take(m, &r->inputsOn, 4) || !Take(m, r->set576, sizeof r->set576))
        return;
    // A note that does not fit ends the reading, with its cut text already stored; other texts are
    // cut and the reading goes on.
    if (!TakeText(m, r->note, sizeof r->note, &noteTooLong) || noteTooLong)
        return;
    if (!ReadInputTexts(m, r, older))
        return;
    if (!Take(m, &r->linkFlags, 4) || !Take(m, &r->inputsMask2, 4) || !Take(m, &r->serviceOn, 4))
        return;
    if (!ReadServiceTexts(m, r, *older))
        return;
    ReadTail(m, r);
}

unsigned long EventBlockLength(const BYTE* block, unsigned long size)
{
    // A block without the FF 00 header counts as empty, and the write then sends a length of 0 for
    // it.
    if (size < 6 || block[0] != 0xFF || block[1] != 0x00)
        return 0;
    UINT32 L;
    memcpy(&L, block + 2, 4);
    unsigned long n = (unsigned long)L + 6;
    // L = 100 gives 106. The first test catches a sum that wrapped: L = 0xFFFFFFFF makes n = 5,
    // and size is returned instead.
    return n < (unsigned long)L || n > size ? size : n;
}

namespace {

template <class T>
bool MergeField(T& to, const T& from)
{
    if (memcmp(&to, &from, sizeof to) == 0)
        return false;
    memcpy(&to, &from, sizeof to);
    return true;
}

bool MergeText(char* to, const char* from, size_t size)
{
    // Bytes after the NUL are not compared, so leftovers there do not count as a change.
    if (strncmp(to, from, size - 1) == 0)
        return false;
    CopyText(to, size, from);
    return true;
}

}  // namespace

bool MergeDevInfo(OndrelDev* t, const OndrelDev& c)
{
    bool changed = false;
    // The |= form runs each merge, where || would skip the remaining fields after the first
    // change. Name and number are not merged.
    changed |= MergeField(t->set122, c.set122);
    for (int i = 0; i < 12; ++i)
        changed |= MergeText(t->inputs[i], c.inputs[i], sizeof t->inputs[i]);
    changed |= MergeField(t->set444, c.set444);
    changed |= MergeText(t->username, c.username, sizeof t->username);
    changed |= MergeField(t->basePoint, c.basePoint);
    changed |= MergeField(t->flags, c.flags);
    changed |= MergeField(t->fixX, c.fixX);
    changed |= MergeField(t->fixY, c.fixY);
    changed |= MergeField(t->inputsOn, c.inputsOn);
    changed |= MergeField(t->set576, c.set576);
    changed |= MergeText(t->note, c.note, sizeof t->note);
    changed |= MergeField(t->inputEvents, c.inputEvents);
    changed |= MergeField(t->linkFlags, c.linkFlags);
    changed |= MergeField(t->inputsMask2, c.inputsMask2);
    changed |= MergeField(t->serviceOn, c.serviceOn);
    changed |= MergeField(t->serviceEvents, c.serviceEvents);
    changed |= MergeField(t->set7448, c.set7448);
    changed |= MergeField(t->vip, c.vip);
    changed |= MergeField(t->set7516, c.set7516);
    changed |= MergeField(t->set432, c.set432);
    changed |= MergeField(t->correctInput, c.correctInput);
    changed |= MergeField(t->correctSpeed, c.correctSpeed);
    changed |= MergeField(t->linkPeriod, c.linkPeriod);
    changed |= MergeText(t->duress, c.duress, sizeof t->duress);
    changed |= MergeField(t->correctAccel, c.correctAccel);
    changed |= MergeField(t->speedPermitted, c.speedPermitted);
    changed |= MergeField(t->workTime, c.workTime);
    changed |= MergeField(t->set7556, c.set7556);
    changed |= MergeField(t->set7560, c.set7560);
    return changed;
}

int BuildDevInfoWrite(const OndrelDev& r, MakeMasCmd* out)
{
    char text[256];
    MakeMasCmd& m = *out;
    m.Init();
    int e = 0;
    // e keeps the first failure and both helpers add nothing after it, so one return value covers
    // the whole write. Texts go out with their NUL, which TakeText searches for.
    auto str = [&](const char* s, size_t size) {
        CopyText(text, size < sizeof text ? size : sizeof text, s);
        if (!e)
            e = m.AddMas(text, (unsigned long)strlen(text) + 1);
    };
    auto raw = [&](const void* p, unsigned long n) {
        if (!e)
            e = m.AddMas(p, n);
    };
    str(r.name, sizeof r.name);
    raw(&r.number, 4);
    raw(&r.set122, 4);
    for (int i = 0; i < 12; ++i)
        str(r.inputs[i], sizeof r.inputs[i]);
    raw(&r.set444, 4);
    str(r.username, sizeof r.username);
    raw(&r.basePoint, 4);
    raw(&r.flags, 1);
    if (r.flags & ONDRELDEV_FIXEDPOS) {
        raw(&r.fixX, 4);
        raw(&r.fixY, 4);
    }
    raw(&r.inputsOn, 4);
    raw(r.set576, sizeof r.set576);
    str(r.note, sizeof r.note);
    // The length sent ahead of the block includes the block's own 6-byte header, which is how
    // TakeEventBlock counts it.
    UINT32 L = (UINT32)EventBlockLength(r.inputEvents, sizeof r.inputEvents);
    raw(&L, 4);
    raw(r.inputEvents, L);
    raw(&r.linkFlags, 4);
    raw(&r.inputsMask2, 4);
    raw(&r.serviceOn, 4);
    UINT32 L2 = (UINT32)EventBlockLength(r.serviceEvents, sizeof r.serviceEvents);
    raw(&L2, 4);
    raw(r.serviceEvents, L2);
    raw(r.set7448, sizeof r.set7448);
    raw(&r.vip, 1);
    raw(&r.set7516, 4);
    raw(r.set432, sizeof r.set432);
    raw(&r.correctInput, 1);
    raw(&r.correctSpeed, 2);
    raw(&r.linkPeriod, 2);
    str(r.duress, sizeof r.duress);
    raw(&r.correctAccel, 2);
    raw(&r.speedPermitted, 2);
    raw(&r.workTime, 1);
    raw(&r.set7556, 4);
    raw(r.set7560, sizeof r.set7560);
    return e;
}
