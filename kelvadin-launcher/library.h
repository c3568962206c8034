// The library: the catalogue from the catalogue server (cached in
// "library.json", with a fallback list laid into the program), merged with
// the games folder, enriched with metadata, editions folded.
#pragma once

#include "gamefiles.h"
#include "web.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Catalogue = std::shared_ptr<const std::vector<BenchGame>>;

// Fetches the catalogue; a good answer replaces the list and "library.json".
// At most one runs at a time.
void refreshLibrary();
// The current catalogue, cleaned: the last good fetch (refreshed in the
// background when older than 25 s), else "library.json", else the fallback.
Catalogue libraryNow();

// A JSON array of rows; nothing when the text is not one.
std::optional<std::vector<BenchGame>> decodeCatalogue(std::string_view text);
// The rows that are not excluded, have a name and a size above 0.
std::vector<BenchGame> cleanGames(std::vector<BenchGame> list);

// The key under which editions of one game fold (the name without ".iso").
std::string dupKey(const std::string &name);
// Which edition of a game to show, from its name, state and region: the
// higher the better.
int64_t dupScore(std::string_view name, std::string_view state, std::string_view region);

// Answers {"app", "backCovers", "count", "games", "ver"}: one row per game,
// editions folded unless the query "all" is "1"; "interim": true while the
// list is not yet the catalogue server's.
void apiLibrary(const Request &req, Response &res);
