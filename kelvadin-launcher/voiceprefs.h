// The voice preferences in "voice.json": how the user talks (open microphone
// or push-to-talk), the friends' playback volume, the loudness gate and
// whether the microphone starts muted.
#pragma once

#include "files.h"

#include <functional>
#include <string>

struct voicePrefs {
    std::string mode = "open";  // "open" or "ptt"
    int volume = 300;           // percent, 25 to 600
    int sensitivity = 60;       // 0 to 100
    bool micOff = false;        // the open microphone starts muted

    bool operator==(const voicePrefs &) const = default;
};

inline constexpr int voiceVolumeMin = 25;
inline constexpr int voiceVolumeMax = 600;

// The cached preferences; on first use the file over the defaults, with
// values out of range repaired to their defaults.
voicePrefs voiceLoad();
// Loads, changes and saves the preferences as one step under their lock, so
// two requests changing two fields both keep their change. A change that
// answers false is refused and nothing is saved. after holds the preferences
// as they then stand; a failed write keeps the new values all the same.
StoreChange voiceChange(const std::function<bool(voicePrefs &)> &change, voicePrefs &after);
// Forgets the cache, so that the next voiceLoad reads the file.
void voiceForget();
