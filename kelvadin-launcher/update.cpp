// The update notice and its routes.
#include "update.h"
#include "accountsrv.h"
#include "logging.h"
#include "hostfacts.h"
#include "launch.h"
#include "telemetry.h"
#include "text.h"
#include "window.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Compares the server's current version with appVersion on a timer and keeps the result for the
// page. updateLoop drives checkAppUpdate, which uses cmpVer and replaces the shared notice once
// every test has passed. The page's routes run apart from that loop and read the notice under
// updateLock. Applying an update hands the stored link to openURL.
const auto checkInterval = std::chrono::hours(6);

struct updateInfo {
    bool available = false;
    std::string version;
    std::string notes;
    std::string bar;
    std::string barButton;
    std::string url;
    std::string sha256;
};

std::mutex updateLock;
updateInfo notice;

// The parts are views into the caller's string, so they must not outlive it. "1.2.3" gives "1",
// "2" and "3"; an empty version gives one empty part.
std::vector<std::string_view> versionParts(std::string_view version) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t dot; (dot = version.find('.', start)) != std::string_view::npos; start = dot + 1)
        parts.push_back(version.substr(start, dot - start));
    parts.push_back(version.substr(start));
    return parts;
}

long long partNumber(std::string_view part) {
    std::string digits = trimSpace(part);
    long long number = 0;
    // Signs and letters fail this test, so "-1" and "0-beta" both count as 0.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // A number too large for long long makes from_chars report an error, and then counts as 0 too.
    return error == std::errc() ? number : 0;
}

} // namespace

int cmpVer(std::string_view a, std::string_view b) {
    std::vector<std::string_view> as = versionParts(a), bs = versionParts(b);
    // Runs to the longer of the two, with missing parts as 0, so "1.2" equals "1.2.0". Parts
    // compare as numbers, not text: "1.10" is newer than "1.9" because 10 > 9.
    for (size_t i = 0; i < std::max(as.size(), bs.size()); ++i) {
        long long x = i < as.size() ? partNumber(as[i]) : 0;
        long long y = i < bs.size() ? partNumber(bs[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

void checkAppUpdate() {
    SrvAnswer answer = srvAppVersion();
    // This and the other early returns leave an earlier notice as it was.
    if (!answer.ok()) return;
    std::string version = answer.text("version");
    if (version.empty() || cmpVer(version, appVersion) <= 0) return;
    std::string url = answer.text(hostOS);
    if (url.empty()) return;
    if (!lowerASCII(url).starts_with("https://")) {
        logf("[update] refusing %s: update downloads must use https", url);
        sendEventRich("error", "", url, {{"code", "update_insecure_url"}});
        return;
    }
    std::string digest = lowerASCII(trimSpace(answer.text((std::string(hostOS) + "_sha256").c_str())));
    {
        // All fields change under one lock, so a route cannot pair a new version with an old link.
        std::lock_guard lock(updateLock);
        notice = {true,
                  version,
                  answer.text("notes"),
                  trimSpace(answer.text("bar")),
                  trimSpace(answer.text("bar_button")),
                  url,
                  digest};
    }
    logf("[update] newer version %s available (have %s, checksum published: %v)", version, appVersion,
         !digest.empty());
}

// Never returns, so it needs a thread of its own.
void updateLoop() {
    for (;;) {
        checkAppUpdate();
        std::this_thread::sleep_for(checkInterval);
    }
}

void apiUpdate(const Request &, Response &res) {
    nlohmann::json answer;
    {
        std::lock_guard lock(updateLock);
        answer = {{"available", notice.available},
                  {"version", notice.version},
                  {"current", appVersion},
                  {"notes", notice.notes},
                  {"bar", notice.bar},
                  {"bar_button", notice.barButton},
                  {"os", hostOS}};
    }
    writeJSON(res, answer);
}

void apiUpdateApply(const Request &, Response &res) {
    std::string url;
    {
        std::lock_guard lock(updateLock);
        // The link comes from the stored notice, not from the request. An empty one means no
        // notice, since checkAppUpdate never stores an empty link.
        if (notice.available) url = notice.url;
    }
    if (url.empty()) return writeError(res, 400, "no update available");
    if (engineRunning())
        return writeError(res, 409, "A game is running. Close the game first, then install the update.");
    std::string error;
    if (!openURL(url, error)) {
        sendEventRich("error", "", error, {{"code", "update_open_failed"}});
        return writeError(res, 500, "could not open download");
    }
    writeJSON(res, nlohmann::json{{"ok", true}, {"mode", "download"}});
}

void apiUpdateProblem(const Request &, Response &res) { writeJSON(res, nlohmann::json{{"problem", ""}}); }
