// Shortcut keys: the stored pair, the checks against the game's controls,
// and the talk-key watch that follows the voice preferences.
#include "shortcuts.h"
#include "controls.h"
#include "files.h"
#include "jsonfields.h"
#include "logging.h"
#include "native.h"
#include "text.h"
#include "voice.h"
#include "wakeup.h"
#include "window.h"

#include <mutex>
#include <optional>

// Keeps the guide and talk keys in a cache backed by a small JSON file, and drives the native key
// watch from them. Names pass through keyName before a lookup, so case and outer spaces do not
// matter. A request to change a key is checked against the allowed names and the game's controls,
// then saved by scChange under the lock, and only then does keyWatchApply read the new pair back
// and move the watch.
const std::map<std::string, int> macKeyCodes = {
    {"A", 0},   {"S", 1},   {"D", 2},   {"F", 3},   {"H", 4},   {"G", 5},   {"Z", 6},     {"X", 7},
    {"C", 8},   {"V", 9},   {"B", 11},  {"Q", 12},  {"W", 13},  {"E", 14},  {"R", 15},    {"Y", 16},
    {"T", 17},  {"1", 18},  {"2", 19},  {"3", 20},  {"4", 21},  {"6", 22},  {"5", 23},    {"9", 25},
    {"7", 26},  {"8", 28},  {"0", 29},  {"O", 31},  {"U", 32},  {"I", 34},  {"P", 35},    {"L", 37},
    {"J", 38},  {"K", 40},  {"N", 45},  {"M", 46},  {"TAB", 48}, {"SPACE", 49}, {"`", 50}, {"BACKQUOTE", 50},
};

namespace {

using json = nlohmann::json;

const char *const shortcutsFile = "shortcuts.json";

// Guards cachedKeys and the file write. It is not recursive: the callback given to scChange must
// not call scLoad, scChange or scForget.
std::mutex shortcutLock;
std::optional<shortcutKeys> cachedKeys;

std::string keyName(std::string_view name) {
    std::string key = trimSpace(name);
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

bool sameKey(std::string_view a, std::string_view b) { return lowerASCII(a) == lowerASCII(b); }

// Parses without exceptions, so empty or broken text leaves the defaults. Each key is then checked
// by itself: a guide of "F1" goes back to "H" while a talk key of "V" stays.
shortcutKeys decodeKeys(const std::string &bytes) {
    shortcutKeys keys;
    json parsed = json::parse(bytes, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
        if (parsed.contains("guide")) decodeText(parsed["guide"], keys.guide);
        if (parsed.contains("talk")) decodeText(parsed["talk"], keys.talk);
    }
    const shortcutKeys defaults;
    if (vkFor(keys.guide) == 0) keys.guide = defaults.guide;
    if (vkFor(keys.talk) == 0) keys.talk = defaults.talk;
    return keys;
}

} // namespace

// Letters and digits are their own codes: " t " becomes "T" and gives 84. Other keys must be in
// the table.
int vkFor(std::string_view name) {
    std::string key = keyName(name);
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) return key[0];
    static const std::map<std::string, int, std::less<>> named = {
        {"`", 192},    {"BACKQUOTE", 192}, {"TAB", 9},        {"SPACE", 32},
        {"INSERT", 45}, {"CAPSLOCK", 20},  {"CAPS LOCK", 20},
    };
    auto found = named.find(key);
    return found == named.end() ? 0 : found->second;
}

// The miss value is -1 because 0 is a real code, that of "A"; callers must test for >= 0.
int macKeyCode(std::string_view name) {
    auto found = macKeyCodes.find(keyName(name));
    return found == macKeyCodes.end() ? -1 : found->second;
}

namespace {

// Called with shortcutLock held.
const shortcutKeys &loadedShortcutKeys() {
    if (!cachedKeys) {
        std::string bytes;
        // A file that cannot be read gives the defaults, and these are cached too: the file is not
        // tried again until scForget or a restart.
        cachedKeys = decodeKeys(readFileBytes(configFilePath(shortcutsFile), bytes) ? bytes : "");
    }
    return *cachedKeys;
}

} // namespace

shortcutKeys scLoad() {
    std::lock_guard lock(shortcutLock);
    return loadedShortcutKeys();
}

StoreChange scChange(const std::function<bool(shortcutKeys &)> &change, shortcutKeys &after) {
    // Held through the write too, so the file ends as the last change left
    // the cache.
    std::lock_guard lock(shortcutLock);
    // The change works on this copy, so a refused or unsaved one leaves the cache as it was.
    after = loadedShortcutKeys();
    if (!change(after)) {
        after = loadedShortcutKeys();
        return StoreChange::refused;
    }
    // The ordered type keeps "guide" ahead of "talk" in the file.
    nlohmann::ordered_json file = {{"guide", after.guide}, {"talk", after.talk}};
    // Cached only once written: a pair that could not be saved would be lost
    // at the next start.
    if (!writeConfigFile(shortcutsFile, file.dump(1, ' ', false, json::error_handler_t::replace), 0644)) {
        after = loadedShortcutKeys();
        return StoreChange::unwritten;
    }
    cachedKeys = after;
    return StoreChange::saved;
}

void scForget() {
    std::lock_guard lock(shortcutLock);
    cachedKeys.reset();
}

// Looks for "Keyboard/T", in any case, among the bindings in effect and stops at the first match.
// An input without a label is reported by its own name, so a taken key does not look free.
std::string scTaken(std::string_view key) {
    const std::string binding = "Keyboard/" + keyName(key);
    for (const auto &[input, bindings] : ctlEffective()) {
        for (const std::string &bound : bindings) {
            if (!sameKey(bound, binding)) continue;
            auto label = ctlInputLabels.find(input);
            return label == ctlInputLabels.end() ? input : label->second;
        }
    }
    return "";
}

bool keyWatchRequest() {
    if (ow_listen_request() == 1 && ow_listen_granted() == 1) return true;
    openInputSettings();
    // Reads the grant again once openInputSettings has returned, instead of assuming it was given.
    return ow_listen_granted() == 1;
}

void keyWatchApply() {
    // Set first, so the callback is in place before a watch can report a key.
    ow_watch_hook(goMacTalkKey);
    if (pttActive()) {
        std::string talk = scLoad().talk;
        // A key can be allowed yet have no Mac code: "INSERT" passes vkFor but gives -1 here, so
        // the watch is stopped below.
        if (int code = macKeyCode(talk); code >= 0) {
            ow_watch_start(code);
            return;
        }
        logf("[voice] %q cannot be watched on a Mac; staying on the open microphone", talk);
    }
    ow_watch_stop();
    // Nothing lifts a key held while the watch stops.
    setPTT(false);
}

void goMacTalkKey(int down) { setPTT(down == 1); }

void apiShortcuts(const Request &, Response &res) {
    shortcutKeys keys = scLoad();
    writeJSON(res, json{{"guide", keys.guide}, {"talk", keys.talk}, {"works", pttActive()}});
}

void apiShortcutsSet(const Request &req, Response &res) {
    std::string key = keyName(queryValue(req, "key"));
    if (vkFor(key) == 0) {
        writeError(res, 400, "That key cannot be used. Try a letter or a number.");
        return;
    }
    if (std::string label = scTaken(key); !label.empty()) {
        writeError(res, 409, key + " already drives " + label + " in the game. Pick another key.");
        return;
    }
    std::string which = queryValue(req, "which");
    if (which != "talk" && which != "guide") {
        writeError(res, 400, "unknown shortcut");
        return;
    }
    const char *clash = nullptr;
    shortcutKeys keys;
    // The clash test runs inside the change, under the lock, so it sees the pair as it stands
    // then. Two requests giving both shortcuts the same key cannot both pass.
    StoreChange outcome = scChange(
        [&](shortcutKeys &changed) {
            if (which == "talk" && sameKey(key, changed.guide)) clash = "That is already the guide key.";
            else if (which == "guide" && sameKey(key, changed.talk)) clash = "That is already the talk key.";
            else (which == "talk" ? changed.talk : changed.guide) = key;
            return clash == nullptr;
        },
        keys);
    // A clash is the only reason this change is refused, so after this test the outcome is either
    // saved or unwritten.
    if (clash) {
        writeError(res, 409, clash);
        return;
    }
    if (outcome == StoreChange::unwritten) {
        writeError(res, 500, "could not save");
        return;
    }
    // A new talk key works at once, not only from the next start.
    if (which == "talk") keyWatchApply();
    ovWake.send();
    writeJSON(res, json{{"ok", true}, {"guide", keys.guide}, {"talk", keys.talk}});
}
