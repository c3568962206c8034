// The voice preferences in "voice.json": how the user talks (open microphone
// or push-to-talk), the friends' playback volume, the loudness gate and
// whether the microphone starts muted.
#pragma once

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
// Replaces the cache, then writes the file; false when the write failed
// (the new values hold all the same).
bool voiceSave(const voicePrefs &prefs);
// Forgets the cache, so that the next voiceLoad reads the file.
void voiceForget();
