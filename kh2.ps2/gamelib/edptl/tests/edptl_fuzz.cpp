// Fuzzes the effect-file reader: the input as a level's ".ptl" file, loaded
// into the level's list or (the first byte odd) merged as the shared file is,
// the placed emitters then restarted.
#include "gamelib/debris/tests/debristest.h"
#include "gamelib/edptl/edptl.h"
#include "khcore/tests/fuzzread.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    StartEffects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    bool merge = data[0] & 1;
    FuzzPutFile("fuzz.ptl", data + 1, size - 1);
    FuzzRead([merge] {
        edppDestroyAllParticles();
        edppDestroyAllEffects();
        if (merge ? edppMergeEffects("fuzz.ptl", 0) : edppLoadEffects("fuzz.ptl", 1))
            edppRestartAllEffectsInLevel();
    });
    return 0;
}
