// The list of games whose online service is, or will be, running again,
// laid into the program; only "live" entries are playable online.
#pragma once

#include "web.h"

#include <cstdint>
#include <string>
#include <vector>

struct onlineGame {
    std::string title;
    std::vector<std::string> titles;  // base titles of the game's images
    std::string status;               // "live" or "soon"
    int64_t players = 0;
    std::string playersNote;
    std::string unit;
    std::string blurb;
    std::string why;
    nlohmann::json host = nlohmann::json::array();  // steps: texts or {"all", "mac"}
    nlohmann::json join = nlohmann::json::array();
    std::vector<std::string> tips;
    // Filled per answer from the player's copy.
    std::string id;
    bool owned = false;
    std::string state;
    int64_t size = 0;
};

// The entries of a list text, up to the first fault, which is set in fault.
std::vector<onlineGame> decodeOnlineList(std::string_view text, std::string &fault);
// The entry as the page reads it: members in order, empty ones left out.
nlohmann::ordered_json onlineGameJSON(const onlineGame &game);

// Reads the embedded list on its first call (its readers make that call);
// a fault is logged and the list kept as far as it was read.
void loadOnline();
// Whether the name's base title belongs to a "live" entry.
bool onlineLive(const std::string &name);

void apiOnline(const Request &req, Response &res);
