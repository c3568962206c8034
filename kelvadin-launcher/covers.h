// Covers: box art, back covers, screenshots and title screens, fetched on
// first request from outside services and kept in the covers folder, with a
// negative marker for each image a service does not have.
#pragma once

#include "web.h"

#include <string>
#include <string_view>

// The id with every character but letters, digits, ".", "_", blank and "-"
// replaced by "_": the stem of the game's files in the covers folder, which
// therefore never name a file outside it.
std::string coverSafeName(std::string_view id);
// The covers folder, created when missing.
std::string coversFolder();

// An image an outside service was asked for.
struct FetchedImage {
    enum Outcome { found, none, unreachable };
    Outcome outcome = none;
    std::string bytes;
    std::string contentType;
};

// The first element of the "data" list of a cover-art service answer;
// false when the answer holds no list or an empty one.
bool firstCoverArtRow(std::string_view body, nlohmann::json &first);
// A box art from the cover-art service, looked up by title; none without a
// key.
FetchedImage steamGridCover(const std::string &title);

void apiCover(const Request &req, Response &res);
