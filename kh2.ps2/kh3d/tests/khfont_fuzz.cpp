// Fuzzes the font loader: the input's first four bytes give the length of
// the font record (.fnt), the rest is its picture (.bmp).
#include "kh3d/khfont.h"
#include "kh3d/tests/rendererfuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartRenderer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t record = 0;
    memcpy(&record, data, 4);
    size_t rest = size - 4;
    if (record > rest)
        record = rest;
    FuzzPutFile("fuzz.fnt", data + 4, record);
    FuzzPutFile("fuzz.bmp", data + 4 + record, rest - record);
    FuzzRead([] {
        if (KHFONT *font = KhFntLoad("fuzz")) {
            KhFntSet(font);
            KhFntSet(nullptr);
            KhFntDestroy(font);
        }
    });
    return 0;
}
