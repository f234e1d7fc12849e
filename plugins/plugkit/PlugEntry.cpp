/*
 * Copies names and icon paths into the host's buffers, taking a null text as empty and skipping a
 * null buffer.
 */
#include "PlugEntry.h"

#include <string.h>

#include "ZorbHelpers.h"

namespace plugkit {

int CopyName(char* buffer, const char* text)
{
    if (!buffer)
        return 0;
    CopyText(buffer, 256, text ? text : "");
    return (int)strlen(buffer);
}

int AnswerIconFile(const PluginMsg& msg, const char* file)
{
    if (msg.data && msg.len)
        CopyText((char*)msg.data, msg.len, file ? file : "");
    return 0;
}

}  // namespace plugkit
