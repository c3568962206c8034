// What the game's editors' info texts share: the level's path in capitals,
// as their file-name lines show it.
#pragma once

#include "demogame/level.h"

#include <cctype>
#include <cstdio>

inline void EditorLevelName(char *out, int size)
{
    snprintf(out, (size_t)size, "%s", LDATA && LDATA->path ? LDATA->path : "");
    for (char *c = out; *c; c++)
        *c = (char)toupper((unsigned char)*c);
}
