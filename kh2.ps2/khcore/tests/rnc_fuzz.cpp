// Fuzzes RNC unpacking: the input as a file loaded through the packed-file
// loader into a buffer of the size it asks for, within a limit.
#include "khcore/rnc.h"
#include "khcore/tests/fuzzread.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

enum { UNPACKED_LIMIT = 16 << 20 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.rnc", data, size);
    FuzzRead([&] {
        KHFILE file = KhFileOpen("fuzz.rnc", KHFILE_READ);
        if (file <= 0)
            return;
        int needed = KhPPGetSize(file);
        if (needed >= 0 && needed <= UNPACKED_LIMIT) {
            std::vector<unsigned char> buffer(needed + KHPP_SLACK);
            KhPPLoadBuffer(file, buffer.data(), buffer.size());
        }
        KhFileClose(file);
    });
    return 0;
}
