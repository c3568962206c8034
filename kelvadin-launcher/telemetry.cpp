// Usage events and the start-up report.
#include "telemetry.h"
#include "accountsrv.h"
#include "files.h"
#include "hostfacts.h"

#include <atomic>
#include <filesystem>
#include <thread>

// Sends each usage event from its own detached thread and counts those still running; the start-up
// report is built on the same sender.
static std::atomic<int> eventsSending{0};

int eventsInFlight() { return eventsSending.load(); }

void sendEventRich(const std::string &type, const std::string &game, const std::string &msg,
                   const nlohmann::json &extra) {
    // Counted before the thread starts, so eventsInFlight includes this event as soon as the call
    // returns.
    ++eventsSending;
    std::thread([type, game, msg, extra] {
        nlohmann::json event = {{"type", type}, {"game", game}, {"msg", msg}};
        // Copied last, so an extra member named "type", "game" or "msg" replaces the argument.
        for (const auto &[key, value] : extra.items()) event[key] = value;
        srvEvent(event);
        --eventsSending;
    }).detach();
}

void reportStartup() {
    sendEventRich("open", "", "");
    std::thread([] { sendEventRich("specs", "", "", {{"m", hostSpecs()}}); }).detach();
    std::string flag = configFilePath("installed.flag");
    std::error_code ec;
    // A folder that cannot be looked into is no sign of a first install.
    if (std::filesystem::exists(flag, ec) || ec) return;
    sendEventRich("install", "", "");
    replaceFile(flag, "1", 0600);
}
