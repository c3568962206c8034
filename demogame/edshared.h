// What the game's editors share: the level put back as play starts it, the
// camera's first place, and names in capitals as their info texts show them.
#pragma once

#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"

#include <cctype>
#include <cstdio>

// The level's crates, fruit and creatures as play starts them, no trial,
// checkpoint or bonus running: what an editor places is seen as placed.
inline void EditorResetPlay(void)
{
    ResetTimeTrial();
    ResetCheckpoint(-1, -1, nullptr);
    Bonus = 0;
    ResetCrates();
    ResetBerrix();
    ResetAI();
}

// Where an editor's camera starts: at the player, or at the origin on a
// level without one.
inline KHVEC EditorStartPlace(void)
{
    return PLAYERCOUNT && player ? player->obj.pos : KHVEC{0.0f, 0.0f, 0.0f};
}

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
