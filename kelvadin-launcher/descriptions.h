// Descriptions: a short text per game from the encyclopedia, found by title
// (and year, when the metadata knows it), cached in the covers folder.
#pragma once

#include "web.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One result of the encyclopedia's page search.
struct WikiPage {
    std::string key;
    std::string title;
    std::string description;
};

// A page summary answer's text; empty for a disambiguation page or an
// answer of another form.
std::string decodeWikiSummary(const nlohmann::json &page);
// The first six results of a page search answer; nothing for an answer of
// another form.
std::optional<std::vector<WikiPage>> decodeWikiSearch(const nlohmann::json &answer);
// The first of the highest-scoring results for the game, -1 when there is
// none: a video game beats a film or a series, the exact title and the
// year count, and earlier results rank higher.
int bestWikiPage(const std::vector<WikiPage> &pages, const std::string &title, int64_t year);

// A game's description, empty when the encyclopedia has none. answered is
// false when a request could not reach it or was refused with an error
// status: then the text is no final word.
struct WikiDescription {
    std::string text;
    bool answered = true;
};
WikiDescription wikiDescribe(const std::string &title, int64_t year);

// The text trimmed, and cut to at most 480 bytes: at the last sentence end
// past byte 200, else hard with "…".
std::string trimDesc(std::string_view text);

void apiInfo(const Request &req, Response &res);
