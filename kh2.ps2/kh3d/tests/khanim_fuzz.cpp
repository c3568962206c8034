// Fuzzes the animation reader: the input as an animation stream, read
// through an open file and through the loader.
#include "kh3d/khanim.h"
#include "khcore/khfile.h"
#include "khcore/tests/fuzzread.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.ani", data, size);
    FuzzRead([] {
        KHFILE file = KhFileOpen("fuzz.ani", KHFILE_READ);
        if (file <= 0)
            return;
        KHANIMDATA *anim = KhAnimDataRead(file);
        KhFileClose(file);
        if (anim)
            KhAnimDataDestroy(anim);
        if (KHANIMDATA *loaded = KhAnimDataLoad("fuzz.ani"))
            KhAnimDataDestroy(loaded);
    });
    return 0;
}
