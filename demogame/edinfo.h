// What the game's editors' info texts share: names in capitals, as their
// file-name lines show them.
#pragma once

#include "demogame/level.h"
#include "demogame/mainloop.h"

#include <cctype>
#include <cstdio>

// A copy of the text upper-cased, cut to the size.
inline void EditorUpperCopy(char *to, size_t size, const char *text)
{
    snprintf(to, size, "%s", text);
    for (char *at = to; *at; at++)
        *at = (char)toupper((unsigned char)*at);
}

// The level's path upper-cased.
inline void EditorLevelPath(char *out, size_t size)
{
    EditorUpperCopy(out, size, LDATA && LDATA->path ? LDATA->path : "");
}

// The level's name (the last part of its file path) upper-cased.
inline void EditorLevelName(char *out, size_t size)
{
    const char *from = LevelFileName;
    for (const char *at = LevelFileName; *at; at++)
        if (*at == '\\' || *at == '/')
            from = at + 1;
    EditorUpperCopy(out, size, from);
}
