// Control maps: which keys, mouse axes and controller inputs drive the
// emulated pad, written into the emulator's "Pad1" and "Pad2" sections; the
// user's preset and rebindings in "controls.json"; the embedded per-game
// map; the mouse-look speed; and the input tables other areas share.
#pragma once

#include "enginedata.h"
#include "files.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The 24 PS2 pad inputs in the emulator's order.
extern const std::vector<std::string> padInputs;
// The 20 inputs the user may rebind, in the order of the rows shown.
extern const std::vector<std::string> ctlEditableInputs;

// PS2 input to its bindings ("Keyboard/K", "Pointer-0/X+", "SDL-0/Start").
using InputBindings = std::map<std::string, std::vector<std::string>>;

struct ctlPreset {
    std::string key;
    std::string name;
    std::string note;
    InputBindings binds;  // keyboard bindings only
};
// "universal", then "arrows".
extern const std::vector<ctlPreset> ctlPresets;

// Default key label of each input (the "universal" layout); "Mouse" for the
// right stick.
extern const std::map<std::string, std::string> ctlDefaultKeyLabels;
// The label of each input the user may rebind; the right stick has none.
extern const std::map<std::string, std::string> ctlInputLabels;
// Pad code ("CRO", "DU", "F5"...) to the macOS virtual key code of the key
// that "universal" binds to it; ow_key takes these codes.
extern const std::map<std::string, int> padKeyCodes;

// The user's choice, "controls.json" in the config folder.
struct ctlConfig {
    std::string preset = "universal";
    // Preset key to the inputs rebound under it; an empty list removes the
    // input's keyboard bindings.
    std::map<std::string, InputBindings> overrides;
};

// One game's or one profile's entry of the embedded control map.
struct controlEntry {
    std::string note;
    // Input to [key label, action]; "(unused)" marks an input not used.
    std::map<std::string, std::array<std::string, 2>> map;
    // Preset key or "*" to input to key names (without "Keyboard/").
    std::map<std::string, InputBindings> keys;
    // Input to full bindings added for the game.
    InputBindings extras;
};

// The embedded control map is parsed on its first use; loadControls parses
// it again now, loadControlsFrom puts a given text in its place (a parse
// error is logged and keeps the map as it was).
void loadControls();
void loadControlsFrom(std::string_view text);

// The embedded entry under a key ("profile:default"); null when none.
const controlEntry *controlEntryNamed(const std::string &key);
// The entry key (a base title or "profile:...") and the entry of a game;
// an empty key and null when none applies.
std::pair<std::string, const controlEntry *> controlsFor(const std::string &id);
// The entry's key set for the current preset; empty when it has none.
InputBindings gameKeysFor(const controlEntry *entry);
// The pad lines with a game's key set applied: the keys it claims leave
// every other input, its inputs lose their other keys.
IniPairs applyGameKeys(const IniPairs &lines, const InputBindings &keys);

// The user config from its file's bytes: the defaults when they do not
// parse, an unknown preset as "universal".
ctlConfig decodeConfig(const std::string &bytes);
// The cached user config, read on first use.
ctlConfig ctlLoad();
// Writes it and then caches it; error text, empty on success. A failed
// write leaves the cache as it was.
std::string ctlSave(const ctlConfig &config);
// Loads, changes and saves the config as one step under its lock, so two
// requests changing two inputs both keep their change. A change that answers
// false is refused and nothing is saved. after holds the config as it then
// stands: after a failed write, the old one, as the next start reads it.
StoreChange ctlChange(const std::function<bool(ctlConfig &)> &change, ctlConfig &after);
std::string ctlPath();
// Forgets the cached config, so that the next ctlLoad reads the file.
void ctlForget();

// The effective keyboard bindings: the preset with the user's overrides.
InputBindings ctlEffective();
// The "Pad1" lines: the type, then every input's bindings in order.
IniPairs ctlPadLines();
// The keyboard bindings a game starts with: the user's, with the entry's key
// set applied (null: none); its extras are not among them.
InputBindings ctlGameKeyboard(const controlEntry *entry);

// Writes "Pad1" and "Pad2" for a game about to start. Error text, empty on
// success.
std::string applyControls(const std::string &id);
// The same for the current game, then reloads a running emulator and wakes
// the overlay.
std::string ctlApply();
// Switches to the next preset and applies it: its name, and an error text.
std::pair<std::string, std::string> ctlNextPreset();
// Makes a running emulator reload its bindings, when input may be posted.
void reloadEngineBindings();

// Display text of one binding ("↑", "Enter", "Mouse"); empty for a
// controller binding.
std::string ctlKeyLabel(const std::string &binding);
// The labels of a list, without empties, "Mouse" and repeats, " / " apart.
std::string ctlKeysLabel(const std::vector<std::string> &bindings);
// Key label to the sorted inputs that share that key.
std::map<std::string, std::vector<std::string>> ctlConflicts();

// The mouse-look speed, 10 to 100; 55 without a stored one.
int mouseSpeed();
// Stores the speed clamped to 10..100; false when it could not be written.
bool setMouseSpeed(int value);
