// Fuzzes the sound module's command server: the input as one 2,048-byte
// request as the game's side sends it (the first byte picks the call's
// function, the rest are the batch's words), answered by the module loaded
// once from the disc and kept running across inputs, as it runs for a game.
#include "gamelib/siop/tests/siophelp.h"
#include "khcore/tests/fuzzread.h"

static HOSTSIFCLIENT client;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzStartEngine();
    StartModule(&client);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    unsigned char request[BATCH_BYTES] = {};
    memcpy(request, data + 1, std::min(sizeof request, size - 1));
    FuzzRead([&] {
        unsigned char reply[REPLY_BYTES];
        HostSifCallRpc(&client, data[0] & 3, HOST_SIF_WAIT, request, sizeof request, reply, sizeof reply);
    });
    return 0;
}
