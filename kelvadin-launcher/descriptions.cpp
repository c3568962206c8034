// Descriptions from the encyclopedia's page summaries and page search.
#include "descriptions.h"
#include "covers.h"
#include "files.h"
#include "format.h"
#include "gamefiles.h"
#include "httpclient.h"
#include "jsonfields.h"
#include "metadata.h"
#include "settings.h"
#include "text.h"
#include "titles.h"

#include <optional>

namespace {

using json = nlohmann::json;

// Serves a game's description from its cached JSON file, or looks it up in the encyclopedia and
// caches the outcome. A lookup tries page summaries under likely titles and under the best hit of
// a page search, and the first non-empty text wins. One answered flag passes by reference through
// all requests of a lookup, and the result is cached only if it is still set at the end. Scoring,
// decoding and trimming work on their arguments alone, without network access.
const long wikiTimeoutSeconds = 12;
const size_t wikiAnswerLimit = 2 * 1024 * 1024;
const size_t searchResults = 6;
const size_t descLimit = 480;
const size_t shortestSentenceCut = 200;

// The decoded answer; nothing when the request failed or the body is not
// JSON. A request that did not reach the encyclopedia, or that it refused
// (too many requests, a failure of its own), clears answered: only 200 and
// "no such page" say something of the game.
std::optional<json> wikiGET(const std::string &address, bool &answered) {
    HttpBody fetch = httpGet(address, {"User-Agent: TheOrvaneProject/1.0 (personal game launcher)"},
                             wikiTimeoutSeconds, wikiAnswerLimit);
    long status = fetch.result.status;
    // The flag is cleared here but never set again, so one refused request keeps the whole lookup
    // out of the cache, even when a later request finds a text.
    if (!fetch.result.error.empty() || (status != 200 && status != 404)) answered = false;
    if (!fetch.result.error.empty() || fetch.result.status != 200) return std::nullopt;
    // With exceptions turned off, a malformed body comes back as a discarded value instead of
    // throwing.
    json answer = json::parse(fetch.body, nullptr, false);
    if (answer.is_discarded()) return std::nullopt;
    return answer;
}

// A text member of an object; false when it is there with another type.
bool textMember(const json &object, const char *name, std::string &text) {
    auto member = object.find(name);
    // An absent member counts as success and leaves text as the caller set it.
    return member == object.end() || decodeText(*member, text);
}

// The page's summary; empty for a disambiguation page.
std::string wikiSummary(const std::string &title, bool &answered) {
    std::optional<json> page =
        wikiGET(settings.wikiBase + "/api/rest_v1/page/summary/" + percentEncode(title), answered);
    return page ? decodeWikiSummary(*page) : "";
}

// Higher is better. For "ico" and 2001, a first hit "Ico" described as "2001 video game" gets 3 +
// 5 + 10 = 18; a second hit "Ico (soundtrack)" described as "Soundtrack album" gets -1 - 6 + 5 =
// -2.
int pageScore(const WikiPage &page, int index, const std::string &lowerTitle, int64_t year) {
    static const char *const offTopic[] = {"franchise", "series of", "compilation", "collection", "anthology",
                                           "film",      "character", "soundtrack",  "novel",      "episode"};
    std::string d = lowerASCII(page.description), t = lowerASCII(page.title);
    auto either = [&](std::string_view word) {
        return d.find(word) != std::string::npos || t.find(word) != std::string::npos;
    };
    // "video game" is tested first because such a text also contains "game". Each place further
    // down the results costs one point.
    int score = d.find("video game") != std::string::npos ? 3 - index
                : d.find("game") != std::string::npos     ? 2 - index
                                                          : -index;
    if (year > 0 && either(std::to_string(year))) score += 5;
    for (const char *word : offTopic)
        if (either(word)) score -= 6;
    if (t == lowerTitle) score += 10;
    else if (t.starts_with(lowerTitle)) score += 5;
    return score;
}

// Nothing when the search failed or answered another form.
std::optional<std::vector<WikiPage>> searchPages(const std::string &text, bool &answered) {
    std::optional<json> answer = wikiGET(settings.wikiBase + "/w/rest.php/v1/search/page?q=" + percentEncode(text) +
                                             "&limit=" + std::to_string(searchResults),
                                         answered);
    if (!answer) return std::nullopt;
    return decodeWikiSearch(*answer);
}

// Goes from the most specific page to the least and makes at most five requests: the title with
// its year, the search, its best hit and two fallbacks.
std::string describe(const std::string &title, int64_t year, bool &answered) {
    if (year > 0) {
        std::string summary = wikiSummary(kdformat("%s (%d video game)", title, year), answered);
        if (!summary.empty()) return summary;
    }
    std::optional<std::vector<WikiPage>> pages = searchPages(title + " PlayStation 2 game", answered);
    // A failed search ends the lookup here, while an empty result list still goes on to the
    // fallback titles.
    if (!pages) return "";
    int best = bestWikiPage(*pages, title, year);
    if (best >= 0) {
        std::string summary = wikiSummary((*pages)[best].key, answered);
        if (!summary.empty()) return summary;
    }
    for (const std::string &fallback : {title + " (video game)", title}) {
        std::string summary = wikiSummary(fallback, answered);
        if (!summary.empty()) return summary;
    }
    return "";
}

} // namespace

std::string decodeWikiSummary(const nlohmann::json &page) {
    std::string type, extract;
    if (!page.is_object() || !textMember(page, "type", type) || !textMember(page, "extract", extract)) return "";
    return type == "disambiguation" ? "" : extract;
}

std::optional<std::vector<WikiPage>> decodeWikiSearch(const nlohmann::json &answer) {
    if (!answer.is_object()) return std::nullopt;
    std::vector<WikiPage> pages;
    auto list = answer.find("pages");
    // A missing or null list is a valid answer without hits, unlike a list of another type.
    if (list == answer.end() || list->is_null()) return pages;
    if (!list->is_array()) return std::nullopt;
    for (const json &item : *list) {
        WikiPage page;
        if (!item.is_object() || !textMember(item, "key", page.key) || !textMember(item, "title", page.title) ||
            !textMember(item, "description", page.description))
            return std::nullopt;
        // Entries past the sixth are still checked, so a malformed one there rejects the whole
        // answer too.
        if (pages.size() < searchResults) pages.push_back(std::move(page));
    }
    return pages;
}

int bestWikiPage(const std::vector<WikiPage> &pages, const std::string &title, int64_t year) {
    std::string lowerTitle = lowerASCII(title);
    // Six hits can score no lower than -5 - 10 * 6 = -65, so with decoded search results -1 comes
    // back only for an empty list.
    int best = -1, bestScore = -100;
    for (size_t i = 0; i < pages.size(); ++i) {
        int score = pageScore(pages[i], static_cast<int>(i), lowerTitle, year);
        // The strict comparison lets the earlier result win a tie.
        if (score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}

WikiDescription wikiDescribe(const std::string &title, int64_t year) {
    WikiDescription description;
    std::string summary = describe(title, year, description.answered);
    if (!summary.empty()) description.text = trimDesc(summary);
    return description;
}

std::string trimDesc(std::string_view text) {
    std::string trimmed = trimSpace(text);
    if (trimmed.size() <= descLimit) return trimmed;
    std::string_view head = std::string_view(trimmed).substr(0, descLimit);
    size_t stop = head.rfind(". ");
    // Keeps the full stop and drops the blank: a last sentence end at byte 300 gives 301 bytes,
    // while one at byte 150 would leave too little and falls through to the hard cut.
    if (stop != std::string_view::npos && stop > shortestSentenceCut) return std::string(head.substr(0, stop + 1));
    return std::string(head) + "…";
}

void apiInfo(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (id.empty()) {
        writeError(res, 400, "missing id");
        return;
    }
    if (badGameID(res, id)) return;
    std::string path = coversFolder() + "/" + coverSafeName(id) + ".info.json";
    std::string bytes;
    // A cached file is served as it stands and does not expire here; the metadata is loaded only
    // on a miss.
    if (!readFileBytes(path, bytes)) {
        loadMeta();
        auto meta = metaByTitle.find(baseTitle(id));
        // Year 0 stands for unknown and skips both the page title with the year and the year's
        // score.
        int64_t year = meta != metaByTitle.end() ? meta->second.year : 0;
        WikiDescription description = wikiDescribe(displayTitle(withoutISO(id)), year);
        json info = {{"desc", description.text}};
        // A cut inside a multi-byte character is replaced, not thrown.
        bytes = info.dump(-1, ' ', false, json::error_handler_t::replace);
        // What the encyclopedia answered is kept, even nothing, so it is not
        // asked again; a lookup it could not take is asked again next time.
        if (description.answered) replaceFile(path, bytes, 0644);
    }
    res.status = 200;
    res.set_content(bytes, "application/json");
}
