// The catalogue list and the library answer.
#include "library.h"
#include "account.h"
#include "accountsrv.h"
#include "downloads.h"
#include "embedded.h"
#include "files.h"
#include "httpclient.h"
#include "jsonfields.h"
#include "metadata.h"
#include "online.h"
#include "playable.h"
#include "settings.h"
#include "text.h"
#include "titles.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

const long catalogueTimeoutSeconds = 40;
const auto catalogueMaxAge = std::chrono::seconds(25);

// The last good list from the catalogue server, under libraryLock.
std::mutex libraryLock;
Catalogue fetched;
Clock::time_point fetchedAt;
bool refreshing = false;

bool decodeRow(const json &value, BenchGame &row) {
    return decodeObject(value, [&](const std::string &key, const json &member) {
        return key == "id"     ? decodeText(member, row.id)
               : key == "name" ? decodeText(member, row.name)
               : key == "size" ? decodeWholeNumber(member, row.size)
                               : true;
    });
}

std::string encodeCatalogue(const std::vector<BenchGame> &list) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const BenchGame &game : list) rows.push_back({{"id", game.id}, {"name", game.name}, {"size", game.size}});
    return rows.dump(-1, ' ', false, json::error_handler_t::replace);
}

Catalogue fallbackCatalogue() {
    static const Catalogue fallback = [] {
        const EmbeddedFile *file = catalogueFolder.find("fallback.json");
        std::optional<std::vector<BenchGame>> rows;
        if (file) rows = decodeCatalogue(file->bytes());
        return std::make_shared<const std::vector<BenchGame>>(cleanGames(rows.value_or(std::vector<BenchGame>{})));
    }();
    return fallback;
}

// "library.json" cleaned, when it holds a non-empty list.
Catalogue cachedCatalogue() {
    std::string bytes;
    if (!readFileBytes(configFilePath("library.json"), bytes)) return nullptr;
    std::optional<std::vector<BenchGame>> rows = decodeCatalogue(bytes);
    if (!rows || rows->empty()) return nullptr;
    return std::make_shared<const std::vector<BenchGame>>(cleanGames(std::move(*rows)));
}

// The current catalogue, and whether it stands in for the catalogue
// server's list until this run's first good fetch ("library.json" or the
// fallback).
struct CatalogueNow {
    Catalogue list;
    bool interim = false;
};

CatalogueNow catalogueNow() {
    Catalogue list;
    bool stale;
    {
        std::lock_guard lock(libraryLock);
        list = fetched;
        stale = !list || Clock::now() - fetchedAt > catalogueMaxAge;
    }
    if (stale) std::thread(refreshLibrary).detach();
    if (list) return {list, false};
    if (Catalogue cached = cachedCatalogue()) return {cached, true};
    return {fallbackCatalogue(), true};
}

const char *downloadedState(const std::string &record) {
    if (record == "done") return "ready";
    if (record == "error") return "error";
    if (record == "queued") return "queued";
    if (record == "downloading") return "downloading";
    return nullptr;
}

// A text as writeJSON writes it inside a value.
std::string jsonText(std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the title rules and the tables say of one name. Neither changes while
// the launcher runs, and the page asks for thousands of rows twice a minute,
// so each name is worked out once, its part of the row as JSON text.
struct NameFacts {
    std::string region;
    bool online = false;
    std::string editionKey;
    std::string usualID;       // "id" as JSON when the id is the name and ".iso"
    std::string nameAndTitle;  // ,"name":...,"title":...
    std::string details;       // ,"genre":... to "pop", those that are known
};

std::shared_ptr<const NameFacts> workOutFacts(const std::string &name) {
    auto facts = std::make_shared<NameFacts>();
    RegionLang regionLang = parseRegionLang(name);
    facts->region = regionLang.region;
    facts->online = onlineLive(name);
    facts->editionKey = dupKey(name);
    facts->usualID = jsonText(name + ".iso");
    facts->nameAndTitle = ",\"name\":" + jsonText(name) + ",\"title\":" + jsonText(displayTitle(name));

    std::string base = baseTitle(name);
    const Meta noMeta;
    loadMeta();
    auto found = metaByTitle.find(base);
    const Meta &meta = found != metaByTitle.end() ? found->second : noMeta;
    auto pop = popularityByTitle.find(base);
    std::string &details = facts->details;
    auto text = [&](const char *key, const std::string &value) {
        if (!value.empty()) details += ",\"" + std::string(key) + "\":" + jsonText(value);
    };
    auto number = [&](const char *key, int64_t value) {
        if (value != 0) details += ",\"" + std::string(key) + "\":" + std::to_string(value);
    };
    text("genre", meta.genre);
    text("developer", meta.developer);
    text("publisher", meta.publisher);
    number("year", meta.year);
    number("players", meta.players);
    text("region", regionLang.region);
    text("language", regionLang.language);
    number("pop", pop != popularityByTitle.end() ? pop->second : 0);
    return facts;
}

std::mutex factsLock;
std::unordered_map<std::string, std::shared_ptr<const NameFacts>> factsByName;

std::shared_ptr<const NameFacts> factsOf(const std::string &name) {
    {
        std::lock_guard lock(factsLock);
        auto known = factsByName.find(name);
        if (known != factsByName.end()) return known->second;
    }
    std::shared_ptr<const NameFacts> facts = workOutFacts(name);
    std::lock_guard lock(factsLock);
    factsByName.emplace(name, facts);
    return facts;
}

// Names of catalogues long replaced are dropped now and then.
void forgetOldNames(size_t namesInUse) {
    std::lock_guard lock(factsLock);
    if (factsByName.size() > 2 * namesInUse + 4096) factsByName.clear();
}

// What an answer needs of a catalogue list beyond its rows: its ids, and
// the facts of each row in order. A list never changes once made, so this is
// worked out once per list.
struct CatalogueIndex {
    Catalogue list;
    std::unordered_set<std::string_view> ids;
    std::vector<std::shared_ptr<const NameFacts>> facts;
};

std::shared_ptr<const CatalogueIndex> indexOf(const Catalogue &list) {
    static std::mutex indexLock;
    static std::shared_ptr<const CatalogueIndex> last;
    {
        std::lock_guard lock(indexLock);
        if (last && last->list == list) return last;
    }
    auto index = std::make_shared<CatalogueIndex>();
    index->list = list;
    index->ids.reserve(list->size());
    index->facts.reserve(list->size());
    for (const BenchGame &row : *list) {
        index->ids.insert(row.id);
        index->facts.push_back(factsOf(row.name));
    }
    std::lock_guard lock(indexLock);
    last = index;
    return index;
}

// One row of the library answer: its catalogue row, what follows from its
// name, and what this request found on disk and in the downloads.
struct Game {
    const BenchGame *row;
    std::shared_ptr<const NameFacts> facts;
    const char *state;  // "ready", "remote", "queued", "downloading", "error"
    int64_t local;
    int64_t partOf;  // -1 unless the local bytes are a partial download
    bool coming = false;
};

Game gameOf(const BenchGame &row, std::shared_ptr<const NameFacts> facts, const GamesFolder &folder,
           const std::map<std::string, std::string> &downloads) {
    LocalBytes local = folder.localBytes(row.id);
    // A plain image's partial file kept no size of its own when the drive
    // keeps no attributes: it grows to the catalogue's.
    int64_t partOf = !local.partial                  ? -1
                     : local.partOf > 0 || local.compressed ? local.partOf
                                                            : row.size;
    Game game{&row, std::move(facts), folder.hasWholeGame(row.id, row.size) ? "ready" : "remote", local.bytes,
              partOf};
    auto record = downloads.find(row.id);
    if (record != downloads.end())
        if (const char *state = downloadedState(record->second)) game.state = state;
    return game;
}

void appendNumber(std::string &out, int64_t number) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// The row as the page reads it: "id", "name", "title", "size", "state",
// "local", "partOf" when the local bytes are a partial download (the size it
// grows to, 0 when not known), the known facts from "genre" to "pop", then
// "coming", "online" and "bundled" (shipped with the launcher, so never
// deleted) when true.
void appendGameJSON(std::string &out, const Game &game) {
    const std::string &id = game.row->id, &name = game.row->name;
    bool usualID = id.size() == name.size() + 4 && id.starts_with(name) && id.ends_with(".iso");
    out += "{\"id\":";
    out += usualID ? game.facts->usualID : jsonText(id);
    out += game.facts->nameAndTitle;
    out += ",\"size\":";
    appendNumber(out, game.row->size);
    out += ",\"state\":\"";
    out += game.state;
    out += "\",\"local\":";
    appendNumber(out, game.local);
    if (game.partOf >= 0) {
        out += ",\"partOf\":";
        appendNumber(out, game.partOf);
    }
    out += game.facts->details;
    if (game.coming) out += ",\"coming\":true";
    if (game.facts->online) out += ",\"online\":true";
    if (id == demoFileName) out += ",\"bundled\":true";
    out += '}';
}

// One game per edition key, in the order keys first appear; a later game
// takes the place when it scores higher, or the same with a name that sorts
// first.
std::vector<Game> dedupeEditions(const std::vector<Game> &games) {
    std::vector<Game> kept;
    std::vector<int64_t> scores;
    std::unordered_map<std::string_view, size_t> placeOf;
    placeOf.reserve(games.size());
    for (const Game &game : games) {
        int64_t score = dupScore(game.row->name, game.state, game.facts->region);
        auto [place, first] = placeOf.try_emplace(game.facts->editionKey, kept.size());
        if (first) {
            kept.push_back(game);
            scores.push_back(score);
            continue;
        }
        size_t i = place->second;
        if (score > scores[i] || (score == scores[i] && game.row->name < kept[i].row->name)) {
            kept[i] = game;
            scores[i] = score;
        }
    }
    return kept;
}

} // namespace

std::optional<std::vector<BenchGame>> decodeCatalogue(std::string_view text) {
    json parsed = json::parse(text, nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<BenchGame> rows(parsed.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (!decodeRow(parsed[i], rows[i])) return std::nullopt;
    return rows;
}

std::vector<BenchGame> cleanGames(std::vector<BenchGame> list) {
    std::erase_if(list, [](const BenchGame &game) {
        return excludedGames.count(game.id) || trimSpace(game.name).empty() || game.size <= 0;
    });
    return list;
}

void refreshLibrary() {
    {
        std::lock_guard lock(libraryLock);
        if (refreshing) return;
        refreshing = true;
    }
    std::string body;
    HttpResult answer = httpRequest({"GET", settings.benchBase + "/games", {}, std::nullopt, catalogueTimeoutSeconds,
                                     [&body](std::string_view bytes) {
                                         body.append(bytes);
                                         return true;
                                     }});
    // An error page is no catalogue, whatever its body holds.
    std::optional<std::vector<BenchGame>> rows;
    if (answer.error.empty() && answer.status == 200) rows = decodeCatalogue(body);
    Catalogue list;
    if (rows) list = std::make_shared<const std::vector<BenchGame>>(cleanGames(std::move(*rows)));
    if (list && !list->empty()) {
        {
            std::lock_guard lock(libraryLock);
            fetched = list;
            fetchedAt = Clock::now();
        }
        replaceFile(configFilePath("library.json"), encodeCatalogue(*list), 0644);
    }
    std::lock_guard lock(libraryLock);
    refreshing = false;
}

Catalogue libraryNow() { return catalogueNow().list; }

std::string dupKey(const std::string &name) {
    if (name + ".iso" == demoFileName) return "|demo|" + name;
    std::string key = baseTitle(name);
    std::string disc;
    if (RE2::PartialMatch(name, *patterns.disc, &disc)) key += " |disc" + disc;
    return key;
}

int64_t dupScore(std::string_view name, std::string_view state, std::string_view region) {
    int64_t score = state == "ready" || state == "downloading" || state == "queued" ? 1000 : 0;
    re2::StringPiece text(name.data(), name.size());
    if (RE2::PartialMatch(text, *patterns.preRelease)) score -= 100;
    if (region == "USA") score += 10;
    else if (region == "World" || region == "Europe" || region == "Australia") score += 5;
    int64_t major = 0, minor = 0;
    if (RE2::PartialMatch(text, *patterns.version, &major, &minor)) score += 10 * major + minor;
    return score;
}

namespace {

// What a library answer is made of: while none of it changes, the answer
// stays the same.
struct LibrarySources {
    GamesFolder folder;
    CatalogueNow catalogue;
    std::map<std::string, std::string> downloads;
    uint64_t manifest = 0;
    bool backCovers = false;

    static LibrarySources now() {
        return {GamesFolder::listed(), catalogueNow(), downloadStates(), manifestVersion(),
                !settings.backCoverBase.empty()};
    }
    bool operator==(const LibrarySources &other) const {
        const Catalogue &list = catalogue.list, &otherList = other.catalogue.list;
        return folder == other.folder && (list == otherList || *list == *otherList) &&
               catalogue.interim == other.catalogue.interim && downloads == other.downloads &&
               manifest == other.manifest && backCovers == other.backCovers;
    }
};

std::string buildLibraryAnswer(const LibrarySources &sources, bool all) {
    std::shared_ptr<const CatalogueIndex> catalogue = indexOf(sources.catalogue.list);
    std::vector<BenchGame> localOnly = sources.folder.localGamesMissingFrom(catalogue->ids);
    const std::vector<BenchGame> &rows = *catalogue->list;
    std::vector<Game> games;
    games.reserve(rows.size() + localOnly.size());
    for (size_t i = 0; i < rows.size(); ++i)
        games.push_back(gameOf(rows[i], catalogue->facts[i], sources.folder, sources.downloads));
    forgetOldNames(rows.size() + localOnly.size());
    for (const BenchGame &row : localOnly)
        games.push_back(gameOf(row, factsOf(row.name), sources.folder, sources.downloads));
    if (!all) games = dedupeEditions(games);
    for (Game &game : games) game.coming = comingSoon(game.row->id, game.state);

    std::vector<std::pair<std::string, const Game *>> order;
    order.reserve(games.size());
    for (const Game &game : games) order.emplace_back(lowerASCII(game.row->name), &game);
    std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    // Written as text: built as JSON values, the rows of a large library
    // took longer than everything else together.
    // "backCovers": whether back covers are fetched at all, so that the page
    // asks for none while they are off.
    std::string answer = "{\"app\":" + jsonText(settings.appName) +
                         ",\"backCovers\":" + (sources.backCovers ? "true" : "false") +
                         ",\"count\":" + std::to_string(games.size()) + ",\"games\":[";
    answer.reserve(games.size() * 256);
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0) answer += ',';
        appendGameJSON(answer, *order[i].second);
    }
    answer += "],\"ver\":" + jsonText(appVersion);
    // The page asks again soon for the catalogue server's list.
    if (sources.catalogue.interim) answer += ",\"interim\":true";
    answer += '}';
    return answer;
}

// An entity tag of the answer's bytes (FNV-1a): the same bytes give the same
// tag in every run, so a page that kept one across a restart is not misled.
std::string entityTag(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("\"") + hex + "\"";
}

// Whether an If-None-Match value names the tag: a list of tags, weak or
// strong, or "*".
bool namesTag(std::string_view header, std::string_view tag) {
    while (!header.empty()) {
        size_t comma = header.find(',');
        std::string trimmed = trimSpace(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        std::string_view item = trimmed;
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

// One look at the sources serves every request that arrived before it
// began: under a burst the requests share one listing of the games folder
// rather than each making its own, and none is answered from a look that
// began before it arrived, so each sees every change made before it asked.
struct SourcesLooks {
    std::mutex lock;
    std::condition_variable finishedOne;
    uint64_t started = 0, finished = 0;
    bool looking = false;
    std::shared_ptr<const LibrarySources> last;
} sourcesLooks;

// The sources as a look found them; later looks have higher numbers.
struct SourcesSeen {
    uint64_t look = 0;
    std::shared_ptr<const LibrarySources> sources;
};

SourcesSeen currentSources() {
    SourcesLooks &looks = sourcesLooks;
    std::unique_lock hold(looks.lock);
    const uint64_t wanted = looks.started + 1;
    while (looks.finished < wanted) {
        if (looks.looking) {
            looks.finishedOne.wait(hold);
            continue;
        }
        looks.looking = true;
        const uint64_t mine = ++looks.started;
        hold.unlock();
        std::shared_ptr<const LibrarySources> sources;
        try {
            sources = std::make_shared<const LibrarySources>(LibrarySources::now());
        } catch (...) {
            hold.lock();
            looks.looking = false;
            looks.finishedOne.notify_all();
            throw;
        }
        hold.lock();
        looks.last = std::move(sources);
        looks.finished = mine;
        looks.looking = false;
        looks.finishedOne.notify_all();
    }
    return {looks.finished, looks.last};
}

void trimFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The allocator keeps what the threads of a burst freed in arenas of their
// own; once no library request has been in flight for a moment, it goes back
// to the system.
std::atomic<int> libraryRequestsInFlight{0};
std::atomic<bool> libraryServedSinceTrim{false};

void returnMemoryAfterBursts() {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (libraryRequestsInFlight.load() == 0 && libraryServedSinceTrim.exchange(false)) trimFreeMemory();
            }
        }).detach();
    });
}

// The last answer of each kind (editions folded, or all), shared by every
// caller until its sources change. Its lock is held while it is built, so
// callers arriving meanwhile take the one answer rather than build their own.
struct SharedAnswer {
    std::mutex lock;
    SourcesSeen seen;
    std::shared_ptr<const std::string> body;
    std::string contentType;
    std::string tag;
};
SharedAnswer sharedAnswers[2];

} // namespace

void apiLibrary(const Request &req, Response &res) {
    bool all = queryValue(req, "all") == "1";
    returnMemoryAfterBursts();
    ++libraryRequestsInFlight;
    struct Done {
        ~Done() {
            libraryServedSinceTrim = true;
            --libraryRequestsInFlight;
        }
    } done;
    refreshManifestInBackground();
    SourcesSeen seen = currentSources();
    std::shared_ptr<const std::string> body;
    std::string contentType, tag;
    {
        SharedAnswer &shared = sharedAnswers[all];
        std::lock_guard lock(shared.lock);
        // An answer from a later look began after this request too; one from
        // an earlier look is never brought back.
        bool newer = seen.look > shared.seen.look;
        if (newer && shared.seen.sources && *shared.seen.sources == *seen.sources) {
            // Later callers of this look need not compare it again.
            shared.seen = std::move(seen);
        } else if (newer) {
            Response built;
            writeJSONText(built, buildLibraryAnswer(*seen.sources, all));
            shared.body = std::make_shared<const std::string>(std::move(built.body));
            shared.contentType = built.get_header_value("Content-Type");
            shared.tag = entityTag(*shared.body);
            shared.seen = std::move(seen);
        }
        body = shared.body;
        contentType = shared.contentType;
        tag = shared.tag;
    }
    // The page may keep an answer, but must ask again before each use.
    res.set_header("ETag", tag);
    res.set_header("Cache-Control", "no-cache");
    if (namesTag(req.get_header_value("If-None-Match"), tag)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    // Every caller sends the one built answer; none copies it.
    res.set_content(std::move(body), contentType);
}
