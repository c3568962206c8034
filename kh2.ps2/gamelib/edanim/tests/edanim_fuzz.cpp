// Fuzzes the animation-parameter reader: the input as a level's ".anm" file
// over a world scene of named specials, the parameters then run for a few
// frames.
#include "gamelib/edanim/edanim.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "khcore/tests/fuzzread.h"

static KHGSCENE *scene;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    StartLevel();
    scene = LoadFixtureScene({{"lift", {2, 0, 0}}, {"door", {4, 0, 0}}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.anm", data, size);
    FuzzRead([] {
        edanimRegisterBaseScene(scene);
        edanimParamReset();
        if (edanimFileLoad("fuzz.anm"))
            for (int frame = 0; frame < 3; frame++)
                edanimUpdateObjects(0.5f);
    });
    return 0;
}
