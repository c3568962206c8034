// Fuzzes the device identity file as the launcher reads it at start.
#include "account.h"
#include "fuzz_configfile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzConfigFile("device.json", data, size);
    devFile stored;
    readDeviceFile(stored);
    return 0;
}
