// Control maps: presets, the user's rebindings, the embedded per-game map,
// the pad sections of the emulator's ini, labels, conflicts and the mouse
// speed.
#include "controls.h"
#include "embedded.h"
#include "files.h"
#include "jsonfields.h"
#include "launch.h"
#include "logging.h"
#include "metadata.h"
#include "native.h"
#include "settings.h"
#include "text.h"
#include "titles.h"
#include "wakeup.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

// Builds the emulator's pad bindings in layers: the preset's keyboard keys, the user's overrides
// in their place, the fixed controller and mouse bindings, then the keys and extras of the current
// game's entry. The user's choice passes through a cache guarded by ctlLock and reaches
// controls.json before the cache takes it; the per-game map is parsed on first use. ctlApply and
// ctlNextPreset carry a change on to the ini and a running engine, while labels and conflicts are
// worked out from the same merged bindings. The order of this list is the order in which bindings
// reach the ini.
const std::vector<std::string> padInputs = {
    "Up",    "Down",  "Left", "Right", "Triangle", "Circle", "Cross", "Square",
    "Select", "Start", "L1",  "L2",    "R1",       "R2",     "L3",    "R3",
    "LUp",   "LDown", "LLeft", "LRight", "RUp",    "RDown",  "RLeft", "RRight",
};

// The four right stick inputs of padInputs are left out: no preset gives them keys. ctlConflicts
// looks only at the inputs listed here.
const std::vector<std::string> ctlEditableInputs = {
    "Cross", "Circle", "Square", "Triangle", "LUp", "LDown", "LLeft", "LRight", "Up",     "Down",
    "Left",  "Right",  "L1",     "L2",       "R1",  "R2",    "L3",    "R3",     "Start", "Select",
};

namespace {

// Rows give bare key names and the ini wants the device in front: {"Circle", {"Backspace", "L"}}
// becomes Circle with Keyboard/Backspace and Keyboard/L.
InputBindings keyboard(std::initializer_list<std::pair<const char *, std::vector<std::string>>> rows) {
    InputBindings binds;
    for (const auto &[input, keys] : rows)
        for (const std::string &key : keys) binds[input].push_back("Keyboard/" + key);
    return binds;
}

} // namespace

// Order and keys both matter. presetOf falls back to the first preset and ctlNextPreset cycles in
// this order. The key is what controls.json stores, for the choice and for its overrides, so
// renaming one orphans what users saved. decodeConfig falls back to "universal" by name, so that
// key must stay.
const std::vector<ctlPreset> ctlPresets = {
    {"universal", "Universal", "WASD to drive, Enter to confirm, mouse to look",
     keyboard({{"Up", {"Up"}},
               {"Down", {"Down"}},
               {"Left", {"Left"}},
               {"Right", {"Right"}},
               {"Triangle", {"I"}},
               {"Circle", {"Backspace", "L"}},
               {"Cross", {"Return", "Space", "K", "X", "NumpadReturn", "NumpadEnter"}},
               {"Square", {"J"}},
               {"Select", {"M"}},
               {"Start", {"Tab", "P"}},
               {"L1", {"Q"}},
               {"L2", {"1"}},
               {"R1", {"E"}},
               {"R2", {"2"}},
               {"L3", {"B"}},
               {"R3", {"N"}},
               {"LUp", {"W"}},
               {"LDown", {"S"}},
               {"LLeft", {"A"}},
               {"LRight", {"D"}}})},
    {"arrows", "Arrow keys", "Arrows to drive, Z and X to confirm, like a classic emulator",
     keyboard({{"Up", {"Up"}},
               {"Down", {"Down"}},
               {"Left", {"Left"}},
               {"Right", {"Right"}},
               {"Triangle", {"S"}},
               {"Circle", {"X"}},
               {"Cross", {"Z", "Space"}},
               {"Square", {"A"}},
               {"Select", {"Shift"}},
               {"Start", {"Return", "Tab"}},
               {"L1", {"Q"}},
               {"L2", {"1"}},
               {"R1", {"W"}},
               {"R2", {"2"}},
               {"L3", {"C"}},
               {"R3", {"V"}},
               {"LUp", {"Up"}},
               {"LDown", {"Down"}},
               {"LLeft", {"Left"}},
               {"LRight", {"Right"}}})},
};

// Written out by hand to match the universal preset, so a change there needs one here. Cross shows
// Enter once although three of its keys carry that label.
const std::map<std::string, std::string> ctlDefaultKeyLabels = {
    {"Up", "Up"},       {"Down", "Down"},       {"Left", "Left"},   {"Right", "Right"},
    {"Triangle", "I"},  {"Circle", "Backspace / L"}, {"Cross", "Enter / Space / K / X"},
    {"Square", "J"},    {"Select", "M"},        {"Start", "Tab / P"}, {"L1", "Q"},
    {"L2", "1"},        {"R1", "E"},            {"R2", "2"},        {"L3", "B"},
    {"R3", "N"},        {"LUp", "W"},           {"LDown", "S"},     {"LLeft", "A"},
    {"LRight", "D"},    {"RUp", "Mouse"},       {"RDown", "Mouse"}, {"RLeft", "Mouse"},
    {"RRight", "Mouse"},
};

// Covers the same inputs as ctlEditableInputs, so a right stick input has no label here.
const std::map<std::string, std::string> ctlInputLabels = {
    {"Up", "D-pad up"},     {"Down", "D-pad down"},     {"Left", "D-pad left"},   {"Right", "D-pad right"},
    {"Triangle", "Triangle"}, {"Circle", "Circle"},     {"Cross", "Cross"},       {"Square", "Square"},
    {"Select", "Select"},   {"Start", "Start"},         {"L1", "L1"},             {"L2", "L2"},
    {"R1", "R1"},           {"R2", "R2"},               {"L3", "L3 (stick press)"}, {"R3", "R3 (stick press)"},
    {"LUp", "Stick up"},    {"LDown", "Stick down"},    {"LLeft", "Stick left"},  {"LRight", "Stick right"},
};

// Keyed by names of its own: only L1, L2, R1 and R2 are spelled as in padInputs, so a lookup with
// another padInputs name finds nothing.
const std::map<std::string, int> padKeyCodes = {
    {"DU", 126}, {"DD", 125}, {"DL", 123}, {"DR", 124}, {"TRI", 34}, {"CIR", 51}, {"CRO", 36}, {"SQU", 38},
    {"L1", 12},  {"R1", 14},  {"L2", 18},  {"R2", 19},  {"ST", 48},  {"SEL", 46}, {"F5", 96},  {"F9", 101},
};

namespace {

using json = nlohmann::json;

// The first game controller and the mouse, the same under every preset.
const InputBindings fixedBindings = {
    {"Up", {"SDL-0/DPadUp"}},
    {"Down", {"SDL-0/DPadDown"}},
    {"Left", {"SDL-0/DPadLeft"}},
    {"Right", {"SDL-0/DPadRight"}},
    {"Triangle", {"SDL-0/FaceNorth"}},
    {"Circle", {"SDL-0/FaceEast"}},
    {"Cross", {"SDL-0/FaceSouth"}},
    {"Square", {"SDL-0/FaceWest"}},
    {"Select", {"SDL-0/Back"}},
    {"Start", {"SDL-0/Start"}},
    {"L1", {"SDL-0/LeftShoulder"}},
    {"L2", {"SDL-0/+LeftTrigger"}},
    {"R1", {"SDL-0/RightShoulder"}},
    {"R2", {"SDL-0/+RightTrigger"}},
    {"L3", {"SDL-0/LeftStick"}},
    {"R3", {"SDL-0/RightStick"}},
    {"LUp", {"SDL-0/-LeftY"}},
    {"LDown", {"SDL-0/+LeftY"}},
    {"LLeft", {"SDL-0/-LeftX"}},
    {"LRight", {"SDL-0/+LeftX"}},
    {"RUp", {"Pointer-0/Y-", "SDL-0/-RightY"}},
    {"RDown", {"Pointer-0/Y+", "SDL-0/+RightY"}},
    {"RLeft", {"Pointer-0/X-", "SDL-0/-RightX"}},
    {"RRight", {"Pointer-0/X+", "SDL-0/+RightX"}},
};

// The embedded control map, parsed on first use: nothing before the
// service's first answer needs it. Read-only once parsed.
struct ControlMap {
    // Keyed by a game's base title or by a profile name such as "profile:default"; controlsFor
    // looks up both kinds here.
    std::map<std::string, controlEntry> maps;
    // Leads from a genre to the key of an entry in maps, not to an entry itself.
    std::map<std::string, std::string> genres;
} controlMap;
std::once_flag controlMapParsed;

// Guards cachedConfig and the writing of controls.json. It is not recursive: code that holds it
// uses loadedControlsConfig and storeControlsConfig, since ctlLoad and ctlSave would lock it
// again.
std::mutex ctlLock;
// Empty until the first read and again after ctlForget; otherwise it holds what was last read or
// successfully written.
std::optional<ctlConfig> cachedConfig;

// Tells keyboard bindings from controller and mouse ones wherever lines are filtered. The helper
// keyboard() spells the same text out itself, so the two must change together.
const char *const keyboardPrefix = "Keyboard/";
constexpr int defaultMouseSpeed = 55;

// Fills the caller's map as it goes, so a refused value can leave part of itself behind. The
// top-level decoders therefore work on a local object and move it out only on success.
bool decodeBindings(const json &value, InputBindings &bindings) {
    return decodeObject(value, [&](const std::string &input, const json &list) {
        return decodeTexts(list, bindings[input]);
    });
}

bool decodeEntry(const json &value, controlEntry &entry) {
    return decodeObject(value, [&](const std::string &key, const json &member) {
        if (key == "note") return decodeText(member, entry.note);
        if (key == "extras") return decodeBindings(member, entry.extras);
        if (key == "keys")
            return decodeObject(member, [&](const std::string &preset, const json &set) {
                return decodeBindings(set, entry.keys[preset]);
            });
        if (key == "map")
            return decodeObject(member, [&](const std::string &input, const json &pair) {
                std::vector<std::string> texts;
                // Exactly two texts are required, because both are read by index just below.
                if (!decodeTexts(pair, texts) || texts.size() != 2) return false;
                entry.map[input] = {texts[0], texts[1]};
                return true;
            });
        // Keys not known here are accepted, so an entry may carry further members without being
        // refused.
        return true;
    });
}

bool decodeControlMap(const json &value, ControlMap &decoded) {
    return decodeObject(value, [&](const std::string &key, const json &member) {
        if (key == "maps")
            return decodeObject(member, [&](const std::string &name, const json &entry) {
                return decodeEntry(entry, decoded.maps[name]);
            });
        if (key == "genres")
            return decodeObject(member, [&](const std::string &genre, const json &profile) {
                return decodeText(profile, decoded.genres[genre]);
            });
        return true;
    });
}

// A line break in a binding would start a line of its own in the ini: such
// a binding in a hand-edited file is dropped.
bool fitsOneIniLine(const std::string &binding) { return binding.find_first_of("\r\n") == std::string::npos; }

} // namespace

// Accepts any bytes, including none. Text that is malformed or of the wrong form gives a default
// config, and the preset returned is always the key of one in ctlPresets.
ctlConfig decodeConfig(const std::string &bytes) {
    ctlConfig config;
    json parsed = json::parse(bytes, nullptr, false);
    // Decoded apart from the result, so a file that fails halfway gives the defaults and not a
    // mixture of both.
    ctlConfig decoded;
    bool whole = !parsed.is_discarded() && decodeObject(parsed, [&](const std::string &key, const json &member) {
        if (key == "preset") return decodeText(member, decoded.preset);
        if (key == "overrides")
            return decodeObject(member, [&](const std::string &preset, const json &set) {
                return decodeBindings(set, decoded.overrides[preset]);
            });
        return true;
    });
    if (whole) config = std::move(decoded);
    for (auto &[preset, inputs] : config.overrides)
        for (auto &[input, bindings] : inputs) std::erase_if(bindings, [](const auto &b) { return !fitsOneIniLine(b); });
    // Only the choice of preset is corrected. Overrides stored under an unknown preset stay in the
    // config and are written back at the next save.
    bool known = std::any_of(ctlPresets.begin(), ctlPresets.end(), [&](const ctlPreset &p) { return p.key == config.preset; });
    if (!known) config.preset = "universal";
    return config;
}

namespace {

const ctlPreset &presetOf(const ctlConfig &config) {
    for (const ctlPreset &preset : ctlPresets)
        if (preset.key == config.preset) return preset;
    // Reached only by a config that did not get its preset from decodeConfig, such as one handed
    // to ctlSave with an unknown key.
    return ctlPresets.front();
}

// An override replaces the preset's whole list for that input: Circle set to Keyboard/O under
// universal loses both Backspace and L. Only the overrides of the active preset count; those of
// other presets wait until it is chosen again.
InputBindings effectiveOf(const ctlConfig &config) {
    const ctlPreset &preset = presetOf(config);
    InputBindings bindings = preset.binds;
    auto overrides = config.overrides.find(preset.key);
    if (overrides == config.overrides.end()) return bindings;
    for (const auto &[input, list] : overrides->second) {
        // An empty list means the user took the keys away, which differs from having no override.
        // The input still gets its controller binding in ctlPadLines.
        if (list.empty()) bindings.erase(input);
        else bindings[input] = list;
    }
    return bindings;
}

// "Pad1" for a game (empty id: none), then "Pad2" empty.
std::string writePadSections(const std::string &id) {
    IniPairs lines = ctlPadLines();
    // An empty id must not reach controlsFor, which could answer it with the default profile.
    const controlEntry *entry = id.empty() ? nullptr : controlsFor(id).second;
    if (entry) {
        lines = applyGameKeys(lines, gameKeysFor(entry));
        // Extras are added after applyGameKeys, so they neither lose lines to claimed keys nor
        // claim any. They are written as they stand and must name their device, unlike the bare
        // names in the entry's keys.
        for (const std::string &input : padInputs) {
            auto extras = entry->extras.find(input);
            if (extras == entry->extras.end()) continue;
            for (const std::string &binding : extras->second)
                if (!binding.empty()) lines.emplace_back(input, binding);
        }
    }
    const std::string ini = pcsx2IniPath();
    if (std::string error = setIniSection(ini, "Pad1", lines); !error.empty()) return error;
    return setIniSection(ini, "Pad2", {{"Type", "None"}});
}

// Both apply routes ask this first, so no pad section is written while the ini is absent. Any
// failure of stat counts as absent.
bool iniExists() {
    struct stat info;
    return ::stat(pcsx2IniPath().c_str(), &info) == 0;
}

// A folder that cannot be made shows in the write that follows.
void makeConfigFolder() {
    std::error_code ec;
    std::filesystem::create_directories(configDir(), ec);
}

} // namespace

namespace {

// A text that is not a control map is logged and leaves the map as it was.
void parseControls(std::string_view text) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested below.
    json parsed = json::parse(text, nullptr, false);
    ControlMap decoded;
    if (parsed.is_discarded()) {
        logErrorf("controls load error: %v", "the control map is not valid JSON");
        return;
    }
    if (!parsed.is_object() || !decodeControlMap(parsed, decoded)) {
        logErrorf("controls load error: %v", "the control map has the wrong form");
        return;
    }
    // Replaces the entries that controlEntryNamed and controlsFor hand out pointers to, and takes
    // no lock. A reload must come when no thread is reading the map or keeping such a pointer.
    controlMap = std::move(decoded);
}

// A missing file gives empty text, which parseControls logs as invalid JSON.
std::string_view embeddedControls() {
    const EmbeddedFile *file = controlsFolder.find("controls.json");
    return file ? file->bytes() : std::string_view();
}

// Threads that arrive during the first parse wait for it. A refused map still uses up the flag, so
// the error is logged once and not at each lookup.
const ControlMap &controls() {
    std::call_once(controlMapParsed, [] { parseControls(embeddedControls()); });
    return controlMap;
}

} // namespace

// The pointer leads into controlMap and holds until the next load; null means there is no such
// entry.
const controlEntry *controlEntryNamed(const std::string &key) {
    const ControlMap &map = controls();
    auto found = map.maps.find(key);
    return found == map.maps.end() ? nullptr : &found->second;
}

// The flag is used up before the parse, or the first later lookup would put the embedded map over
// this one. If the text is refused, the map stays as it was, which is empty when nothing was
// loaded before.
void loadControlsFrom(std::string_view text) {
    // A given map stands in for the embedded one.
    std::call_once(controlMapParsed, [] {});
    parseControls(text);
}

// Parses again at each call, unlike controls().
void loadControls() { loadControlsFrom(embeddedControls()); }

// Tries the game's own title, then the profile of its genre, then "profile:default". The text
// returned is the key that matched, so it may be a profile name and not the title; both parts are
// empty when nothing matches.
std::pair<std::string, const controlEntry *> controlsFor(const std::string &id) {
    std::string_view name = id;
    // The match is case-sensitive: "Game.iso" loses its ending here, "Game.ISO" keeps it.
    if (name.ends_with(".iso")) name.remove_suffix(4);
    std::string title = baseTitle(name);
    if (const controlEntry *entry = controlEntryNamed(title)) return {title, entry};
    // Metadata is needed only for the genre, so a game with an entry of its own never gets this
    // far.
    loadMeta();
    auto meta = metaByTitle.find(title);
    if (meta != metaByTitle.end() && !meta->second.genre.empty()) {
        auto profile = controls().genres.find(meta->second.genre);
        if (profile != controls().genres.end())
            if (const controlEntry *entry = controlEntryNamed(profile->second)) return {profile->second, entry};
    }
    if (const controlEntry *entry = controlEntryNamed("profile:default")) return {"profile:default", entry};
    return {"", nullptr};
}

// Keys for the active preset win over those under "*", and an empty set for the preset counts as
// none. It takes ctlLock through ctlLoad, so it must not be called with that lock held.
InputBindings gameKeysFor(const controlEntry *entry) {
    if (!entry || entry->keys.empty()) return {};
    auto forPreset = entry->keys.find(ctlLoad().preset);
    if (forPreset != entry->keys.end() && !forPreset->second.empty()) return forPreset->second;
    auto anyPreset = entry->keys.find("*");
    return anyPreset == entry->keys.end() ? InputBindings{} : anyPreset->second;
}

// Drops two kinds of keyboard line: those of inputs the game remaps, and those of other inputs
// whose key it claims. With Square set to K under universal, Square loses J, Cross loses K but
// keeps Return, Space, X and the numpad keys, and Square gains Keyboard/K at the end. Controller
// and mouse lines stay.
IniPairs applyGameKeys(const IniPairs &lines, const InputBindings &keys) {
    if (keys.empty()) return lines;
    std::set<std::string> claimed;
    for (const auto &[input, names] : keys)
        for (const std::string &name : names)
            if (!name.empty()) claimed.insert(keyboardPrefix + name);
    IniPairs out;
    for (const auto &line : lines) {
        bool keyboardLine = line.second.starts_with(keyboardPrefix);
        if (keyboardLine && (keys.count(line.first) || claimed.count(line.second))) continue;
        out.push_back(line);
    }
    // Walking padInputs gives the new lines a fixed order and leaves out names that are not pad
    // inputs.
    for (const std::string &input : padInputs) {
        auto names = keys.find(input);
        if (names == keys.end()) continue;
        for (const std::string &name : names->second)
            if (!name.empty()) out.emplace_back(input, keyboardPrefix + name);
    }
    return out;
}

std::string ctlPath() { return configFilePath("controls.json"); }

namespace {

// Called with ctlLock held.
const ctlConfig &loadedControlsConfig() {
    // A missing or unreadable file is decoded as empty text and cached too, so the drive is not
    // asked again until ctlForget. The reference returned is good only while the lock is held.
    if (!cachedConfig) {
        std::string bytes;
        cachedConfig = decodeConfig(readFileBytes(ctlPath(), bytes) ? bytes : "");
    }
    return *cachedConfig;
}

// Writes the config and, once it is on the drive, caches it: a change that
// could not be saved is not shown as made, only to be lost at the next
// start. Called with ctlLock held, so the file ends as the last change left
// the cache.
std::string storeControlsConfig(const ctlConfig &config) {
    nlohmann::ordered_json file;
    file["preset"] = config.preset;
    file["overrides"] = config.overrides;
    // Bytes that are not UTF-8 are written as U+FFFD: the encoding never fails.
    std::string encoded = file.dump(1, ' ', false, json::error_handler_t::replace);
    makeConfigFolder();
    if (!replaceFile(ctlPath(), encoded, 0644)) return "could not write " + ctlPath();
    cachedConfig = config;
    return "";
}

} // namespace

// Returns a copy, which the caller may use after the lock is released.
ctlConfig ctlLoad() {
    std::lock_guard lock(ctlLock);
    return loadedControlsConfig();
}

std::string ctlSave(const ctlConfig &config) {
    std::lock_guard lock(ctlLock);
    return storeControlsConfig(config);
}

// Reads, changes and writes under one lock, so two changes at once cannot undo each other as a
// ctlLoad followed by a ctlSave could. The callback runs with ctlLock held and must not call
// anything that takes it. Whatever the outcome, after ends equal to the cached config.
StoreChange ctlChange(const std::function<bool(ctlConfig &)> &change, ctlConfig &after) {
    std::lock_guard lock(ctlLock);
    after = loadedControlsConfig();
    if (!change(after)) {
        // The callback may have altered the copy before it refused.
        after = loadedControlsConfig();
        return StoreChange::refused;
    }
    if (storeControlsConfig(after).empty()) return StoreChange::saved;
    // The failed write left the cache alone, so this puts back the settings still in force.
    after = loadedControlsConfig();
    return StoreChange::unwritten;
}

void ctlForget() {
    std::lock_guard lock(ctlLock);
    cachedConfig.reset();
}

InputBindings ctlEffective() { return effectiveOf(ctlLoad()); }

// A list of pairs and not a map, because an input repeats once per binding. Circle under universal
// gives Keyboard/Backspace, Keyboard/L, then SDL-0/FaceEast.
IniPairs ctlPadLines() {
    InputBindings bindings = ctlEffective();
    IniPairs lines = {{"Type", "DualShock2"}};
    for (const std::string &input : padInputs) {
        for (const std::string &binding : bindings[input]) lines.emplace_back(input, binding);
        // at() throws for an input without a row, so each name in padInputs needs one in
        // fixedBindings.
        for (const std::string &binding : fixedBindings.at(input)) lines.emplace_back(input, binding);
    }
    return lines;
}

// Follows the same steps as writePadSections, so the keys shown agree with those written, but
// leaves out the entry's extras. A null entry gives the user's own keys.
InputBindings ctlGameKeyboard(const controlEntry *entry) {
    IniPairs lines = ctlPadLines();
    if (entry) lines = applyGameKeys(lines, gameKeysFor(entry));
    InputBindings keyboardOnly;
    for (const auto &[input, binding] : lines)
        if (binding.starts_with(keyboardPrefix)) keyboardOnly[input].push_back(binding);
    return keyboardOnly;
}

// Only writes the ini; telling a running engine is left to ctlApply.
std::string applyControls(const std::string &id) {
    if (!iniExists()) return "engine ini not found";
    return writePadSections(id);
}

std::string ctlApply() {
    if (!iniExists()) return "engine settings not found";
    std::string id;
    {
        // The id is copied in a block of its own, so hubLock is released before the file work and
        // before ctlLock is taken further down.
        std::lock_guard lock(hubLock);
        id = currentGame.id;
    }
    if (std::string error = writePadSections(id); !error.empty()) return error;
    // Comes after the write, so that the reload finds the new sections in the ini.
    if (engineRunning()) reloadEngineBindings();
    ovWake.send();
    return "";
}

std::pair<std::string, std::string> ctlNextPreset() {
    // Points into ctlPresets, which is constant, so it is still good after the callback has
    // returned.
    const ctlPreset *next = nullptr;
    ctlConfig config;
    StoreChange outcome = ctlChange(
        [&](ctlConfig &changed) {
            size_t current = 0;
            for (size_t i = 0; i < ctlPresets.size(); ++i)
                if (ctlPresets[i].key == changed.preset) current = i;
            // Wraps at the end: from arrows, index 1 of 2, (1 + 1) % 2 gives 0, universal.
            next = &ctlPresets[(current + 1) % ctlPresets.size()];
            changed.preset = next->key;
            return true;
        },
        config);
    if (outcome != StoreChange::saved) return {"", "could not write " + ctlPath()};
    // The preset is already saved here, so its name is returned even when applying it fails.
    // ctlApply takes ctlLock itself and so has to run after ctlChange has released it.
    return {next->name, ctlApply()};
}

void reloadEngineBindings() {
    // Any answer but 1 skips the reload without telling the caller.
    if (kdInputTrusted() == 1) kdReloadBindings();
}

// Controller bindings give an empty label, which callers must expect. The keyboard prefix is
// optional, so "Keyboard/K" and "K" both give K.
std::string ctlKeyLabel(const std::string &binding) {
    if (binding.starts_with("SDL-")) return "";
    if (binding.starts_with("Pointer-")) return "Mouse";
    std::string_view name = binding;
    if (name.starts_with(keyboardPrefix)) name.remove_prefix(std::string_view(keyboardPrefix).size());
    // std::less<> lets find take the string_view without building a string.
    static const std::map<std::string, std::string, std::less<>> shown = {
        {"Up", "↑"},           {"Down", "↓"},       {"Left", "←"},      {"Right", "→"},
        {"Alt", "Option"},     {"Escape", "Esc"},   {"Return", "Enter"}, {"NumpadEnter", "Enter"},
        {"NumpadReturn", "Enter"},
    };
    auto label = shown.find(name);
    return label == shown.end() ? std::string(name) : label->second;
}

std::string ctlKeysLabel(const std::vector<std::string> &bindings) {
    std::vector<std::string> labels;
    for (const std::string &binding : bindings) {
        std::string label = ctlKeyLabel(binding);
        if (label.empty() || label == "Mouse") continue;
        // Compares labels, not bindings: the six keys of Cross under universal come out as "Enter
        // / Space / K / X", in the order first seen.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    std::string joined;
    for (const std::string &label : labels) joined += (joined.empty() ? "" : " / ") + label;
    return joined;
}

// With Square rebound to K under universal, the answer is K with Cross and Square. The result is
// keyed by label, and its inputs come out in alphabetical order.
std::map<std::string, std::vector<std::string>> ctlConflicts() {
    InputBindings bindings = ctlEffective();
    // A set per key: an input that lists a key twice is no clash with itself.
    std::map<std::string, std::set<std::string>> inputsByKey;
    for (const std::string &input : ctlEditableInputs)
        for (const std::string &binding : bindings[input])
            if (binding.starts_with(keyboardPrefix)) inputsByKey[binding].insert(input);
    // The arrows preset drives the D-pad and the left stick with the same keys on purpose. Only
    // the exact pair is excused: a third input on the same key makes it a conflict.
    static const std::set<std::set<std::string>> stickTwins = {
        {"Up", "LUp"}, {"Down", "LDown"}, {"Left", "LLeft"}, {"Right", "LRight"}};
    // Clashes are found by exact binding and only then merged by label, so Return on one input and
    // NumpadEnter on another do not clash, though both read Enter.
    std::map<std::string, std::set<std::string>> byLabel;
    for (const auto &[binding, inputs] : inputsByKey) {
        if (inputs.size() < 2 || stickTwins.count(inputs)) continue;
        byLabel[ctlKeyLabel(binding)].insert(inputs.begin(), inputs.end());
    }
    std::map<std::string, std::vector<std::string>> conflicts;
    for (const auto &[label, inputs] : byLabel) conflicts[label].assign(inputs.begin(), inputs.end());
    return conflicts;
}

int mouseSpeed() {
    std::string bytes;
    long long value = 0;
    if (!readFileBytes(configFilePath("mousespeed.txt"), bytes) || !parseInteger(trimSpace(bytes), value))
        return defaultMouseSpeed;
    // Clamped before narrowing, so a number too large for int ends at 100 instead of wrapping. A
    // stored 3 gives 10.
    return static_cast<int>(std::clamp(value, 10LL, 100LL));
}

// Nothing is cached: mouseSpeed reads the file at each call, so a saved value counts at once.
// Returns false when the file could not be written.
bool setMouseSpeed(int value) {
    makeConfigFolder();
    return replaceFile(configFilePath("mousespeed.txt"), std::to_string(std::clamp(value, 10, 100)), 0644);
}
