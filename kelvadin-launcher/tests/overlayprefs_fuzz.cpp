// Fuzzes the overlay's preferences file as a game's overlay reads it.
#include "fuzz_configfile.h"
#include "overlay.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzConfigFile("overlay.json", data, size);
    ovLoadHidden();
    return 0;
}
