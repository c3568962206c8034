// The metadata tables laid into the program: facts, cover names, back-cover
// serials and popularity of titles. Filled once at start, read-only after.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// A title's facts; every member is optional in the table.
struct Meta {
    std::string genre;
    std::string developer;
    std::string publisher;
    int64_t year = 0;
    int64_t players = 0;
};

// By baseTitle.
extern std::unordered_map<std::string, Meta> metaByTitle;
// By game id: the name the thumbnail server files the game's images under.
extern std::unordered_map<std::string, std::string> coverAliases;
// By game id: the disc serial, as "SLUS_202.65".
extern std::unordered_map<std::string, std::string> backCoverSerials;
// By baseTitle: higher is more popular.
extern std::unordered_map<std::string, int64_t> popularityByTitle;

// Parses the four embedded tables on its first call (the tables' readers
// make that call); a table that does not parse is logged and stays as far
// as it got.
void loadMeta();
// The same from given texts, in the order above, added to the tables.
void loadMetaFrom(std::string_view meta, std::string_view aliases, std::string_view backSerials,
                  std::string_view popularity);
