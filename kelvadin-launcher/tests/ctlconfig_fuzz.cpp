// Fuzzes the user's control settings file as it is read back.
#include "controls.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    decodeConfig(std::string((const char *)data, size));
    return 0;
}
