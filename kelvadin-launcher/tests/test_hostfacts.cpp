// Host facts and free disk space.
#include "diskcheck.h"
#include "settings.h"
#include "hostfacts.h"
#include "support/launcher_process.h"

#include <gtest/gtest.h>

#include <filesystem>

// 17179869184 is 16 times 2^30 and gives 16, while one byte less gives 15. 1ULL << 40 gives 1024,
// since there is no step to a larger unit.
TEST(HostFacts, WholeGibibytesDropTheFraction) {
    struct Case {
        uint64_t bytes;
        const char *gib;
    } cases[] = {
        {17179869184ULL, "16"}, {17179869183ULL, "15"}, {1073741823ULL, "0"}, {0, "0"}, {1ULL << 40, "1024"},
    };
    for (const Case &c : cases) EXPECT_EQ(gibText(c.bytes), c.gib) << c.bytes;
}

// Keys match as a whole: PRETTY finds neither PRETTY_NAME nor the commented line, and NAME_ does
// not find NAME.
TEST(HostFacts, OsReleaseValuesLoseTheirQuotesAndEscapes) {
    const char *text = "NAME=\"Debian GNU/Linux\"\n"
                       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                       "VERSION_ID=12\n"
                       "ID='debian'\n"
                       "ESCAPED=\"say \\\"hi\\\" \\\\o/\"\n"
                       "# PRETTY=commented\n"
                       "EMPTY=\n";
    struct Case {
        const char *key, *value;
    } cases[] = {
        {"PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        {"VERSION_ID", "12"},
        {"ID", "debian"},
        {"ESCAPED", "say \"hi\" \\o/"},
        {"EMPTY", ""},
        {"PRETTY", ""},
        {"NAME_", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(osReleaseValue(text, c.key), c.value) << c.key;
    // Neither a closing quote nor a line end: the opening quote goes and the rest is kept.
    EXPECT_EQ(osReleaseValue("PRETTY_NAME=\"unterminated", "PRETTY_NAME"), "unterminated");
}

// The value is trimmed on both sides, and a text without a model name gives an empty brand.
TEST(HostFacts, TheProcessorBrandIsTheFirstModelName) {
    struct Case {
        const char *cpuinfo, *brand;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Xeon(R) CPU @ 2.20GHz \n"
         "processor\t: 1\nmodel name\t: other\n",
         "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        {"processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\n", ""},
        {"model name\t:\n", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(cpuBrand(c.cpuinfo), c.brand) << c.cpuinfo;
}

TEST(HostFacts, TheMapHoldsTheFactsThatCouldBeRead) {
    std::string folder = makeTempFolder();
    settings.gamesDir = folder;
    std::map<std::string, std::string> facts = hostSpecs();
    EXPECT_EQ(facts["os"], "linux");
    // A missing fact reads as an empty text here, on which std::stoi throws, so the test fails for
    // an absent value too.
    EXPECT_GT(std::stoi(facts["cores"]), 0);
    EXPECT_GT(std::stoi(facts["ram"]), 0);
    // The disk fact is there exactly when the folder's volume has room.
    std::optional<uint64_t> free = diskFree(folder);
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(facts.count("disk"), *free != 0 ? 1u : 0u);

    // No volume can be asked about a folder that does not exist. diskFree tells this apart from
    // zero bytes free, but hostSpecs leaves the fact out in both cases.
    settings.gamesDir = folder + "/not/there";
    EXPECT_EQ(diskFree(settings.gamesDir), std::nullopt);
    EXPECT_EQ(hostSpecs().count("disk"), 0u);
    std::filesystem::remove_all(folder);
}
