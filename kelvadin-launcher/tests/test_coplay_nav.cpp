// Menu navigation: the scripts as data, the region statistics and signature
// rules of the screen probes, and the script runner's presses.
#include "coplay.h"
#include "coplay_nav.h"
#include "logging.h"
#include "settings.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Tests compare scripts by the order of their step texts, which also makes a failure readable.
std::vector<std::string> descsOf(const navScript &script) {
    std::vector<std::string> descs;
    for (const navStep &step : script) descs.push_back(step.desc);
    return descs;
}

// These seven steps open each host script, so index 7 is the first step that depends on the city
// and mode chosen.
const std::vector<std::string> hostSignIn = {
    "Login (prefilled)", "confirm: send over network", "confirm: DNAS disclosure", "confirm retry 1",
    "confirm retry 2",   "confirm retry 3",            "login done -> HOST GAME (verified)"};

screenImage blank(int width, int height) {
    // Three bytes a pixel, all black. The cast comes first so that the product is computed in
    // size_t and not in int.
    return {width, height, std::vector<uint8_t>(size_t(width) * height * 3, 0)};
}

// Paints pixels [x0, x1) x [y0, y1).
void paint(screenImage &image, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    // There is no clipping, so callers must keep the rectangle within the image.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Rows lie one after another without padding, three bytes to a pixel.
            uint8_t *p = &image.rgb[(size_t(y) * image.width + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
}

std::string encodePNG(const screenImage &image) {
    // The braces set all fields to zero, which libpng requires of a png_image before its version
    // and size are filled in.
    png_image writer{};
    writer.version = PNG_IMAGE_VERSION;
    writer.width = image.width;
    writer.height = image.height;
    writer.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call writes nothing and reports the size needed in size. The row stride
    // of 0 lets libpng work it out from width and format.
    png_image_write_to_memory(&writer, nullptr, &size, 0, image.rgb.data(), 0, nullptr);
    std::string png(size, '\0');
    // An empty string stands for failure; the decoder refuses one, so the test would fail there.
    if (!png_image_write_to_memory(&writer, png.data(), &size, 0, image.rgb.data(), 0, nullptr)) return "";
    // The second call sets size to the bytes really written, and the string is cut to that.
    png.resize(size);
    return png;
}

} // namespace

// City 0 and mode 0 are the choices already set, so they add no steps. Values out of range, such
// as city -2 or mode 7, are treated the same way.
TEST(NavScripts, HostScriptsWithRaceChoices) {
    struct Case {
        int city, mode;
        std::vector<std::string> afterSignIn;
    } cases[] = {
        {0, 0, {"move to game mode"}},
        {1, 3, {"choose city", "move to game mode", "choose game mode"}},
        {5, 0, {"choose city", "move to game mode"}},
        {-2, 7, {"move to game mode"}},
    };
    for (const Case &c : cases) {
        navScript script = hostNavWith(c.city, c.mode);
        std::vector<std::string> expected = hostSignIn;
        expected.insert(expected.end(), c.afterSignIn.begin(), c.afterSignIn.end());
        expected.push_back("accept race setup until the lobby exists");
        EXPECT_EQ(descsOf(script), expected) << c.city << "," << c.mode;
    }
    navScript chosen = hostNavWith(1, 3);
    // Seven sign-in steps, three for the choices and one for the race setup.
    ASSERT_EQ(chosen.size(), 11u);
    EXPECT_EQ(chosen[7].press, std::vector<std::string>{"DR"});
    // Names the row whose picture must change for the press to count.
    EXPECT_EQ(chosen[7].changeRow, "city");
    EXPECT_EQ(chosen[7].settle, 1600ms);
    EXPECT_EQ(chosen[8].press, std::vector<std::string>{"DD"});
    // The mode is given as an index to reach, not as a list of presses.
    EXPECT_TRUE(chosen[9].setMode);
    EXPECT_EQ(chosen[9].modeIdx, 3);
    EXPECT_EQ(chosen[9].settle, 1200ms);
}

TEST(NavScripts, StepsCarryTheirGatesWaitsAndActions) {
    EXPECT_EQ(loginScript.size(), 7u);
    EXPECT_EQ(hostScript.size(), 8u);
    EXPECT_EQ(watchScript.size(), 1u);
    EXPECT_EQ(guestScript.size(), 10u);
    for (const navScript *script : {&loginScript, &hostScript, &guestScript})
        for (int i = 0; i < 6; ++i) {
            // The six sign-in presses are the same in all three scripts; the last one settles half
            // a second longer.
            EXPECT_EQ((*script)[i].press, std::vector<std::string>{"CRO"});
            EXPECT_EQ((*script)[i].settle, i == 5 ? 3000ms : 2500ms);
        }
    struct Case {
        // Refers to a step in the global scripts, so nothing is copied.
        const navStep &step;
        const char *gate;
        std::chrono::milliseconds maxWait, settle;
    } cases[] = {
        {loginScript[6], "login_ok", 420s, 3s},  {hostScript[6], "login_ok", 420s, 4s},
        {hostScript[7], "", 0s, 5500ms},         {watchScript[0], "login_ok", 600s, 2s},
        {guestScript[6], "login_ok", 420s, 14s}, {guestScript[7], "", 480s, 0s},
        {guestScript[9], "", 0s, 2500ms},
    };
    // An empty gate means that the step waits for no signal. The 480 s of guest step 7 belong to
    // its room wait, and the durations compare across units because chrono converts them.
    for (const Case &c : cases) {
        EXPECT_EQ(c.step.gate, c.gate) << c.step.desc;
        EXPECT_EQ(c.step.maxWait, c.maxWait) << c.step.desc;
        EXPECT_EQ(c.step.settle, c.settle) << c.step.desc;
    }
    EXPECT_TRUE(hostScript[6].untilSetup && hostScript[6].tries == 5);
    EXPECT_TRUE(hostScript[7].untilHosting && hostScript[7].tries == 8);
    EXPECT_TRUE(guestScript[7].waitRoom && guestScript[8].untilRoomList && guestScript[9].joinRoom);
    EXPECT_EQ(guestScript[9].tries, 5);
    // A position found among the signatures is used as the mode's index, so there must be one for
    // each mode.
    EXPECT_EQ(modeSignatures.size(), navModes.size());
}

TEST(ScreenProbes, RegionsAreFractionsOfTheImage) {
    screenImage image = blank(100, 50);
    // On 100 x 50 pixels, the fractions 0.9, 0.8, 0.1 and 0.2 give x from 90 to 100 and y from 40
    // to 50, exactly this corner.
    paint(image, 90, 40, 100, 50, 255, 255, 255);  // the bottom-right corner white
    struct Case {
        const char *what;
        navRect r;
        double luma, warmth;
    } cases[] = {
        // 10 x 10 white inside: luma 255 (rounded channel weights sum to 1).
        {"inside", {0.9, 0.8, 0.1, 0.2}, 255, 0},
        // Half of it beyond the edge: luma is cut to the inside pixels.
        {"across the edge", {0.9, 0.8, 0.2, 0.2}, 255, 0},
        {"empty", {0.5, 0.5, 0.0, 0.5}, 0, 0},
        {"wholly outside", {1.2, 0.5, 0.1, 0.1}, 0, 0},
    };
    for (const Case &c : cases) {
        // Luma is a weighted sum of floating-point values, hence the tolerance. An empty region
        // must give 0 and not divide by its zero area.
        EXPECT_NEAR(regionLuma(image, c.r), c.luma, 0.01) << c.what;
        EXPECT_EQ(regionWarmth(image, c.r), c.warmth) << c.what;
    }

    // Warmth counts only red minus blue above 25, and pixels beyond the edge
    // count as black in the divisor.
    screenImage warm = blank(100, 50);
    paint(warm, 90, 40, 100, 50, 200, 0, 100);  // red minus blue 100
    paint(warm, 80, 40, 90, 50, 120, 0, 100);   // 20: not warm
    EXPECT_DOUBLE_EQ(regionWarmth(warm, {0.9, 0.8, 0.1, 0.2}), 100);
    // The region covers 200 pixels, 100 of them beyond the edge: 100 pixels of warmth 100 over 200
    // make 50.
    EXPECT_DOUBLE_EQ(regionWarmth(warm, {0.9, 0.8, 0.2, 0.2}), 50);
    // Here all 200 pixels are inside, but the left half's difference of 20 is below the threshold
    // and adds nothing, so the result is 50 again.
    EXPECT_DOUBLE_EQ(regionWarmth(warm, {0.8, 0.8, 0.2, 0.2}), 50);
}

TEST(ScreenProbes, TheHighlightedMenuRowMustBeThreeTimesAsWarm) {
    // Row i spans y from 0.328 + 0.0488 i over 0.04 of the height, x from
    // 0.3 over 0.3 of the width; a 1000 x 1000 image has rows of 300 x 40.
    auto withRows = [](int warmRow, uint8_t warmRed, int otherRow, uint8_t otherRed) {
        screenImage image = blank(1000, 1000);
        auto paintRow = [&](int row, uint8_t red) {
            // Row 2 gives 0.328 + 0.0976 = 0.4256, cut to pixel 425.
            int y0 = int((0.328 + 0.0488 * row) * 1000);
            paint(image, 300, y0, 600, y0 + 40, red, 0, 0);
        };
        paintRow(warmRow, warmRed);
        // An otherRow of -1 paints no second row.
        if (otherRow >= 0) paintRow(otherRow, otherRed);
        return image;
    };
    struct Case {
        const char *what;
        screenImage image;
        int row;
    } cases[] = {
        {"one warm row", withRows(2, 120, -1, 0), 2},
        {"over three times the runner-up", withRows(4, 100, 1, 30), 4},
        {"twice the runner-up", withRows(4, 60, 1, 30), -1},
        {"too faint", withRows(3, 1, -1, 0), -1},
        {"nothing warm", blank(1000, 1000), -1},
    };
    // Red 100 against 30 is a ratio of 3.3 and wins, while 60 against 30 is 2 and counts as
    // undecided. Red 1 lies below the warmth threshold, so that row is as cold as the rest.
    for (const Case &c : cases) EXPECT_EQ(highlightRowOf(c.image), c.row) << c.what;
}

TEST(ScreenProbes, SignatureColumnsCountBrightPixels) {
    // 2400 x 100: column i of the rectangle (0, 0, 1, 1) starts at 100 i.
    screenImage image = blank(2400, 100);
    // 50 pixels wide and 7 high make 350; the patch in column 5 is 50 by 2 and makes 100.
    paint(image, 10, 0, 60, 7, 255, 255, 255);       // column 0: 350 bright
    paint(image, 510, 0, 560, 2, 200, 200, 200);     // column 5: 100 bright
    paint(image, 1010, 0, 1060, 50, 160, 160, 160);  // column 10: not above 165
    std::vector<int> signature = signatureOf(image, {0, 0, 1, 1});
    std::vector<int> expected(24, 0);
    expected[0] = 350;
    expected[5] = 100;
    EXPECT_EQ(signature, expected);
    // Rows beyond the bottom edge are cut.
    EXPECT_EQ(signatureOf(image, {0, 0.5, 1, 1})[0], 0);
}

// A difference of exactly 25 in either direction is still the same row. All columns count up to
// the last, and a signature of another length is taken as changed even when its values agree.
TEST(ScreenProbes, ARowChangesByMoreThan25InAColumn) {
    std::vector<int> before(24, 50);
    struct Case {
        int column, delta;
        size_t length;
        bool changed;
    } cases[] = {{3, 25, 24, false}, {3, -25, 24, false}, {3, 26, 24, true}, {23, -26, 24, true}, {0, 0, 23, true}};
    for (const Case &c : cases) {
        std::vector<int> after = before;
        // Changed before the resize, while all 24 columns still exist.
        after[c.column] += c.delta;
        after.resize(c.length, 50);
        EXPECT_EQ(signatureChanged(before, after), c.changed) << c.column << " " << c.delta << " " << c.length;
    }
}

// The margin is the runner-up's distance less the best one's. A mode is named from 40 on, so 100
// against 140 is enough and 100 against 130 is not.
TEST(ScreenProbes, AModeNeedsAMarginOf40) {
    std::vector<int> seen(24, 0);
    auto at = [](int distance) {
        std::vector<int> stored(24, 0);
        // The seen signature is all zeros, so one column set to this value makes the distance
        // exactly that value.
        stored[10] = distance;
        return stored;
    };
    struct Case {
        const char *what;
        std::vector<std::vector<int>> stored;
        int index;
        long long margin;
        int mode;
    } cases[] = {
        {"100 and 130", {at(130), at(100)}, 1, 30, -1},
        {"100 and 140", {at(100), at(140)}, 0, 40, 0},
        {"equals: the first", {at(5), at(5), at(300)}, 0, 0, -1},
        {"another length", {std::vector<int>(23, 0), at(10)}, 1, 1000000000 - 10, 1},
        {"none", {}, -1, 0, -1},
    };
    for (const Case &c : cases) {
        rowMatch match = nearestSignature(seen, c.stored);
        // An empty list has no nearest entry, so just modeOf is checked for it. A stored signature
        // of another length counts as 1000000000 away, which explains the large margin in the row
        // before.
        if (c.index >= 0) {
            EXPECT_EQ(match.index, c.index) << c.what;
            EXPECT_EQ(match.margin, c.margin) << c.what;
        }
        EXPECT_EQ(modeOf(seen, c.stored), c.mode) << c.what;
    }
    // The stored modes tell themselves apart.
    for (size_t i = 0; i < modeSignatures.size(); ++i) EXPECT_EQ(modeOf(modeSignatures[i], modeSignatures), int(i));
}

TEST(ScreenProbes, DecodesPNGsAndRefusesOtherBytes) {
    screenImage image = blank(4, 3);
    // A single pixel off the corner with three different channel values would show swapped colours
    // or a shifted row.
    paint(image, 1, 1, 2, 2, 10, 20, 30);
    screenImage decoded;
    ASSERT_TRUE(decodePNG(encodePNG(image), decoded));
    EXPECT_EQ(decoded.width, 4);
    EXPECT_EQ(decoded.height, 3);
    EXPECT_EQ(decoded.rgb, image.rgb);
    std::string cut = encodePNG(image);
    // 57 bytes whose header claims 60000 x 60000 pixels, 10 GB decoded.
    const std::string hugeHeader(
        "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\xea\x60\x00\x00\xea\x60\x08\x02\x00\x00\x00\x0f\xb0\xe2\x15"
        "\x00\x00\x00\x00IDAT\x35\xaf\x06\x1e\x00\x00\x00\x00IEND\xae\x42\x60\x82",
        57);
    // 94 bytes with a chunk that claims 1.9 GB: the decoder would set it all aside.
    const std::string chunkLongerThanFile(
        "\x89PNG\x0d\x0a\x1a\x0a\x00\x00\x00\x0dIHDR\x00\x00\x00\x08\x00\x00\x00\x04\x01\x03\x00\x00\x00\x89\x03\xec\xb3\x00\x00\x00\x06ssssssssss"
        "sssssssssPLTE\xff\x00\x00\x00\xff\x00\xd2\x87\xefq\x00\x00\x00\x0cIDATx\x9c" "cX\xc5\x00\x86\x00\x0a\xa8\x02\xa9\x97\xe8\x05o",
        94);
    // The crafted files are built with explicit lengths because they contain zero bytes, at which
    // a plain string literal would end. On failure the printed size tells which input was
    // accepted.
    for (const std::string &bad :
         {std::string(), std::string("not a png"), cut.substr(0, cut.size() / 2), hugeHeader, chunkLongerThanFile})
        EXPECT_FALSE(decodePNG(bad, decoded)) << bad.size();
}

namespace {

// The runner in this process: presses only logged (or refused), waits
// divided, no display to capture.
class NavRunner : public InProcessTest {
  protected:
    void SetUp() override {
        InProcessTest::SetUp();
        setupLogging();
        settings.fakeInput = true;
        settings.timeDivisor = 200;
        // A loopback address keeps the probes' room requests on this machine.
        settings.accountsBase = "http://127.0.0.1:9";
    }
    void TearDown() override {
        // The settings outlive the test, so they go back to real presses and undivided waits.
        settings.fakeInput = false;
        settings.timeDivisor = 1;
        InProcessTest::TearDown();
    }
    std::string log() const { return readFile(config + "/app.log"); }
    static size_t count(const std::string &text, const std::string &part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

} // namespace

// The gate is fired before the run, so the last step finds it reached and the script ends without
// falling back.
TEST_F(NavRunner, PostPressesEachKeyDownThenUp) {
    gateWaiter gates;
    navStop stop;
    gates.fire("login_ok");
    runNav(loginScript, gates, navPost, stop);
    std::string text = log();
    EXPECT_EQ(count(text, "[input] CRO down=true"), 6u) << text;
    EXPECT_EQ(count(text, "[input] CRO down=false"), 6u) << text;
    EXPECT_LT(text.find("[input] CRO down=true"), text.find("[input] CRO down=false"));
    EXPECT_NE(text.find("[nav] gate \"login_ok\" reached"), std::string::npos) << text;
    EXPECT_NE(text.find("[nav] logging in\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[nav] script complete"), std::string::npos) << text;
}

// The ext method refuses each of the six keys and goes on. An unfired gate does not stop the
// script either: after 2.1 s of real time it proceeds, while the log names the undivided 7m0s.
TEST_F(NavRunner, TheExtMethodWalksTheStepsButPressesNothing) {
    gateWaiter gates;
    navStop stop;
    runNav(loginScript, gates, navExt, stop);
    std::string text = log();
    EXPECT_EQ(count(text, "[input]"), 0u) << text;
    EXPECT_EQ(count(text, "[nav] refusing to send \"CRO\": the game is not the front window"), 6u) << text;
    // 420 s, divided: the gate was never fired.
    EXPECT_NE(text.find("[nav] gate \"login_ok\" not signaled in 7m0s — proceeding on fallback timing"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[nav] script complete"), std::string::npos) << text;
}

TEST_F(NavRunner, ProbesThatCannotCaptureCountAsNotSeen) {
    // No display in this process's environment for the capture.
    const char *display = std::getenv("DISPLAY");
    // A copy, because the pointer from getenv may no longer be valid once the variable is removed.
    // After that, display just tells whether there was a value to restore.
    std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(onRaceSetupScreen());
    EXPECT_EQ(menuHighlightRow(), -1);
    EXPECT_FALSE(rowSignature(rowRect).has_value());
    EXPECT_EQ(matchRow(modeSignatures, modeRect).index, -1);
    EXPECT_EQ(currentMode(), -1);
    // Without a first signature one press is made and the row counts as unchanged.
    EXPECT_FALSE(pressUntilRowChanges("DR", "post", 3, rowRect));
    EXPECT_FALSE(setGameMode(2, "post"));
    EXPECT_FALSE(gotoMenuRow(1, "post"));
    std::string text = log();
    // One press from pressUntilRowChanges, although it was allowed three, and twelve from
    // setGameMode before it gave up.
    EXPECT_EQ(count(text, "[input] DR down=true"), 1u + 12u) << text;
    EXPECT_NE(text.find("[nav] could not confirm game mode 2"), std::string::npos) << text;
    // With no readable highlight, gotoMenuRow cannot tell where it is: it logs fourteen blind
    // presses and then reports failure.
    EXPECT_EQ(count(text, "[nav] main menu: highlight not readable, pressing blind"), 14u) << text;
    EXPECT_NE(text.find("[nav] main menu: could not reach row 1"), std::string::npos) << text;
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}
