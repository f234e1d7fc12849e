// Reading the "key=value;key=value" settings that the test plug-ins take from an environment
// variable (see testplug.cpp and hostprobe.cpp).
#pragma once

#include <stdlib.h>
#include <string.h>

// The number stored for key in the settings text, or def. The text is cut up while it is read.
inline long PlugConfValue(char* conf, const char* key, long def)
{
    size_t kl = strlen(key);
    for (char* p = conf; *p;) {
        char* end = strchr(p, ';');
        if (end)
            *end = 0;
        if (strncmp(p, key, kl) == 0 && p[kl] == '=')
            return strtol(p + kl + 1, 0, 0);
        if (!end)
            break;
        p = end + 1;
    }
    return def;
}
