// The memory card's check bytes, the network-record scrambling and the repair
// of a record naming a fixed DNS server, on synthetic cards.
#include "memcardnet.h"
#include "support/engine_data_test.h"
#include "support/launcher_process.h"
#include "support/road_launcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A page is 512 data bytes followed by 16 spare ones: four 3-byte check triples at 512 to 523,
// then four bytes at 524 to 527 that belong to no triple.
constexpr size_t pageBytes = 528;

// Made up, with counts of 16 and above that only count modulo 16.
const McRotationTable testCounts = {3,  17, 0,  31, 5,  16, 9,  44, 1,  63, 12, 15,
                                    7,  18, 2,  100, 11, 4, 35, 6,  13, 8,  250, 10};

const std::string recordHeader = "# <Sony Computer Entertainment Inc.>\n\ntype nic\n";
// 82 bytes long, an even number, so encoding keeps it whole; the tests below rely on that length
// when they slice a repaired page at 82.
const std::string dhcpTemplate = recordHeader + "dhcp\n#  nameserver comes from dhcp\n";
// 103 bytes long, so encoding it alone drops the last newline and yields 102 bytes, still longer
// than the template that replaces it.
const std::string staticRecord = recordHeader + "nameserver add 198.51.100.7\nnameserver add 198.51.100.8\n";

// 512 data bytes (the given ones, then a filler that differs per seed), the
// check bytes from the code under test or zeros, and four marked spare bytes.
std::string makePage(const std::string &data, int seed, bool withECC = true) {
    std::string page(pageBytes, '\0');
    for (size_t i = 0; i < 512; ++i)
        page[i] = i < data.size() ? data[i] : static_cast<char>((i * 7 + static_cast<size_t>(seed) * 13) & 0xFF);
    // Each triple covers 128 data bytes, so chunk 2 reads from 256 and stores at 518. With withECC
    // false the loop never runs and the 12 bytes stay zero.
    for (size_t chunk = 0; chunk < 4 && withECC; ++chunk) {
        auto triple = mcChunkECC(reinterpret_cast<const uint8_t *>(page.data()) + chunk * 128);
        std::copy(triple.begin(), triple.end(), page.begin() + static_cast<long>(512 + 3 * chunk));
    }
    // These bytes lie outside the triples; a repair that rebuilt the whole spare area instead of
    // only the check bytes would lose the mark.
    page.replace(524, 4, "SPR!");
    return page;
}

std::string plainPage(int seed) { return makePage("", seed); }

// The page with its first chunks' stored check bytes off by one bit.
std::string breakChunks(std::string page, int bad) {
    // Only the first byte of a triple changes and the data stays as it was, so each pass makes one
    // chunk mismatch. bad may be at most 4, one for each triple of the page.
    for (int chunk = 0; chunk < bad; ++chunk) page[512 + 3 * static_cast<size_t>(chunk)] ^= 0x01;
    return page;
}

std::string pageWithBadChunks(int seed, int bad) { return breakChunks(plainPage(seed), bad); }

std::string erasedPage() { return std::string(pageBytes, '\xFF'); }

std::string recordPage(int seed, const McRotationTable &counts = testCounts) {
    return makePage(mcEncode(staticRecord, counts), seed);
}

std::string cardOf(const std::vector<std::string> &pages) {
    std::string card;
    for (const std::string &page : pages) card += page;
    return card;
}

// good + bad chunks over pages of four: plain pages, pages with one bad
// chunk, and a record page.
std::string cardWithCounts(long long good, long long bad) {
    // The counts must leave a multiple of four once the record page and the bad pages are taken
    // off. For 800 and 8: 800 - 4 - 3 * 8 = 772, which gives 193 plain pages, 202 pages in all.
    std::vector<std::string> pages = {recordPage(0)};
    good -= 4;
    for (int i = 0; i < bad; ++i) pages.push_back(pageWithBadChunks(i + 1, 1));
    good -= 3 * bad;
    for (int i = 0; good > 0; ++i, good -= 4) pages.push_back(plainPage(1000 + i));
    return cardOf(pages);
}

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Where a byte has an odd number of set bits, its index i is mixed into the last check byte and
// 127 - i into the middle one. Byte 5 gives 0x7F ^ 5 = 0x7A and 0x7F ^ 122 = 0x05; a byte with
// even parity, such as 0x03, leaves both at 0x7F. Two odd bytes combine by exclusive or, which the
// last case checks.
TEST(MemcardECC, MatchesTriplesWorkedByHand) {
    struct Case {
        const char *name;
        std::vector<std::pair<size_t, uint8_t>> setBytes;
        std::array<uint8_t, 3> triple;
    } cases[] = {
        {"all zero", {}, {0x77, 0x7F, 0x7F}},
        {"one bit in byte 5", {{5, 0x01}}, {0x70, 0x05, 0x7A}},
        {"top bit of the last byte", {{127, 0x80}}, {0x07, 0x7F, 0x00}},
        {"an even byte changes only the column parity", {{1, 0x03}}, {0x66, 0x7F, 0x7F}},
        {"two odd bytes", {{5, 0x01}, {127, 0x80}}, {0x00, 0x05, 0x05}},
    };
    for (const Case &c : cases) {
        uint8_t chunk[128] = {};
        for (auto [at, value] : c.setBytes) chunk[at] = value;
        EXPECT_EQ(mcChunkECC(chunk), c.triple) << c.name;
    }
}

// Each page that counts adds four chunks to the totals. In the case with a replaced byte, the
// filler at 200 is (200 * 7 + 13) & 0xFF = 0x85; writing 0x01 there touches only the second chunk,
// bytes 128 to 255, and gives 3 good and 1 bad.
TEST(MemcardECC, CountsWholeNonErasedPages) {
    std::string noECC = makePage("", 7, false);
    struct Case {
        const char *name;
        std::string image;
        long long good, bad;
    } cases[] = {
        {"good pages", cardOf({plainPage(1), plainPage(2)}), 8, 0},
        {"a bad chunk", cardOf({plainPage(1), pageWithBadChunks(2, 1)}), 7, 1},
        {"a flipped data bit", cardOf({plainPage(1)}).replace(200, 1, "\x01"), 3, 1},
        {"erased pages count neither way", cardOf({erasedPage(), plainPage(1), erasedPage()}), 4, 0},
        {"no check bytes at all", cardOf({noECC, noECC}), 0, 8},
        {"a trailing part page is ignored", cardOf({plainPage(1)}) + std::string(527, '\0'), 4, 0},
        {"empty", "", 0, 0},
    };
    for (const Case &c : cases) {
        McECCCount count = mcCheckECC(c.image);
        EXPECT_EQ(count.good, c.good) << c.name;
        EXPECT_EQ(count.bad, c.bad) << c.name;
    }
}

TEST(MemcardScrambling, EncodesBigEndianWordsThroughTheTable) {
    // 0x1234 rotated left by 3 is 0x91A0, inverted 0x6E5F; the count 17
    // rotates 0x8001 by 1 to 0x0003, inverted 0xFFFC.
    EXPECT_EQ(mcEncode(std::string("\x12\x34\x80\x01", 4), testCounts), std::string("\x6E\x5F\xFF\xFC", 4));
    EXPECT_EQ(mcDecode(std::string("\x6E\x5F\xFF\xFC", 4), testCounts), std::string("\x12\x34\x80\x01", 4));

    // Word 24 takes the first count again.
    std::string words;
    // Word 24 is at bytes 48 and 49; 24 modulo the table's 24 entries is 0, so equal words there
    // and at the start must encode alike.
    for (int k = 0; k < 25; ++k) words += std::string("\x12\x34", 2);
    std::string encoded = mcEncode(words, testCounts);
    EXPECT_EQ(encoded.substr(48, 2), encoded.substr(0, 2));
}

TEST(MemcardScrambling, RoundTripsAndDropsAnOddLastByte) {
    std::string text = staticRecord + staticRecord;  // more words than the table
    // Guards the round trip: one copy of the record is 103 bytes and would lose its last byte, two
    // copies make 206 bytes or 103 words.
    ASSERT_EQ(text.size() % 2, 0u);
    EXPECT_EQ(mcDecode(mcEncode(text, testCounts), testCounts), text);
    EXPECT_NE(mcEncode(text, testCounts), text);

    EXPECT_EQ(mcDecode("abc", testCounts).size(), 2u);
    EXPECT_EQ(mcDecode(mcEncode("abc", testCounts), testCounts), "ab");
    EXPECT_EQ(mcDecode("", testCounts), "");
}

class MemcardRepairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = makeTempFolder();
        card = folder + "/Mcd001.ps2";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string repair() { return mcRepairNetConfig(card, testCounts); }

    std::string folder, card;
};

TEST_F(MemcardRepairTest, NoCardIsASilentSuccess) {
    EXPECT_EQ(repair(), "");
    EXPECT_FALSE(pathExists(card));
    EXPECT_FALSE(pathExists(card + ".before-dnsfix.bak"));
}

// An empty error means nothing to repair, while a bad file size is an error of its own; either way
// the card keeps its bytes and no backup or temporary file appears. The leading # in the third
// case moves the text by one byte, so the page no longer begins with the header although a name
// server line is still in it.
TEST_F(MemcardRepairTest, LeavesCardsWithNothingToRepairUntouched) {
    struct Case {
        const char *name;
        std::string image;
        std::string error;
    } cases[] = {
        {"no record", cardOf({plainPage(1), erasedPage(), plainPage(2)}), ""},
        {"the pattern without the needle", cardOf({makePage(mcEncode(dhcpTemplate, testCounts), 1)}), ""},
        {"the needle without the pattern",
         cardOf({makePage(mcEncode("#" + staticRecord.substr(0, 80), testCounts), 1)}), ""},
        {"a record encoded with another table", cardOf({recordPage(1, McRotationTable{})}), ""},
        {"a record that is not at a page start", cardOf({makePage("x" + mcEncode(staticRecord, testCounts), 1)}), ""},
        {"a length that is no whole number of pages", cardOf({recordPage(1)}) + "x", "not a raw memory card image"},
        {"an empty card", "", "not a raw memory card image"},
    };
    for (const Case &c : cases) {
        writeAll(card, c.image);
        EXPECT_EQ(repair(), c.error) << c.name;
        EXPECT_EQ(readAll(card), c.image) << c.name;
        EXPECT_FALSE(pathExists(card + ".before-dnsfix.bak")) << c.name;
        EXPECT_FALSE(pathExists(card + ".tmp")) << c.name;
    }
}

TEST_F(MemcardRepairTest, ReplacesEveryMatchingRecordAndRecomputesItsCheckBytes) {
    const std::string before =
        cardOf({plainPage(1), recordPage(2), erasedPage(), plainPage(3), recordPage(4), plainPage(5)});
    writeAll(card, before);

    testing::internal::CaptureStderr();
    EXPECT_EQ(repair(), "");
    std::string log = testing::internal::GetCapturedStderr();
    // Six pages with one erased leave five that count, 5 * 4 = 20 chunks. The repair writes
    // matching triples with the new data, so the count stays the same.
    EXPECT_NE(log.find("[memcard] removed a dead name server from the console's network settings (2 copies, 2 pages, "
                       "check bytes 20 good / 0 bad, unchanged)"),
              std::string::npos)
        << log;

    const std::string after = readAll(card);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(mcCheckECC(after).bad, 0);
    const std::string record = mcEncode(dhcpTemplate, testCounts);
    for (size_t page : {size_t(1), size_t(4)}) {
        size_t o = page * pageBytes;
        EXPECT_EQ(after.substr(o, 82), record) << page;
        // The template covers 82 bytes of a 102-byte encoded record, so bytes 82 to 101 still hold
        // the end of the old one, followed by the filler.
        EXPECT_EQ(after.substr(o + 82, 512 - 82), before.substr(o + 82, 512 - 82)) << "rest of the data, page " << page;
        EXPECT_NE(after.substr(o + 512, 12), before.substr(o + 512, 12)) << "check bytes, page " << page;
        EXPECT_EQ(after.substr(o + 524, 4), "SPR!") << page;
    }
    for (size_t page : {size_t(0), size_t(2), size_t(3), size_t(5)})
        EXPECT_EQ(after.substr(page * pageBytes, pageBytes), before.substr(page * pageBytes, pageBytes)) << page;
    EXPECT_EQ(mcDecode(after.substr(pageBytes, 82), testCounts), dhcpTemplate);

    EXPECT_EQ(readAll(card + ".before-dnsfix.bak"), before);
    struct stat st {};
    ASSERT_EQ(::stat((card + ".before-dnsfix.bak").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(pathExists(card + ".tmp"));

    // Repaired once, there is nothing left to find; the backup stays.
    writeAll(card + ".before-dnsfix.bak", "older");
    EXPECT_EQ(repair(), "");
    EXPECT_EQ(readAll(card), after);
    EXPECT_EQ(readAll(card + ".before-dnsfix.bak"), "older");
}

// The limit is good >= 100 * bad: 8 bad chunks need 800 good ones, so 796 is one page short. With
// no bad chunks a single page, 4 good, is enough.
TEST_F(MemcardRepairTest, RepairsOnlyWhenAtLeastAHundredChunksAreGoodForEachBadOne) {
    struct Case {
        long long good, bad;
        std::string error;
    } cases[] = {
        {800, 8, ""},
        {796, 8, "cannot reproduce this card's error correction (796 ok, 8 bad); leaving it alone"},
        {4, 0, ""},
    };
    for (const Case &c : cases) {
        const std::string before = cardWithCounts(c.good, c.bad);
        ASSERT_EQ(mcCheckECC(before).good, c.good);
        ASSERT_EQ(mcCheckECC(before).bad, c.bad);
        writeAll(card, before);
        std::error_code ec;
        // A successful case leaves a backup, which would upset the check for one at the end of the
        // next case.
        fs::remove(card + ".before-dnsfix.bak", ec);
        EXPECT_EQ(repair(), c.error) << c.good << "/" << c.bad;
        EXPECT_EQ(readAll(card) == before, !c.error.empty()) << c.good << "/" << c.bad;
        EXPECT_EQ(pathExists(card + ".before-dnsfix.bak"), c.error.empty()) << c.good << "/" << c.bad;
    }
}

TEST_F(MemcardRepairTest, RefusesCardsWhoseCheckBytesItCannotKeepAsTheyWere) {
    std::string noECC = makePage("", 9, false);
    std::string recordNoECC = makePage(mcEncode(staticRecord, testCounts), 1, false);
    const std::string encoded = mcEncode(staticRecord, testCounts);
    // The spare bytes stay 0xFF although the data holds a record, and the expected 0 ok, 0 bad
    // shows that such a page still counts as erased.
    std::string erasedRecord = erasedPage().replace(0, encoded.size(), encoded);
    std::vector<std::string> many;
    // 150 plain pages give 600 good chunks and the record page 3 more, so 603 to 1 passes the
    // hundredfold limit. The refusal then comes from a second check: new triples for the record's
    // page would turn its bad chunk good, and even a lower bad count stops the write.
    for (int i = 0; i < 150; ++i) many.push_back(plainPage(10 + i));
    many.push_back(breakChunks(recordPage(2), 1));
    struct Case {
        const char *name;
        std::string image;
        std::string error;
    } cases[] = {
        {"a card without check bytes", cardOf({recordNoECC, noECC}),
         "cannot reproduce this card's error correction (0 ok, 8 bad); leaving it alone"},
        {"only erased pages", cardOf({erasedRecord, erasedPage()}),
         "cannot reproduce this card's error correction (0 ok, 0 bad); leaving it alone"},
        {"a bad chunk on the record's page", cardOf(many),
         "refusing to write: error correction would go from 1 to 0 bad chunks"},
    };
    for (const Case &c : cases) {
        writeAll(card, c.image);
        EXPECT_EQ(repair(), c.error) << c.name;
        EXPECT_EQ(readAll(card), c.image) << c.name;
        EXPECT_FALSE(pathExists(card + ".before-dnsfix.bak")) << c.name;
        EXPECT_FALSE(pathExists(card + ".tmp")) << c.name;
    }
}

TEST_F(MemcardRepairTest, LeavesTheCardUntouchedWhenABackupOrTemporaryFileCannotBeWritten) {
    const std::string before = cardOf({recordPage(1), plainPage(2)});
    struct Case {
        const char *blocked;
        const char *errorStart;
    } cases[] = {
        {".before-dnsfix.bak", "could not save a copy of the card first: "},
        {".tmp", "open "},
    };
    for (const Case &c : cases) {
        writeAll(card, before);
        // A directory under the name the repair wants to write makes opening that file fail,
        // whatever rights the test runs with.
        fs::create_directory(card + c.blocked);
        std::string error = repair();
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.blocked << ": " << error;
        EXPECT_EQ(readAll(card), before) << c.blocked;
        // Must come before the check on .tmp, since in the second case this directory is itself at
        // that path.
        fs::remove_all(card + c.blocked);
        std::error_code ec;
        // When the temporary file is what fails, the backup may already have been saved.
        fs::remove(card + ".before-dnsfix.bak", ec);
        EXPECT_FALSE(pathExists(card + ".tmp")) << c.blocked;
    }
}

using MemcardDataFolderTest = EngineDataTest;

TEST_F(MemcardDataFolderTest, RepairsTheFirstCardOfTheEngineDataFolderWithTheShippedTable) {
    const std::string path = engine + "/memcards/Mcd001.ps2";
    EXPECT_EQ(mcCardPath(), path);
    // No card exists yet, so this covers the missing card with the default path and table.
    EXPECT_EQ(mcRepairNetConfig(), "");

    writeAll(path, cardOf({plainPage(1), recordPage(2, mcRotationTable)}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(mcRepairNetConfig(), "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mcDecode(readAll(path).substr(pageBytes, 82), mcRotationTable), dhcpTemplate);
    EXPECT_TRUE(pathExists(path + ".before-dnsfix.bak"));
}

using MemcardRoadTest = RoadLauncherTest;

TEST_F(MemcardRoadTest, AnOnlineGamesCardIsRepairedBeforeTheEmulatorStartsAndLeftAloneWhileItRuns) {
    engine.behave("run hang");
    const std::string path = engine.folder() + "/memcards/Mcd001.ps2";
    const std::string before = cardOf({plainPage(1), recordPage(2, mcRotationTable)});
    writeAll(path, before);
    ASSERT_NO_FATAL_FAILURE(startRoad());
    httplib::Result res = play("online=1");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // The files below are read only after a start was seen; before that the repair might still be
    // under way.
    ASSERT_TRUE(engine.waitForStarts(1));

    const std::string atStart = readAll(engine.folder() + "/stand-in-card.ps2");
    ASSERT_EQ(atStart.size(), before.size());
    EXPECT_EQ(mcDecode(atStart.substr(pageBytes, 82), mcRotationTable), dhcpTemplate);
    EXPECT_EQ(mcCheckECC(atStart).bad, 0);
    // A plain boolean keeps whole card images out of the failure message.
    EXPECT_TRUE(readAll(path + ".before-dnsfix.bak") == before) << "the backup is the card as it was";
    EXPECT_NE(appLog().find("[memcard] removed a dead name server"), std::string::npos) << appLog();

    // The running game saved a fixed name server again; preparing now
    // writes neither its card nor its settings.
    writeAll(path, before);
    // Read after the start, so changes made to the settings before the game do not count as
    // changes by the request.
    const std::string ini = readAll(engine.ini());
    res = get("/api/online/prepare");
    ASSERT_TRUE(res);
    EXPECT_TRUE(readAll(path) == before) << "the card was written during a game";
    EXPECT_EQ(readAll(engine.ini()), ini);
}

} // namespace
