// Fuzzes the voice preferences file as it is read back and repaired.
#include "fuzz_configfile.h"
#include "voiceprefs.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeFuzzConfigFile("voice.json", data, size);
    voiceForget();
    voiceLoad();
    return 0;
}
