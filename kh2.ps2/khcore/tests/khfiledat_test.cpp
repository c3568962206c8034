// .dat archives: members found through the current archive, the tree's
// growth, member seeks, memory ownership and damaged directories.
#include "host/hostconsole.h"
#include "host/testsupport/consoletest.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "writers/datwrite.h"

using Messages = std::vector<std::string>;

// The string is first sized to the whole file and then cut to the count KhFileRead returned, so a
// short read shows up as a shorter string and not as trailing zero bytes. It serves members and
// device files alike.
static std::string ReadMember(KHFILE file)
{
    std::string bytes(KhFileOpenSize(file), 0);
    bytes.resize(KhFileRead(file, bytes.data(), bytes.size()));
    return bytes;
}

// The position in this table is the member index the look-ups return: crash.hgo is 0, run.ani 1,
// coco.hgo 2 and Jump.ani 3. The last path spells its folder "Crash", so it is found under
// "chars\\crash" only if folder names are compared without case too.
static const DatMembers characters = {
    {"chars\\crash\\crash.hgo", "crash model"},
    {"chars\\crash\\run.ani", "running"},
    {"chars\\coco.hgo", "coco model"},
    {"chars\\Crash\\Jump.ani", "jumping"},
};

TEST(KhDatOpen, EveryMemberIsFoundByItsPathInAnyCase)
{
    PutHostFile("CHARS.DAT", DatArchive(characters));
    KHDAT *archive = KhDatOpen("chars.dat", nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->count, 4);
    KhDatSet(archive);
    for (const auto &member : characters) {
        KHFILE file = KhFileOpen(member.first.c_str(), KHFILE_READ);
        // Each member gets the same first handle because the one before it was closed at the end
        // of its turn. Without that close the next open would be refused by the archive.
        EXPECT_EQ(file, KHFILE_MEMBER_FIRST) << member.first;
        EXPECT_EQ(ReadMember(file), member.second);
        KhFileClose(file);
    }
    // The tree can also be searched directly, which gives the member's index and opens nothing.
    // Neither path here is spelled as it was stored.
    EXPECT_EQ(KhDatFileFindTree(archive, "CHARS\\CRASH\\CRASH.HGO"), 0);
    EXPECT_EQ(KhDatFileFindTree(archive, "chars\\crash\\jump.ani"), 3);
    // The archive stops being the current one before it is freed, so later opens go straight to
    // the device.
    KhDatSet(nullptr);
    KhDatClose(archive);
}

TEST(KhDatFileOpen, WhatTheArchiveDoesNotServeGoesToTheDevice)
{
    MakeTheFirstReport();
    PutHostFile("CHARS.DAT", DatArchive(characters));
    PutHostFile("chars/crash/extra.ani", "on the device");
    // This path exists both in the archive ("running") and on the device, with different bytes, so
    // the text read back tells which of the two served an open.
    PutHostFile("chars/crash/run.ani", "the device's copy");
    KHDAT *archive = KhDatOpen("chars.dat", nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    KhDatSet(archive);
    const struct {
        const char *path;
        int mode;
        const char *bytes;
    } cases[] = {
        {"chars\\crash", KHFILE_READ, nullptr},                  // a folder is no member
        {"chars\\crash\\extra.ani", KHFILE_READ, "on the device"}, // not in the archive
        {"chars", KHFILE_READ, nullptr},
        {"chars\\crash\\run.ani\\x", KHFILE_READ, nullptr},
    };
    for (const auto &c : cases) {
        // Asked directly, the archive must refuse with 0. The same path then goes through
        // KhFileOpen, which falls back to the device and succeeds only for extra.ani, the one row
        // with bytes to expect.
        EXPECT_EQ(KhDatFileOpen(archive, c.path, c.mode), 0) << c.path;
        KHFILE file = KhFileOpen(c.path, c.mode);
        EXPECT_EQ(file != 0, c.bytes != nullptr) << c.path;
        if (file) {
            EXPECT_LT(file, KHFILE_MEMORY_FIRST) << "a device file";
            EXPECT_EQ(ReadMember(file), c.bytes);
            KhFileClose(file);
        }
    }
    EXPECT_EQ(KhDatFileOpen(archive, "chars\\crash\\run.ani", KHFILE_WRITE), 0) << "members are read only";

    // One member at a time: a second open goes to the device.
    KHFILE first = KhFileOpen("chars\\coco.hgo", KHFILE_READ);
    EXPECT_EQ(first, KHFILE_MEMBER_FIRST);
    // coco.hgo still holds the archive's single member slot, so run.ani is refused here although
    // it is a member. KhFileOpen then reaches the device's copy, not "running".
    EXPECT_EQ(KhDatFileOpen(archive, "chars\\crash\\run.ani", KHFILE_READ), 0);
    KHFILE second = KhFileOpen("chars\\crash\\run.ani", KHFILE_READ);
    EXPECT_EQ(ReadMember(second), "the device's copy");
    KhFileClose(second);
    KhFileClose(first);
    // Closing the member clears the slot, which is what lets the archive serve another open.
    EXPECT_EQ(archive->open_member, 0);
    KhDatSet(nullptr);
    KhDatClose(archive);
}

TEST(KhDatFileFindTree, FindsLeavesOnlyAndOfEqualNamesTheLater)
{
    const struct {
        DatMembers members;
        // The index is the member's position in the list, or -1 when no leaf matches. In the first
        // archive "a\\name.bin" fits members 0 and 1 and gives 1, while "a" is only a folder and
        // gives -1. In the second, "a" is file 0 and also the folder on the way to members 1 and
        // 2. The 256-character path must simply fail to match.
        std::vector<std::pair<std::string, int>> lookups; // path, member index
    } archives[] = {
        {{{"a\\Name.bin", "first"}, {"A\\NAME.BIN", "second"}, {"a\\other", "x"}},
         {{"a\\name.bin", 1}, {"A\\Other", 2}, {"a", -1}}},
        // A file and a folder of one name stay apart.
        {{{"a", "file a"}, {"a\\b", "file a\\b"}, {"a\\b\\c", "file a\\b\\c"}},
         {{"a", 0}, {"a\\b", 1}, {"a\\b\\c", 2}, {"a\\b\\c\\d", -1}, {"a\\", -1}, {std::string(256, 'a'), -1}}},
    };
    for (const auto &a : archives) {
        PutHostFile("LOOKUP.DAT", DatArchive(a.members));
        // The look-up takes the archive as an argument, so it needs no KhDatSet.
        KHDAT *archive = KhDatOpen("lookup.dat", nullptr, nullptr);
        for (const auto &lookup : a.lookups)
            EXPECT_EQ(KhDatFileFindTree(archive, lookup.first.c_str()), lookup.second) << lookup.first;
        KhDatClose(archive);
    }
}

// Spreads the members over seven folders, lvl0 to lvl6. Member 8, for example, is "lvl1\\m8.bin"
// holding "8". The number in the file name keeps every path distinct, so each look-up has exactly
// one right index.
static DatMembers ManyMembers(int count)
{
    DatMembers members;
    for (int i = 0; i < count; i++)
        members.push_back({"lvl" + std::to_string(i % 7) + "\\m" + std::to_string(i) + ".bin", std::to_string(i)});
    return members;
}

// Drops the messages about files being opened and closed, so that the number of "Building
// filetree" lines left equals the number of building passes.
static Messages TreeMessages(const Messages &messages)
{
    Messages tree;
    for (const std::string &message : messages)
        if (message == "Building filetree" || message == "filetree built")
            tree.push_back(message);
    return tree;
}

TEST(KhDatOpen, TheTreeGrowsPastItsCapacityForGood)
{
    // maxtreefree outlives the archive that raised it. Only a fresh process is sure to start at
    // 2048, and the raised value must not reach other tests.
    InFreshProcess([] {
        DatMembers members = ManyMembers(2100);
        PutHostFile("BIG.DAT", DatArchive(members));
        PutHostFile("SMALL.DAT", DatArchive(characters));
        EXPECT_EQ(maxtreefree, 2048);
        ConsoleCapture console;
        KHDAT *archive = KhDatOpen("big.dat", nullptr, nullptr);
        // The first pass runs out of room at 2048 entries. The capacity is then doubled to 4096
        // and the whole tree is built again from the start, hence two "Building" lines and one
        // "built".
        EXPECT_EQ(TreeMessages(console.Messages()), (Messages{"Building filetree", "Building filetree", "filetree built"}));
        EXPECT_EQ(maxtreefree, 4096);
        // The 2108 entries are 2100 files, 7 folders and one more. That is above 2048 and below
        // 4096, so one doubling is enough.
        EXPECT_EQ(treefree, 1 + 7 + 2100);
        for (int i = 0; i < 2100; i++)
            ASSERT_EQ(KhDatFileFindTree(archive, members[i].first.c_str()), i);
        KhDatClose(archive);

        // The check below expects only the second archive's messages, so those of the first have
        // to be gone from the capture by then.
        HostConsoleCapture(1);
        archive = KhDatOpen("small.dat", nullptr, nullptr);
        EXPECT_EQ(TreeMessages(console.Messages()), (Messages{"Building filetree", "filetree built"}));
        // Closing the big archive did not lower the capacity again, and the small one was built in
        // a single pass.
        EXPECT_EQ(maxtreefree, 4096);
        KhDatClose(archive);
    });
}

TEST(KhDatFileSeek, MovesWithinTheMember)
{
    std::string member = Pattern(300, 9);
    // The member lies between two others, with ten bytes of data before it, so a position counted
    // from the archive's start instead of the member's would show in the checks.
    PutHostFile("SEEK.DAT", DatArchive({{"before", "0123456789"}, {"member", member}, {"after", "tail"}}));
    KHDAT *archive = KhDatOpen("seek.dat", nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    KHFILE file = KhDatFileOpen(archive, "member", KHFILE_READ);
    EXPECT_EQ(KhFileOpenSize(file), 300);
    // The rows run in order on one open file, each starting where the last one ended: 300, 20, 20
    // + 10 = 30, 300 - 100 = 200, 200 - 5 = 195. An offset from the end is subtracted, so a
    // positive one moves back into the member.
    const struct {
        int offset, origin, position;
    } seeks[] = {
        {0, KHFILE_FROM_END, 300}, {20, KHFILE_FROM_START, 20}, {10, KHFILE_FROM_CURRENT, 30},
        {100, KHFILE_FROM_END, 200}, {-5, KHFILE_FROM_CURRENT, 195},
    };
    for (const auto &seek : seeks) {
        EXPECT_EQ(KhFileSeek(file, seek.offset, seek.origin), seek.position);
        EXPECT_EQ(KhFilePos(file), seek.position);
    }
    char got[4];
    // Position 296 leaves exactly four of the 300 bytes, so the first read ends at the member's
    // last byte and the second begins just past it.
    KhFileSeek(file, 296, KHFILE_FROM_START);
    EXPECT_EQ(KhFileRead(file, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), member.substr(296));
    // Reads are not clipped: the archive's next bytes follow.
    EXPECT_EQ(KhFileRead(file, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "tail");
    KhFileClose(file);
    KhDatClose(archive);
}

TEST(KhDatClose, ReleasesTheTreeButNotTheCallersMemory)
{
    std::string archive_bytes = DatArchive(characters);
    PutHostFile("CHARS.DAT", archive_bytes);
    // Taken before the caller's block exists, so that at the end both the block and the trees must
    // be gone for the total to match.
    int before = totalloc;
    unsigned char *memory = (unsigned char *)KhMemAllocFn(4096, "test", __LINE__);
    unsigned char *cursor = memory;
    int used = 0;
    // Given a cursor, KhDatOpen places the archive where the cursor points, moves the cursor past
    // what it took and reports the amount in used. It then leaves owns_memory at 0, and closing
    // must not free that memory.
    KHDAT *archive = KhDatOpen("chars.dat", &cursor, &used);
    ASSERT_EQ(archive, (KHDAT *)memory);
    // The archive's first word is the offset of its directory, and the directory runs to the end
    // of the file, so the difference is the directory's size in bytes.
    int directory_size = archive_bytes.size() - *(const unsigned int *)archive_bytes.data();
    EXPECT_EQ(used, (int)sizeof(KHDAT) + directory_size);
    EXPECT_EQ(cursor, memory + used);
    EXPECT_EQ(archive->owns_memory, 0);
    KHFILE member = KhDatFileOpen(archive, "chars\\coco.hgo", KHFILE_READ);
    // The member is left open on purpose: closing the archive has to close it as well, and a read
    // through the old handle then gives 0 bytes.
    KhDatClose(archive);
    EXPECT_EQ(KhFileRead(member, cursor, 1), 0) << "its open member closed with it";
    EXPECT_EQ(totalloc, before + 4096) << "the tree is gone, the caller's block is not";
    KhMemFreeFn(memory, "test", __LINE__);

    archive = KhDatOpen("chars.dat", nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->owns_memory, 1);
    KhDatSet(archive);
    // The archive is still the current one here. KhDatClose has to clear curr_dat itself, or the
    // next KhFileOpen would search freed memory.
    KhDatClose(archive);
    EXPECT_EQ(curr_dat, nullptr) << "no open may reach a closed archive";
    EXPECT_EQ(totalloc, before);
}

TEST(KhDatOpen, RefusesADirectoryThatPointsOutsideTheFile)
{
    MakeTheFirstReport();
    const std::string good = DatArchive({{"a\\one", "1111"}, {"b", "22"}});
    // The rows below rest on this layout: word 0 holds the directory's offset and the word at 4
    // its size. The directory starts with the member count, followed by the first member's name
    // offset at 4, data offset at 12 and size at 20.
    const unsigned int directory = *(const unsigned int *)good.data();
    const struct {
        const char *damage;
        size_t at; // the word changed, or the archive cut there
        unsigned int value;
    } cases[] = {
        {"directory beyond the file", 0, (unsigned int)good.size()},
        {"directory size beyond the file", 4, 0x7FFFFFFF},
        {"directory smaller than its count", 4, 3},
        {"count beyond the directory", directory, 1000},
        {"count with a huge size", directory, 0x40000000},
        {"name beyond the directory", directory + 4, 0x1000},
        {"member data beyond the file", directory + 12, (unsigned int)good.size()},
        {"member size beyond the file", directory + 20, 0xFFFFFFF0},
        {"last name not ended", good.size() - 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.damage);
        std::string damaged = good;
        // The last row changes one byte, not a word, as a word written at the final byte would run
        // past the string. That byte ends the last name, so an 'x' there leaves the name running
        // to the end of the file.
        if (c.at == good.size() - 1)
            damaged.back() = 'x';
        else
            SetWord(damaged, c.at, c.value);
        PutHostFile("DAMAGED.DAT", damaged);
        int before = totalloc;
        ConsoleCapture console;
        EXPECT_EQ(KhDatOpen("damaged.dat", nullptr, nullptr), nullptr);
        // The closing message belongs to the check: a refused archive must not keep its file
        // handle. The comparison of totalloc below shows the same for memory taken before the
        // damage was found.
        EXPECT_EQ(console.Messages(), (Messages{"opening file host:DAMAGED.DAT ok!(1)",
                                                "KhDatOpen : damaged.dat has a damaged directory",
                                                "closing file (1)"}));
        EXPECT_EQ(totalloc, before);
    }
    EXPECT_EQ(KhDatOpen("missing.dat", nullptr, nullptr), nullptr);
}
