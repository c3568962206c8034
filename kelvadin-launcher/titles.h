// Title rules: one game reaches the launcher under many names (catalogue
// rows, image files, table keys, the online list); these bring them
// together and make them readable.
#pragma once

#include <string>
#include <string_view>

// The matching key of a name: lower case, no extension, no bracket groups,
// a trailing ", the" moved to the front, "&" as "and", words of a to z and
// 0 to 9 separated by single blanks.
std::string baseTitle(std::string_view name);

// The title shown to people: no bracket groups, single blanks, a trailing
// ", The" moved to the front; the name unchanged when nothing is left. The
// name comes without its ".iso".
std::string displayTitle(std::string_view name);

struct RegionLang {
    std::string region;
    std::string language;
};
// The region and language a name's bracket groups state.
RegionLang parseRegionLang(std::string_view name);
