// Fuzzes the hub registration file as the launcher reads it at start.
#include "fuzz_configfile.h"
#include "hub.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzConfigFile("hub.json", data, size);
    loadHubCreds();
    hubUsername();
    return 0;
}
