// Fuzzes the account server's relay list as its answer's body.
#include "relayprobe.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decodeRelayList(std::string_view((const char *)data, size));
    return 0;
}
