// Co-play menu navigation: scripts, the script runner, screen probes and pad
// presses.
#include "coplay_nav.h"
#include "controls.h"
#include "launch.h"
#include "lazylib.h"
#include "logging.h"
#include "native.h"
#include "pacing.h"
#include "settings.h"
#include "window.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

using namespace std::chrono_literals;

const navOpts navPost = {"post", false, true};
// pressBtn sends keys for the method "post" alone; with "ext" it brings the game to the front,
// waits and logs a refusal.
const navOpts navExt = {"ext", true, false};

// A city's index is the number of "DR" steps hostNavWith adds: none for San Diego, one for Tokyo.
const std::vector<std::string> navCities = {"San Diego", "Tokyo"};
// Keep the order and length of modeSignatures: setGameMode compares an index into this list with
// the one currentMode finds in that list.
const std::vector<std::string> navModes = {"Cruise", "Ordered Race", "Circuit Race", "Capture The Flag",
                                           "Tag",    "Paint",        "Track Race"};

namespace {

const size_t signatureColumns = 24;

// The stored signatures differ only in columns 9 to 16.
std::vector<int> modeSignature(std::initializer_list<int> middle) {
    std::vector<int> signature(signatureColumns, 0);
    // The values start at column 9 of 24, so a list longer than 15 would write past the end.
    std::copy(middle.begin(), middle.end(), signature.begin() + 9);
    return signature;
}

navStep confirmStep(const char *desc, std::chrono::milliseconds settle) {
    return {.desc = desc, .settle = settle, .press = {"CRO"}};
}

// The first six steps of every script that signs in.
navScript signInSteps() {
    return {confirmStep("Login (prefilled)", 2500ms),        confirmStep("confirm: send over network", 2500ms),
            confirmStep("confirm: DNAS disclosure", 2500ms), confirmStep("confirm retry 1", 2500ms),
            confirmStep("confirm retry 2", 2500ms),          confirmStep("confirm retry 3", 3000ms)};
}

// The sign-in takes indexes 0 to 5, so the first step given here becomes the seventh. hostNavWith
// counts on that when it cuts hostScript.
navScript withSignIn(std::initializer_list<navStep> rest) {
    navScript script = signInSteps();
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

} // namespace

const std::vector<std::vector<int>> modeSignatures = {
    modeSignature({2, 7, 77, 120, 132, 162, 98, 15}),    modeSignature({2, 65, 114, 121, 129, 125, 97, 73}),
    modeSignature({2, 67, 122, 153, 148, 131, 350, 1}),  modeSignature({2, 65, 121, 115, 345, 341, 6, 4}),
    modeSignature({2, 146, 402, 63, 198, 137, 129, 15}), modeSignature({2, 33, 57, 101, 159, 128, 117, 15}),
    modeSignature({2, 65, 144, 143, 150, 253, 284, 6}),
};

// Rectangles are fractions of the image's width and height, which boxOf turns into pixels. On a
// 1280 by 720 capture this one starts at (449, 211) and is 375 wide and 31 high.
const navRect rowRect = {0.351, 0.294, 0.293, 0.044};
const navRect modeRect = {0.351, 0.341, 0.293, 0.044};

const navScript loginScript = withSignIn({
    {.desc = "logging in", .gate = "login_ok", .maxWait = 420s, .settle = 3s},
});

// hostNavWith takes this script apart by position: it keeps the first seven steps and puts its own
// choices before the last one. A step added or moved here must be matched there.
const navScript hostScript = withSignIn({
    {.desc = "login done -> HOST GAME (verified)", .gate = "login_ok", .maxWait = 420s, .settle = 4s,
     .press = {"CRO"}, .tries = 5, .untilSetup = true},
    {.desc = "accept race setup until the lobby exists", .settle = 5500ms, .press = {"CRO"},
     .untilHosting = true, .tries = 8},
});

const navScript watchScript = {
    {.desc = "press Enter on Login to sign in", .gate = "login_ok", .maxWait = 600s, .settle = 2s},
};

// The room list is opened after the wait for the lobby. When that wait runs out the script still
// goes on, and the join step decides whether the drive is marked failed.
const navScript guestScript = withSignIn({
    {.desc = "logging in", .gate = "login_ok", .maxWait = 420s, .settle = 14s},
    {.desc = "waiting for the host's lobby", .maxWait = 480s, .waitRoom = true},
    {.desc = "open the room list", .untilRoomList = true},
    {.desc = "join the host's room", .settle = 2500ms, .tries = 5, .joinRoom = true},
});

// Builds the host script with the city and mode choices placed between reaching race setup and
// accepting it. City 1 with mode 2 gives 7 steps, one "DR", one "DD", the mode step and the
// accepting step, 11 in all. A city past the list counts as the last one; zero or less adds no
// step.
navScript hostNavWith(int city, int mode) {
    navScript script(hostScript.begin(), hostScript.begin() + 7);
    int cityCount = static_cast<int>(navCities.size()), modeCount = static_cast<int>(navModes.size());
    for (int i = 0; i < std::min(city, cityCount - 1); ++i)
        script.push_back({.desc = "choose city", .settle = 1600ms, .press = {"DR"}, .changeRow = "city"});
    script.push_back({.desc = "move to game mode", .settle = 1600ms, .press = {"DD"}});
    // Mode 0 and modes outside the list add no step, so the mode the game already shows stays
    // selected.
    if (mode > 0 && mode < modeCount)
        script.push_back({.desc = "choose game mode", .settle = 1200ms, .setMode = true, .modeIdx = mode});
    script.push_back(hostScript.back());
    return script;
}

// Stopping a drive.

namespace {

// Thrown out of a stopped drive's script, caught by runNav.
struct navStopped {};

// The stop of the drive whose script runs on this thread.
thread_local navStop *scriptStop = nullptr;

} // namespace

navStop::navStop(std::function<bool()> gameGone) : gameGone(std::move(gameGone)) {}

// The first reason is kept and later calls change nothing. A non-empty `why` is itself the mark of
// being stopped, so the reason passed in must not be empty.
void navStop::stop(const std::string &reason) {
    {
        std::lock_guard guard(lock);
        if (!why.empty()) return;
        why = reason;
    }
    stopped.notify_all();
}

// Waits for `d` in slices of at most a second, and returns false as soon as the drive is stopped.
// A pause of 2.5 s looks for the game's end at the start and again after about 1 s and 2 s.
bool navStop::pause(PacedClock::duration d) {
    PacedDeadline end(d);
    for (;;) {
        // The game's end is not announced to the drive: it is looked for
        // every second.
        if (gameGone && gameGone()) stop("the game ended");
        // stop() takes this same lock, so the look at the game above has to come before it is held
        // here.
        std::unique_lock guard(lock);
        PacedClock::time_point wake = std::min(end.at(), PacedDeadline(1s).at());
        // The condition is tested before sleeping and again at the time-out, so a stop made before
        // the pause began is noticed too, even when `d` is zero.
        if (stopped.wait_until(guard, wake, [this] { return !why.empty(); })) return false;
        if (end.passed()) return true;
    }
}

std::string navStop::reason() {
    std::lock_guard guard(lock);
    return why;
}

// On a thread that runs a script with a stop, a stopped drive leaves by exception from here,
// through whatever called it. On other threads this is a plain paced sleep that does not throw
// navStopped. Code that must finish, such as letting a key up, therefore must not wait with
// navPause.
void navPause(PacedClock::duration d) {
    if (!scriptStop) pacedSleep(d);
    else if (!scriptStop->pause(d)) throw navStopped{};
}

// Pad presses.

void injectPad(const std::string &code, bool down) {
    if (settings.fakeInput) {
        logf("[input] %s down=%v", code, down);
        return;
    }
    // A code missing from padKeyCodes is dropped without a message.
    auto key = padKeyCodes.find(code);
    if (key != padKeyCodes.end()) ow_key(key->second, down ? 1 : 0);
}

void pressBtn(const std::string &code, const std::string &method) {
    // A zero pause still tests the stop, so a drive already stopped does not put the key down.
    navPause(0ms);
    if (method == "post") {
        // A key once down is always let up, stop or not.
        injectPad(code, true);
        pacedSleep(190ms);
        injectPad(code, false);
        // By now the key is up, so this wait may throw.
        navPause(460ms);
        return;
    }
    focusEngine();
    navPause(600ms);
    logf("[nav] refusing to send %q: the game is not the front window", code);
}

// Does nothing when there is no engine process to bring forward.
void focusEngine() {
    pid_t pid = runningEnginePid();
    if (pid > 0) kd_focus_engine(pid);
}

// Nothing takes the real pad away on this platform, so nothing hands it back.
void padEnable() {}

// Screen probes.

// An 8K screen decodes to about 100 MB; a header asking for more than twice
// that is no screenshot, whatever its few bytes claim.
const png_alloc_size_t largestScreenBytes = 2 * png_alloc_size_t(7680) * 4320 * 3;

namespace {

// libpng loads with the first screen probe, which only a co-play drive makes.
struct PNGReader {
    // The types come from the declarations in png.h, so the pointers match the header while the
    // program needs no link to the library.
    decltype(&png_image_begin_read_from_memory) beginReadFromMemory;
    decltype(&png_image_finish_read) finishRead;
    decltype(&png_image_free) free;
};

// Null when libpng cannot be loaded.
const PNGReader *pngReader() {
    // The static runs the loading once, even with several threads calling, and keeps the outcome.
    // A failed load is therefore not tried again until the launcher restarts.
    static const PNGReader *const loaded = []() -> const PNGReader * {
        LazyLibrary library("libpng16.so.16");
        // Static because the returned pointer is used long after the lambda has ended.
        static PNGReader api;
        library.find(api.beginReadFromMemory, "png_image_begin_read_from_memory");
        library.find(api.finishRead, "png_image_finish_read");
        library.find(api.free, "png_image_free");
        return library.complete() ? &api : nullptr;
    }();
    return loaded;
}

// Whether every chunk up to the end marker fits in the bytes after it: the
// decoder sets aside a chunk's whole claimed length before reading it.
bool chunksFit(const std::string &png) {
    const size_t signature = 8, chunkFrame = 12;  // length, type, checksum
    for (size_t at = signature; at < png.size();) {
        // Also guards the subtraction below, which would wrap around with fewer than 12 bytes
        // left.
        if (png.size() - at < chunkFrame) return false;
        const auto *bytes = reinterpret_cast<const unsigned char *>(png.data() + at);
        uint32_t length = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        // Compared by subtracting from what is left, not by adding to `length`, so a huge claimed
        // length cannot overflow. With 20 bytes left a chunk may claim at most 8.
        if (length > png.size() - at - chunkFrame) return false;
        if (png.compare(at + 4, 4, "IEND") == 0) return true;  // what follows is never read
        at += chunkFrame + length;
    }
    // Data that ends exactly after a chunk, or holds no more than the signature's 8 bytes, passes
    // here. Whether it is a PNG at all is left to the decoder.
    return true;
}

} // namespace

// Fills `image` with packed RGB rows, three bytes a pixel. A refusal before the pixels are read
// leaves `image` as it was, and a failure while reading them empties it, so callers must not use
// it after false.
bool decodePNG(const std::string &png, screenImage &image) {
    const PNGReader *api = pngReader();
    if (!api || !chunksFit(png)) return false;
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!api->beginReadFromMemory(&reader, png.data(), png.size())) return false;
    // Set after the header is read, since that step fills in the file's own format. The size
    // check, the buffer and the final read all follow this value.
    reader.format = PNG_FORMAT_RGB;
    // Only the header has been read so far, so an oversized image is turned away before its pixel
    // memory is set aside.
    if (PNG_IMAGE_SIZE(reader) > largestScreenBytes) {
        api->free(&reader);
        return false;
    }
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.rgb.resize(PNG_IMAGE_SIZE(reader));
    // A row stride of 0 asks for rows without padding, which pixelAt's arithmetic depends on.
    if (!api->finishRead(&reader, nullptr, image.rgb.data(), 0, nullptr)) {
        api->free(&reader);
        image = {};
        return false;
    }
    return true;
}

namespace {

struct pixelBox {
    int x0, y0, width, height;
};

// Fractions are cut down to whole pixels, so a small rectangle on a small image can come out
// empty. The box may also reach outside the image; clipped trims it.
pixelBox boxOf(const screenImage &image, const navRect &r) {
    return {static_cast<int>(r.x * image.width), static_cast<int>(r.y * image.height),
            static_cast<int>(r.w * image.width), static_cast<int>(r.h * image.height)};
}

// The box's part inside the image; empty boxes have no pixels.
pixelBox clipped(const screenImage &image, pixelBox b) {
    // The far edges are worked out before x0 and y0 move. A box at x0 = -10 with width 30 ends at
    // 20 and keeps width 20; taken after the move it would end at 30.
    int x1 = std::min(b.x0 + b.width, image.width), y1 = std::min(b.y0 + b.height, image.height);
    b.x0 = std::max(b.x0, 0);
    b.y0 = std::max(b.y0, 0);
    b.width = std::max(x1 - b.x0, 0);
    b.height = std::max(y1 - b.y0, 0);
    return b;
}

// The pixel must lie inside the image, as nothing is checked here; the loops below get their
// ranges from clipped.
const uint8_t *pixelAt(const screenImage &image, int x, int y) {
    return image.rgb.data() + (static_cast<size_t>(y) * image.width + x) * 3;
}

// The weights add up to 1, so the result stays between 0 and 255, on the same scale as the
// thresholds 60 and 165.
double lumaOf(const uint8_t *p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// One probe at a time, in memory kept between probes: touching fresh pages
// costs more than the probe itself on some machines.
struct probeMemory {
    std::mutex lock;
    std::string png;
    screenImage image;
};
probeMemory probes;

// Measures a fresh capture of the screen; nothing when the capture fails.
template <typename Measure>
auto measureScreen(Measure measure) -> std::optional<decltype(measure(std::declval<const screenImage &>()))> {
    // Held until `measure` returns, because it reads the shared image by reference. A `measure`
    // that started another probe would wait for its own lock.
    std::lock_guard hold(probes.lock);
    std::string error;
    if (!captureScreen(probes.png, error) || !decodePNG(probes.png, probes.image)) return std::nullopt;
    return measure(probes.image);
}

} // namespace

// Mean brightness of the part inside the image. Unlike in regionWarmth, pixels beyond the edge do
// not count, and an empty part gives 0.
double regionLuma(const screenImage &image, const navRect &r) {
    pixelBox b = clipped(image, boxOf(image, r));
    if (b.width == 0 || b.height == 0) return 0;
    double sum = 0;
    for (int y = b.y0; y < b.y0 + b.height; ++y)
        for (int x = b.x0; x < b.x0 + b.width; ++x) sum += lumaOf(pixelAt(image, x, y));
    return sum / (static_cast<double>(b.width) * b.height);
}

// Mean of red minus blue, where differences of 25 or less count as zero. If a quarter of the
// pixels have red 200 and blue 100 and the rest are grey, the result is 25.
double regionWarmth(const screenImage &image, const navRect &r) {
    pixelBox whole = boxOf(image, r);
    if (whole.width <= 0 || whole.height <= 0) return 0;
    pixelBox inside = clipped(image, whole);
    double sum = 0;
    for (int y = inside.y0; y < inside.y0 + inside.height; ++y)
        for (int x = inside.x0; x < inside.x0 + inside.width; ++x) {
            const uint8_t *p = pixelAt(image, x, y);
            int warmth = p[0] - p[2];
            if (warmth > 25) sum += warmth;
        }
    // Pixels beyond the edge count as black: no warmth, but they count.
    return sum / (static_cast<double>(whole.width) * whole.height);
}

// Counts the bright pixels, luma above 165, in 24 columns side by side. These are plain counts,
// not shares, so a larger capture of the same picture gives larger numbers.
std::vector<int> signatureOf(const screenImage &image, const navRect &r) {
    std::vector<int> signature(signatureColumns, 0);
    int columnWidth = static_cast<int>(r.w / signatureColumns * image.width);
    int y0 = static_cast<int>(r.y * image.height), rows = static_cast<int>(r.h * image.height);
    for (size_t i = 0; i < signatureColumns; ++i) {
        // The start comes from the fraction, not from adding up columnWidth, so rounding does not
        // build up. For rowRect on a 1280 pixel wide image a column is 15 wide but the starts lie
        // about 15.6 apart; steps of 15 would put the last column some 14 pixels too far left.
        int x0 = static_cast<int>((r.x + i * r.w / signatureColumns) * image.width);
        pixelBox b = clipped(image, {x0, y0, columnWidth, rows});
        for (int y = b.y0; y < b.y0 + b.height; ++y)
            for (int x = b.x0; x < b.x0 + b.width; ++x)
                if (lumaOf(pixelAt(image, x, y)) > 165) ++signature[i];
    }
    return signature;
}

// Picks the warmest of seven menu rows, but only when it stands out: at least 1.5, and three times
// the next warmest. Warmths of 6 and 1.5 give the row; 6 and 2.5 give -1, as does a tie or a black
// screen.
int highlightRowOf(const screenImage &image) {
    int best = -1;
    double bestWarmth = 0, runnerUp = 0;
    for (int row = 0; row < 7; ++row) {
        double warmth = regionWarmth(image, {0.3, 0.328 + 0.0488 * row, 0.3, 0.04});
        if (best < 0 || warmth > bestWarmth) {
            // The row that loses first place is now the second warmest, whatever order the rows
            // come in.
            if (best >= 0) runnerUp = bestWarmth;
            best = row;
            bestWarmth = warmth;
        } else if (warmth > runnerUp) runnerUp = warmth;
    }
    return bestWarmth >= 1.5 && bestWarmth >= 3 * runnerUp ? best : -1;
}

// The brighter of two small patches, one on the left and one on the right, so either being lit is
// enough for raceSetupFrame.
double raceSetupLuma(const screenImage &image) {
    return std::max(regionLuma(image, {0.176, 0.26, 0.051, 0.078}), regionLuma(image, {0.776, 0.267, 0.051, 0.078}));
}

bool signatureChanged(const std::vector<int> &before, const std::vector<int> &after) {
    if (before.size() != after.size()) return true;
    for (size_t i = 0; i < before.size(); ++i)
        if (std::abs(before[i] - after[i]) > 25) return true;
    return false;
}

// Distance is the sum of the column differences, and the margin tells how far the runner-up lies
// behind the nearest. Distances of 30, 100 and 55 give index 0 with margin 25. With one stored
// signature the runner-up stays at `unlike`, so the margin is huge.
rowMatch nearestSignature(const std::vector<int> &signature, const std::vector<std::vector<int>> &stored) {
    // A signature of another length is as far as any can be.
    const long long unlike = 1000000000;
    rowMatch match;
    long long nearest = unlike, second = unlike;
    for (size_t i = 0; i < stored.size(); ++i) {
        long long distance = 0;
        if (stored[i].size() != signature.size()) distance = unlike;
        else
            for (size_t c = 0; c < signature.size(); ++c)
                distance += std::llabs(static_cast<long long>(signature[c]) - stored[i][c]);
        if (match.index < 0 || distance < nearest) {
            if (match.index >= 0) second = nearest;
            match.index = static_cast<int>(i);
            nearest = distance;
        } else if (distance < second) second = distance;
    }
    match.margin = second - nearest;
    return match;
}

// Judges by the margin, not by the distance. Distances 30 and 55 leave 25 and give -1, while 30
// and 75 leave 45 and give the nearer mode.
int modeOf(const std::vector<int> &signature, const std::vector<std::vector<int>> &stored) {
    rowMatch match = nearestSignature(signature, stored);
    return match.index >= 0 && match.margin >= 40 ? match.index : -1;
}

// A failed capture reads as "not the setup screen", so a false result does not prove that another
// screen is showing.
bool raceSetupFrame() {
    std::optional<double> luma = measureScreen(raceSetupLuma);
    if (!luma) return false;
    logf("[nav] setup-screen probe: luma %d", std::lround(*luma));
    return *luma > 60;
}

// One bright frame out of four is enough. A false answer takes at least three pauses of 450 ms,
// and on a drive's thread those pauses can throw.
bool onRaceSetupScreen() {
    for (int probe = 0; probe < 4; ++probe) {
        if (raceSetupFrame()) return true;
        if (probe < 3) navPause(450ms);
    }
    return false;
}

// -1 stands both for a failed capture and for a highlight that is not clear.
int menuHighlightRow() { return measureScreen(highlightRowOf).value_or(-1); }

std::optional<std::vector<int>> rowSignature(const navRect &r) {
    return measureScreen([&r](const screenImage &image) { return signatureOf(image, r); });
}

// With nothing stored it returns before taking a capture.
rowMatch matchRow(const std::vector<std::vector<int>> &stored, const navRect &r) {
    if (stored.empty()) return {};
    std::optional<std::vector<int>> signature = rowSignature(r);
    if (!signature) return {};
    return nearestSignature(*signature, stored);
}

int currentMode() {
    std::optional<std::vector<int>> signature = rowSignature(modeRect);
    return signature ? modeOf(*signature, modeSignatures) : -1;
}

// Movers.

bool pressUntilRowChanges(const std::string &code, const std::string &method, int count, const navRect &r) {
    // The reading to compare with is taken before the first press and kept, so slow changes add up
    // over several presses. If it cannot be read, the button is pressed once and the result is
    // false, as no change can be shown.
    std::optional<std::vector<int>> first = rowSignature(r);
    if (!first) {
        pressBtn(code, method);
        return false;
    }
    for (int press = 0; press < count; ++press) {
        pressBtn(code, method);
        navPause(1200ms);
        std::optional<std::vector<int>> now = rowSignature(r);
        if (now && signatureChanged(*first, *now)) return true;
    }
    logf("[nav] row did not change after %d %s press(es)", count, code);
    return false;
}

// Presses right until the screen itself shows the wanted mode; the look comes before the press, so
// a mode already set costs none. `index` must be a place in navModes: -1 would match an unreadable
// row and make at() throw.
bool setGameMode(int index, const std::string &method) {
    for (int press = 0; press < 12; ++press) {
        if (currentMode() == index) {
            logf("[nav] game mode set to %s", navModes.at(index));
            return true;
        }
        pressBtn("DR", method);
        navPause(1300ms);
    }
    logf("[nav] could not confirm game mode %d", index);
    return false;
}

// Moves with Down presses alone, reading the highlight before each; the limit of 14 is twice the
// seven rows that are read. An unreadable highlight still gets a press.
bool gotoMenuRow(int row, const std::string &method) {
    if (method != "post") {
        focusEngine();
        navPause(700ms);
    }
    for (int presses = 0; presses < 14; ++presses) {
        int now = menuHighlightRow();
        if (now == row) {
            logf("[nav] main menu: on row %d after %d press(es)", row, presses);
            return true;
        }
        if (now == -1) logf("[nav] main menu: highlight not readable, pressing blind");
        pressBtn("DD", method);
        navPause(900ms);
    }
    logf("[nav] main menu: could not reach row %d", row);
    return false;
}

// The script runner.

namespace {

void focusWhenAsked(const navOpts &opts) {
    if (!opts.focus) return;
    focusEngine();
    navPause(700ms);
}

void pressAll(const navStep &step, const std::string &method) {
    for (const std::string &code : step.press) pressBtn(code, method);
}

void openRoomList(const navStep &step, const navDrive &drive, const std::string &method) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        pressBtn("DD", method);
        navPause(1600ms);
        pressBtn("CRO", method);
        navPause(2600ms);
        pressBtn("CRO", method);
        navPause(3200ms);
        // Asked before the screen probe, since a room made by mistake has to be left before the
        // next attempt.
        if (drive.hosting()) {
            logf("[nav] we accidentally CREATED a room (dropped Down) — leaving it");
            drive.leaveOwnLobby(method);
            continue;
        }
        if (!onRaceSetupScreen()) {
            logf("[nav] room list reached");
            break;
        }
        logf("[nav] ended up on a settings screen (Down was dropped) — backing out");
        // Stops at the first probe that no longer sees race setup, so it does not back out further
        // than needed.
        for (int back = 0; back < 3; ++back) {
            pressBtn("TRI", method);
            navPause(2200ms);
            if (!onRaceSetupScreen()) break;
        }
    }
    logf("[nav] %s", step.desc);
}

// Looks before each press, so nothing is pressed once the setup screen shows. The closing log line
// is written whether or not it was reached.
void pressUntilSetup(const navStep &step, const std::string &method) {
    int tries = step.tries < 1 ? 5 : step.tries;
    for (int presses = 0; presses < tries; ++presses) {
        if (onRaceSetupScreen()) {
            logf("[nav] race-setup screen reached after %d press(es)", presses);
            break;
        }
        pressAll(step, method);
        navPause(2500ms);
    }
    logf("[nav] %s", step.desc);
}

void pressUntilHosting(const navStep &step, const navDrive &drive, const navOpts &opts) {
    int tries = step.tries < 1 ? 8 : step.tries;
    bool hosting = false;
    for (int presses = 0; presses < tries; ++presses) {
        if (drive.hosting()) {
            logf("[nav] room registered after %d press(es)", presses);
            hosting = true;
            break;
        }
        focusWhenAsked(opts);
        pressAll(step, opts.method);
        // runNav has already waited this same settle once before the first look.
        navPause(step.settle);
    }
    // The loop looks before each press, so a room registered by the last press is found here.
    if (!hosting) hosting = drive.hosting();
    if (hosting) {
        logf("[nav] %s -> hosting confirmed", step.desc);
        drive.publishLANAddress();
    } else
        logf("[nav] %s -> room NOT registered after %d tries", step.desc, tries);
}

// Runs one action per step, the first that matches in this order; further flags on the same step
// are ignored. Failed moves are logged and the script goes on, and only an unconfirmed join marks
// the drive failed.
void runAction(const navStep &step, const navDrive &drive, const navOpts &opts) {
    const std::string &method = opts.method;
    if (step.untilRoomList) openRoomList(step, drive, method);
    else if (step.gotoMenu) {
        gotoMenuRow(step.menuIdx, method);
        logf("[nav] %s", step.desc);
    } else if (step.joinRoom) {
        if (drive.joinHostRoom(method, step.tries)) logf("[nav] %s -> confirmed", step.desc);
        else {
            logf("[nav] %s -> NOT confirmed", step.desc);
            drive.markFailed();
        }
    } else if (step.waitRoom) {
        std::chrono::milliseconds limit = step.maxWait > 0ms ? step.maxWait : 480000ms;
        if (!drive.waitForRoom(limit)) logf("[nav] no host room appeared within %s — proceeding on fallback", limit);
        logf("[nav] %s", step.desc);
    } else if (step.setMode) {
        setGameMode(step.modeIdx, method);
        logf("[nav] %s", step.desc);
    } else if (!step.changeRow.empty()) {
        // "mode" watches the mode row; other values, such as the "city" from hostNavWith, watch
        // rowRect.
        pressUntilRowChanges(step.press.empty() ? "" : step.press.front(), method, 3,
                             step.changeRow == "mode" ? modeRect : rowRect);
        logf("[nav] %s", step.desc);
    } else if (step.untilSetup) pressUntilSetup(step, method);
    else if (step.untilHosting) pressUntilHosting(step, drive, opts);
    else {
        if (!step.press.empty()) {
            focusWhenAsked(opts);
            pressAll(step, method);
        }
        logf("[nav] %s", step.desc);
    }
}

} // namespace

// Takes each step through the same order: describe, wait for its gate, settle, act. A gate that
// times out does not end the script. False means the drive was stopped, not that a step failed.
bool runNav(const navScript &script, const navDrive &drive, const navOpts &opts) {
    struct StopOfThisThread {
        explicit StopOfThisThread(navStop *stop) { scriptStop = stop; }
        // Runs on every way out, so later work on this thread does not find a stop that may be
        // gone. It clears rather than restores, so scripts must not be nested on one thread.
        ~StopOfThisThread() { scriptStop = nullptr; }
    } current(drive.stop);
    bool ended = true;
    try {
        for (const navStep &step : script) {
            drive.describe(step.desc);
            if (!step.gate.empty()) {
                std::chrono::milliseconds limit = step.maxWait > 0ms ? step.maxWait : 15000ms;
                if (drive.waitGate(step.gate, limit)) logf("[nav] gate %q reached", step.gate);
                else logf("[nav] gate %q not signaled in %s — proceeding on fallback timing", step.gate, limit);
            }
            // Even a settle of zero tests the stop, so a drive stopped during the gate wait ends
            // here before its action.
            navPause(step.settle);
            runAction(step, drive, opts);
        }
        logf("[nav] script complete");
    } catch (const navStopped &) {
        // drive.stop is not null here, because navStopped is thrown only after a stop's own pause
        // has returned false.
        logf("[nav] drive stopped: %s", drive.stop->reason());
        ended = false;
    }
    if (opts.lockPad) padEnable();
    return ended;
}
