// The page's usage marks, sent on as usage events.
#include "track.h"
#include "logging.h"
#include "settings.h"
#include "telemetry.h"
#include "text.h"

#include <map>

namespace {

const char *const markFields[] = {"view", "q", "n", "step", "ok", "mbps", "secs", "why"};
const size_t fieldLimit = 80;
const size_t gameLimit = 120;

// "[name:value ...]" in name order, the way lists print in the log.
std::string fieldsText(const std::map<std::string, std::string> &fields) {
    std::string out = "[";
    for (const auto &[name, value] : fields) {
        // Only the opening bracket is there before the first field, so a blank goes in front of
        // the later ones: "[n:3 view:list]".
        if (out.size() > 1) out += ' ';
        out += name + ":" + value;
    }
    return out + "]";
}

} // namespace

void apiTrack(const Request &req, Response &res) {
    std::string kind = lowerASCII(trimSpace(queryValue(req, "type")));
    // An unknown kind gets the same empty answer as a known one, but nothing is logged or sent.
    if (!trackedKinds.count(kind)) return writeNoContent(res);
    std::map<std::string, std::string> fields;
    for (const char *name : markFields) {
        std::string value = trimSpace(queryValue(req, name));
        // Blank or absent fields are left out altogether; longer values are cut to fieldLimit
        // bytes. The game, by contrast, is passed on even when empty.
        if (!value.empty()) fields[name] = value.substr(0, fieldLimit);
    }
    std::string game = trimSpace(queryValue(req, "game")).substr(0, gameLimit);
    if (kind == "voice") logf("[voice] %v", fieldsText(fields));
    sendEventRich(kind, game, "", {{"m", fields}});
    writeNoContent(res);
}
