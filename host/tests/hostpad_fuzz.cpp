// Fuzzes pad recordings: the input as a recording file played back on a
// connected pad, every record read as the game reads its pad.
#include "host/hostpad.h"
#include "host/hostfile.h"
#include "khcore/tests/fuzzread.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzPutFile("fuzz.pad", data, size);
    std::string path = std::string(HostFileHostRoot()) + "/fuzz.pad";
    alignas(64) static unsigned char dma_area[256];
    HostPadConnect(0, HOST_PAD_ANALOG);
    HostPadPortOpen(0, 0, dma_area);
    if (HostPadLoadScript(0, path.c_str())) {
        unsigned char state[32];
        for (size_t i = 0; i <= size / 4 + 1 && i < 4096; i++)
            HostPadRead(0, 0, state);
    }
    HostPadPortClose(0, 0);
    return 0;
}
