// Fuzzes the hub's heartbeat reply: the input as the reply's body, decoded
// as the hub client decodes it, then its new notices picked.
#include "hub.h"
#include "settings.h"

#include <cstdint>
#include <string_view>

// The game names of invitations are shown through the built-in patterns.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    loadSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nlohmann::json reply = nlohmann::json::parse(std::string_view((const char *)data, size), nullptr, false);
    if (reply.is_object()) {
        std::lock_guard lock(hubLock);
        newNotices(reply);
    }
    return 0;
}
