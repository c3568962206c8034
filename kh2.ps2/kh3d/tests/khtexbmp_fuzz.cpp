// Fuzzes the BMP reader: the input as a picture file, read into a texture
// descriptor with and without mip levels.
#include "kh3d/tests/rendererfuzz.h"
#include "khcore/khmem.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    return 0;
}

static void Free(KHTEX *desc)
{
    if (!desc)
        return;
    KhMemFreeFn(desc->bits, "fuzz", 0);
    KhMemFreeFn(desc, "fuzz", 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.bmp", data, size);
    FuzzRead([] {
        Free(KhTexReadBitmap("fuzz.bmp"));
        Free(KhTexReadBitmapMM("fuzz.bmp", 3));
    });
    return 0;
}
