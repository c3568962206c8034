// What the effect tests share: the renderer and effects started as a level
// start does, types defined from the template, and looks at the pools.
#pragma once

#include "gamelib/debris/debris.h"
#include "kh3d/tests/scenetest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

inline void StartEffects(void)
{
    StartRenderer();
    KhFileInit(KHFILE_HOST);
    srand(0);
    SetupDebris();
}

// Slot `slot` as a copy of the template named "typeN", changed by edit.
template <typename EDIT> inline int DefineType(int slot, EDIT edit)
{
    effecttypes[slot] = effecttypes[0];
    snprintf(effecttypes[slot].name, DEB_NAME_BYTES, "type%d", slot);
    edit(effecttypes[slot]);
    debtab[slot] = &effecttypes[slot];
    if (effect_types_used <= slot)
        effect_types_used = slot + 1;
    return slot;
}

inline void Steps(int n)
{
    for (int i = 0; i < n; i++)
        Debris(0);
}

inline RenderEntry *EntryStartingWith(const KHDMAPTLSET *set)
{
    for (RenderEntry &entry : ParticleChunkRenderStack)
        if (set && entry.first == set)
            return &entry;
    return nullptr;
}

inline int EntriesInUse(void)
{
    int n = 0;
    for (const RenderEntry &entry : ParticleChunkRenderStack)
        n += entry.first != nullptr;
    return n;
}

// How often the instance is linked into the instance wheel.
inline int WheelLinks(const DebrisKey *key)
{
    int n = 0;
    for (DebrisKey *bucket : debris_emitter_stack)
        for (DebrisKey *k = bucket; k; k = k->next_in_wheel)
            n += k == key;
    return n;
}

inline ChunkControl *ControlOf(const KHDMAPTLSET *set)
{
    for (ChunkControl *bucket : debris_chunk_control_stack)
        for (ChunkControl *c = bucket; c; c = c->next)
            if (c->set == set)
                return c;
    return nullptr;
}

inline unsigned int FloatBits(float f)
{
    unsigned int bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}
