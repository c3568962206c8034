// Fuzzes the source-scene loader: the input as a scene file with its
// textures, materials, geometry, names, splines and node tree.
#include "kh3d/khgobj.h"
#include "kh3d/khscenefile.h"
#include "kh3d/tests/rendererfuzz.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    KhGobjInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.scn", data, size);
    FuzzReadWithMaterials([] {
        char name[] = "fuzz.scn";
        if (KHSCENE *scene = KhSceneLoad(name))
            KhSceneDestroy(scene);
    });
    return 0;
}
