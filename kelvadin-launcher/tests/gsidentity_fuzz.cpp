// Fuzzes the game-service identity file as the launcher reads it for play
// and the hub's heartbeat.
#include "fuzz_configfile.h"
#include "gsidentity.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Saving drops the record read before, so that the input is read.
    if (!gsSaveIdentity("1", "n").empty())
        abort();
    writeFuzzConfigFile("gamespy.json", data, size);
    gsIdentity identity = gsLoad();
    // A missing or damaged field falls back to the shared profile.
    if (identity.profileid.empty() || identity.nick.empty())
        abort();
    return 0;
}
