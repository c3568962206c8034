// Play on the demo with the application's own player, on a private display
// with a window manager: the launcher and the player run from a copy of the
// application's layout (the build's player folder is never written), the
// game from the imported demo disc, under qemu-i386 where the kernel starts
// no i386 programs. Each game run is kept short.
#include "support/account_launcher.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path built = KD_APPLICATION_DIR;
const fs::path playerFolder = "Resources/engine/Orvane Project Player.app/Contents/MacOS";
const std::string demo = "Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso";
// The game under qemu on a loaded machine takes its time to show.
const int gameTimeoutMs = 60000;

size_t count(const std::string &text, const std::string &part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Asks the window manager to close the window, as its close button does.
void askToClose(_XDisplay *display, xquery::WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // asked by the user
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

class PlayerRoad : public AccountLauncherTest {
  protected:
    // The application's programs and files: the launcher and the player
    // copied (each finds the others from its own path), the rest linked.
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.failure();
        for (const char *part : {"bin/kelvadin-launcher", "bin/demogame", "Resources/demo.iso"})
            ASSERT_TRUE(fs::exists(built / part)) << "not built: " << built / part;
        app = fs::path(config) / "application";
        fs::create_directories(app / "bin");
        fs::create_directories(app / "Resources/engine/bios");
        fs::create_directories(player() / "inis");
        fs::create_directories(player() / "bios");
        fs::create_directories(app / "Resources/engine/seed");
        for (const char *copied : {"bin/kelvadin-launcher", "Resources/engine/seed/PCSX2.ini"})
            fs::copy_file(built / copied, app / copied);
        for (const char *part : {"OrvanePlayer", "bios/standin.bin"})
            fs::copy_file(built / playerFolder / part, player() / part);
        for (const char *linked : {"bin/demogame", "bin/libkdx11.so", "bin/libkdwindow.so", "Resources/demo.iso"})
            fs::create_symlink(built / linked, app / linked);
        fs::create_directories(frames());
    }

    fs::path player() const { return app / playerFolder; }
    fs::path frames() const { return fs::path(config) / "frames"; }
    std::string ini() const { return (player() / "inis/PCSX2.ini").string(); }
    std::string gamesFile(const std::string &id) const { return config + "/games/" + id; }

    // The launcher finds the player itself: no KD_PCSX2.
    void startLauncher() {
        ASSERT_NO_FATAL_FAILURE(start({{"DISPLAY", x.name()}, {"KD_PCSX2", ""}, {"KH_PNG", frames().string()}},
                                      (app / "bin/kelvadin-launcher").string()));
    }
    httplib::Result play(const std::string &id) {
        return post("/api/play?id=" + httplib::detail::encode_query_param(id), "");
    }
    nlohmann::json engineUp() { return getJSON("/api/engineup"); }
    bool sawEvent(const std::string &type, const std::string &code = "") const {
        for (const nlohmann::json &event : fake.events())
            if (event.value("type", "") == type && (code.empty() || event.value("code", "") == code)) return true;
        return false;
    }
    bool framesShown() const {
        std::error_code ec;
        for (const fs::directory_entry &entry : fs::directory_iterator(frames(), ec))
            if (entry.path().extension() == ".png") return true;
        return false;
    }
    std::string errors() const { return launcher->standardError(); }

    XDisplay x{XDisplay::WindowManager::openbox, 800, 600};
    fs::path app;
};

TEST_F(PlayerRoad, PlayOnTheDemoShowsTheGameTakesARebindAndEndsWhenClosed) {
    ASSERT_NO_FATAL_FAILURE(startLauncher());
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        return fs::file_size(gamesFile(demo), ec) == fs::file_size(built / "Resources/demo.iso");
    })) << "the demo disc was not imported";

    httplib::Result res = play(demo);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    Clock::time_point started = Clock::now();
    EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"ok", true}}));
    EXPECT_TRUE(eventually([&] { return engineUp().value("up", false); }, gameTimeoutMs))
        << engineUp() << "\n" << errors();
    EXPECT_TRUE(eventually([&] { return framesShown(); }, gameTimeoutMs)) << errors();

    // The game read its keys once at start; a binding changed in the page
    // reaches it at the launcher's chord.
    const std::string keysRead = "host: keys from " + ini() + ": ";
    ASSERT_TRUE(eventually([&] { return count(errors(), keysRead) == 1; }, gameTimeoutMs)) << errors();
    res = post("/api/controls/set?input=Cross&key=G", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"ok", true}, {"applied", true}, {"live", true}}));
    EXPECT_NE(readFile(ini()).find("Cross = Keyboard/G\n"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return count(errors(), keysRead) == 2; }, gameTimeoutMs)) << errors();

    // Closed past the boot grace, the game ends as a whole session.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(8500));
    xquery::WindowId window = xquery::findWindow(x.connection(), "demogame");
    ASSERT_NE(window, 0u);
    askToClose(x.connection(), window);
    ASSERT_TRUE(eventually([&] { return sawEvent("playend"); }, gameTimeoutMs)) << errors();
    const nlohmann::json ended = {{"up", false}, {"died", false}, {"online", false}, {"running", false}};
    EXPECT_TRUE(eventually([&] { return engineUp() == ended; }, gameTimeoutMs)) << engineUp() << "\n" << errors();
    EXPECT_FALSE(sawEvent("error", "engine_died_on_boot"));
    EXPECT_FALSE(fs::exists(built / playerFolder / "inis/PCSX2.ini")) << "the build's player folder was written";
}

TEST_F(PlayerRoad, AnotherGamesImageDiesAtBootWithThePlayersMessage) {
    const std::string other = "Another Game (USA).iso";
    writeFile(gamesFile(other), "not the demo disc");
    ASSERT_NO_FATAL_FAILURE(startLauncher());
    httplib::Result res = play(other);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(eventually([&] { return engineUp().value("died", false); }, gameTimeoutMs)) << engineUp();
    EXPECT_NE(errors().find(gamesFile(other) + ": this build plays only its demo disc"), std::string::npos)
        << errors();
    EXPECT_TRUE(eventually([&] { return sawEvent("error", "engine_died_on_boot"); }));
}

} // namespace
