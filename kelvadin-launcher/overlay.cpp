// The in-game overlay: what the controls strip says for a game, the loop that
// redraws the strip and the voice chip on request, and the strip's clicks.
#include "overlay.h"

#include "controls.h"
#include "files.h"
#include "logging.h"
#include "native.h"
#include "playable.h"
#include "settings.h"
#include "text.h"
#include "voice.h"
#include "wakeup.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Pad glyph name to the input it shows, in drawing order.
const std::array<std::pair<const char *, const char *>, 11> glyphTable = {{
    {"dpad", "Up"},
    {"cross", "Cross"},
    {"circle", "Circle"},
    {"triangle", "Triangle"},
    {"square", "Square"},
    {"l1", "L1"},
    {"r1", "R1"},
    {"l2", "L2"},
    {"r2", "R2"},
    {"start", "Start"},
    {"select", "Select"},
}};

// Keeps at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutBytes(const std::string &s, size_t limit) {
    // Past this check s is longer than limit, so s[end] below is a valid index.
    if (s.size() <= limit) return s;
    // s[end] is the first byte to be dropped. If it continues a sequence, the cut moves back to
    // that sequence's lead byte, and the whole character goes.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// The blank after the word matters: "start engine" begins with the word "start", but "starting"
// does not. The size test comes before s[word.size()] is read.
bool startsWithWord(const std::string &s, const std::string &word) {
    return s == word || (s.size() > word.size() && s.starts_with(word) && s[word.size()] == ' ');
}

// Labels worth showing: not a controller binding, not the mouse.
bool isKeyLabel(const std::string &label) { return !label.empty() && lowerASCII(label) != "mouse"; }

}  // namespace

// Shortens in steps until the caption is at most 18 bytes. The part from "(" is dropped in any
// case, the part from "/" only at 19 bytes or more, and the plain cut comes last. "Accelerate /
// Confirm choice (hold)" is still 27 bytes without its bracket, so it becomes "Accelerate".
std::string ovCaptionText(const std::string &action) {
    std::string s = trimSpace(action.substr(0, action.find('(')));
    if (s.size() >= 19) s = trimSpace(s.substr(0, s.find('/')));
    if (s.size() >= 19) s = trimSpace(cutBytes(s, 18));
    return s;
}

// Turns the caption of one direction into one for the whole stick: "Steer left" gives "Steer". The
// endings begin with a blank, so a caption that is just "Left" stays whole, and at most one ending
// is removed.
std::string ovWholeStick(const std::string &caption) {
    std::string lower = lowerASCII(caption);
    for (const char *ending : {" left", " right", " up", " down", " forward", " back"}) {
        std::string_view e = ending;
        if (lower.ends_with(e)) return trimSpace(caption.substr(0, caption.size() - e.size()));
    }
    return caption;
}

// The order of the bindings decides. Those that give no key label, or the mouse, are passed over,
// and an empty result means that the input has no key to show.
std::string ovFirstKey(const std::vector<std::string> &bindings) {
    for (const std::string &b : bindings) {
        std::string label = ctlKeyLabel(b);
        if (isKeyLabel(label)) return label;
    }
    return "";
}

// Two bindings may share a label, so repeats are dropped before counting to two: labels X, X,
// Enter, Z give "X / Enter".
std::string ovShortKeys(const std::vector<std::string> &bindings) {
    std::vector<std::string> labels;
    for (const std::string &b : bindings) {
        std::string label = ctlKeyLabel(b);
        if (isKeyLabel(label) && std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
        if (labels.size() == 2) break;
    }
    std::string out;
    for (const std::string &label : labels) out += (out.empty() ? "" : " / ") + label;
    return out;
}

// Rejects captions that merely name the pad's own control, which would tell a keyboard player
// nothing. Control names count only as whole words at the start, so "Cross" fails and "Crossfade"
// passes; the second list is matched anywhere in the text.
bool ovSaysSomething(const std::string &caption) {
    std::string s = lowerASCII(trimSpace(caption));
    if (s.empty()) return false;
    for (const char *name : {"select", "start", "triangle", "circle", "square", "cross", "d-pad", "dpad",
                             "left stick", "right stick", "l1", "l2", "l3", "r1", "r2", "r3"})
        if (startsWithWord(s, name)) return false;
    for (const char *part : {"shoulder", "trigger", "bumper", "stick click", "face button"})
        if (s.find(part) != std::string::npos) return false;
    return true;
}

OvItems ovItems(const std::string &id) {
    // A copy that can be altered: the game's own keys are laid over it below without touching the
    // stored bindings.
    InputBindings bindings = ctlEffective();
    const controlEntry *entry = controlsFor(id).second;
    for (const auto &[input, names] : gameKeysFor(entry)) {
        std::vector<std::string> &list = bindings[input];
        // The game's keys replace the general ones instead of joining them. An input whose names
        // are all empty ends up without a key, and so drops out of the strip.
        list.clear();
        for (const std::string &name : names)
            if (!name.empty()) list.push_back("Keyboard/" + name);
    }
    auto firstKey = [&](const std::string &input) {
        auto it = bindings.find(input);
        return it == bindings.end() ? std::string() : ovFirstKey(it->second);
    };
    auto captionOf = [&](const std::string &input) {
        if (!entry) return std::string();
        auto it = entry->map.find(input);
        return it == entry->map.end() ? std::string() : ovCaptionText(it->second[1]);
    };

    OvItems items;
    // Distinct keys in the order left, right, up, down; a key bound to two directions is shown
    // once.
    std::vector<std::string> stickKeys;
    for (const char *input : {"LLeft", "LRight", "LUp", "LDown"}) {
        std::string key = firstKey(input);
        if (!key.empty() && std::find(stickKeys.begin(), stickKeys.end(), key) == stickKeys.end())
            stickKeys.push_back(key);
    }
    if (!stickKeys.empty()) {
        std::string keys;
        for (const std::string &k : stickKeys) keys += (keys.empty() ? "" : " ") + k;
        // One caption stands for the whole stick: the left direction's if it has one, else the up
        // direction's, else "Move". "Steer left" is shown as "Steer".
        std::string left = captionOf("LLeft"), up = captionOf("LUp");
        std::string caption = !left.empty() ? ovWholeStick(left) : !up.empty() ? ovWholeStick(up) : "Move";
        items.primary.push_back({keys, caption});
    }

    // An item needs both a key and a caption that says something. With an empty fallback, an input
    // without a caption is left out. The fallback replaces an empty caption only: one that reads
    // "Cross" is not replaced, and its item is dropped.
    auto addIf = [&](std::vector<ovItem> &to, const std::string &input, const char *fallback) {
        std::string keys = firstKey(input), caption = captionOf(input);
        if (caption.empty()) caption = fallback;
        if (!keys.empty() && ovSaysSomething(caption)) to.push_back({keys, caption});
    };
    addIf(items.primary, "Cross", "Confirm");
    for (const char *input : {"Square", "R1", "R2"}) addIf(items.primary, input, "");
    for (const char *input : {"Circle", "Triangle", "L1", "L2", "L3", "R3", "Up", "Down", "Left", "Right", "Select"})
        addIf(items.secondary, input, "");
    addIf(items.secondary, "Start", "Pause");
    // Added whatever the bindings are, so the secondary list has at least this item.
    items.secondary.push_back({"Esc", ownPlayerGame(id) ? "End the demo" : "Save, quit"});

    for (const auto &[glyph, input] : glyphTable) {
        std::string keys;
        // The d-pad is one glyph for four inputs, so it is shown only when all four have a key.
        // The labels are joined without blanks in the order up, down, left, right: I, K, J and L
        // give "IKJL".
        if (std::string_view(glyph) == "dpad") {
            std::string up = firstKey("Up"), down = firstKey("Down"), left = firstKey("Left"), right = firstKey("Right");
            if (!up.empty() && !down.empty() && !left.empty() && !right.empty()) keys = up + down + left + right;
        } else if (auto it = bindings.find(input); it != bindings.end()) {
            keys = ovShortKeys(it->second);
        }
        if (!keys.empty()) items.pads.push_back({glyph, keys});
    }
    return items;
}

// Each colour is scaled by its pixel's alpha and rounded down: 200 at alpha 128 becomes 200 * 128
// / 255 = 100. The alpha byte is left alone, as all three colours read it.
std::vector<uint8_t> ovPremul(const OvImage &image) {
    std::vector<uint8_t> out(image.rgba);
    for (size_t i = 0; i + 3 < out.size(); i += 4)
        for (size_t k = 0; k < 3; ++k) out[i + k] = static_cast<uint8_t>(out[i + k] * out[i + 3] / 255);
    return out;
}

// ---- the overlay loop ------------------------------------------------------

namespace {

const char *const prefsFile = "overlay.json";
const int stripTop = 56;

std::mutex panelLock;
OvPanels panels = {kdOvShow, kdOvShowChip, kdOvHide, kdOvHideChip, kdOvScreenW, kdInputTrusted};

// Returns a copy. The loop takes it once at its start, so panels set by ovUsePanels reach the next
// loop and not one already running.
OvPanels currentPanels() {
    std::lock_guard hold(panelLock);
    return panels;
}

// A running loop: its stop signal, and its end, which a stop waits for so
// nothing draws once the game is over.
struct OverlayRun {
    OneSlotSignal stop;
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock and set once, after both panels have been hidden.
    bool ended = false;
};
const auto overlayEndLimit = std::chrono::seconds(2);

// The running loop; null when none runs.
std::mutex runLock;
// The loop's thread holds its own reference, so the run stays alive after overlayStop has taken
// this one, even when the wait times out.
std::shared_ptr<OverlayRun> running;
std::atomic<int> loopsRunning{0};

// The strip's buttons on screen, written by the loop, read by clicks.
std::mutex buttonLock;
std::vector<ovButton> shownButtons;

// Guards each read and write of "overlay.json"; the running loop is its one
// writer.
std::mutex hiddenFileLock;

// The loop calls this for each change of the choice, so the next game's strip starts the way this
// one was left.
void saveHidden(bool hidden) {
    std::lock_guard hold(hiddenFileLock);
    // A failed write only loses the choice for the next game.
    writeConfigFile(prefsFile, nlohmann::json{{"hidden", hidden}}.dump(), 0644);
}

// Replaces the whole list at once, so a click is tested against the buttons of one strip and not a
// mix of two.
void publishButtons(std::vector<ovButton> buttons) {
    std::lock_guard hold(buttonLock);
    shownButtons = std::move(buttons);
}

// Items and preset are read afresh on each call, which is why a redraw after a layout switch shows
// the new keys.
void drawStrip(const OvPanels &out, const std::string &id, bool hidden, int budget) {
    OvImage image;
    if (hidden) {
        image = ovRenderHintImage("Show controls");
        // The hint has no buttons, so a click anywhere on it falls through to the hide request in
        // goOvClickedAt and brings the strip back.
        publishButtons({});
    } else {
        OvItems items = ovItems(id);
        std::string layout = ctlLoad().preset == "arrows" ? "Arrows" : "WASD";
        // goOvClickedAt knows the layout button by its "Keys:" beginning. If that text changes
        // here alone, a click on it hides the strip instead.
        std::vector<std::string> buttons = {"Hide", "Keys: " + layout + "  (tap to change)"};
        // Without input trust the running engine cannot be told to reload its keys.
        std::string note = out.inputTrusted() == 1 ? "" : "A layout change applies the next time the game starts";
        std::vector<ovButton> placed;
        image = ovRenderStrip(items.primary, items.secondary, items.pads, note, budget, buttons, placed);
        publishButtons(std::move(placed));
    }
    std::vector<uint8_t> pixels = ovPremul(image);
    out.show(pixels.data(), image.w, image.h, stripTop);
}

// Redraws only when the signature differs from the last one. An open, live microphone with
// speakers A and B gives "open:live:A,B"; a closed one gives "A,B". A closed microphone with
// nobody speaking gives an empty signature, equal to the starting value, so the first call then
// draws nothing.
void refreshChip(const OvPanels &out, std::string &lastSignature) {
    std::vector<std::string> speakers = speakingNow();
    MicState mic = micStatus();
    std::string signature;
    for (const std::string &name : speakers) signature += (signature.empty() ? "" : ",") + name;
    if (mic.open) signature = std::string("open:") + (mic.muted ? "muted" : "live") + ":" + signature;
    if (signature == lastSignature) return;
    std::optional<OvImage> image;
    if (mic.open) image = ovRenderMicImage(mic.muted, speakers);
    else image = ovRenderSpeakingImage(speakers);
    if (image) {
        std::vector<uint8_t> pixels = ovPremul(*image);
        out.showChip(pixels.data(), image->w, image->h);
    } else {
        out.hideChip();
    }
    lastSignature = signature;
}

// id and run are taken by value because the thread is detached and may outlive the caller's own
// copies.
void overlayLoop(std::string id, std::shared_ptr<OverlayRun> run) {
    // Lowers the count on leaving the function. That is after ended has been announced, so
    // overlaysInFlight may still count a loop for a moment after its stop has returned.
    struct Done {
        ~Done() { --loopsRunning; }
    } done;
    OvPanels out = currentPanels();
    bool hidden = ovLoadHidden();
    int budget = ovWidthBudget(out.screenW());
    std::string chipSignature;
    // Wake-ups left from the last game's strip are stale: this one starts whole.
    for (OneSlotSignal *request : {&ovWake, &ovLayoutReq, &ovHideReq}) request->take();
    drawStrip(out, id, hidden, budget);
    refreshChip(out, chipSignature);
    logf("[overlay] controls guide up for %q (hidden=%v)", id, hidden);
    for (;;) {
        // A stop comes first: a redraw queued behind it would show a finished game.
        switch (waitAnySignal({&run->stop, &ovWake, &ovLayoutReq, &ovHideReq})) {
        // The case numbers are positions in the list given to waitAnySignal; the list and the
        // cases must be reordered together.
        case 0:
            out.hide();
            out.hideChip();
            {
                std::lock_guard hold(run->lock);
                // Set under the lock that the waiter holds while it checks, so the wake-up cannot
                // fall between its check and its sleep. The panels are hidden before this, so a
                // stop that sees it knows they are gone.
                run->ended = true;
            }
            run->changed.notify_all();
            return;
        case 1:
            // A plain wake-up does not say what changed, so both pictures are brought up to date;
            // the other requests concern the strip alone.
            drawStrip(out, id, hidden, budget);
            refreshChip(out, chipSignature);
            break;
        case 2: {
            auto [name, err] = ctlNextPreset();
            if (!err.empty()) {
                logf("[overlay] could not switch layout: %v", err);
            } else {
                logf("[overlay] layout switched to %s", name);
                // A successful switch shows the strip even if it was hidden, so that the new keys
                // can be seen, and the choice is saved as shown.
                hidden = false;
                saveHidden(hidden);
            }
            drawStrip(out, id, hidden, budget);
            break;
        }
        default:
            hidden = !hidden;
            saveHidden(hidden);
            drawStrip(out, id, hidden, budget);
            break;
        }
    }
}

}  // namespace

// The lock covers the read alone, which is enough to keep it apart from a write by saveHidden.
// Parsing runs with exceptions off, so broken text gives a discarded value, and a "hidden" that is
// not a boolean counts as false.
bool ovLoadHidden() {
    std::string bytes;
    {
        std::lock_guard hold(hiddenFileLock);
        if (!readFileBytes(configDir() + "/" + prefsFile, bytes)) return false;
    }
    nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    auto hidden = parsed.find("hidden");
    return hidden != parsed.end() && hidden->is_boolean() && hidden->get<bool>();
}

// 85 percent of the screen: 1440 points give 1224. A result below 600 is replaced by 1200, so a
// screen width of 0 gives 1200, and so does 700 with its 595.
int ovWidthBudget(int screenW) {
    int budget = screenW * 85 / 100;
    return budget < 600 ? 1200 : budget;
}

void ovUsePanels(const OvPanels &use) {
    std::lock_guard hold(panelLock);
    panels = use;
}

// The click hooks are set before the check, so a second start sets them again even though it
// starts no loop. The count goes up before the thread exists, so overlaysInFlight cannot miss a
// loop that is just starting.
void overlayStart(const std::string &id) {
    kdOvClickHooks(goOvClickedAt, goOvChipClicked);
    std::lock_guard hold(runLock);
    if (running) return;
    running = std::make_shared<OverlayRun>();
    ++loopsRunning;
    std::thread(overlayLoop, id, running).detach();
}

int overlaysInFlight() { return loopsRunning.load(); }

// Takes the run out under runLock but waits without it, so a start for the next game is not held
// up by a slow end. The move leaves running null, and a second stop returns at once. After a
// time-out the detached loop goes on until it handles its stop signal.
void overlayStop() {
    std::shared_ptr<OverlayRun> run;
    {
        std::lock_guard hold(runLock);
        run = std::move(running);
    }
    if (!run) return;
    run->stop.send();
    std::unique_lock hold(run->lock);
    if (!run->changed.wait_for(hold, overlayEndLimit, [&] { return run->ended; }))
        logf("[overlay] the controls guide did not end within %d s", int(overlayEndLimit.count()));
}

// Edges count as inside, and the first button hit decides. Everything but the layout button, bare
// strip included, means hide or show. The click only sends a signal; the drawing is left to the
// loop's thread.
void goOvClickedAt(int32_t x, int32_t y) {
    bool layout = false;
    {
        std::lock_guard hold(buttonLock);
        for (const ovButton &b : shownButtons)
            if (b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1) {
                layout = b.label.starts_with("Keys:");
                break;
            }
    }
    (layout ? ovLayoutReq : ovHideReq).send();
}

void goOvClicked() { ovHideReq.send(); }

void goOvChipClicked() {}
