// Covers from the thumbnail server, the cover-art service and the back-cover
// repository, cached in the covers folder for good.
#include "covers.h"
#include "files.h"
#include "format.h"
#include "gamefiles.h"
#include "httpclient.h"
#include "metadata.h"
#include "settings.h"
#include "text.h"
#include "titles.h"

#include <re2/re2.h>

#include <cstdio>
#include <filesystem>

bool firstCoverArtRow(std::string_view body, nlohmann::json &first) {
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array() || answer["data"].empty())
        return false;
    first = answer["data"][0];
    return true;
}

namespace {

using json = nlohmann::json;

const long imageTimeoutSeconds = 25;
const long coverArtTimeoutSeconds = 12;
const size_t imageLimit = 12 * 1024 * 1024;
// The cover-art service's lists are small; the cap only stops a runaway answer.
const size_t coverArtAnswerLimit = 2 * 1024 * 1024;
const char *const userAgent = "User-Agent: TheOrvaneProject/1.0";
const char *const thumbnailSystem = "Sony - PlayStation 2";
const char *const pngType = "image/png";

// A body over the limit counts as a failed fetch: cut short, it would be
// cached and served broken for good.
FetchedImage fetchImage(const std::string &url, std::vector<std::string> headers, long timeoutSeconds) {
    HttpBody fetch = httpGet(url, std::move(headers), timeoutSeconds, imageLimit);
    if (!fetch.result.error.empty()) return {FetchedImage::unreachable};
    if (fetch.result.status != 200) return {FetchedImage::none};
    std::string type = fetch.result.contentType.starts_with("image/") ? fetch.result.contentType : pngType;
    return {FetchedImage::found, std::move(fetch.body), type};
}

// The first element of the "data" list the cover-art service answers for
// the path; none when the answer holds no list or an empty one.
FetchedImage::Outcome askCoverArt(const std::string &path, json &first) {
    HttpBody fetch = httpGet(settings.coverArtBase + path, {"Authorization: Bearer " + settings.coverArtKey, userAgent},
                             coverArtTimeoutSeconds, coverArtAnswerLimit);
    if (!fetch.result.error.empty()) return FetchedImage::unreachable;
    if (fetch.result.status != 200) return FetchedImage::none;
    return firstCoverArtRow(fetch.body, first) ? FetchedImage::found : FetchedImage::none;
}

void answerImage(Response &res, const std::string &bytes, const std::string &type) {
    res.status = 200;
    res.set_header("Cache-Control", "max-age=604800");
    res.set_content(bytes, type);
}

void answerMissing(Response &res) { writeError(res, 404, "404 page not found"); }

// Answers a fetched image and caches it, or writes the marker when the
// service has none. A service that was not reached leaves no marker, so the
// next request asks again. Failed cache writes only cost a later fetch.
void answerFetched(Response &res, const FetchedImage &image, const std::string &imagePath,
                   const std::string &markerPath) {
    switch (image.outcome) {
    case FetchedImage::found:
        replaceFile(imagePath, image.bytes, 0644);
        answerImage(res, image.bytes, image.contentType);
        return;
    case FetchedImage::none:
        replaceFile(markerPath, "1", 0644);
        answerMissing(res);
        return;
    case FetchedImage::unreachable:
        writeError(res, 502, "fetch error");
        return;
    }
}

// Box art, screenshot or title screen.
void thumbnailCover(Response &res, const std::string &id, const std::string &kind) {
    bool boxArt = kind != "snap" && kind != "title";
    const char *thumbnailFolder = boxArt ? "Named_Boxarts" : kind == "snap" ? "Named_Snaps" : "Named_Titles";
    std::string stem = coversFolder() + "/" + coverSafeName(id) + (boxArt ? "" : "." + kind);
    std::string imagePath = stem + ".png", markerPath = stem + ".none";

    loadMeta();
    auto alias = coverAliases.find(id);
    if (fileExists(markerPath)) {
        // A cover alias may name what the plain id could not find.
        if (alias == coverAliases.end()) {
            answerMissing(res);
            return;
        }
        std::remove(markerPath.c_str());
    }
    std::string cached;
    if (readFileBytes(imagePath, cached)) {
        answerImage(res, cached, pngType);
        return;
    }

    std::string name = alias != coverAliases.end() ? alias->second : withoutISO(id);
    FetchedImage image = fetchImage(settings.thumbnailBase + "/" + percentEncode(thumbnailSystem) + "/" +
                                        thumbnailFolder + "/" + percentEncode(name + ".png"),
                                    {}, imageTimeoutSeconds);
    image.contentType = pngType;
    if (image.outcome == FetchedImage::none && boxArt) image = steamGridCover(displayTitle(withoutISO(id)));
    answerFetched(res, image, imagePath, markerPath);
}

void backCover(Response &res, const std::string &id) {
    std::string stem = coversFolder() + "/" + coverSafeName(id) + ".back";
    std::string imagePath = stem + ".png", markerPath = stem + ".none";
    if (fileExists(markerPath)) {
        answerMissing(res);
        return;
    }
    std::string cached;
    if (readFileBytes(imagePath, cached)) {
        answerImage(res, cached, pngType);
        return;
    }
    loadMeta();
    auto serial = backCoverSerials.find(id);
    if (serial == backCoverSerials.end()) {
        answerFetched(res, {FetchedImage::none}, imagePath, markerPath);
        return;
    }
    // Without a repository nothing was asked, so nothing is known: no marker.
    if (settings.backCoverBase.empty()) {
        answerMissing(res);
        return;
    }
    const std::string &code = serial->second;
    FetchedImage image = fetchImage(
        settings.backCoverBase + "/PS2/" + percentEncode(code) + "/" + percentEncode(code + "_COV2.png"), {},
        imageTimeoutSeconds);
    image.contentType = pngType;
    answerFetched(res, image, imagePath, markerPath);
}

} // namespace

std::string coverSafeName(std::string_view id) {
    std::string name(id);
    RE2::GlobalReplace(&name, *patterns.unsafeFileChar, "_");
    // The pattern skips bytes that are not UTF-8; those are unsafe too.
    for (char &c : name)
        if (static_cast<unsigned char>(c) >= 0x80) c = '_';
    return name;
}

std::string coversFolder() {
    std::error_code ec;
    std::filesystem::create_directories(settings.coversDir, ec);
    return settings.coversDir;
}

FetchedImage steamGridCover(const std::string &title) {
    if (settings.coverArtKey.empty()) return {};
    json game;
    FetchedImage::Outcome outcome = askCoverArt("/api/v2/search/autocomplete/" + percentEncode(title), game);
    if (outcome != FetchedImage::found) return {outcome};
    if (!game.is_object() || !game.contains("id") || !game["id"].is_number_integer()) return {};
    json grid;
    outcome = askCoverArt(kdformat("/api/v2/grids/game/%d?dimensions=600x900&types=static&nsfw=false&limit=8",
                                   game["id"].get<int64_t>()),
                          grid);
    if (outcome != FetchedImage::found) return {outcome};
    if (!grid.is_object() || !grid.contains("url") || !grid["url"].is_string()) return {};
    // The image lies on another host: the key stays with the service.
    return fetchImage(grid["url"].get<std::string>(), {userAgent}, coverArtTimeoutSeconds);
}

void apiCover(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (badGameID(res, id)) return;
    std::string kind = queryValue(req, "kind");
    if (kind == "back") backCover(res, id);
    else thumbnailCover(res, id, kind);
}
