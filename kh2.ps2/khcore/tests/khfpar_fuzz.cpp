// Fuzzes the text-script parser: lines, words, numbers and a command table
// over the input as a script file.
#include "khcore/khfpar.h"
#include "khcore/tests/fuzzread.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.txt", data, size);
    FuzzRead([&] {
        KHFPAR *parser = KhFParCreate("fuzz.txt");
        if (!parser)
            return;
        for (int lines = 0; KhFParGetLine(parser) && lines < 4096; lines++) {
            if (KhFParGetWord(parser)) {
                KhFParUnGetWord(parser);
                KhFParGetInt(parser);
                KhFParGetFloat(parser);
            }
            while (KhFParGetWord(parser)) {
            }
        }
        KhFParDestroy(parser);
    });
    return 0;
}
