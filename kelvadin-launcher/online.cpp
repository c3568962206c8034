// The online-games list and its route.
#include "online.h"
#include "embedded.h"
#include "gamefiles.h"
#include "jsonfields.h"
#include "library.h"
#include "logging.h"
#include "titles.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace {

using json = nlohmann::json;

// Read from the embedded list on first use, read-only afterwards.
std::vector<onlineGame> onlineList;
// Filled in the same call_once as onlineList and not changed afterwards, so look-ups need no lock
// once loadOnline has returned.
std::unordered_set<std::string> liveTitles;
std::once_flag onlineListRead;

// Steps to host or join: each a text, or an object of texts per platform.
bool decodeSteps(const json &value, json &steps) {
    // A null leaves the caller's value alone, which is an empty array by default, so a null list
    // and an absent one read the same.
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    for (const json &step : value) {
        if (step.is_string()) continue;
        if (!step.is_object()) return false;
        for (const json &variant : step)
            if (!variant.is_string()) return false;
    }
    // Assigned after every step has passed, so a bad step cannot leave half a list in the entry.
    steps = value;
    return true;
}

// An unknown key counts as read, so a list with extra members still loads. The per-answer fields
// id, owned, state and size have no key here, so a list cannot set them.
bool decodeEntry(const json &value, onlineGame &game) {
    return decodeObject(value, [&](const std::string &key, const json &member) {
        return key == "title"         ? decodeText(member, game.title)
               : key == "titles"      ? decodeTexts(member, game.titles)
               : key == "status"      ? decodeText(member, game.status)
               : key == "players"     ? decodeWholeNumber(member, game.players)
               : key == "playersNote" ? decodeText(member, game.playersNote)
               : key == "unit"        ? decodeText(member, game.unit)
               : key == "blurb"       ? decodeText(member, game.blurb)
               : key == "why"         ? decodeText(member, game.why)
               : key == "host"        ? decodeSteps(member, game.host)
               : key == "join"        ? decodeSteps(member, game.join)
               : key == "tips"        ? decodeTexts(member, game.tips)
                                      : true;
    });
}

} // namespace

// Text that does not parse, or that has no "games" array, gives an empty list. A bad entry ends
// the reading but keeps those before it: with entry 2 of 5 malformed, entries 0 and 1 are
// returned. fault is written only on failure, so the caller must pass it in empty.
std::vector<onlineGame> decodeOnlineList(std::string_view text, std::string &fault) {
    std::vector<onlineGame> games;
    json file;
    try {
        file = json::parse(text);
    } catch (const json::exception &e) {
        fault = e.what();
        return games;
    }
    // contains() is asked first because operator[] on a non-const object would insert a missing
    // "games" as null.
    const json *entries = file.is_object() && file.contains("games") ? &file["games"] : nullptr;
    if (!entries || !entries->is_array()) {
        fault = "the list has no \"games\" array";
        return games;
    }
    for (size_t i = 0; i < entries->size(); ++i) {
        onlineGame game;
        if (!decodeEntry((*entries)[i], game)) {
            fault = "entry " + std::to_string(i) + " has the wrong form";
            break;
        }
        games.push_back(std::move(game));
    }
    return games;
}

// title, titles, status, players, blurb and owned are written whatever they hold, so a reader can
// count on them. The others appear only when they hold something, and size only when it is not 0.
nlohmann::ordered_json onlineGameJSON(const onlineGame &game) {
    nlohmann::ordered_json entry;
    auto text = [&](const char *key, const std::string &value) {
        if (!value.empty()) entry[key] = value;
    };
    auto list = [&](const char *key, const auto &value) {
        if (!value.empty()) entry[key] = value;
    };
    entry["title"] = game.title;
    entry["titles"] = game.titles;
    entry["status"] = game.status;
    entry["players"] = game.players;
    text("playersNote", game.playersNote);
    text("unit", game.unit);
    entry["blurb"] = game.blurb;
    text("why", game.why);
    list("host", game.host);
    list("join", game.join);
    list("tips", game.tips);
    text("id", game.id);
    entry["owned"] = game.owned;
    text("state", game.state);
    if (game.size != 0) entry["size"] = game.size;
    return entry;
}

void loadOnline() {
    std::call_once(onlineListRead, [] {
        const EmbeddedFile *file = onlineFolder.find("games.json");
        std::string fault;
        // When the file is not found an empty text is decoded. That fails to parse, so the absence
        // is logged through the same fault as a broken list.
        onlineList = decodeOnlineList(file ? file->bytes() : std::string_view(), fault);
        if (!fault.empty()) logErrorf("online list load error: %v", fault);
        for (const onlineGame &game : onlineList)
            if (game.status == "live") liveTitles.insert(game.titles.begin(), game.titles.end());
    });
}

// The name is reduced by baseTitle, as liveTitles holds base titles; a full image name would not
// match.
bool onlineLive(const std::string &name) {
    loadOnline();
    return liveTitles.count(baseTitle(name)) != 0;
}

void apiOnline(const Request &, Response &res) {
    loadOnline();
    GamesFolder folder = GamesFolder::listed();
    std::vector<BenchGame> catalogue = folder.mergeLocalGames(*libraryNow());
    // Worked out once per catalogue game, at the same index, because each online entry is compared
    // with all of them.
    std::vector<std::string> bases;
    bases.reserve(catalogue.size());
    for (const BenchGame &game : catalogue) bases.push_back(baseTitle(game.name));

    nlohmann::ordered_json games = nlohmann::ordered_json::array();
    int64_t live = 0;
    for (const onlineGame &entry : onlineList) {
        // A copy takes the player's own fields; onlineList is shared between requests and must
        // stay as it was read.
        onlineGame answer = entry;
        for (size_t i = 0; i < catalogue.size(); ++i) {
            if (std::find(entry.titles.begin(), entry.titles.end(), bases[i]) == entry.titles.end()) continue;
            answer.id = catalogue[i].id;
            answer.size = catalogue[i].size;
            // The first whole copy settles the answer and ends the search. Without one, the search
            // runs on, and id and size stay those of the last match with the state "remote". With
            // no match at all, id and state stay empty and are left out of the JSON.
            if (folder.hasWholeGame(answer.id, answer.size)) {
                answer.owned = true;
                answer.state = "ready";
                break;
            }
            answer.state = "remote";
        }
        if (entry.status == "live") ++live;
        games.push_back(onlineGameJSON(answer));
    }
    nlohmann::ordered_json body;
    body["games"] = std::move(games);
    body["live"] = live;
    body["note"] = "We are switching these games back on one at a time. More are added as we go.";
    writeJSON(res, body);
}
