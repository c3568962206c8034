// The window area without a window: the routes, the screen capture and its
// private folder, the permission probes and the URL opener.
#include "native/native.h"
#include "support/launcher_process.h"
#include "support/scoped.h"
#include "window.h"
#include "xdisplay.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A null value leaves the parameter out, while an empty string sends it with no value; the route
// tests treat these as separate cases.
Request queryRequest(const char *name, const char *value) {
    Request req;
    if (value) req.params.emplace(name, value);
    return req;
}

struct RGB {
    int r, g, b;
    bool operator==(const RGB &) const = default;
};

// The pixel at (x, y) of an 8-bit RGB PNG file, and its size.
struct DecodedPNG {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    RGB at(int x, int y) const {
        // Rows are packed from the top with three bytes per pixel. In a 320 wide picture, (30, 30)
        // starts at (30 * 320 + 30) * 3 = 28890. Nothing checks the bounds, so callers confirm the
        // size first.
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The size is filled in only after the whole picture has been decoded, so a missing or damaged
// file comes back as 0 by 0 and fails the caller's size check.
DecodedPNG decodePNG(const std::string &path) {
    DecodedPNG out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // Must stand between the two read calls: the first sets the file's own format, and this asks
    // libpng to convert to RGB. PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        out.width = int(image.width);
        out.height = int(image.height);
    }
    return out;
}

} // namespace

// Only the exact text 1 counts as on; true and 11 catch a looser reading. The hook is called for
// the off cases too, with false.
TEST(BootFSRoute, OnlyOneSwitchesTheCoverOn) {
    struct Case {
        const char *on;  // null: absent
        bool cover;
    } cases[] = {{"1", true}, {"0", false}, {"true", false}, {"", false}, {nullptr, false}, {"11", false}};
    // Comparing the whole list with a single entry also proves that each request calls the hook
    // exactly once.
    std::vector<bool> calls;
    bootFSHook.set([&](bool on) { calls.push_back(on); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.on ? c.on : "(absent)");
        calls.clear();
        Response res;
        apiBootFS(queryRequest("on", c.on), res);
        EXPECT_EQ(res.status, 204);
        EXPECT_EQ(calls, std::vector<bool>{c.cover});
    }
    // The hook refers to the local calls vector, so it has to be removed before the test returns.
    // The next test also relies on finding none set.
    bootFSHook.set(nullptr);
}

TEST(BootFSRoute, WithoutAWindowAnswers204AndDoesNothingElse) {
    ASSERT_FALSE(bootFSHook.get());
    Response res;
    apiBootFS(queryRequest("on", "1"), res);
    EXPECT_EQ(res.status, 204);
    EXPECT_TRUE(res.body.empty());
}

class ScreenCapture : public ::testing::Test {
  protected:
    // Declared before display, so on teardown the environment variable is put back first and the
    // server goes after it.
    XDisplay x{XDisplay::WindowManager::none, 320, 200};
    std::optional<ScopedEnv> display;

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no capture runs against
        // a server that did not start.
        ASSERT_TRUE(x.ready()) << x.failure();
        display.emplace("DISPLAY", x.name());
    }
};

TEST_F(ScreenCapture, WritesTheWholeScreenWithItsColoursInPlace) {
    // Each sampled pixel below is the centre of its square: 10 + 40 / 2 = 30 for the red one.
    // Three pure colours at uneven positions show up swapped channels as well as swapped or
    // shifted axes.
    xquery::paint(x.connection(), {10, 10, 40, 40}, 255, 0, 0);
    xquery::paint(x.connection(), {100, 20, 40, 40}, 0, 255, 0);
    xquery::paint(x.connection(), {200, 150, 40, 40}, 0, 0, 255);
    TempFolder folder;
    std::string path = folder.path + "/screen.png", error;
    ASSERT_TRUE(native::captureScreenPNG(path, error)) << error;
    DecodedPNG png = decodePNG(path);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    EXPECT_EQ(png.at(30, 30), (RGB{255, 0, 0}));
    EXPECT_EQ(png.at(120, 40), (RGB{0, 255, 0}));
    EXPECT_EQ(png.at(220, 170), (RGB{0, 0, 255}));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // A picture of the screen may show private things, so only the owner may read or write the
    // file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Captures keep their connection between calls: each must still read the
// display DISPLAY names now, also after the server behind a name has gone.
TEST_F(ScreenCapture, ReadsTheDisplayOfTheMomentAcrossServers) {
    TempFolder folder;
    std::string error;
    // Each server has its own width, so the number tells which display was captured. A failed
    // capture or an unreadable file gives 0, which matches none of them.
    auto widthOfCapture = [&](const std::string &name) {
        std::string path = folder.path + "/" + name + ".png";
        if (!native::captureScreenPNG(path, error)) return 0;
        return decodePNG(path).width;
    };
    EXPECT_EQ(widthOfCapture("first"), 320) << error;
    {
        XDisplay other(XDisplay::WindowManager::none, 200, 100);
        ASSERT_TRUE(other.ready()) << other.failure();
        display.emplace("DISPLAY", other.name());
        EXPECT_EQ(widthOfCapture("other"), 200) << error;
    }
    // The server before this one ended with the block above, while DISPLAY still named it. The new
    // one may get the same name, and a connection kept from the old server must not be used for
    // it.
    XDisplay next(XDisplay::WindowManager::none, 160, 120);
    ASSERT_TRUE(next.ready()) << next.failure();
    display.emplace("DISPLAY", next.name());
    EXPECT_EQ(widthOfCapture("next"), 160) << error;
}

TEST_F(ScreenCapture, NeverWritesThroughANameThatAlreadyExists) {
    // Three things that can already occupy the target name: an empty file, a link to an empty file
    // and a link to nothing. The capture has to fail for each.
    enum Planted { File, LinkToFile, DanglingLink };
    for (Planted planted : {File, LinkToFile, DanglingLink}) {
        SCOPED_TRACE(planted);
        TempFolder folder;
        std::string path = folder.path + "/screen.png", victim = folder.path + "/victim";
        if (planted == File) writeFile(path, "");
        if (planted == LinkToFile) writeFile(victim, "");
        if (planted != File) {
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
        }
        std::string error;
        EXPECT_FALSE(native::captureScreenPNG(path, error));
        EXPECT_FALSE(error.empty());
        // Following the dangling link would create the victim, so its absence is the proof. In the
        // other cases the existing file must still have 0 bytes.
        if (planted == DanglingLink) EXPECT_FALSE(fs::exists(victim));
        else EXPECT_EQ(fs::file_size(planted == File ? path : victim), 0u);
    }
}

// /api/shot goes through captureScreen: a fresh private folder under TMPDIR
// each time, so a picture left under the old fixed name is never answered
// and nothing stays behind.
TEST_F(ScreenCapture, ShotRouteAnswersAFreshPictureAndLeavesNothingBehind) {
    TempFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path);
    writeFile(tmp.path + "/ow-shot.png", "an old picture");

    Response res;
    apiShot(Request{}, res);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.get_header_value("Content-Type"), "image/png");
    // These eight bytes are the PNG signature, which the planted text does not start with.
    EXPECT_EQ(res.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(tmp.path)) left.push_back(entry.path().filename());
    // Only the planted file may remain, so the private folder has to be gone once the route has
    // answered.
    EXPECT_EQ(left, std::vector<std::string>{"ow-shot.png"});
}

TEST_F(ScreenCapture, ShotRouteFailsPlainlyWithoutADisplay) {
    TempFolder tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path);
    // Hides the fixture's working display for the rest of this test by naming one where no server
    // is expected.
    ScopedEnv noDisplay("DISPLAY", ":4242");
    Response res;
    apiShot(Request{}, res);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "capture failed\n");
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

// Screen access needs only a display that can be reached, while input also needs its XTEST
// extension. The server started without XTEST separates the two, and the unreachable name fails
// both. Asking with a request gives the same answer as merely checking.
TEST(PermissionProbes, InputNeedsADisplayWithXTestAndTheScreenAnyDisplay) {
    XDisplay withXTest{XDisplay::WindowManager::none};
    XDisplay withoutXTest{XDisplay::WindowManager::none, 1920, 1080, {"-extension", "XTEST"}};
    ASSERT_TRUE(withXTest.ready()) << withXTest.failure();
    ASSERT_TRUE(withoutXTest.ready()) << withoutXTest.failure();
    struct Case {
        std::string display;
        bool input, screen;
    } cases[] = {{withXTest.name(), true, true}, {withoutXTest.name(), false, true}, {":4242", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.display);
        ScopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(ow_ax_trusted(0), c.input ? 1 : 0);
        EXPECT_EQ(ow_ax_trusted(1), c.input ? 1 : 0);
        EXPECT_EQ(kdInputTrusted(), c.input ? 1 : 0);
        EXPECT_EQ(ow_screen_preflight(), c.screen ? 1 : 0);
        EXPECT_EQ(ow_screen_request(), c.screen ? 1 : 0);
        for (const char *request : {"1", static_cast<const char *>(nullptr)}) {
            Response res;
            apiHostPerms(queryRequest("request", request), res);
            EXPECT_EQ(nlohmann::json::parse(res.body),
                      (nlohmann::json{{"needs", true}, {"screen", c.screen}, {"input", c.input}, {"os", "linux"}}));
        }
    }
}

TEST(OpenURL, HandsTheAddressToXdgOpenAsOneArgumentWithoutAShell) {
    TempFolder folder;
    std::string fake = folder.path + "/xdg-open", record = fake + ".args";
    writeFile(fake, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    chmod(fake.c_str(), 0755);
    // The folder goes first so that the script is found before a real opener; the old PATH stays
    // because the script needs mv.
    ScopedEnv path("PATH", folder.path + ":" + std::getenv("PATH"));
    // The blank, quote, semicolon, $( ) and backticks would each change meaning in a shell. If one
    // ran this, the pwned file would appear or the argument would arrive split or altered.
    std::string url = "https://example.invalid/a b?q=1&r='x';$(touch " + folder.path + "/pwned)`id`";
    std::string error;
    ASSERT_TRUE(openURL(url, error)) << error;
    ASSERT_TRUE(xquery::waitFor(5000, [&] { return fs::exists(record); }));
    EXPECT_EQ(readFile(record), "1\n" + url + "\n");
    EXPECT_FALSE(fs::exists(folder.path + "/pwned"));
}

TEST(OpenURL, SaysWhyWhenTheOpenerCannotStart) {
    TempFolder folder;
    // PATH holds nothing but an empty folder, so the opener cannot be found. The failure must be
    // reported by openURL itself, with the program's name in the message.
    ScopedEnv path("PATH", folder.path);
    std::string error;
    EXPECT_FALSE(openURL("https://example.invalid/", error));
    EXPECT_NE(error.find("xdg-open"), std::string::npos) << error;
}
