// Fuzzes the automatic picture state file, then the rung read from it.
#include "fuzz_configfile.h"
#include "gfxprofile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzConfigFile("picture-auto.json", data, size);
    gfxAutoLoad();
    return 0;
}
