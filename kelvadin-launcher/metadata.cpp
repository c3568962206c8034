// The metadata tables, parsed from the texts laid into the program.
#include "metadata.h"
#include "embedded.h"
#include "jsonfields.h"
#include "logging.h"

#include <nlohmann/json.hpp>

#include <mutex>

// Turns four embedded JSON texts into global lookup tables. loadMeta runs once and hands the texts
// to loadMetaFrom, which passes each to loadTable with the decoder for its value type. The tables
// carry no lock, so readers must go through loadMeta first, and loadMetaFrom must not run beside
// them.
std::unordered_map<std::string, Meta> metaByTitle;
std::unordered_map<std::string, std::string> coverAliases;
std::unordered_map<std::string, std::string> backCoverSerials;
std::unordered_map<std::string, int64_t> popularityByTitle;

namespace {

using json = nlohmann::json;

bool decodeMeta(const json &value, Meta &meta) {
    return decodeObject(value, [&](const std::string &key, const json &member) {
        // A key not listed here answers true, so an extra fact in a row does not count as a wrong
        // form.
        return key == "genre"       ? decodeText(member, meta.genre)
               : key == "developer" ? decodeText(member, meta.developer)
               : key == "publisher" ? decodeText(member, meta.publisher)
               : key == "year"      ? decodeWholeNumber(member, meta.year)
               : key == "players"   ? decodeWholeNumber(member, meta.players)
                                    : true;
    });
}

// Fills the table from a JSON object text. An entry of the wrong form is
// left out and the first one logged, so one bad row costs only itself.
template <typename Value>
void loadTable(std::string_view text, std::unordered_map<std::string, Value> &table, const char *errorLine,
               bool (*decode)(const json &, Value &)) {
    json parsed;
    try {
        // An empty text throws here too, so a table whose embedded file is not found is logged and
        // gains no entries.
        parsed = json::parse(text);
    } catch (const json::exception &e) {
        logErrorf(errorLine, e.what());
        return;
    }
    if (!parsed.is_object()) {
        logErrorf(errorLine, "the table is not a JSON object");
        return;
    }
    std::string firstBad;
    table.reserve(parsed.size());
    // Items come in key order, not in the order of the text, and so does the first bad entry.
    for (auto &[key, value] : parsed.items()) {
        // A fresh value for each row: one that fails halfway leaves an earlier entry under the
        // same key untouched, while a good one replaces it whole.
        Value decoded{};
        if (decode(value, decoded)) table[key] = std::move(decoded);
        else if (firstBad.empty()) firstBad = key;
    }
    if (!firstBad.empty()) logErrorf(errorLine, "the entry " + quoteText(firstBad) + " has the wrong form");
}

std::string_view embeddedText(const char *name) {
    const EmbeddedFile *file = metadataFolder.find(name);
    return file ? file->bytes() : std::string_view();
}

} // namespace

void loadMetaFrom(std::string_view meta, std::string_view aliases, std::string_view backSerials,
                  std::string_view popularity) {
    loadTable(meta, metaByTitle, "metadata load error: %v", decodeMeta);
    loadTable(aliases, coverAliases, "cover alias load error: %v", decodeText);
    loadTable(backSerials, backCoverSerials, "back map load error: %v", decodeText);
    loadTable(popularity, popularityByTitle, "popularity load error: %v", decodeWholeNumber);
}

void loadMeta() {
    static std::once_flag parsed;
    // Callers arriving during the first load wait here until it ends, so none goes on with
    // half-filled tables.
    std::call_once(parsed, [] {
        loadMetaFrom(embeddedText("meta.json"), embeddedText("cover_aliases.json"),
                     embeddedText("back_serials.json"), embeddedText("popularity.json"));
    });
}
