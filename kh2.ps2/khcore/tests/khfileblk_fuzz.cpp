// Fuzzes the block-file reader: every chunk of the input entered and left,
// nested as deep as the chunks say.
#include "khcore/khfile.h"
#include "khcore/tests/fuzzread.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

static void Walk(KHFILE file, int depth)
{
    while (unsigned int id = KhFileBeginBlkRead(file, 0)) {
        // Chunks whose first byte is a capital letter hold chunks.
        if (depth < 64 && (id & 0xff) >= 'A' && (id & 0xff) <= 'Z')
            Walk(file, depth + 1);
        else
            KhFileReadInt(file);
        KhFileEndBlkRead(file);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.blk", data, size);
    FuzzRead([&] {
        KHFILE file = KhFileOpen("fuzz.blk", KHFILE_READ);
        if (file <= 0)
            return;
        Walk(file, 0);
        KhFileClose(file);
    });
    blkcnt = 1;
    return 0;
}
