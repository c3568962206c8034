// Fuzzes native images: the validator over the input in memory, and the
// input as a file loaded and made a texture.
#include "kh3d/tests/rendererfuzz.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.tex", data, size);
    FuzzRead([&] {
        // Exactly the input's bytes, 16-byte aligned, so that a read past
        // them is seen.
        std::vector<uint8_t> image(data, data + size);
        KhTexNativeValid(image.data(), size);
        alignas(16) static uint8_t buffer[65536 + 16];
        int loaded = 0;
        int id = KhTexReadNative("fuzz.tex", buffer, sizeof buffer, &loaded);
        if (id > 0)
            KhTexDestroy(id);
    });
    return 0;
}
