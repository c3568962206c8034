// Fuzzes the shortcut keys file as it is read back, unknown keys replaced
// by the defaults.
#include "fuzz_configfile.h"
#include "shortcuts.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzConfigFile("shortcuts.json", data, size);
    scForget();
    scLoad();
    return 0;
}
