// The game-service identity against the fake account server: the profile
// and its fallbacks, provisioning with every answer the server can give,
// the two downloads with their size rule, and the sign-in state placed in
// its slot.
#include "gsidentity.h"
#include "accountsrv.h"
#include "fakes/account_server.h"
#include "files.h"
#include "support/account_launcher.h"
#include "support/engine_data_test.h"
#include "support/launcher_process.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The size rule is tried on both sides of this value: a file of 1048576 bytes is accepted and one
// of MiB - 1 = 1048575 bytes is refused.
const size_t MiB = 1 << 20;
// The two names differ only in the slot number. The first is the state that the fallback looks
// for, the second is where the sign-in state is copied to.
const char *const slot1 = "SLUS-21355 (60A42FF5).01.p2s";
const char *const slot2 = "SLUS-21355 (60A42FF5).02.p2s";

// Whether a temporary file stayed behind in the folder.
bool leftovers(const std::string &folder) {
    // Given the error code, the iterator does not throw on a folder that cannot be opened. It
    // starts at the end instead, so a folder that is not there counts as having no leftovers.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".tmp") return true;
    return false;
}

// Points the launcher's settings at a fake account server owned by the fixture and starts each
// test without an identity. The settings and the cached profile belong to the whole process, so
// both are put back after every test.
class GameServiceTest : public EngineDataTest {
  protected:
    void SetUp() override {
        EngineDataTest::SetUp();
        savedAccounts = settings.accountsBase;
        settings.accountsBase = fake.baseURL();
        forgetIdentity();
    }
    // Undoes SetUp in reverse order, so the base's folders are still in place while forgetIdentity
    // writes and removes its file there.
    void TearDown() override {
        forgetIdentity();
        settings.accountsBase = savedAccounts;
        EngineDataTest::TearDown();
    }
    // Drops the cached profile and its file, so the next gsLoad starts over.
    void forgetIdentity() {
        // Save first, remove second. Saving writes gamespy.json, so the other order would leave a
        // file behind, and gsEnsureProvisioned asks the server nothing when that file exists.
        gsSaveIdentity("", "");
        fs::remove(configFilePath("gamespy.json"));
    }
    // Runs a step with its log.
    std::string logOf(const std::function<void()> &step) {
        // GoogleTest allows one capture of stderr at a time, so a step passed in here must not
        // start a capture of its own.
        testing::internal::CaptureStderr();
        step();
        return testing::internal::GetCapturedStderr();
    }
    std::string login() const { return config + "/login.p2s"; }
    std::string card() const { return engine + "/memcards/Mcd001.ps2"; }
    std::string sstate(const char *name) const { return engine + "/sstates/" + name; }

    FakeAccountServer fake;

  private:
    // The accounts address from before the test. Cases may point the setting at a dead port
    // without restoring it, because TearDown does.
    std::string savedAccounts;
};

} // namespace

// The sources are tried field by field: the file, then the variable, then the shared value. With
// only the nick variable set to zed the result is 100000001 and zed. A file with an empty nick
// gives its own 555666777 but the shared kvd. A file whose profileid is a number instead of text
// is dropped as a whole, so its nick ana is lost as well and the result is 222333444 from the
// variable with kvd.
TEST_F(GameServiceTest, TheProfileComesFromTheFileThenTheVariablesThenTheSharedOne) {
    struct Case {
        const char *name;
        std::string file, envID, envNick;
        std::string profileid, nick;
    } cases[] = {
        {"nothing set: the shared profile", "", "", "", "100000001", "kvd"},
        {"variables", "", "222333444", "zed", "222333444", "zed"},
        {"variables field by field", "", "", "zed", "100000001", "zed"},
        {"the file over the variables", R"({"profileid":"555666777","nick":"ana"})", "222333444", "zed",
         "555666777", "ana"},
        {"a file with an empty nick", R"({"profileid":"555666777","nick":""})", "", "", "555666777", "kvd"},
        {"an undecodable file", R"({"profileid":555666777,"nick":"ana"})", "222333444", "", "222333444", "kvd"},
        {"a file that is not JSON", "profileid=1", "", "", "100000001", "kvd"},
    };
    for (const Case &c : cases) {
        // gsLoad keeps its answer, so without this each case would get the profile of the case
        // before.
        forgetIdentity();
        // An empty text in the table means that there is no file, not that there is an empty one.
        if (!c.file.empty()) writeFile(configFilePath("gamespy.json"), c.file);
        // Both variables are given in every case, so values from the tester's own environment
        // cannot decide the result. They must stay in scope until gsLoad has run.
        ScopedEnv id("KD_GS_PROFILEID", c.envID), nick("KD_GS_NICK", c.envNick);
        gsIdentity identity = gsLoad();
        EXPECT_EQ(identity.profileid, c.profileid) << c.name;
        EXPECT_EQ(identity.nick, c.nick) << c.name;
    }
}

TEST_F(GameServiceTest, TheProfileIsCachedUntilANewOneIsSaved) {
    EXPECT_EQ(gsLoad().profileid, "100000001");
    // Written without gsSaveIdentity, so the cache does not learn of it: 555666777 is on the disk
    // while gsLoad still answers 100000001. The save further down replaces both the cached profile
    // and this file.
    writeFile(configFilePath("gamespy.json"), R"({"profileid":"555666777","nick":"ana"})");
    EXPECT_EQ(gsLoad().profileid, "100000001") << "read again without a save";
    EXPECT_EQ(gsSaveIdentity("987654321", "bo"), "");
    EXPECT_EQ(gsLoad().profileid, "987654321");
    EXPECT_EQ(gsLoad().nick, "bo");
    EXPECT_EQ(fileMode(configFilePath("gamespy.json")), 0600);
}

// Rewriting an existing file in place keeps its mode, so the test starts from 0644 to show that a
// save narrows it to 0600 and does not only create new files that way.
TEST_F(GameServiceTest, AnOlderWiderIdentityFileIsReplacedOwnerOnly) {
    writeFile(configFilePath("gamespy.json"), "{}");
    fs::permissions(configFilePath("gamespy.json"), fs::perms(0644));
    ASSERT_EQ(gsSaveIdentity("987654321", "bo"), "");
    EXPECT_EQ(fileMode(configFilePath("gamespy.json")), 0600);
    // Parsed values are compared, so spacing and the order of the keys do not matter, but a
    // further member would fail the test.
    EXPECT_EQ(nlohmann::json::parse(readFile(configFilePath("gamespy.json"))),
              (nlohmann::json{{"profileid", "987654321"}, {"nick", "bo"}}));
}

// Each case scripts the server, runs gsEnsureProvisioned and checks the log line, the file and the
// profile in use together. The file may appear only after the save state was fetched: its presence
// stops all later asking, so writing it too early would leave an install with a profile, no save
// state and no further try.
TEST_F(GameServiceTest, ProvisioningSavesANewProfileOnlyOnceItsSaveStateArrived) {
    struct Case {
        const char *name;
        std::function<void()> script;
        bool saved;
        std::string log;
    } cases[] = {
        {"made", [&] {
             // The complete path: the account is made, then the save state and the starter card
             // both arrive.
             fake.answer("POST", "/v1/gs/provision", 200, {{"ok", true}, {"profileid", "987654321"}, {"nick", "bo"}});
             fake.serveBytes("/v1/gs/savestate", MiB);
             fake.serveBytes("/v1/gs/memcard", MiB);
         },
         true, "[gs] this install now plays as bo (profile 987654321)"},
        {"made without a starter card", [&] {
             fake.answer("POST", "/v1/gs/provision", 200, {{"ok", true}, {"profileid", "987654321"}, {"nick", "bo"}});
             fake.serveBytes("/v1/gs/savestate", MiB);
             // The card is optional. Its failure is logged and the profile is saved all the same,
             // unlike a failure of the save state.
             fake.answer("GET", "/v1/gs/memcard", 500, {});
         },
         true, "[gs] starter memory card not fetched (server returned 500) — first online play may ask for network setup"},
        {"declined", [&] { fake.answer("POST", "/v1/gs/provision", 200, {{"ok", false}, {"error", "full"}}); },
         false, "[gs] server declined to create an account: full"},
        {"ok not boolean", [&] { fake.answer("POST", "/v1/gs/provision", 200, {{"ok", "true"}, {"profileid", "1"}, {"nick", "b"}}); },
         false, "[gs] server declined to create an account: "},
        {"an empty nick", [&] { fake.answer("POST", "/v1/gs/provision", 200, {{"ok", true}, {"profileid", "987654321"}, {"nick", ""}}); },
         false, "[gs] server returned an incomplete account: {\"nick\":\"\",\"ok\":true,\"profileid\":\"987654321\"}"},
        {"a 500", [&] { fake.answer("POST", "/v1/gs/provision", 500, {}); },
         false, "[gs] could not claim an account (server returned 500, code 500) — online play will use the shared one"},
        {"a 404 that says why", [&] { fake.answer("POST", "/v1/gs/provision", 404, {{"error", "no such route"}}); },
         false, "[gs] could not claim an account (no such route, code 404) — online play will use the shared one"},
        {"a save state that does not arrive", [&] {
             fake.answer("POST", "/v1/gs/provision", 200, {{"ok", true}, {"profileid", "987654321"}, {"nick", "bo"}});
             // One byte under the minimum, which is where the 1048575 in the expected message
             // comes from. The server has made the account by then, but nothing is saved here.
             fake.serveBytes("/v1/gs/savestate", MiB - 1);
         },
         false, "[gs] account bo created but its savestate did not arrive (short download (1048575 bytes): "},
        {"an existing profile recovered", [&] {
             // The provision route keeps its default answer of ok false in this case, so the saved
             // profile can only have come from the recovery.
             fake.gsProfile("444555666", "cy");
             fake.serveBytes("/v1/gs/savestate", MiB);
         },
         true, "[gs] recovered this machine's existing account cy (profile 444555666)"},
        {"a recovered profile whose save state does not arrive", [&] {
             fake.gsProfile("444555666", "cy");
             // A recovered profile follows the same rule as a new one: without its save state no
             // file is written, and the next run can try again.
             fake.answer("GET", "/v1/gs/savestate", 404, {});
         },
         false, "[gs] recovered account cy but its savestate did not arrive (server returned 404) — will retry"},
    };
    for (const Case &c : cases) {
        forgetIdentity();
        // A card that exists is not fetched again, so one left by an earlier case would hide the
        // card request and its log line.
        fs::remove_all(engine + "/memcards");
        fs::remove(login());
        // Defaults for every case: no existing profile, a declined provision and no card. They
        // replace the answers of the case before, so they must come ahead of script(), which
        // overrides what it needs. The save state has no default, because the cases that get as
        // far as fetching one set it themselves.
        fake.answer("GET", "/v1/gs/mine", 404, {});
        fake.answer("POST", "/v1/gs/provision", 200, {{"ok", false}});
        fake.answer("GET", "/v1/gs/memcard", 404, {});
        c.script();
        std::string log = logOf(gsEnsureProvisioned);
        // Searched as a part of the log, so a case may give just the start of a message whose end
        // is not fixed.
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(fs::exists(configFilePath("gamespy.json")), c.saved) << c.name;
        // The shared profile must be in use exactly when nothing was saved.
        EXPECT_EQ(gsLoad().profileid == "100000001", !c.saved) << c.name;
        if (c.saved) {
            EXPECT_EQ(fs::file_size(login()), MiB) << c.name;
        }
        EXPECT_FALSE(leftovers(config)) << c.name;
    }
    // With the file there nothing is asked.
    fake.clearRequests();
    // The presence of the file decides, not its content: even an object without a profile keeps
    // gsEnsureProvisioned from asking.
    writeFile(configFilePath("gamespy.json"), "{}");
    gsEnsureProvisioned();
    EXPECT_TRUE(fake.requests().empty());
}

// Looks at the requests the server received, not at the answers, so the two provision calls need
// no scripted reply.
TEST_F(GameServiceTest, TheRequestsCarryTheDeviceHeadersAndAnEscapedNick) {
    srvGSProvision("ana maría");
    srvGSProvision("");
    std::vector<RecordedRequest> sent = fake.requestsTo("POST", "/v1/gs/provision");
    ASSERT_EQ(sent.size(), 2u);
    // The space becomes a plus sign, and the accented letter, two bytes in UTF-8, becomes %C3%AD.
    EXPECT_EQ(sent[0].query, "nick=ana+mar%C3%ADa");
    // An empty nick is left out of the query altogether instead of being sent as "nick=".
    EXPECT_EQ(sent[1].query, "");
    fake.serveBytes("/v1/gs/savestate", MiB);
    ASSERT_EQ(gsFetchSavestate("12 3&4"), "");
    RecordedRequest fetch = fake.requestsTo("GET", "/v1/gs/savestate").at(0);
    // Unescaped, the ampersand would end the parameter and the server would read the profile as
    // "12 3".
    EXPECT_EQ(fetch.query, "profileid=12+3%264");
    // One provision and one download, since both must name the device and neither may carry an
    // Authorization header.
    for (const RecordedRequest &r : {sent[0], fetch}) {
        for (const char *header : {"X-Device-Id", "X-App-Version", "X-Device-Name"})
            EXPECT_TRUE(r.hasHeader(header)) << r.path << " " << header;
        EXPECT_FALSE(r.hasHeader("Authorization")) << r.path;
    }
}

// Every case starts with a good login state in place. A success must replace it with the 1 MiB
// file, and a failure must leave its bytes alone and no temporary file beside it.
TEST_F(GameServiceTest, ADownloadIsKeptOnlyWhenAtLeastOneMiBArrivedWhole) {
    struct Case {
        const char *name;
        std::function<void()> script;
        std::string err;  // the error's start; empty for success
    } cases[] = {
        {"exactly 1 MiB", [&] { fake.serveBytes("/v1/gs/savestate", MiB); }, ""},
        {"one byte short", [&] { fake.serveBytes("/v1/gs/savestate", MiB - 1); }, "short download (1048575 bytes): "},
        {"a 500", [&] { fake.answer("GET", "/v1/gs/savestate", 500, {}); }, "server returned 500"},
        {"a dropped connection", [&] { fake.dropMidway("/v1/gs/savestate", 2 * MiB); }, "?"},
    };
    for (const Case &c : cases) {
        writeFile(login(), "the good one");
        c.script();
        std::string err = gsFetchSavestate("1");
        if (c.err.empty()) {
            EXPECT_EQ(err, "") << c.name;
            EXPECT_EQ(fs::file_size(login()), MiB) << c.name;
        } else {
            EXPECT_NE(err, "") << c.name;
            // The question mark stands for an error whose wording is left open: the dropped
            // connection must fail, with whatever text.
            if (c.err != "?") {
                EXPECT_TRUE(err.starts_with(c.err)) << c.name << ": " << err;
            }
            EXPECT_EQ(readFile(login()), "the good one") << c.name;
        }
        EXPECT_FALSE(leftovers(config)) << c.name;
    }
    // A server that is not there.
    settings.accountsBase = "http://127.0.0.1:1";
    // The setting is left at the dead port here, and TearDown puts it back.
    EXPECT_NE(gsFetchSavestate("1"), "");
    EXPECT_EQ(readFile(login()), "the good one");
}

// The second fetch has to succeed by doing nothing: no error, the same bytes on the card and no
// request at all.
TEST_F(GameServiceTest, AnExistingCardIsNeverFetchedOver) {
    fake.serveBytes("/v1/gs/memcard", MiB);
    ASSERT_EQ(gsFetchMemcard(), "");
    EXPECT_EQ(fs::file_size(card()), MiB);
    // Nine bytes, far below 1 MiB. A card that exists is kept whatever its size, while a login
    // state that is too short is fetched again.
    writeFile(card(), "played on");
    fake.clearRequests();
    EXPECT_EQ(gsFetchMemcard(), "");
    EXPECT_EQ(readFile(card()), "played on");
    EXPECT_TRUE(fake.requestsTo("GET", "/v1/gs/memcard").empty());
}

// gsEnsureLoginState wants a login state of at least 1 MiB, fetches one if it is absent or short,
// and copies it to slot 2. When the fetch fails, a large enough state in slot 1 is used and the
// fallback is logged. With neither, the slot is 0 and the error says why.
TEST_F(GameServiceTest, TheSignInStateGoesToSlotTwoOrFallsBackToAnExistingSlotOne) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int slot;
        std::string err, log;
    } cases[] = {
        {"login state present", [&] { writeFile(login(), std::string(MiB, 'L')); }, 2, "", ""},
        {"fetched for the saved profile", [&] {
             writeFile(configFilePath("gamespy.json"), R"({"profileid":"987654321","nick":"bo"})");
             fake.serveBytes("/v1/gs/savestate", MiB);
         },
         2, "", ""},
        {"server down, slot 1 present", [&] {
             writeFile(configFilePath("gamespy.json"), R"({"profileid":"987654321","nick":"bo"})");
             // Exactly the accepted size, so slot 1 is taken. The failed fetch then shows in the
             // log and not in the error.
             writeFile(sstate(slot1), std::string(MiB, '1'));
             settings.accountsBase = "http://127.0.0.1:1";
         },
         1, "", "[gs] login state: refetch failed: "},
        {"server down, slot 1 too small", [&] {
             writeFile(configFilePath("gamespy.json"), R"({"profileid":"987654321","nick":"bo"})");
             // One byte less than in the case before: the state in slot 1 no longer counts, and
             // the fetch error is returned.
             writeFile(sstate(slot1), std::string(MiB - 1, '1'));
             settings.accountsBase = "http://127.0.0.1:1";
         },
         0, "refetch failed: ", ""},
        {"a short login state is fetched again", [&] {
             // Present but only five bytes long, so it is treated like a missing one. The 500 in
             // the expected error shows that a fetch was tried.
             writeFile(login(), "short");
             writeFile(configFilePath("gamespy.json"), R"({"profileid":"987654321","nick":"bo"})");
             fake.answer("GET", "/v1/gs/savestate", 500, {});
         },
         0, "refetch failed: server returned 500", ""},
        {"sstates cannot be made", [&] {
             writeFile(login(), std::string(MiB, 'L'));
             // A plain file under the folder's name makes creating the folder fail for every user,
             // also for root, whom missing permissions would not stop.
             writeFile(engine + "/sstates", "a file in the way");
         },
         0, "sstates unavailable: ", ""},
    };
    // Kept because some cases move the setting to a dead port, and the loop has to undo that
    // before the next case.
    const std::string accounts = settings.accountsBase;
    for (const Case &c : cases) {
        forgetIdentity();
        fs::remove(login());
        // Slot files of an earlier case would otherwise serve as the fallback in a later one.
        fs::remove_all(engine + "/sstates");
        settings.accountsBase = accounts;
        c.arrange();
        LoginState state;
        std::string log = logOf([&] { state = gsEnsureLoginState(); });
        EXPECT_EQ(state.slot, c.slot) << c.name;
        // Every text starts with the empty text, so the first half alone would accept any error
        // where none is expected. The second half demands that both are empty or neither is.
        EXPECT_TRUE(state.err.starts_with(c.err) && (c.err.empty() == state.err.empty())) << c.name << ": " << state.err;
        if (!c.log.empty()) {
            EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
            EXPECT_NE(log.find("; falling back to the slot-1 state this install already had"), std::string::npos)
                << c.name << "\n" << log;
        }
        // The slot must hold the same bytes as the login state, whether that was there already or
        // has just been fetched.
        if (c.slot == 2) {
            EXPECT_EQ(readFile(sstate(slot2)), readFile(login())) << c.name;
        }
    }
}

// The copy passes through a file named like the target with .tmp added. The three failures hit it
// at different points: a source that cannot be read, a temporary file that cannot be written and a
// target that cannot be replaced.
TEST_F(GameServiceTest, AnAtomicCopyLeavesTheTargetWholeOrUntouched) {
    writeFile(config + "/source", "new bytes");
    writeFile(config + "/target", "old bytes");
    EXPECT_EQ(copyFileAtomic(config + "/source", config + "/target"), "");
    EXPECT_EQ(readFile(config + "/target"), "new bytes");

    EXPECT_NE(copyFileAtomic(config + "/missing", config + "/target"), "");
    // A folder under the temporary name blocks the write, so "newer" must not reach the target.
    fs::create_directories(config + "/target.tmp");
    writeFile(config + "/source", "newer");
    EXPECT_NE(copyFileAtomic(config + "/source", config + "/target"), "");
    fs::remove(config + "/target.tmp");
    // A file cannot be renamed over a folder, so this copy fails late, with the temporary file
    // already written. That is why its removal is checked afterwards.
    fs::create_directories(config + "/folder-target/inside");
    EXPECT_NE(copyFileAtomic(config + "/source", config + "/folder-target"), "");
    EXPECT_FALSE(fs::exists(config + "/folder-target.tmp"));
    // Still the bytes of the one copy that succeeded, after all three failures.
    EXPECT_EQ(readFile(config + "/target"), "new bytes");
}
