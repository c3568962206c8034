// Memory-card file calls over the host's card folders.
#include "host/hostmc.h"
#include "host/testsupport/consoletest.h"
#include "khps2/ps2mc.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Runs the memory-card calls against folders on the host and checks their results, and often the
// bytes in the folder, which CardBytes() reads without the calls under test. KhMc calls given a
// last argument of 0 wait and return the final result. HostMc requests only start the work, so
// Collected() waits and fetches what came of it. The card takes one request at a time, so a
// request must be collected before the next is issued. Card contents, open descriptors and the
// failure settings outlive a call, so tests close what they open and undo what they set.
static std::string CardFile(int port, int slot, const std::string &name)
{
    return std::string(HostMcCardFolder(port, slot)) + "/" + name;
}

static std::vector<unsigned char> CardBytes(int port, int slot, const std::string &name)
{
    // A file that cannot be opened reads as empty, so a missing file fails a comparison with
    // expected bytes instead of stopping the test.
    std::ifstream file(CardFile(port, slot, name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(MemoryCard, TypedValuesReadBackAsWrittenLittleEndian)
{
    int fd = KhMcOpen(0, 0, "/values.bin", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KhMcWriteInt(fd, -5, 0), 4);
    EXPECT_EQ(KhMcWriteUnsignedInt(fd, 0xDEADBEEF, 0), 4);
    EXPECT_EQ(KhMcWriteShort(fd, -1, 0), 2);
    EXPECT_EQ(KhMcWriteShort(fd, 0x1234, 0), 2);
    EXPECT_EQ(KhMcWriteChar(fd, -128, 0), 1);
    EXPECT_EQ(KhMcWriteFloat(fd, -1.5f, 0), 4);
    const unsigned char text[] = "crate";
    EXPECT_EQ(KhMcWrite(fd, text, 5, 0), 5);
    EXPECT_EQ(KhMcClose(fd, 0), 0);
    // The values are packed without padding: the ints at 0 and 4, the shorts at 8 and 10, the char
    // at 12, the float at 13 and the text at 17, 22 bytes in all. -5 is 0xFFFFFFFB, stored as FB
    // FF FF FF, and -1.5f is 0xBFC00000, stored as 00 00 C0 BF.
    EXPECT_EQ(CardBytes(0, 0, "values.bin"),
              (std::vector<unsigned char>{0xFB, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF, 0xFF, 0x34,
                                          0x12, 0x80, 0x00, 0x00, 0xC0, 0xBF, 'c',  'r',  'a',  't',  'e'}));

    // The name has no slash this time and reaches the same file, because the current directory is
    // the root.
    fd = KhMcOpen(0, 0, "values.bin", MC_READ, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KhMcReadInt(fd), -5);
    EXPECT_EQ(KhMcReadUnsignedInt(fd), 0xDEADBEEFu);
    EXPECT_EQ(KhMcReadShort(fd), -1);
    EXPECT_EQ(KhMcReadShort(fd), 0x1234);
    EXPECT_EQ(KhMcReadChar(fd), -128);
    EXPECT_EQ(KhMcReadFloat(fd), -1.5f);
    unsigned char read_back[8] = {};
    // Eight bytes are asked for at offset 17 of 22, so the read is short and returns 5, not an
    // error.
    EXPECT_EQ(KhMcRead(fd, read_back, sizeof read_back, 0), 5) << "only what the file holds";
    EXPECT_EQ(KhMcSeek(fd, 4, MC_FROM_START, 0), 4);
    EXPECT_EQ(KhMcReadUnsignedInt(fd), 0xDEADBEEFu);
    // A seek returns the new offset from the start: 22 - 5 = 17, where the text begins.
    EXPECT_EQ(KhMcSeek(fd, -5, MC_FROM_END, 0), 17);
    EXPECT_EQ(KhMcReadChar(fd), 'c');
    EXPECT_EQ(KhMcClose(fd, 0), 0);
}

TEST(MemoryCard, EachPortAndSlotIsACardOfItsOwn)
{
    int fd = KhMcOpen(1, 0, "/slot.bin", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    KhMcWriteInt(fd, 7, 0);
    KhMcClose(fd, 0);
    EXPECT_EQ(CardBytes(1, 0, "slot.bin"), (std::vector<unsigned char>{7, 0, 0, 0}));
    // Port 0 must not see the file just made on port 1 under the same slot number and name.
    EXPECT_EQ(KhMcOpen(0, 0, "/slot.bin", MC_READ, 0), MC_ERROR_NOT_FOUND);
}

TEST(MemoryCard, FailuresGiveTheCardsNegativeResults)
{
    int fd = KhMcOpen(0, 0, "/data.bin", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    KhMcWriteInt(fd, 1, 0);
    // The calls run in row order while the array is built, with fd still open for writing; the
    // loop below only compares. The null buffers are fine because both reads are refused before
    // data would be moved.
    struct Case {
        const char *what;
        int result, expected;
    } cases[] = {
        {"open a missing file", KhMcOpen(0, 0, "/missing.bin", MC_READ, 0), MC_ERROR_NOT_FOUND},
        {"open in a missing folder", KhMcOpen(0, 0, "/NoFolder/x.bin", MC_WRITE | MC_CREATE, 0),
         MC_ERROR_NOT_FOUND},
        {"open outside the card", KhMcOpen(0, 0, "../escape.bin", MC_WRITE | MC_CREATE, 0), MC_ERROR_DENIED},
        {"open with no access", KhMcOpen(0, 0, "/data.bin", 0, 0), MC_ERROR_DENIED},
        {"open a card that is not there", KhMcOpen(2, 0, "/data.bin", MC_READ, 0), MC_ERROR_CARD},
        {"read a file open for writing", KhMcRead(fd, nullptr, 4, 0), MC_ERROR_DENIED},
        {"read an unknown descriptor", KhMcRead(99, nullptr, 4, 0), MC_ERROR_DENIED},
        {"delete a missing file", KhMcDelete(0, 0, "/missing.bin", 0), MC_ERROR_NOT_FOUND},
        {"seek before the start", KhMcSeek(fd, -1, MC_FROM_START, 0), MC_ERROR_DENIED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;

    // From here requests to this card give the set error, until the same call with 0 lifts it.
    HostMcFail(0, 0, MC_ERROR_CARD);
    EXPECT_EQ(KhMcWriteInt(fd, 2, 0), MC_ERROR_CARD);
    // The typed reads return the value itself, so a caller cannot tell a failure from a stored 0.
    EXPECT_EQ(KhMcReadInt(fd), 0) << "a typed read that fails gives 0";
    EXPECT_EQ(KhMcOpen(0, 0, "/data.bin", MC_READ, 0), MC_ERROR_CARD);
    EXPECT_EQ(KhMcDelete(0, 0, "/data.bin", 0), MC_ERROR_CARD);
    HostMcFail(0, 0, 0);
    EXPECT_EQ(KhMcClose(fd, 0), 0);
    // The write of 2 that failed left nothing behind, and the descriptor survived the failure well
    // enough to close.
    EXPECT_EQ(CardBytes(0, 0, "data.bin"), (std::vector<unsigned char>{1, 0, 0, 0}));
    EXPECT_EQ(KhMcDelete(0, 0, "/data.bin", 0), 0);
    EXPECT_FALSE(std::filesystem::exists(CardFile(0, 0, "data.bin")));

    std::vector<int> opened;
    // Fills the descriptor table by opening one file over and over. This needs every earlier
    // descriptor closed, or the last opens would fail and their closes below would not give 0.
    for (int i = 0; i < HOST_MC_MAX_OPEN; i++)
        opened.push_back(KhMcOpen(0, 0, "/many.bin", MC_WRITE | MC_CREATE, 0));
    EXPECT_EQ(KhMcOpen(0, 0, "/many.bin", MC_WRITE | MC_CREATE, 0), MC_ERROR_TOO_MANY_OPEN);
    for (int each : opened)
        EXPECT_EQ(KhMcClose(each, 0), 0);
}

// Leaves other values where a call's own storage stood.
static __attribute__((noinline)) void UseTheStack(void)
{
    // volatile keeps the compiler from dropping writes that nothing reads, and noinline gives the
    // array a stack frame of its own, where the finished call's frame was.
    volatile unsigned char scribble[256];
    for (unsigned int i = 0; i < sizeof scribble; i++)
        scribble[i] = 0xA5;
}

TEST(MemoryCard, AWriteThatDoesNotWaitIsCollectedLater)
{
    int fd = KhMcOpen(0, 0, "/later.bin", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    // With a last argument of 1 the call returns 0 for a request taken, not the 4 bytes written;
    // that number comes from HostMcSync below.
    EXPECT_EQ(KhMcWriteInt(fd, 0x01020304, 1), 0) << "the request was taken";
    EXPECT_EQ(KhMcOpen(0, 0, "/other.bin", MC_WRITE | MC_CREATE, 0), MC_ERROR_BUSY)
        << "one request at a time";
    // If the pending write still pointed at the stack of KhMcWriteInt, the file would now receive
    // A5 bytes in place of 4, 3, 2, 1.
    UseTheStack();
    int function = 0, result = 0;
    EXPECT_EQ(HostMcSync(MC_WAIT, &function, &result), MC_SYNC_DONE);
    EXPECT_EQ(function, MC_FUNC_WRITE);
    EXPECT_EQ(result, 4);
    // A result is handed out once; with nothing pending a second sync reports MC_SYNC_NONE instead
    // of waiting.
    EXPECT_EQ(HostMcSync(MC_WAIT, &function, &result), MC_SYNC_NONE);
    EXPECT_EQ(KhMcClose(fd, 0), 0);
    EXPECT_EQ(CardBytes(0, 0, "later.bin"), (std::vector<unsigned char>{4, 3, 2, 1}));
}

// Issues a card request and collects its result.
static int Collected(int issued)
{
    int result = issued;
    // A negative value means the request was refused and nothing is pending, so it is returned as
    // it is. Otherwise the sync replaces it with the request's final result.
    if (issued >= 0)
        HostMcSync(MC_WAIT, nullptr, &result);
    return result;
}

static void MakeCardFile(int port, int slot, const std::string &name, int bytes)
{
    std::filesystem::create_directories(std::filesystem::path(CardFile(port, slot, name)).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the whole file is in place
    // before the next card request.
    std::ofstream(CardFile(port, slot, name), std::ios::binary) << std::string(bytes, 'x');
}

static std::vector<std::string> Listed(const McDirEntry *table, int count)
{
    std::vector<std::string> names;
    // A negative count, which is an error from the listing, gives an empty list because the loop
    // does not run.
    for (int i = 0; i < count; i++)
        names.push_back(table[i].name);
    return names;
}

TEST(MemoryCardFolders, InformationFormatAndTheUnformattedKnob)
{
    // Formatting first empties the card, so the free space checked below depends on the one file
    // made here.
    Collected(HostMcFormat(1, 1));
    MakeCardFile(1, 1, "a.bin", 1500); // two kilobytes of room
    int type = 0, free_kb = 0, formatted = -1;
    EXPECT_EQ(Collected(HostMcGetInfo(1, 1, &type, &free_kb, &formatted)), 0);
    EXPECT_EQ(type, MC_TYPE_CARD);
    EXPECT_EQ(free_kb, HOST_MC_CARD_KB - 2);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(Collected(HostMcGetInfo(1, 1, nullptr, nullptr, nullptr)), 0) << "null destinations skipped";

    HostMcSetUnformatted(1, 1);
    // Asking about an unformatted card still succeeds and reports it through formatted; the
    // requests in the table below are refused instead.
    EXPECT_EQ(Collected(HostMcGetInfo(1, 1, &type, &free_kb, &formatted)), 0);
    EXPECT_EQ(formatted, 0);
    McDirEntry table[4];
    struct Case {
        const char *what;
        int result;
    } refused[] = {
        {"open", Collected(HostMcOpen(1, 1, "/a.bin", MC_READ))},
        {"delete", Collected(HostMcDelete(1, 1, "/a.bin"))},
        {"change directory", Collected(HostMcChangeDir(1, 1, "/"))},
        {"list", Collected(HostMcGetDir(1, 1, "*", 4, table))},
        {"make a folder", Collected(HostMcMakeDir(1, 1, "/Data"))},
    };
    for (const Case &c : refused)
        EXPECT_EQ(c.result, MC_ERROR_UNFORMATTED) << c.what;

    // Formatting also ends the unformatted state set by HostMcSetUnformatted, as the next request
    // shows.
    EXPECT_EQ(Collected(HostMcFormat(1, 1)), 0);
    EXPECT_EQ(Collected(HostMcGetInfo(1, 1, &type, &free_kb, &formatted)), 0);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(free_kb, HOST_MC_CARD_KB) << "formatting empties the card";
    EXPECT_FALSE(std::filesystem::exists(CardFile(1, 1, "a.bin")));
}

TEST(MemoryCardFolders, ListingMatchesThePatternInNameOrderUpToTheNumberAsked)
{
    Collected(HostMcFormat(1, 2));
    EXPECT_EQ(Collected(HostMcMakeDir(1, 2, "/Data")), 0);
    EXPECT_EQ(Collected(HostMcMakeDir(1, 2, "/Data")), MC_ERROR_DENIED) << "already there";
    EXPECT_EQ(Collected(HostMcMakeDir(1, 2, "/No/Data")), MC_ERROR_NOT_FOUND);
    // Made out of name order, so a listing in order of creation would not pass.
    for (const char *name : {"c.eff", "a.eff", "b.eff", "notes.txt"})
        MakeCardFile(1, 2, std::string("Data/") + name, 70);

    McDirEntry table[12];
    // The 0x55 fill marks entries that no listing has written, for the memcmp after the loop.
    memset(table, 0x55, sizeof table);
    struct Case {
        const char *pattern;
        int max;
        std::vector<std::string> names;
    } cases[] = {
        {"/Data/*.eff", 12, {"a.eff", "b.eff", "c.eff"}},
        {"/Data/*", 12, {"a.eff", "b.eff", "c.eff", "notes.txt"}},
        {"/Data/*", 2, {"a.eff", "b.eff"}},
        {"/Data/b.eff", 12, {"b.eff"}},
        {"/Data/*.dat", 12, {}},
        {"Data", 12, {"Data"}},
        {"Missing", 12, {}},
    };
    // A pattern that matches nothing in a folder that exists gives a count of 0; a missing folder,
    // tried at the end, is an error. "Data" without a wildcard lists the folder's own entry, not
    // its contents.
    for (const Case &c : cases) {
        int count = Collected(HostMcGetDir(1, 2, c.pattern, c.max, table));
        EXPECT_EQ(Listed(table, count), c.names) << c.pattern;
    }
    // The longest listing has four names, so entries 4 and 5 must both still hold the fill, even
    // though 12 were allowed.
    EXPECT_EQ(memcmp(&table[4], &table[5], sizeof table[4]), 0) << "nothing written past the entries found";
    Collected(HostMcGetDir(1, 2, "/*", 12, table));
    EXPECT_EQ(table[0].attributes, MC_ATTR_FOLDER);
    Collected(HostMcGetDir(1, 2, "/Data/notes.txt", 12, table));
    EXPECT_EQ(table[0].attributes, MC_ATTR_FILE);
    EXPECT_EQ(table[0].size, 70);
    EXPECT_EQ(Collected(HostMcGetDir(1, 2, "/Missing/*", 12, table)), MC_ERROR_NOT_FOUND);
}

TEST(MemoryCardFolders, NamesWithoutALeadingSlashAreFoundFromTheCurrentDirectory)
{
    Collected(HostMcFormat(1, 3));
    Collected(HostMcMakeDir(1, 3, "/Saves"));
    EXPECT_EQ(Collected(HostMcChangeDir(1, 3, "/Missing")), MC_ERROR_NOT_FOUND);
    EXPECT_EQ(Collected(HostMcChangeDir(1, 3, "/Saves")), 0);

    // The bare name is resolved under /Saves, as the host path checked below confirms.
    int fd = Collected(HostMcOpen(1, 3, "one.eff", MC_CREATE));
    ASSERT_GE(fd, 0) << "creating without access bits opens for writing";
    EXPECT_EQ(KhMcWriteInt(fd, 9, 0), 4);
    EXPECT_EQ(KhMcClose(fd, 0), 0);
    EXPECT_EQ(CardBytes(1, 3, "Saves/one.eff"), (std::vector<unsigned char>{9, 0, 0, 0}));

    McDirEntry table[4];
    // The listing fills table before Listed() reads it, since the count it returns is an argument
    // of that call.
    EXPECT_EQ(Listed(table, Collected(HostMcGetDir(1, 3, "*", 4, table))), std::vector<std::string>{"one.eff"});
    EXPECT_EQ(Collected(HostMcDelete(1, 3, "one.eff")), 0);
    EXPECT_FALSE(std::filesystem::exists(CardFile(1, 3, "Saves/one.eff")));
    EXPECT_EQ(Collected(HostMcChangeDir(1, 3, "/")), 0);
    // Expects descriptor 0, so no other file may be open at this point; the close on the next line
    // relies on the same number.
    EXPECT_EQ(Collected(HostMcOpen(1, 3, "one.eff", MC_CREATE | MC_WRITE)), 0) << "now at the root";
    KhMcClose(0, 0);
    EXPECT_TRUE(std::filesystem::exists(CardFile(1, 3, "one.eff")));
}

TEST(MemoryCardFolders, AFailingCardFailsEveryDirectoryCall)
{
    McDirEntry table[2];
    // A value the information call would not write, so finding 5 afterwards shows that the failed
    // request left its destination alone.
    int formatted = 5;
    HostMcFail(1, 0, MC_ERROR_CARD);
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"information", Collected(HostMcGetInfo(1, 0, nullptr, nullptr, &formatted))},
        {"format", Collected(HostMcFormat(1, 0))},
        {"change directory", Collected(HostMcChangeDir(1, 0, "/"))},
        {"list", Collected(HostMcGetDir(1, 0, "*", 2, table))},
        {"make a folder", Collected(HostMcMakeDir(1, 0, "/Data"))},
    };
    // The failure is lifted once the results are gathered, so later use of this card is not
    // affected.
    HostMcFail(1, 0, 0);
    for (const Case &c : cases)
        EXPECT_EQ(c.result, MC_ERROR_CARD) << c.what;
    EXPECT_EQ(formatted, 5) << "nothing written";
    // Port 2 gives the same error with no failure set, because there is no card folder for it.
    EXPECT_EQ(Collected(HostMcGetInfo(2, 0, nullptr, nullptr, nullptr)), MC_ERROR_CARD) << "no such card";
}
