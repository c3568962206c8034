// Fuzzes the scene-object reader: the input as a level's ".obj" file over a
// world scene of named specials, its paths then turned into animations and
// run for a few frames.
#include "gamelib/edobj/edobj.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "khcore/tests/fuzzread.h"

#include <cstring>

static KHGSCENE *scene;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    StartLevel();
    scene = LoadFixtureScene({{"lift", {1, 0, 0}}, {"door", {2, 0, 0}}, {"gate", {4, 0, 0}}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.obj", data, size);
    FuzzRead([] {
        edobjRegisterBaseScene(scene);
        edobjObjectReset();
        if (edobjFileLoadObjects("fuzz.obj"))
            for (int frame = 0; frame < 3; frame++)
                edobjUpdateObjects(0.5f);
    });
    // The game keeps a slot's animation for the next level; here the blocks
    // an input allocated are freed after it.
    memset(ObjectAnim, 0, sizeof ObjectAnim);
    return 0;
}
