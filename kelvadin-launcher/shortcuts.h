// The two keys that work while a game is in front, kept in "shortcuts.json":
// the guide key (stored and shown) and the talk key, which the native watch
// turns into push-to-talk.
#pragma once

#include "files.h"
#include "web.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

struct shortcutKeys {
    std::string guide = "H";
    std::string talk = "T";
};

// The key code of an allowed key name (trimmed, any case); 0 when the name
// is not allowed.
int vkFor(std::string_view name);
// Watchable key names to their macOS virtual key codes; built at start.
extern const std::map<std::string, int> macKeyCodes;
// The code of a watchable key name (trimmed, any case); -1 when the key
// cannot be watched.
int macKeyCode(std::string_view name);

// The cached pair; on first use the file over the defaults, each name that
// is not allowed back to its default.
shortcutKeys scLoad();
// Loads, changes and saves the pair as one step under its lock, so two
// requests changing the two keys both keep their change. A change that
// answers false is refused and nothing is saved. after holds the pair as it
// then stands: after a failed write, the old pair, as the next start reads it.
StoreChange scChange(const std::function<bool(shortcutKeys &)> &change, shortcutKeys &after);
// Forgets the cache, so that the next scLoad reads the file.
void scForget();
// The label of the game input that the key already drives, empty when none.
std::string scTaken(std::string_view key);

// Whether the talk key can be watched, after asking for it.
bool keyWatchRequest();
// Starts, moves or stops the native watch to match the voice preferences.
void keyWatchApply();
// The watch's callback: the talk key went down (1) or up (0).
void goMacTalkKey(int down);

void apiShortcuts(const Request &req, Response &res);
void apiShortcutsSet(const Request &req, Response &res);
