// Online starts on a private display with the stand-in emulator: the profile
// provisioned at launcher start, the sign-in save state booted from slot 2,
// the cold boot without one, and the card checked before the emulator runs.
#include "support/road_launcher.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// 1 << 20 is 1,048,576. The fake serves a save state of just this size and a card 528 bytes
// longer, 1,049,104 in all.
const size_t MiB = 1 << 20;

// The iterators copy the bytes unformatted, so white space is kept. A file that cannot be opened
// reads as an empty string.
std::string bytesOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// SetUp does not start the launcher. A test first lays out its files, the fake's answers and the
// emulator's behaviour and then calls startOnScreen, because some of the work happens at launcher
// start.
class OnlineRoad : public RoadLauncherTest {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is started without
    // a display.
    void SetUp() override { ASSERT_TRUE(x.ready()) << x.failure(); }
    void startOnScreen(std::map<std::string, std::string> env = {}) {
        env["DISPLAY"] = x.name();
        // An ASSERT inside a helper only leaves that helper, so its failure has to be passed on
        // here and again in each test.
        ASSERT_NO_FATAL_FAILURE(startRoad(env));
    }
    std::string sstate(const char *name) const { return engine.folder() + "/sstates/" + name; }

    XDisplay x;
};

} // namespace

TEST_F(OnlineRoad, AProfileProvisionedAtStartBootsTheGameFromTheSignInSlot) {
    fs::create_directories(config);
    // The account must be on disk before the start, since provisioning reads it then. The space in
    // the name is there for the query check, which expects "rita+b".
    std::ofstream(configFile("hub.json")) << R"({"username":"rita b","secret":"s","friend_code":"FC-1"})";
    // The answer's nick differs from the stored user name, so the log line awaited below can only
    // come from this answer.
    fake.answer("POST", "/v1/gs/provision", 200, {{"ok", true}, {"profileid", "987654321"}, {"nick", "bo"}});
    fake.serveBytes("/v1/gs/savestate", MiB);
    fake.serveBytes("/v1/gs/memcard", MiB + 528);
    engine.behave("run hang\nwindow");
    ASSERT_NO_FATAL_FAILURE(startOnScreen());
    // Provisioning may still be going on when the start returns, so its last step is awaited
    // before the requests and files are examined.
    ASSERT_TRUE(eventually([&] { return appLog().find("[gs] this install now plays as bo") != std::string::npos; }))
        << appLog();
    RecordedRequest provision = fake.requestsTo("POST", "/v1/gs/provision").at(0);
    EXPECT_EQ(provision.query, "nick=rita+b");
    EXPECT_EQ(fake.requestsTo("GET", "/v1/gs/savestate").at(0).query, "profileid=987654321");
    EXPECT_EQ(fs::file_size(engine.folder() + "/memcards/Mcd001.ps2"), MiB + 528);
    // Only the owner may read or write the stored profile.
    EXPECT_EQ(fileMode(configFile("gamespy.json")), 0600);

    httplib::Result res = play("online=1&state=1&dns=10.0.0.1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(1));
    EXPECT_EQ(engine.starts()[0]["argv"],
              nlohmann::json({"-nogui", "-fastboot", "-fullscreen", "-state", "2", "--", gamePath()}));
    // The slot file has to be a byte copy of the downloaded state, as the emulator is told only
    // the slot number, 2, and finds the file by its name.
    EXPECT_EQ(bytesOf(sstate("SLUS-21355 (60A42FF5).02.p2s")), bytesOf(configFile("login.p2s")));
    EXPECT_NE(appLog().find("[play] online: booting from the sign-in savestate (slot 2)"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return engineUp().value("up", false); }, 10000)) << engineUp();
}

TEST_F(OnlineRoad, WithoutAnySaveStateTheGameColdBootsAndSaysSo) {
    engine.behave("run hang\nwindow");
    ASSERT_NO_FATAL_FAILURE(startOnScreen());
    // The request still asks for a save state, but no account was written and none was fetched.
    // The start must go ahead without the "-state" pair and not be refused.
    httplib::Result res = play("online=1&state=1&dns=10.0.0.1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(1));
    EXPECT_EQ(engine.starts()[0]["argv"], nlohmann::json({"-nogui", "-fastboot", "-fullscreen", "--", gamePath()}));
    ASSERT_TRUE(waitForError("no_login_state"));
    EXPECT_EQ(lastError("no_login_state").value("game", ""), game);
    // No empty or partial file may be left in the slot either.
    EXPECT_FALSE(fs::exists(sstate("SLUS-21355 (60A42FF5).02.p2s")));
    EXPECT_TRUE(eventually([&] { return engineUp().value("up", false); }, 10000)) << engineUp();
}

TEST_F(OnlineRoad, TheCardIsCheckedBeforeTheEmulatorStarts) {
    fs::create_directories(engine.folder() + "/memcards");
    // The card is no valid image, yet the play request below must still answer 200 and the
    // emulator must start.
    std::ofstream(engine.folder() + "/memcards/Mcd001.ps2", std::ios::binary) << std::string(1000, 'c');
    engine.behave("run hang\nwindow");
    ASSERT_NO_FATAL_FAILURE(startOnScreen());
    httplib::Result res = play("online=1&dns=10.0.0.1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(engine.waitForStarts(1));
    // Both positions are taken from one copy of the log, so they can be compared even while the
    // launcher goes on writing.
    std::string log = appLog();
    size_t checked = log.find("[online] could not check the console's network settings: not a raw memory card image");
    size_t started = log.find("[online] PCSX2 net configured: ");
    ASSERT_NE(checked, std::string::npos) << log;
    EXPECT_LT(checked, started) << "the card is checked inside the network step";
    EXPECT_NE(engine.starts()[0]["ini"].get<std::string>().find("DNS1 = 10.0.0.1"), std::string::npos)
        << "the network step ran before the start";
    EXPECT_EQ(bytesOf(engine.folder() + "/memcards/Mcd001.ps2"), std::string(1000, 'c'));
}
