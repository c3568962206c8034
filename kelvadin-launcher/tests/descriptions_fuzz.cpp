// Fuzzes the encyclopedia's answers: the input as a page summary, trimmed
// and stored as the description route stores it, and as a page search
// whose results are ranked.
#include "descriptions.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nlohmann::json answer = nlohmann::json::parse(std::string_view((const char *)data, size), nullptr, false);
    nlohmann::json info = {{"desc", trimDesc(decodeWikiSummary(answer))}};
    info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (auto pages = decodeWikiSearch(answer))
        bestWikiPage(*pages, "Game Title", 2004);
    return 0;
}
