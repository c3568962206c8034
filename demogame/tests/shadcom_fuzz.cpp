// Fuzzes the shadow-data reader: the input as the game's shadow file, loaded
// and searched by name.
#include "demogame/shadcom.h"
#include "kh3d/tests/rendererfuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.shd", data, size);
    FuzzReadWithMaterials([] {
        if (SHADHDR *shadows = ShadDataLoad("fuzz.shd", nullptr)) {
            ShadFindData(shadows, "crash");
            ShadDataDestroy(shadows);
        }
    });
    return 0;
}
