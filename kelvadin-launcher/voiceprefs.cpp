// The voice preferences: loaded once, repaired, cached under their own lock.
#include "voiceprefs.h"
#include "files.h"
#include "jsonfields.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>

namespace {

using json = nlohmann::json;

const char *const prefsFile = "voice.json";

std::mutex prefsLock;
std::optional<voicePrefs> cachedPrefs;

// Each member of the right form is taken over the defaults; one of the wrong
// form keeps its default, and so does every member of a file that does not
// parse.
voicePrefs decodePrefs(const std::string &bytes) {
    voicePrefs prefs;
    json parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return prefs;
    auto number = [&](const char *key, int &target) {
        int64_t value = target;
        // Beyond int a value is out of every range, so it is repaired.
        if (parsed.contains(key) && decodeWholeNumber(parsed[key], value))
            target = value < INT32_MIN || value > INT32_MAX ? -1 : static_cast<int>(value);
    };
    if (parsed.contains("mode")) decodeText(parsed["mode"], prefs.mode);
    number("volume", prefs.volume);
    number("sensitivity", prefs.sensitivity);
    if (parsed.contains("mic_off") && parsed["mic_off"].is_boolean()) prefs.micOff = parsed["mic_off"].get<bool>();
    return prefs;
}

void repair(voicePrefs &prefs) {
    const voicePrefs defaults;
    if (prefs.mode != "ptt" && prefs.mode != "open") prefs.mode = defaults.mode;
    if (prefs.volume < voiceVolumeMin || prefs.volume > voiceVolumeMax) prefs.volume = defaults.volume;
    if (prefs.sensitivity < 0 || prefs.sensitivity > 100) prefs.sensitivity = defaults.sensitivity;
}

// Called with prefsLock held.
const voicePrefs &loadedVoicePrefs() {
    if (!cachedPrefs) {
        std::string bytes;
        voicePrefs prefs = decodePrefs(readFileBytes(configFilePath(prefsFile), bytes) ? bytes : "");
        repair(prefs);
        cachedPrefs = prefs;
    }
    return *cachedPrefs;
}

} // namespace

voicePrefs voiceLoad() {
    std::lock_guard lock(prefsLock);
    return loadedVoicePrefs();
}

StoreChange voiceChange(const std::function<bool(voicePrefs &)> &change, voicePrefs &after) {
    // Held through the write too, so the file ends as the last change left
    // the cache.
    std::lock_guard lock(prefsLock);
    after = loadedVoicePrefs();
    if (!change(after)) {
        after = loadedVoicePrefs();
        return StoreChange::refused;
    }
    cachedPrefs = after;
    nlohmann::ordered_json file = {
        {"mode", after.mode}, {"volume", after.volume}, {"sensitivity", after.sensitivity}, {"mic_off", after.micOff}};
    return writeConfigFile(prefsFile, file.dump(1), 0644) ? StoreChange::saved : StoreChange::unwritten;
}

void voiceForget() {
    std::lock_guard lock(prefsLock);
    cachedPrefs.reset();
}
