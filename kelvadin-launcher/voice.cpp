// Voice state, each piece behind its own lock, held only to read or replace
// it: never while a window hook runs, the overlay is woken or the hub is
// called.
#include "voice.h"
#include "duck.h"
#include "hub.h"
#include "logging.h"
#include "native.h"
#include "shortcuts.h"
#include "text.h"
#include "voiceprefs.h"
#include "wakeup.h"
#include "window.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using json = nlohmann::json;

// Keeps the launcher's view of a voice call and passes changes on to the page, the overlay and the
// hub. Routes called by the page report who is speaking and how the microphone stands;
// push-to-talk goes the other way, from setPTT to a script in the page. State that the overlay may
// show is compared before it is replaced, and ovWake is sent after the lock is released.
// voiceStopForSession resets the state of a finished game, while the preference routes go through
// voiceLoad and voiceChange.
std::mutex pttLock;
bool pttDown = false;

std::mutex epochLock;
uint64_t epoch = 0;

std::mutex speakingLock;
std::vector<std::string> speaking;

std::mutex micLock;
MicState mic;

// Counts the detached threads of voiceStopForSession that have not finished yet.
std::atomic<int> roomNotesClearing{0};

const size_t speakingMax = 3;
// Measured in bytes, so a name with non-ASCII letters reaches the limit with fewer characters.
const size_t speakingNameMax = 24;

void evalInPage(const char *script) {
    // Without a hook the script is dropped. The scripts test for their function first, so a page
    // that has not defined it is left alone.
    if (auto eval = evalHook.get()) eval(script);
}

std::vector<std::string> speakingFrom(const std::string &who) {
    std::vector<std::string> names;
    std::string list = trimSpace(who);
    size_t start = 0;
    // Only names that are kept count towards the limit; blank or overlong ones are skipped, not
    // cut. "Ann, ,Bo" gives "Ann" and "Bo".
    while (!list.empty() && names.size() < speakingMax) {
        size_t comma = list.find(',', start);
        // At the last name comma is npos, and substr cuts the oversized length to the end of the
        // list. After a trailing comma start equals the list's size, which substr still accepts
        // and answers with an empty name.
        std::string name = trimSpace(std::string_view(list).substr(start, comma - start));
        if (!name.empty() && name.size() <= speakingNameMax) names.push_back(name);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

// The microphone permission as the page shows it.
std::string micPermission() {
    auto status = micStatusHook.get();
    // Where no status hook is set, the permission counts as granted.
    return status ? status() : "granted";
}

// The hub path with "?host=" and the trimmed host when one is given.
std::string withHost(const char *path, const Request &req) {
    std::string host = trimSpace(queryValue(req, "host"));
    // Without a host the path comes back unchanged; apiVoiceToken relies on that.
    return host.empty() ? path : std::string(path) + "?host=" + queryEscape(host);
}

} // namespace

bool pttActive() { return voiceLoad().mode == "ptt" && ow_listen_granted() == 1; }

void setPTT(bool down) {
    {
        std::lock_guard lock(pttLock);
        // A repeated report of the same state ends here, so the page gets one script per change.
        if (pttDown == down) return;
        pttDown = down;
    }
    evalInPage(down ? "window.owVoicePTT&&owVoicePTT(true)" : "window.owVoicePTT&&owVoicePTT(false)");
}

bool pttIsDown() {
    std::lock_guard lock(pttLock);
    return pttDown;
}

std::vector<std::string> speakingNow() {
    std::lock_guard lock(speakingLock);
    return speaking;
}

MicState micStatus() {
    std::lock_guard lock(micLock);
    return mic;
}

uint64_t voiceEpoch() {
    std::lock_guard lock(epochLock);
    return epoch;
}

int roomNotesInFlight() { return roomNotesClearing.load(); }

void voiceStopForSession(const std::string &reason) {
    {
        std::lock_guard lock(epochLock);
        // Raised before the page is told to stop, so a state request that follows the script
        // already finds the new epoch.
        ++epoch;
    }
    // Reaches the page only if the key was down.
    setPTT(false);
    {
        std::lock_guard lock(speakingLock);
        speaking.clear();
    }
    ovWake.send();
    evalInPage("window.owVoiceStop&&owVoiceStop()");
    // Counted before the thread starts, so roomNotesInFlight cannot answer 0 between this call's
    // return and the thread's first step.
    ++roomNotesClearing;
    // The hub is called on its own thread so that the caller does not wait for it. reason is
    // copied because the caller's string may be gone by then.
    std::thread([reason] {
        // Without a secret no request is made, but the count below still goes down.
        if (std::string secret = hubSecret(); !secret.empty()) {
            HubReply reply = hubPost("/voice/gone", nullptr, secret);
            // A failure is only logged; the clearing is not tried again here.
            if (!reply.error.empty())
                logErrorf("[voice] could not clear the room note after %s: %v", reason, reply.error);
        }
        --roomNotesClearing;
    }).detach();
    logf("[voice] session ended (%s)", reason);
}

void apiVoiceToken(const Request &req, Response &res) {
    std::string path = withHost("/voice/token", req);
    // "auto" is passed on only when no host was given. The comparison also ensures that the path
    // has no query yet, so "?" is the right separator.
    if (path == "/voice/token" && queryValue(req, "auto") == "1") path += "?auto=1";
    hubProxy(res, path, nullptr);
}

void apiVoiceHere(const Request &req, Response &res) { hubProxy(res, withHost("/voice/here", req), nullptr); }

void apiVoiceGone(const Request &, Response &res) {
    // Comes before the hub call, so it happens whatever the hub answers.
    duckRelease();
    hubProxy(res, "/voice/gone", nullptr);
}

void apiVoiceSpeaking(const Request &req, Response &res) {
    std::vector<std::string> names = speakingFrom(queryValue(req, "who"));
    bool changed;
    {
        std::lock_guard lock(speakingLock);
        // Must come before the move, which empties names. The order counts as well: the same names
        // in another order wake the overlay.
        changed = names != speaking;
        speaking = std::move(names);
    }
    if (changed) ovWake.send();
    writeJSON(res, json{{"ok", true}});
}

void apiVoiceOpenMic(const Request &req, Response &res) {
    bool on = queryValue(req, "on") == "1";
    // The page's Mute and Unmute during a call say "muted"; without it the
    // call starts as racing without the microphone says.
    std::string muted = queryValue(req, "muted");
    // A closed microphone is never stored as muted: on=0 with muted=1 gives {false, false}. With
    // on=1 and no "muted", a micOff of true gives {true, true}, while muted=0 gives {true, false}.
    // The preferences are read here, before micLock is taken, so the two locks are not nested.
    MicState now{on, on && (muted.empty() ? voiceLoad().micOff : muted == "1")};
    bool changed;
    {
        std::lock_guard lock(micLock);
        changed = now.open != mic.open || now.muted != mic.muted;
        mic = now;
    }
    if (changed) ovWake.send();
    writeJSON(res, json{{"ok", true}});
}

void apiVoiceMic(const Request &, Response &res) {
    // Runs before the page is asked to request the microphone. A false answer is logged and the
    // request is still made.
    if (auto allow = allowMicHook.get(); allow && !allow())
        logf("[voice] the microphone permission handler is not attached; the page's request will not be answered");
    if (auto ask = askMicHook.get()) ask();
    writeJSON(res, json{{"ok", true}, {"mic", micPermission()}});
}

void apiVoiceState(const Request &, Response &res) {
    // Each piece is read under its own lock, so the answer is not one snapshot: the key may change
    // between two fields.
    voicePrefs prefs = voiceLoad();
    writeJSON(res, json{{"ptt", pttActive()},
                        {"key", scLoad().talk},
                        {"down", pttIsDown()},
                        {"volume", prefs.volume},
                        {"sensitivity", prefs.sensitivity},
                        {"mic_off", prefs.micOff},
                        {"epoch", voiceEpoch()}});
}

void apiVoicePrefs(const Request &, Response &res) {
    voicePrefs prefs = voiceLoad();
    // Read once, so that "key_works" and "needs_permission" agree. In open mode no permission is
    // reported as needed, even when it is missing.
    bool granted = ow_listen_granted() == 1;
    writeJSON(res, json{{"mode", prefs.mode},
                        {"volume", prefs.volume},
                        {"sensitivity", prefs.sensitivity},
                        {"mic_off", prefs.micOff},
                        {"key", scLoad().talk},
                        {"key_works", granted},
                        {"needs_permission", prefs.mode == "ptt" && !granted},
                        {"mic", micPermission()},
                        {"volume_min", voiceVolumeMin},
                        {"volume_max", voiceVolumeMax}});
}

namespace {

// Applies the query's changes to the preferences: the first fault's refusal,
// or null. Each check answers on its own, in order.
const char *voiceChangeFromQuery(const Request &req, voicePrefs &prefs) {
    if (std::string mode = trimSpace(queryValue(req, "mode")); !mode.empty()) {
        if (mode != "ptt" && mode != "open") return "unknown way of talking";
        prefs.mode = mode;
    }
    struct Bounded {
        const char *name;
        // Refers into prefs, so the loop below writes straight to the member.
        int &target;
        int min, max;
        const char *refusal;
    };
    for (const Bounded &b : {Bounded{"volume", prefs.volume, voiceVolumeMin, voiceVolumeMax, "volume out of range"},
                             Bounded{"sensitivity", prefs.sensitivity, 0, 100, "sensitivity out of range"}}) {
        std::string text = trimSpace(queryValue(req, b.name));
        // A missing or blank value leaves the preference as it is.
        if (text.empty()) continue;
        long long value;
        // The range is checked on the long long, before the cast to int could change the value.
        // Both ends are allowed: a volume of 600 passes and 601 is refused. Fields accepted
        // earlier are already changed in prefs by then; voiceChange discards them on a refusal.
        if (!parseInteger(text, value) || value < b.min || value > b.max) return b.refusal;
        b.target = static_cast<int>(value);
    }
    if (std::string micOff = trimSpace(queryValue(req, "mic_off")); !micOff.empty()) {
        if (micOff != "0" && micOff != "1") return "mic_off must be 0 or 1";
        prefs.micOff = micOff == "1";
    }
    return nullptr;
}

} // namespace

void apiVoicePrefsSet(const Request &req, Response &res) {
    const char *refusal = nullptr;
    voicePrefs prefs;
    // The lambda runs while voiceChange holds the preferences' lock, which is not recursive, so
    // nothing in it may call voiceLoad.
    StoreChange outcome = voiceChange(
        [&](voicePrefs &changed) {
            refusal = voiceChangeFromQuery(req, changed);
            return refusal == nullptr;
        },
        prefs);
    // Nothing is saved on a refusal.
    if (refusal) return writeError(res, 400, refusal);
    // The new values stay in the cache even so, and voiceLoad goes on answering them.
    if (outcome == StoreChange::unwritten) return writeError(res, 500, "could not save");
    bool keyWorks = ow_listen_granted() == 1;
    // Permission is requested only when push-to-talk is chosen and the key cannot be watched yet;
    // the answer then carries the outcome of that request.
    if (prefs.mode == "ptt" && !keyWorks) keyWorks = keyWatchRequest();
    // Comes after the change is stored, so pttActive already sees the new mode.
    keyWatchApply();
    writeJSON(res, json{{"ok", true},
                        {"mode", prefs.mode},
                        {"volume", prefs.volume},
                        {"sensitivity", prefs.sensitivity},
                        {"key_works", keyWorks}});
}

void apiVoiceDiag(const Request &, Response &res) {
    // One copy, so that open and muted belong together.
    MicState now = micStatus();
    writeJSON(res, json{{"mic_open", now.open},
                        {"mic_muted", now.muted},
                        {"mic_permission", micPermission()},
                        {"talk_key", scLoad().talk},
                        {"key_watched", pttActive()},
                        {"key_down_now", pttIsDown()},
                        {"engine_pid", 0},
                        {"foreground_pid", 0},
                        {"game_is_in_front", false},
                        {"speaking", speakingNow()}});
}
