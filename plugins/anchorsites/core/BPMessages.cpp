/*
 * Serves lookups through the caller's own buffer: its length is checked, the name, key or position
 * is copied out, the store is asked, and the result is written back only when the store answers
 * true. Otherwise the buffer stays as it was.
 */
#include "BPMessages.h"

#include <string.h>

namespace {

// A length of 0 counts as not given and passes; 4000 for a 4880-byte record does not.
bool Covers(const PluginMsg& msg, size_t size)
{
    return msg.data && (msg.len == 0 || msg.len >= size);
}

// The name of words 3 on, cut to the words that hold it.
void NameOf(const PluginMsg& msg, char* out)
{
    memcpy(out, msg.name, PLUGINMSG_NAMELEN);
    // The name may fill its field without a NUL, hence the extra byte.
    out[PLUGINMSG_NAMELEN] = 0;
}

}  // namespace

int AnswerFindBasePoint(StBPoints& store, const PluginMsg& msg)
{
    if (!Covers(msg, sizeof(BasePointRecord)))
        return 0;
    char name[PLUGINMSG_NAMELEN + 1];
    NameOf(msg, name);
    BasePointRecord r;
    if (!store.FindByName(name, &r))
        return 0;
    memcpy((void*)msg.data, &r, sizeof r);
    return 1;
}

int AnswerBasePointTask(StBPoints& store, const PluginMsg& msg)
{
    if (!Covers(msg, sizeof(BasePointTask)))
        return 0;
    char name[PLUGINMSG_NAMELEN + 1];
    NameOf(msg, name);
    BasePointTask key;
    memcpy(&key, (const void*)msg.data, sizeof key);
    if (!store.FindTask(name, &key))
        return 0;
    memcpy((void*)msg.data, &key, sizeof key);
    return 1;
}

int AnswerFindBasePointAt(StBPoints& store, const PluginMsg& msg)
{
    if (!Covers(msg, sizeof(BasePointRecord)))
        return 0;
    // Read out first, because the answer overwrites these same bytes.
    float lat, lon;
    memcpy(&lat, (const char*)msg.data + 4, 4);
    memcpy(&lon, (const char*)msg.data + 8, 4);
    BasePointRecord r;
    if (store.FindAt(lat, lon, &r))
        memcpy((void*)msg.data, &r, sizeof r);
    return 1;
}
