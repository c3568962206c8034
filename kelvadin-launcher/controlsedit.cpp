// The controls routes: reading their query, changing the user's config
// through controls.h, and answering.
#include "controlsedit.h"
#include "controls.h"
#include "gamefiles.h"
#include "launch.h"
#include "logging.h"
#include "native.h"
#include "playable.h"
#include "text.h"
#include "window.h"

#include <algorithm>
#include <climits>
#include <set>

namespace {

using json = nlohmann::json;

// What the rows of /api/controls show for the mouse and the extra keys.
std::string extraLabel(const std::string &binding) {
    // The three mouse buttons get words; any other binding is shown by its name, so "Keyboard/K"
    // becomes "K" while "Pointer-0/X+" stays whole.
    if (binding == "Pointer-0/LeftButton") return "Left click";
    if (binding == "Pointer-0/RightButton") return "Right click";
    if (binding == "Pointer-0/MiddleButton") return "Middle click";
    std::string_view name = binding;
    if (name.starts_with("Keyboard/")) name.remove_prefix(std::string_view("Keyboard/").size());
    return std::string(name);
}

// An empty answer stands for no entry as well as for an input the entry does not mention;
// apiControls takes it as the cue to try the default profile. Element 1 of the pair is the action,
// element 0 the key label.
std::string actionOf(const controlEntry *entry, const std::string &input) {
    if (!entry) return "";
    auto found = entry->map.find(input);
    return found == entry->map.end() ? "" : found->second[1];
}

// The label of the keys an input has in force. Keys as the standard layout
// binds them keep its short label; any other set is listed as it is.
std::string keysInForce(const InputBindings &keyboard, const std::string &input) {
    // Static because keysOf returns a reference to it, which must stay valid after the lambda
    // ends.
    static const std::vector<std::string> none;
    auto keysOf = [&](const InputBindings &bindings) -> const std::vector<std::string> & {
        auto found = bindings.find(input);
        return found == bindings.end() ? none : found->second;
    };
    const std::vector<std::string> &keys = keysOf(keyboard);
    // An input without keys on both sides also compares equal and takes its default label, so
    // ctlDefaultKeyLabels needs an entry for each pad input passed here: at() throws on a missing
    // one.
    return keys == keysOf(ctlPresets.front().binds) ? ctlDefaultKeyLabels.at(input) : ctlKeysLabel(keys);
}

// An input listed with an empty list adds nothing, so the lists are looked into rather than just
// counted.
bool hasExtraBinding(const controlEntry &entry) {
    for (const auto &[input, bindings] : entry.extras)
        if (!bindings.empty()) return true;
    return false;
}

// A key the user types: one emulator key name, which must fit on one ini
// line as a value.
bool validKey(const std::string &key) {
    // The limit of 24 counts bytes, before "Keyboard/" is put in front. A line break would begin a
    // new ini line; the other refused characters are ini syntax.
    return !key.empty() && key.size() <= 24 && key.find_first_of("\r\n=[]") == std::string::npos;
}

// Applies one change of the query to the config; the error status and text
// when the query asks for nothing valid.
std::pair<int, std::string> changeFromQuery(const Request &req, ctlConfig &config) {
    // One request makes one change: a preset wins over a reset, and a reset over an input. The
    // preset must be one of ctlPresets, for overrides are filed under its key.
    std::string preset = queryValue(req, "preset");
    if (!preset.empty()) {
        for (const ctlPreset &known : ctlPresets)
            if (known.key == preset) {
                config.preset = preset;
                return {0, ""};
            }
        return {400, "unknown preset"};
    }
    if (queryValue(req, "reset") == "1") {
        // Rebindings made under the other presets stay.
        config.overrides.erase(config.preset);
        return {0, ""};
    }
    std::string input = queryValue(req, "input");
    if (input.empty()) return {400, "nothing to change"};
    if (!ctlInputLabels.count(input)) return {400, "unknown control"};
    // This adds an empty map for a preset without overrides, even if the key is refused below;
    // ctlChange then saves nothing.
    InputBindings &overrides = config.overrides[config.preset];
    if (queryValue(req, "clear") == "1") {
        // Erasing the entry brings the preset's own keys back. Storing an empty list instead would
        // leave the input without keys.
        overrides.erase(input);
        return {0, ""};
    }
    // Trimmed before the check, so that a key of blanks counts as empty and is refused.
    std::string key = trimSpace(queryValue(req, "key"));
    if (!validKey(key)) return {400, "invalid key"};
    // The new key replaces the input's whole list and is not added to it.
    overrides[input] = {"Keyboard/" + key};
    return {0, ""};
}

} // namespace

void apiControls(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (badGameID(res, id)) return;
    auto [key, entry] = controlsFor(id);
    const controlEntry *fallback = controlEntryNamed("profile:default");
    InputBindings keyboard = ctlGameKeyboard(entry);
    json rows = json::array();
    for (const std::string &input : padInputs) {
        std::string action = actionOf(entry, input);
        // An input the game's entry leaves out takes its action from the default profile.
        // "(unused)" is not empty, so it hides the row without that fallback.
        if (action.empty()) action = actionOf(fallback, input);
        if (action.empty() || action == "(unused)") continue;
        std::string kbd = keysInForce(keyboard, input);
        // Extras follow the keyboard keys: "K" with an extra "Pointer-0/LeftButton" reads "K /
        // Left click".
        if (entry && entry->extras.count(input))
            for (const std::string &binding : entry->extras.at(input))
                if (std::string label = extraLabel(binding); !label.empty()) kbd += (kbd.empty() ? "" : " / ") + label;
        rows.push_back({{"input", input}, {"kbd", kbd}, {"action", action}});
    }
    std::string note = "Same keys in every game · Esc opens the system menu (save states, quit)";
    if (ownPlayerGame(id))
        note = "Same keys in every game · Esc ends the demo at once";
    else if (entry && !entry->note.empty() && hasExtraBinding(*entry))
        note = entry->note + " · Esc opens the system menu";
    writeJSON(res, json{{"key", key}, {"note", note}, {"rows", rows}});
}

void apiControlsConfig(const Request &, Response &res) {
    ctlConfig config = ctlLoad();
    InputBindings bindings = ctlEffective();
    std::set<std::string> clashing;
    // Flattened to a set, so an input that clashes over two keys is still marked once.
    for (const auto &[label, inputs] : ctlConflicts()) clashing.insert(inputs.begin(), inputs.end());
    auto custom = config.overrides.find(config.preset);
    json presets = json::array();
    for (const ctlPreset &preset : ctlPresets)
        presets.push_back({{"Key", preset.key}, {"Name", preset.name}, {"Note", preset.note}});
    json rows = json::array();
    for (const std::string &input : ctlEditableInputs) {
        // The operator[] on bindings may add an empty list for an input without keys; bindings is
        // a local copy, so the config is not touched.
        json row = {{"input", input},
                    {"label", ctlInputLabels.at(input)},
                    {"keys", ctlKeysLabel(bindings[input])},
                    {"custom", custom != config.overrides.end() && custom->second.count(input) > 0}};
        if (clashing.count(input)) row["clash"] = true;
        rows.push_back(row);
    }
    writeJSON(res, json{{"preset", config.preset},
                        {"presets", presets},
                        {"rows", rows},
                        {"running", engineRunning()},
                        {"live", kdInputTrusted() == 1},
                        {"needs_permission", ow_ax_trusted(0) != 1}});
}

void apiControlsSet(const Request &req, Response &res) {
    std::pair<int, std::string> refusal;
    ctlConfig config;
    // ctlChange learns only true or false from the callback, so the status and text of a refusal
    // travel out through the captured variable.
    StoreChange outcome = ctlChange(
        [&](ctlConfig &changed) {
            refusal = changeFromQuery(req, changed);
            return refusal.first == 0;
        },
        config);
    // Tested before the outcome, so that a bad query is answered with its own 400 and not as a
    // failed write.
    if (refusal.first != 0) {
        writeError(res, refusal.first, refusal.second);
        return;
    }
    if (outcome == StoreChange::unwritten) {
        writeError(res, 500, "could not save");
        return;
    }
    askInputTrustOnce();
    // The choice is already on disk here. A failure to apply it is therefore answered with ok true
    // and applied false, and the saved config is kept.
    if (std::string error = ctlApply(); !error.empty()) {
        logErrorf("[controls] saved but could not apply: %v", error);
        writeJSON(res, json{{"ok", true}, {"applied", false}, {"error", error}});
        return;
    }
    writeJSON(res, json{{"ok", true}, {"applied", true}, {"live", engineRunning() && kdInputTrusted() == 1}});
}

void apiMouseSpeed(const Request &req, Response &res) {
    // Other methods just read. A POST falls through to the same answer, which gives the speed as
    // stored: v=500 is answered with 100.
    if (req.method == "POST") {
        long long value = 0;
        if (!parseInteger(queryValue(req, "v"), value)) {
            writeError(res, 400, "bad value");
            return;
        }
        // Beyond int the value is clamped all the same.
        if (!setMouseSpeed(static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)))) {
            writeError(res, 500, "could not save");
            return;
        }
    }
    writeJSON(res, json{{"speed", mouseSpeed()}});
}
