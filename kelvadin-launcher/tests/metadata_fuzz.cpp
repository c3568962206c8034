// Fuzzes the four metadata tables: the input read as each of them.
#include "metadata.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text((const char *)data, size);
    loadMetaFrom(text, text, text, text);
    metaByTitle.clear();
    coverAliases.clear();
    backCoverSerials.clear();
    popularityByTitle.clear();
    return 0;
}
