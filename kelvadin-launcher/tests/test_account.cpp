// The device identity and the account: the pure pieces, then the running
// launcher's account routes against the fake account server.
#include "account.h"
#include "files.h"
#include "support/account_launcher.h"
#include "support/net.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

void writeWithMode(const std::string &path, const std::string &bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// Parses with exceptions off: broken JSON gives a discarded value that equals no expected object,
// so a comparison fails, or a poll tries again, where a throw would end the test.
nlohmann::json fileJSON(const std::string &path) { return nlohmann::json::parse(readFile(path), nullptr, false); }

// The whole status object the launcher should answer with. Tests compare it in one piece, so an
// unexpected extra field fails them just as a wrong value does.
nlohmann::json statusOf(bool signedIn, bool claimed, bool hasPassword, const std::string &email) {
    return {{"signedIn", signedIn}, {"claimed", claimed}, {"hasPassword", hasPassword}, {"email", email}};
}

// The dot at the end of each prefix matters: it leaves out account.json and device.json themselves
// and catches names with something added, such as account.json.tmp-AbC123.
std::vector<std::string> leftoverTemporaries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("account.json.", 0) == 0 || name.rfind("device.json.", 0) == 0) names.push_back(name);
    }
    return names;
}

} // namespace

TEST(DeviceIdentity, TheIoregParserTakesTheFirstQuotedPlatformUUID) {
    // Blanks inside the quotes are trimmed and the first usable line wins. In the fourth case the
    // extra blanks after the equals sign make the first line unusable, so the parser goes on to
    // "next". A missing or empty value gives an empty string.
    struct Case {
        std::string output, uuid;
    } cases[] = {
        {"+-o J314sAP  <class IOPlatformExpertDevice>\n"
         "    \"IOPlatformSerialNumber\" = \"C02XYZ\"\n"
         "    \"IOPlatformUUID\" = \"0A1B2C3D-1111-2222-3333-444455556666\"\n",
         "0A1B2C3D-1111-2222-3333-444455556666"},
        {"  \"IOPlatformUUID\" = \"  ABC-123  \"   \n", "ABC-123"},
        {"\"IOPlatformUUID\" = \"first\"\n\"IOPlatformUUID\" = \"second\"", "first"},
        {"\"IOPlatformUUID\" =   \"spaced\"\n\"IOPlatformUUID\" = \"next\"", "next"},  // "= \"" must be there
        {"\"IOPlatformUUID\" = \"\"", ""},
        {"\"IOPlatformSerialNumber\" = \"C02XYZ\"", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ioregPlatformUUID(c.output), c.uuid) << c.output;
}

TEST(DeviceIdentity, DeviceIDsAreTheStartOfTheSaltedSeedDigest) {
    // The ids are written out, not computed, so a change to the salt, the digest or the length
    // shows here; such a change would give existing devices a new identity. Each id has 24 hex
    // digits, and even the empty seed has one.
    struct Case {
        const char *seed, *id;
    } cases[] = {
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", "a9f649df6bfd8f8d2f2cc56b"},
        {"abc", "ca46b4000b318117661267df"},
        {"", "ec97cfc390ab55784a38383f"},
    };
    for (const Case &c : cases) EXPECT_EQ(deviceIDFromSeed(c.seed), c.id) << c.seed;
}

TEST(DeviceIdentity, DeviceNamesDropOneFinalLocal) {
    // The suffix is matched with its dot and in lower case, and is taken off once: "a.local.local"
    // keeps its first ".local", while "local" and "studio.LOCAL" stay whole. A name left with
    // nothing becomes "Unnamed PC".
    struct Case {
        const char *host, *name;
    } cases[] = {
        {"studio.local", "studio"},   {"studio", "studio"},         {".local", "Unnamed PC"},
        {"", "Unnamed PC"},           {"a.local.local", "a.local"}, {"studio.LOCAL", "studio.LOCAL"},
        {"local", "local"},
    };
    for (const Case &c : cases) EXPECT_EQ(deviceNameFromHost(c.host), c.name) << c.host;
}

TEST(PrivateFiles, ReplacingAWiderFileLeavesOnlyThePrivateOne) {
    std::string folder = makeTempFolder();
    std::string path = folder + "/account.json";
    // The old content is longer than the new, so writing over it without truncating would leave a
    // tail behind, and its 0644 mode would show if the new file took over the old permissions.
    writeWithMode(path, "{\"token\":\"old-and-long\"}", 0644);
    EXPECT_TRUE(replaceFile(path, "{}", 0600));
    EXPECT_EQ(readFile(path), "{}");
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_TRUE(leftoverTemporaries(folder).empty());
    // The parent folder does not exist: the write has to report failure, not create the folder.
    EXPECT_FALSE(replaceFile(folder + "/missing/account.json", "{}", 0600));
    std::filesystem::remove_all(folder);
}

TEST(PrivateFiles, TemporariesOfKilledWritesGoButYoungOnesAndOtherFilesStay) {
    std::string folder = makeTempFolder();
    // Sets the modification time back by the given age, so the test can make old leftovers without
    // waiting.
    auto write = [&](const std::string &name, std::chrono::minutes age) {
        std::ofstream(folder + "/" + name) << "x";
        std::filesystem::last_write_time(folder + "/" + name, std::filesystem::file_time_type::clock::now() - age);
    };
    using std::chrono::minutes;
    // A file goes only when both its name and its age fit. "notes.tmp-1" is old but its ending is
    // too short, "account.json.AbC123" is old but lacks the "tmp-" part, and the controls file has
    // the right name but was written just now.
    struct Case {
        const char *name;
        minutes age;
        bool stays;
    } cases[] = {
        {"account.json.tmp-AbC123", minutes(5), false},
        {"picture.txt.tmp-zzzzzz", minutes(90), false},
        {"controls.json.tmp-Xy9876", minutes(0), true},  // a write that may still run
        {"account.json", minutes(5), true},
        {"notes.tmp-1", minutes(5), true},
        {"account.json.AbC123", minutes(5), true},
    };
    for (const Case &c : cases) write(c.name, c.age);
    std::filesystem::create_directory(folder + "/covers.tmp-abcdef");
    removeLeftoverTemporaries(folder);
    for (const Case &c : cases) EXPECT_EQ(std::filesystem::exists(folder + "/" + c.name), c.stays) << c.name;
    EXPECT_TRUE(std::filesystem::exists(folder + "/covers.tmp-abcdef"));
    std::filesystem::remove_all(folder);
}

using AccountRoutes = AccountLauncherTest;

TEST_F(AccountRoutes, StartupTakesAnAnonymousTokenAndAsksForStatusAtMostOnceAMinute) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The status request carries the anonymous token, so once it has arrived the token request
    // must have come before it, and at(0) on the next line finds an entry.
    ASSERT_TRUE(fake.waitFor("GET", "/v1/me"));
    RecordedRequest anon = fake.requestsTo("POST", "/v1/anon").at(0);
    EXPECT_FALSE(anon.hasHeader("Authorization"));
    EXPECT_EQ(fake.requestsTo("GET", "/v1/me").at(0).header("Authorization"), "Bearer anon-1");
    nlohmann::json anonymous = {{"email", ""}, {"token", "anon-1"}, {"hasPassword", false}};
    // Polled because the launcher is another process, which may still be saving the file when the
    // server has already seen the status request.
    EXPECT_TRUE(eventually([&] { return fileJSON(configFile("account.json")) == anonymous; }));
    EXPECT_EQ(fileMode(configFile("account.json")), 0600);

    EXPECT_EQ(accountStatus(), statusOf(true, false, false, ""));
    // "force=0" counts as not forced: both questions are answered from the status fetched at
    // start-up, so the server's count stays at 1 until force=1 makes it 2.
    EXPECT_EQ(accountStatus("?force=0"), statusOf(true, false, false, ""));
    EXPECT_EQ(fake.requestsTo("GET", "/v1/me").size(), 1u);
    accountStatus("?force=1");
    EXPECT_EQ(fake.requestsTo("GET", "/v1/me").size(), 2u);
}

TEST_F(AccountRoutes, A401FromStatusSignsOutAndDeletesTheAccountFile) {
    // The file and the server's refusal are both in place before the start, so the launcher meets
    // the stale token in its first run and has no earlier status to fall back on.
    writeWithMode(configFile("account.json"), R"({"email":"a@b.c","token":"stale"})", 0600);
    fake.answer("GET", "/v1/me", 401, {{"error", "unknown token"}});
    ASSERT_NO_FATAL_FAILURE(start());
    // A stored token needs no anonymous one, so the page's request is the first.
    EXPECT_EQ(accountStatus(), statusOf(false, false, false, ""));
    EXPECT_EQ(fake.requestsTo("GET", "/v1/me").at(0).header("Authorization"), "Bearer stale");
    EXPECT_FALSE(std::filesystem::exists(configFile("account.json")));
    EXPECT_TRUE(fake.requestsTo("POST", "/v1/anon").empty());

    // A token with a password that the server then refuses takes the password with it.
    fake.answer("GET", "/v1/me", 200, {{"hasPassword", true}, {"email", ""}});
    // This checks only that an HTTP answer came back, not that it was a 200; the status comparison
    // on the next line is what proves the sign-in worked.
    ASSERT_TRUE(post("/api/account/login", R"({"email":"a@b.c","password":"pw"})"));
    ASSERT_EQ(accountStatus(), statusOf(true, true, true, "a@b.c"));
    fake.answer("GET", "/v1/me", 401, {{"error", "unknown token"}});
    // force=1 is needed: the status fetched moments ago is still fresh, and without it the
    // launcher would answer from that and never see the 401.
    EXPECT_EQ(accountStatus("?force=1"), statusOf(false, false, false, ""));
}

TEST_F(AccountRoutes, LoginAndRegisterStoreTheAccountOrPassOnTheRefusal) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("GET", "/v1/me"));
    fake.answer("GET", "/v1/me", 200, {{"hasPassword", true}, {"email", ""}});
    // The cases run in this order against one launcher. The sign-in without a token has to follow
    // the two with a password, or there would be no earlier password flag that could wrongly carry
    // over. A refusal passes on the server's status and error text, or a fixed text when the
    // server gives none.
    struct Case {
        const char *route, *serverPath;
        int serverStatus;
        nlohmann::json serverAnswer;
        int status;
        std::string answer;  // the error text, or the status JSON when 200
    } cases[] = {
        {"/api/account/login", "/v1/login", 200, {{"token", "user-1"}}, 200,
         statusOf(true, true, true, "a@b.c").dump()},
        {"/api/account/register", "/v1/register", 200, {{"token", "user-2"}}, 200,
         statusOf(true, true, true, "a@b.c").dump()},
        // Without a token the e-mail is kept, but nothing is signed in, and
        // the last account's password is not this one's.
        {"/api/account/login", "/v1/login", 200, nlohmann::json::object(), 200,
         statusOf(false, true, false, "a@b.c").dump()},
        {"/api/account/login", "/v1/login", 403, {{"error", "wrong password"}}, 403, "wrong password\n"},
        {"/api/account/register", "/v1/register", 409, {{"error", "email taken"}}, 409, "email taken\n"},
        {"/api/account/login", "/v1/login", 500, nlohmann::json::object(), 500, "sign in failed\n"},
    };
    const std::string body = R"({"email":" A@B.c ","password":"p w"})";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.route) + " " + c.serverAnswer.dump());
        fake.answer("POST", c.serverPath, c.serverStatus, c.serverAnswer);
        size_t sent = fake.requestsTo("POST", c.serverPath).size();
        httplib::Result res = post(c.route, body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // A 200 is parsed and dumped again so that layout and the final newline do not count; a
        // refusal is plain text and is compared as it stands, newline included.
        EXPECT_EQ(c.status == 200 ? nlohmann::json::parse(res->body).dump() : res->body, c.answer);
        std::vector<RecordedRequest> signIns = fake.requestsTo("POST", c.serverPath);
        ASSERT_EQ(signIns.size(), sent + 1);
        EXPECT_EQ(signIns.back().json(), (nlohmann::json{{"email", " A@B.c "}, {"password", "p w"}}));
        EXPECT_FALSE(signIns.back().hasHeader("Authorization"));
        std::string token = c.serverAnswer.value("token", "");
        if (c.status == 200) {
            EXPECT_EQ(fileJSON(configFile("account.json")),
                      (nlohmann::json{{"email", "a@b.c"}, {"token", token}, {"hasPassword", !token.empty()}}));
            if (!token.empty()) {
                // Signing in is followed by a status request, which must already carry the new
                // token and not the anonymous one from start-up.
                EXPECT_EQ(fake.requestsTo("GET", "/v1/me").back().header("Authorization"), "Bearer " + token);
            }
        }
    }
}

TEST_F(AccountRoutes, CredentialBodiesAreCheckedAndRefusedPast4096Bytes) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("GET", "/v1/me"));
    // Pads the password so that the whole body has exactly the given size: the fixed parts take 31
    // bytes, so 4096 leaves 4065 letters. A size below 31 would wrap around in the unsigned
    // subtraction.
    auto bodyOfSize = [](size_t size) {
        std::string head = R"({"email":"a@b.c","password":")", tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // The limit itself is allowed: 4096 bytes pass and 4097 are refused with 413. Field names
    // match in any case, while an empty or non-string e-mail counts as missing.
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"", 400},
        {"not json", 400},
        {"[1]", 400},
        {"{}", 400},
        {R"({"email":"a@b.c"})", 400},
        {R"({"email":"","password":"x"})", 400},
        {R"({"email":1,"password":"x"})", 400},
        {bodyOfSize(4097), 413},
        {bodyOfSize(100000), 413},
        {R"({"EMAIL":"a@b.c","Password":"pw"})", 200},
        {bodyOfSize(4096), 200},
    };
    const std::pair<const char *, const char *> routes[] = {
        {"/api/account/login", "/v1/login"},
        {"/api/account/register", "/v1/register"},
        {"/api/account/claim", "/v1/claim"},
    };
    for (auto [route, serverPath] : routes) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(route) + " " + c.body.substr(0, 60) + " (" + std::to_string(c.body.size()) + ")");
            size_t sent = fake.requestsTo("POST", serverPath).size();
            httplib::Result res = post(route, c.body);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, c.status);
            if (c.status == 400) {
                EXPECT_EQ(res->body, "email and password required\n");
            } else if (c.status == 413) {
                EXPECT_EQ(res->body, "request body too large\n");
            }
            // Counts the requests on the fake server to show that a refused body is stopped in the
            // launcher: only the accepted cases add one.
            EXPECT_EQ(fake.requestsTo("POST", serverPath).size(), sent + (c.status == 200 ? 1 : 0));
        }
    }
}

TEST_F(AccountRoutes, ClaimAddsTheEmailToTheAnonymousAccount) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("GET", "/v1/me"));
    httplib::Result res = post("/api/account/claim", R"({"email":" New@B.c","password":"pw"})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(nlohmann::json::parse(res->body), statusOf(true, true, false, "new@b.c"));
    RecordedRequest claim = fake.requestsTo("POST", "/v1/claim").at(0);
    // A claim is sent with the token the launcher already holds, unlike login and register, which
    // send none. The token stays the same afterwards; only the e-mail is added to the file.
    EXPECT_EQ(claim.header("Authorization"), "Bearer anon-1");
    EXPECT_EQ(claim.json(), (nlohmann::json{{"email", " New@B.c"}, {"password", "pw"}}));
    EXPECT_EQ(fileJSON(configFile("account.json")),
              (nlohmann::json{{"email", "new@b.c"}, {"token", "anon-1"}, {"hasPassword", false}}));
    // One request came from start-up and the second from the claim, which asks for the status
    // again although the minute has not passed.
    EXPECT_EQ(fake.requestsTo("GET", "/v1/me").size(), 2u);

    struct Refusal {
        int status;
        nlohmann::json answer;
        std::string text;
    } refusals[] = {
        {409, {{"error", "taken"}}, "taken\n"},
        {500, nlohmann::json::object(), "could not save account\n"},
    };
    for (const Refusal &r : refusals) {
        fake.answer("POST", "/v1/claim", r.status, r.answer);
        res = post("/api/account/claim", R"({"email":"x@b.c","password":"pw"})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, r.status);
        EXPECT_EQ(res->body, r.text);
    }
    EXPECT_EQ(accountStatus()["email"], "new@b.c");
}

TEST_F(AccountRoutes, ClaimWithoutAnyTokenAsksForOneAndOtherwiseIsUnreachable) {
    fake.answer("POST", "/v1/anon", 500, nlohmann::json::object());
    ASSERT_NO_FATAL_FAILURE(start());
    // Waits for the failed attempt made at start-up, so that the count of 2 below is that one plus
    // the one the claim itself makes.
    ASSERT_TRUE(fake.waitFor("POST", "/v1/anon"));
    httplib::Result res = post("/api/account/claim", R"({"email":"a@b.c","password":"pw"})");
    ASSERT_TRUE(res);
    // The server does answer here, with a 500 for the token request, yet without a token the claim
    // cannot be sent, and the page is told the same as when nothing answers.
    EXPECT_EQ(res->status, 502);
    EXPECT_EQ(res->body, "account server unreachable\n");
    EXPECT_EQ(fake.requestsTo("POST", "/v1/anon").size(), 2u);
    EXPECT_TRUE(fake.requestsTo("POST", "/v1/claim").empty());
}

TEST_F(AccountRoutes, LogoutKeepsTheFileWithEmptyValues) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("GET", "/v1/me"));
    fake.answer("GET", "/v1/me", 200, {{"hasPassword", true}, {"email", ""}});
    ASSERT_TRUE(post("/api/account/login", R"({"email":"a@b.c","password":"pw"})"));
    ASSERT_EQ(accountStatus(), statusOf(true, true, true, "a@b.c"));
    httplib::Result res = post("/api/account/logout", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"ok\":true}\n");
    // Unlike the 401 case, which deletes the file, a logout writes it again with empty values, and
    // it keeps the private mode.
    EXPECT_EQ(fileJSON(configFile("account.json")),
              (nlohmann::json{{"email", ""}, {"token", ""}, {"hasPassword", false}}));
    EXPECT_EQ(fileMode(configFile("account.json")), 0600);
    EXPECT_EQ(accountStatus(), statusOf(false, false, false, ""));

    // The next start fetches a new anonymous token.
    size_t anons = fake.requestsTo("POST", "/v1/anon").size();
    ASSERT_NO_FATAL_FAILURE(start());
    // Waits for one request more than were counted before the restart, so the one from the first
    // run cannot satisfy it. An empty stored token is thus treated like none.
    EXPECT_TRUE(fake.waitFor("POST", "/v1/anon", anons + 1));
}

TEST_F(AccountRoutes, AStartWithoutTheServerKnowsTheStoredPasswordAndSignsOut) {
    // Signed in while the server answers: the file keeps the password's presence.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("GET", "/v1/me"));
    fake.answer("GET", "/v1/me", 200, {{"hasPassword", true}, {"email", ""}});
    ASSERT_TRUE(post("/api/account/login", R"({"email":"a@b.c","password":"pw"})"));
    ASSERT_EQ(accountStatus(), statusOf(true, true, true, "a@b.c"));
    // Keeps the file as the launcher wrote it, so the first case below tests writing and reading
    // together and not a hand-made imitation.
    nlohmann::json signedIn = fileJSON(configFile("account.json"));
    EXPECT_EQ(signedIn.value("hasPassword", false), true) << signedIn;

    const std::string noServer = "http://127.0.0.1:" + std::to_string(testnet::freePort());
    // A password flag that is missing or not a boolean reads as false without spoiling the rest of
    // the file. Without a token the flag counts for nothing, and the status is signed out.
    struct Case {
        const char *what;
        nlohmann::json file;
        nlohmann::json status;
    } cases[] = {
        {"signed in", signedIn, statusOf(true, true, true, "a@b.c")},
        {"a file from before the password was kept", {{"email", "a@b.c"}, {"token", "t-1"}},
         statusOf(true, true, false, "a@b.c")},
        {"a password that is no boolean", {{"email", "a@b.c"}, {"token", "t-1"}, {"hasPassword", "yes"}},
         statusOf(true, true, false, "a@b.c")},
        {"no token", {{"email", ""}, {"token", ""}, {"hasPassword", true}}, statusOf(false, false, false, "")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Stopped before the file is replaced, so the old run cannot write over it and the next
        // start reads exactly these contents.
        ASSERT_NO_FATAL_FAILURE(stop());
        writeWithMode(configFile("account.json"), c.file.dump(), 0600);
        ASSERT_NO_FATAL_FAILURE(start({{"KD_ACCOUNTS", noServer}}));
        // Forcing makes the launcher try the dead server, so this shows that a failed request
        // leaves the stored sign-in alone, where a 401 would end it.
        EXPECT_EQ(accountStatus("?force=1"), c.status);
    }

    // Signing out needs no server.
    writeWithMode(configFile("account.json"), signedIn.dump(), 0600);
    ASSERT_NO_FATAL_FAILURE(start({{"KD_ACCOUNTS", noServer}}));
    ASSERT_EQ(accountStatus(), statusOf(true, true, true, "a@b.c"));
    httplib::Result res = post("/api/account/logout", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(accountStatus("?force=1"), statusOf(false, false, false, ""));
    EXPECT_EQ(fileJSON(configFile("account.json")),
              (nlohmann::json{{"email", ""}, {"token", ""}, {"hasPassword", false}}));
}

TEST_F(AccountRoutes, ALogoutTheFileCannotKeepIsAnErrorButSignsOutForThisRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(post("/api/account/login", R"({"email":"a@b.c","password":"pw"})"));
    ASSERT_EQ(accountStatus(), statusOf(true, true, false, "a@b.c"));
    // A folder in its place: the file cannot be replaced.
    std::filesystem::remove(configFile("account.json"));
    // The inner folder keeps account.json from being empty: neither renaming a file over it nor
    // removing it as an empty folder can succeed, even for root.
    std::filesystem::create_directories(configFile("account.json") + "/held");
    httplib::Result res = post("/api/account/logout", "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "could not save the sign-out\n");
    // The sign-out in memory holds although saving failed; the 500 tells the page that the file
    // was not updated.
    EXPECT_EQ(accountStatus(), statusOf(false, false, false, ""));
}

TEST_F(AccountRoutes, FilesWithTokensBecomePrivateEvenOverOlderWiderOnes) {
    writeWithMode(configFile("account.json"), R"({"email":"old@b.c","token":"old-token"})", 0644);
    // A device file that cannot be parsed must not stop the start: a new identity is written in
    // its place, and the check below compares its ID with the one sent to the server.
    writeWithMode(configFile("device.json"), "{broken", 0644);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(accountStatus(), statusOf(true, true, false, "old@b.c"));
    EXPECT_EQ(fake.requestsTo("GET", "/v1/me").at(0).header("Authorization"), "Bearer old-token");
    // The token in this file has not changed, so the mode must be tightened even when there is
    // nothing new to store.
    EXPECT_EQ(fileMode(configFile("account.json")), 0600);
    EXPECT_EQ(fileMode(configFile("device.json")), 0600);
    nlohmann::json device = fileJSON(configFile("device.json"));
    EXPECT_EQ(device.value("ID", ""), fake.requestsTo("GET", "/v1/me").at(0).header("X-Device-Id"));
    EXPECT_TRUE(leftoverTemporaries(config).empty());
}

TEST_F(AccountRoutes, TheDeviceIdentityIsStableAcrossADeletedDeviceFile) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("POST", "/v1/anon"));
    std::string first = fake.requestsTo("POST", "/v1/anon").at(0).header("X-Device-Id");
    char host[256] = "";
    // One byte is held back because gethostname need not terminate a name it cuts short; the array
    // starts zeroed, so the last byte ends the string.
    gethostname(host, sizeof host - 1);
    nlohmann::json expected = {{"ID", first}, {"Name", deviceNameFromHost(host)}};
    EXPECT_EQ(fileJSON(configFile("device.json")), expected);
    EXPECT_EQ(fake.requestsTo("POST", "/v1/anon").at(0).header("X-Device-Name"), deviceNameFromHost(host));
    std::string machineID = hardwareUUID();
    if (machineID.empty()) GTEST_SKIP() << "no machine id here: a random seed is not meant to be stable";
    EXPECT_EQ(first, deviceIDFromSeed(machineID));

    stop();
    std::filesystem::remove(configFile("device.json"));
    // The account file goes too: with a stored token the next start would not ask for an anonymous
    // one, and there would be no second request whose device id could be compared.
    std::filesystem::remove(configFile("account.json"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(fake.waitFor("POST", "/v1/anon", 2));
    EXPECT_EQ(fake.requestsTo("POST", "/v1/anon").at(1).header("X-Device-Id"), first);
    EXPECT_EQ(fileJSON(configFile("device.json")), expected);
}

TEST_F(AccountRoutes, AnUnreachableServerLeavesEveryRouteAnswering) {
    ASSERT_NO_FATAL_FAILURE(start({{"KD_ACCOUNTS", "http://127.0.0.1:" + std::to_string(testnet::freePort())}}));
    // Routes that need the server's word give 502, while those the launcher can settle alone still
    // succeed: a logout, the status, and a usage event, which is accepted with 204 though it
    // cannot be delivered. The last field chooses GET over POST.
    struct Case {
        const char *path;
        std::string body;
        int status;
        std::string answer;
        bool reads = false;
    } cases[] = {
        {"/api/account/status", "", 200, statusOf(false, false, false, "").dump() + "\n", true},
        {"/api/account/status?force=1", "", 200, statusOf(false, false, false, "").dump() + "\n", true},
        {"/api/account/login", R"({"email":"a@b.c","password":"pw"})", 502, "account server unreachable\n"},
        {"/api/account/register", R"({"email":"a@b.c","password":"pw"})", 502, "account server unreachable\n"},
        {"/api/account/claim", R"({"email":"a@b.c","password":"pw"})", 502, "account server unreachable\n"},
        {"/api/account/logout", "", 200, "{\"ok\":true}\n"},
        {"/api/update", "", 200,
         R"({"available":false,"bar":"","bar_button":"","current":"1.3.1","notes":"","os":"linux","version":""})"
         "\n",
         true},
        {"/api/update/apply", "", 400, "no update available\n"},
        {"/api/update/problem", "", 200, "{\"problem\":\"\"}\n", true},
        {"/api/track?type=screen&view=library", "", 204, ""},
    };
    for (const Case &c : cases) {
        httplib::Result res = c.reads ? get(c.path) : post(c.path, c.body);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        EXPECT_EQ(res->body, c.answer) << c.path;
    }
    // Shows that none of the failed requests took the process down with it.
    EXPECT_TRUE(launcher->running());
}

TEST_F(AccountRoutes, AHeldAccountServerDoesNotDelayTheFirstWhoami) {
    // Held requests go on after the test's end, until the fake stops.
    auto answered = std::make_shared<std::atomic<int>>(0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Lets the held handlers go on every way out, including the early return of a failed ASSERT.
    // It is declared after the promise and so is destroyed first, while the promise still exists.
    struct ReleaseAtEnd {
        std::promise<void> &promise;
        ~ReleaseAtEnd() { promise.set_value(); }
    } releaseAtEnd{release};
    for (auto [method, path] : {std::pair{"POST", "/v1/anon"}, std::pair{"GET", "/v1/appversion"},
                                std::pair{"POST", "/v1/event"}}) {
        // Captures by value because a handler can outlive this function: its copies of the future
        // and the counter stay valid after the locals are gone. The 20 seconds keep a handler from
        // waiting for ever.
        fake.on(method, path, [released, answered](const httplib::Request &, httplib::Response &res) {
            released.wait_for(std::chrono::seconds(20));
            ++*answered;
            res.status = 500;
        });
    }
    ASSERT_NO_FATAL_FAILURE(start());
    // Start-up has reached the server and is waiting for it while the page is served.
    EXPECT_TRUE(fake.waitFor("POST", "/v1/anon"));
    // This request arrives while the one for a token is still held, so start-up cannot be sending
    // them one after the other.
    EXPECT_TRUE(fake.waitFor("GET", "/v1/appversion"));
    EXPECT_EQ(testnet::bodyOf(testnet::get(port, "/whoami")), "kelvadin-launcher-v1");
    EXPECT_EQ(accountStatus(), statusOf(false, false, false, ""));
    // The counter rises only after a handler's wait ends, so zero means that the page and the
    // status were served with every held request still waiting, not after one had timed out.
    EXPECT_EQ(*answered, 0);
}
