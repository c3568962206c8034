// Fuzzes the game catalogue as the catalogue server answers it: decoded,
// then cleaned as the library keeps it.
#include "library.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::optional<std::vector<BenchGame>> rows = decodeCatalogue(std::string_view((const char *)data, size));
    if (rows)
        cleanGames(std::move(*rows));
    return 0;
}
