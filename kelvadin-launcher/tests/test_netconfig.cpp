// The network section for online games: the adapter choice over made-up
// interface lists, the server address with made-up look-ups, the section
// written in order, the warning and the two routes.
#include "netconfig.h"
#include "enginedata.h"
#include "fakes/account_server.h"
#include "settings.h"
#include "support/engine_data_test.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <fstream>
#include <sstream>

namespace {

// Raw bytes of an address in text form, either family.
std::string raw(const std::string &text) {
    // Sixteen bytes is the size of an IPv6 address, so the buffer takes either family. The length
    // of the returned string, 4 or 16, is what tells the families apart afterwards.
    unsigned char bytes[16];
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char *>(bytes), 4);
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char *>(bytes), 16);
    // ADD_FAILURE marks the test as failed but lets it run on, so a typing error in a table shows
    // up by its text and the caller just gets an empty address.
    ADD_FAILURE() << "not an address: " << text;
    return "";
}

// The addresses are given as text and stored through raw(), so an interface holds the same raw
// form a listing would give. A test that needs another state changes the returned copy, as the
// first test does for its down and loopback entries.
NetInterface up(const std::string &name, std::initializer_list<const char *> addresses) {
    NetInterface entry{name, true, false, {}};
    for (const char *a : addresses) entry.addresses.push_back(raw(a));
    return entry;
}

} // namespace

// Each row passes a whole interface list to primaryEthDevice, a plain function that needs no hooks
// or settings, hence TEST and no fixture. An empty expected name stands for "no adapter".
TEST(PrimaryEthDevice, ChoosesTheFirstQualifiedWiredAdapter) {
    // The address itself would qualify and the name begins with "en", so only the down state can
    // rule this entry out. If that state were ignored, the row that uses it would answer "en0" and
    // not "eth0".
    NetInterface down = up("en0", {"192.168.1.5"});
    down.up = false;
    // Here the loopback flag alone must exclude the entry, as its address is an ordinary private
    // one. It stands before "eth0" in its row, so ignoring the flag would choose "wlan0".
    NetInterface loopbackFlag = up("wlan0", {"10.1.1.1"});
    loopbackFlag.loopback = true;
    struct Case {
        const char *name;
        std::vector<NetInterface> interfaces;
        std::string chosen;
    } cases[] = {
        {"an en adapter over a tunnel", {up("utun0", {"10.8.0.2"}), up("en1", {"192.168.1.20"})}, "en1"},
        {"a later en adapter over an earlier bridge",
         {up("bridge0", {"192.168.2.1"}), up("wlan0", {"192.168.3.4"}), up("en7", {"10.0.0.7"})}, "en7"},
        {"a lone qualified peer link gives none", {up("awdl0", {"192.168.4.4"})}, ""},
        {"the first other name when no en qualifies", {up("wlp2s0", {"10.2.2.2"}), up("wlan1", {"10.3.3.3"})},
         "wlp2s0"},
        {"container and machine bridges are never chosen",
         {up("docker0", {"172.17.0.1"}), up("br-12ab", {"172.18.0.1"}), up("veth9", {"172.19.0.1"}),
          up("virbr0", {"192.168.122.1"})}, ""},
        {"IPv6 only is never chosen", {up("en0", {"2001:db8::5", "fe80::1"})}, ""},
        {"link-local IPv4 only is never chosen", {up("en0", {"169.254.7.7"})}, ""},
        {"unspecified, loopback, multicast and broadcast do not qualify",
         {up("en0", {"0.0.0.0", "127.0.0.2", "224.0.0.251", "255.255.255.255"})}, ""},
        {"an IPv4-mapped address qualifies", {up("en0", {"::ffff:192.168.1.9"})}, "en0"},
        {"private ranges qualify", {up("en3", {"fe80::2", "172.16.0.4"})}, "en3"},
        {"down and loopback interfaces are skipped", {down, loopbackFlag, up("eth0", {"10.0.0.2"})}, "eth0"},
        {"prefixes compare case-sensitively", {up("LO9", {"10.9.9.9"}), up("xhc1", {"10.9.9.8"})}, "LO9"},
        {"nothing listed", {}, ""},
    };
    // EXPECT and not ASSERT, so one wrong row does not keep the later ones from being checked.
    for (const Case &c : cases) EXPECT_EQ(primaryEthDevice(c.interfaces), c.chosen) << c.name;
}

// The interface lister, the look-up and the settings are globals that outlast a test. The fixture
// saves them, puts its own in place and restores them, so that tests stay independent of their
// order.
class NetConfigTest : public EngineDataTest {
  protected:
    void SetUp() override {
        EngineDataTest::SetUp();
        savedServer = settings.onlineServer;
        savedAccounts = settings.accountsBase;
        // Error events are sent to the accounts server, so this address is what lets a test read
        // them back from the fake.
        settings.accountsBase = fake.baseURL();
        savedLister = listInterfaces;
        savedLookup = lookupHost;
        // The hook reads the members at each call, so a test may change interfaces or listingError
        // after SetUp. It captures this, so it must not stay installed once the fixture is gone.
        listInterfaces = [this] { return InterfaceListing{interfaces, listingError}; };
        lookupHost = [this](const std::string &host) {
            // The host is noted before the answer is given, so a look-up that fails is counted
            // too.
            lookedUp.push_back(host);
            return resolved;
        };
        netConfigWarn(false);
    }
    void TearDown() override {
        // This comes first because work still running could otherwise call a hook that points into
        // this fixture, or see the settings change under it.
        waitForBackgroundWork();
        listInterfaces = savedLister;
        lookupHost = savedLookup;
        settings.onlineServer = savedServer;
        settings.accountsBase = savedAccounts;
        netConfigWarn(false);
        EngineDataTest::TearDown();
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and the
    // code under test reads the whole text.
    void writeIni(const std::string &text) const { std::ofstream(ini, std::ios::binary) << text; }
    // configurePCSX2Online with its log.
    NetConfig configure(const std::string &dns, std::string &log) {
        // GoogleTest allows one stderr capture at a time, so a test that calls this must not hold
        // a capture of its own. The log argument is replaced on each call, not added to.
        testing::internal::CaptureStderr();
        NetConfig result = configurePCSX2Online(dns);
        log = testing::internal::GetCapturedStderr();
        return result;
    }

    FakeAccountServer fake;
    std::vector<NetInterface> interfaces = {up("en0", {"192.168.1.10"})};
    std::string listingError;
    // Left empty, this stands for a look-up that failed.
    std::vector<std::string> resolved;
    std::vector<std::string> lookedUp;

  private:
    std::string savedServer, savedAccounts;
    std::function<InterfaceListing()> savedLister;
    std::function<std::vector<std::string>(const std::string &)> savedLookup;
};

// The looksUp column separates two ways to an address: a setting that already is one is returned
// without any look-up, and a name is looked up and its answers searched for IPv4. An IPv6 answer
// is passed over, so 2001:db8::1 alone ends in the fallback 192.0.2.1.
TEST_F(NetConfigTest, TheServerAddressIsTheSettingTheFirstIPv4AnswerOrTheFallback) {
    struct Case {
        const char *name;
        std::string setting;
        std::vector<std::string> answers;
        std::string address;
        bool looksUp;
    } cases[] = {
        {"an IPv4 setting as written", "203.0.113.9", {}, "203.0.113.9", false},
        {"an IPv6 setting as written", "2001:db8::9", {}, "2001:db8::9", false},
        {"the first IPv4 answer", "game.example", {raw("2001:db8::1"), raw("198.51.100.4"), raw("198.51.100.5")},
         "198.51.100.4", true},
        {"an IPv4-mapped answer", "game.example", {raw("::ffff:198.51.100.7")}, "198.51.100.7", true},
        {"IPv6 answers only", "game.example", {raw("2001:db8::1")}, "192.0.2.1", true},
        {"a failed look-up", "game.example", {}, "192.0.2.1", true},
    };
    for (const Case &c : cases) {
        settings.onlineServer = c.setting;
        resolved = c.answers;
        // The hook appends, so without this the hosts of earlier rows would be compared as well.
        lookedUp.clear();
        EXPECT_EQ(resolveServerIP(), c.address) << c.name;
        // Comparing the whole list proves both that the name was asked for exactly once and that
        // an address caused no look-up.
        EXPECT_EQ(lookedUp, c.looksUp ? std::vector<std::string>{c.setting} : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(NetConfigTest, WritesTheFifteenPairsInOrderAndLeavesOtherSectionsAlone) {
    // The section sits between two others and holds a changed value and an unknown key, and the
    // text has no final line break. The result must keep the section in its place, drop HandEdit
    // and add nothing after the last line.
    writeIni("[UI]\nTheme = dark\n[DEV9/Eth]\nEthEnable = false\nHandEdit = 1\n[Filenames]\nBIOS = b.bin");
    settings.onlineServer = "game.example";
    resolved = {raw("198.51.100.4")};
    std::string log;
    NetConfig result = configure("", log);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.device, "en0");
    // The file is compared as one text, since reading single values would miss a wrong order or a
    // leftover line.
    EXPECT_EQ(readFile(ini), "[UI]\nTheme = dark\n[DEV9/Eth]\n"
                             "EthEnable = true\nEthApi = Sockets\nEthDevice = en0\nEthLogDNS = true\n"
                             "InterceptDHCP = true\nPS2IP = 0.0.0.0\nMask = 0.0.0.0\nGateway = 0.0.0.0\n"
                             "DNS1 = 198.51.100.4\nDNS2 = 198.51.100.4\nEthLogDHCP = true\nAutoMask = true\n"
                             "AutoGateway = true\nModeDNS1 = Manual\nModeDNS2 = Manual\n"
                             "[Filenames]\nBIOS = b.bin");
    EXPECT_NE(log.find("[online] PCSX2 net configured: dev=\"en0\" dns=198.51.100.4 ini=" + ini), std::string::npos)
        << log;
}

TEST_F(NetConfigTest, OnlyAnAddressOverrideReachesTheDNSKeys) {
    settings.onlineServer = "game.example";
    resolved = {raw("198.51.100.4")};
    struct Case {
        std::string dns, written;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"2001:db8::53", "2001:db8::53"},
        {"dns.example", "198.51.100.4"},
        {"10.0.0.1\n[Filenames]\nBIOS = evil.bin", "198.51.100.4"},
        {"10.0.0.1 ", "198.51.100.4"},
    };
    for (const Case &c : cases) {
        writeIni("[Filenames]\nBIOS = b.bin\n");
        std::string log;
        EXPECT_EQ(configure(c.dns, log).err, "") << c.dns;
        EXPECT_EQ(iniValue(ini, "DEV9/Eth", "DNS1"), c.written) << c.dns;
        EXPECT_EQ(iniValue(ini, "DEV9/Eth", "DNS2"), c.written) << c.dns;
        // The override with line breaks would add a second [Filenames] section if it were written
        // as given, so the value of the existing one is checked too.
        EXPECT_EQ(iniValue(ini, "Filenames", "BIOS"), "b.bin") << c.dns;
    }
}

TEST_F(NetConfigTest, WithoutAQualifiedAdapterKeepsTheOneSetOrWritesNoneAndReportsEither) {
    // A tunnel has a usable private address but is never chosen, so every row starts without a
    // detected adapter. What the ini held before then decides between "kept" and "none".
    interfaces = {up("utun3", {"10.8.0.2"})};
    struct Case {
        const char *name;
        std::string before;
        std::string listingError;
        std::string device, code, message, log;
    } cases[] = {
        {"kept", "[DEV9/Eth]\nEthDevice = en5\n", "", "en5", "eth_lookup_failed", "kept the existing adapter",
         "[online] could not detect the network adapter; keeping the one already set (en5)"},
        {"kept after a listing error", "[DEV9/Eth]\nEthDevice = en5\n", "no interfaces", "en5",
         "eth_lookup_failed", "kept the existing adapter",
         "[online] could not detect the network adapter; keeping the one already set (en5)"},
        {"none", "[UI]\n", "", "", "eth_missing", "no adapter detected and none configured",
         "[online] warning: no network adapter detected and none was set; online play will not work"},
    };
    for (const Case &c : cases) {
        writeIni(c.before);
        listingError = c.listingError;
        // The events of the row before are dropped first, otherwise the wait below could be met by
        // an old one.
        fake.clearRequests();
        std::string log;
        NetConfig result = configure("10.0.0.1", log);
        // A missing adapter is reported by log and event, yet the step itself still succeeds and
        // the section is written with EthEnable on.
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.device, c.device) << c.name;
        EXPECT_EQ(iniValue(ini, "DEV9/Eth", "EthDevice"), c.device) << c.name;
        EXPECT_EQ(iniValue(ini, "DEV9/Eth", "EthEnable"), "true") << c.name;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << "\n" << log;
        // The event may arrive after configure() has returned, so it has to be awaited. ASSERT is
        // needed because back() on an empty list is undefined.
        ASSERT_TRUE(fake.waitForEvent("error")) << c.name;
        EXPECT_EQ(fake.events().back(),
                  (nlohmann::json{{"type", "error"}, {"game", ""}, {"msg", c.message}, {"code", c.code}}))
            << c.name;
    }
}

TEST_F(NetConfigTest, AMissingIniIsTheErrorWithTheAdapterAndNothingIsCreated) {
    std::string log;
    // No ini has been written in this test. The adapter is still filled in beside the error, so a
    // caller must judge success by err and not by device.
    NetConfig result = configure("10.0.0.1", log);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(result.device, "en0");
    EXPECT_FALSE(std::filesystem::exists(ini));
    EXPECT_EQ(log.find("net configured"), std::string::npos) << log;
}

TEST_F(NetConfigTest, TheStatusRouteAnswersTheWarningWithTheNoteEveryTime) {
    const std::string note = "Your game could not be given its network settings, so signing in online will fail. "
                             "The message it shows blames the DNS server, but this is the real cause.";
    // The third round shows that the flag can be cleared again, not only set. The note is the same
    // in each round, so only "ok" tells whether there is a warning.
    for (bool warned : {false, true, false}) {
        netConfigWarn(warned);
        EXPECT_EQ(netConfigWarned(), warned);
        Response res = callRoute(apiNetConfigState);
        EXPECT_EQ(res.status, 200);
        // The ordered JSON type keeps the members as listed here, so the text comparison also
        // fixes their order and the final line break.
        EXPECT_EQ(res.body, nlohmann::ordered_json({{"ok", !warned}, {"ini", ini}, {"note", note}}).dump() + "\n");
    }
}

TEST_F(NetConfigTest, TheTranslationLayerRouteSucceedsWithNothingToInstall) {
    testing::internal::CaptureStderr();
    Response res = callRoute(apiInstallRosetta);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.body, "{\"ok\":true,\"why\":\"\"}\n");
    EXPECT_NE(log.find("[rosetta] installed, the engine can run on this Mac now"), std::string::npos) << log;
}

TEST_F(NetConfigTest, TheCardIsCheckedAfterTheSectionAndItsFailureOnlyLogs) {
    const std::string card = engine + "/memcards/Mcd001.ps2";
    std::filesystem::create_directories(engine + "/memcards");
    // A card of 527 bytes is refused as an image, which is enough to reach the failure message
    // without a real card.
    std::ofstream(card, std::ios::binary) << std::string(527, 'c');
    writeIni("[UI]\n");
    std::string log;
    NetConfig result = configure("10.0.0.1", log);
    EXPECT_EQ(result.err, "") << "the card never fails the step";
    EXPECT_NE(log.find("[online] could not check the console's network settings: not a raw memory card image"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[online] PCSX2 net configured: "), std::string::npos) << log;

    // Without the section written the card is not looked at.
    std::filesystem::remove(ini);
    // The ini is gone now, so this run fails before the card check. configure() replaced the log,
    // so the search below cannot find the first run's message.
    result = configure("10.0.0.1", log);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(log.find("network settings"), std::string::npos) << log;
    // Neither run may change the card, not even one it could not read as an image.
    EXPECT_EQ(readFile(card), std::string(527, 'c'));
}
