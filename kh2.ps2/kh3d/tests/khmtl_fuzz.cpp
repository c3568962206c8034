// Fuzzes the material reader: one material record read from the input.
#include "kh3d/tests/rendererfuzz.h"
#include "khcore/khfile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.mtl", data, size);
    FuzzRead([] {
        KHFILE file = KhFileOpen("fuzz.mtl", KHFILE_READ);
        if (file <= 0)
            return;
        while (KHMTL *mtl = KhMtlRead(file))
            KhMtlDestroy(mtl);
        KhFileClose(file);
    });
    return 0;
}
