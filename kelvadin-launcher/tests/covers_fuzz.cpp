// Fuzzes the cover-art service's answers: the input as a search or a grid
// answer, its first row taken as the covers take it.
#include "covers.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nlohmann::json first;
    firstCoverArtRow(std::string_view((const char *)data, size), first);
    return 0;
}
