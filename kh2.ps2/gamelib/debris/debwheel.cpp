// The two timing wheels: 32 buckets of singly linked instances and chunk
// controls, each advanced one bucket per update.
#include "gamelib/debris/debris.h"

// Returns the address of the bucket head, not the instance, ready for RemoveDebrisEffectFromStack,
// which accepts the null given when no bucket holds the key.
DebrisKey **FindDebrisEffectStack(DebrisKey *key)
{
    for (DebrisKey *&bucket : debris_emitter_stack)
        for (DebrisKey *k = bucket; k; k = k->next_in_wheel)
            if (k == key)
                return &bucket;
    return nullptr;
}

// The key must be in this bucket or in none: its link is cleared even when the search fails, which
// would cut off the rest of another bucket's chain.
void RemoveDebrisEffectFromStack(DebrisKey **bucket, DebrisKey *key)
{
    if (!bucket)
        return;
    for (DebrisKey **link = bucket; *link; link = &(*link)->next_in_wheel)
        if (*link == key) {
            *link = key->next_in_wheel;
            break;
        }
    key->next_in_wheel = nullptr;
}

// Appends at the tail, so the chain keeps the order of adding.
void AddDebrisEffectToStack(DebrisKey **bucket, DebrisKey *key)
{
    DebrisKey **link = bucket;
    while (*link)
        link = &(*link)->next_in_wheel;
    *link = key;
    key->next_in_wheel = nullptr;
}

void AddChunkControlToStack(ChunkControl **bucket, ChunkControl *control)
{
    ChunkControl **link = bucket;
    while (*link)
        link = &(*link)->next;
    *link = control;
    control->next = nullptr;
}

void RemoveChunkControlFromStack(ChunkControl **bucket, ChunkControl *control)
{
    for (ChunkControl **link = bucket; *link; link = &(*link)->next)
        if (*link == control) {
            *link = control->next;
            break;
        }
    control->next = nullptr;
}
