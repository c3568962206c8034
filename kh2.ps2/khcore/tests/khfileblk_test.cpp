// Block files: the chunk writer's padding and sizes, the reader's walk, and
// the pointer fix-ups, byte for byte.
#include "host/testsupport/consoletest.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "writers/datwrite.h"

#include <climits>
#include <cstring>

using Messages = std::vector<std::string>;

// The first letter ends up in the lowest byte, so the id stored as a little-endian word reads as
// its four letters in the file.
static const unsigned int KH20 = KH_BLKID('K', 'H', '2', '0');
static const unsigned int TST0 = KH_BLKID('T', 'S', 'T', '0');

// Puts together a chunk by hand. The size counts the eight header bytes as well, so eight bytes of
// data need 16. It is stored as given and not checked against the data, which lets tests build
// broken chunks.
static std::string Chunk(const char *id, int size, const std::string &data = "")
{
    std::string bytes(id, 4);
    PutWord(bytes, size);
    return bytes + data;
}

// A memory file over bytes that live as long as the test.
static KHFILE MemoryFile(const std::string &bytes) { return KhMemFileOpen((void *)bytes.data(), bytes.size(), 0); }

// Both block stacks empty and no addresses kept, as after load: a halt in
// a case leaves them as they were at the halt. Each case starts with it.
static void EmptyBlockStacks(void)
{
    // A count of 1 means an empty stack, so with one chunk entered it is 2.
    blkcnt = wblkcnt = 1;
    KhFileResetAddress();
}

TEST(KhFileEndBlkWrite, PadsToSixteenBytesAndStoresTheLength)
{
    EmptyBlockStacks();
    // The eight header bytes count towards the padding: 21 + 8 = 29 goes up to 32, 8 + 8 = 16
    // stays, and an empty chunk still takes 16. A negated chunk takes the same room, and only its
    // stored size changes sign.
    const struct {
        int data, negative, stored, length;
    } cases[] = {{21, 0, 32, 32}, {8, 0, 16, 16}, {0, 0, 16, 16}, {24, 1, -32, 32}, {40, 1, -48, 48}};
    MakeTheFirstReport();
    for (const auto &c : cases) {
        KHFILE file = KhFileOpen("chunk.bin", KHFILE_WRITE);
        ConsoleCapture console;
        KhFileBeginBlkWrite(file, TST0, c.negative);
        KhFileWrite(file, Pattern(c.data, 1).data(), c.data);
        KhFileEndBlkWrite(file);
        EXPECT_EQ(KhFilePos(file), c.length);
        EXPECT_EQ(console.Messages(), (Messages{"KhFileBeginBlkWrite : writing block... (id TST0)",
                                                "KhFileEndBlkWrite : ...close block (id TST0, size " +
                                                    std::to_string(c.stored) + ")"}));
        KhFileClose(file);
        EXPECT_EQ(HostFileBytes("CHUNK.BIN"),
                  Chunk("TST0", c.stored, Pattern(c.data, 1)) + std::string(c.length - 8 - c.data, 0));
    }
}

// 80 bytes: a negated root with a version, a chunk of two pointers and a
// null, and a chunk of the two objects they point at, one behind the other.
static const unsigned char expected_scene[80] = {
    'K', 'H', '2', '0', 0xB0, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0,                          // root, -80; version
    'P', 'T', 'R', 'S', 32, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0,          // 20 -> 64, null, 28 -> 52
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                              // padding
    'O', 'B', 'J', 'S', 32, 0, 0, 0, 0x11, 0x11, 0x11, 0x11,                         // object a at 52
    0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0x22, 0x22, 0x22, 0x22,          // aligned; object b at 64
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                              // both chunks' padding
};

// Copies the bytes because an offset into a file need not suit the alignment of an int.
static int Field(const unsigned char *bytes, int at)
{
    int value;
    memcpy(&value, bytes + at, sizeof value);
    return value;
}

TEST(KhFileBlocks, RoundTripWithFixUpsByteForByte)
{
    EmptyBlockStacks();
    int object_a = 0, object_b = 0;
    KhFileResetAddress();
    KHFILE file = KhFileOpen("scene.gsc", KHFILE_WRITE);
    KhFileBeginBlkWrite(file, KH20, 1);
    KhFileWriteInt(file, 6);
    KhFileBeginBlkWrite(file, KH_BLKID('P', 'T', 'R', 'S'), 0);
    // The object's place is not known yet, so this leaves a zero word and keeps its position for
    // KhFilePatchAddress. Object b is named first though it is written last, so the order of the
    // fields need not be that of the objects.
    KhFileWriteAddress(file, &object_b);
    KhFileWriteAddress(file, nullptr);
    KhFileWriteAddress(file, &object_a);
    KhFileEndBlkWrite(file);
    KhFileBeginBlkWrite(file, KH_BLKID('O', 'B', 'J', 'S'), 0);
    // Goes right before the object's bytes, since the current position, here 52, is recorded as
    // its place.
    KhFileSetAddress(file, &object_a);
    KhFileWriteInt(file, 0x11111111);
    // The position is 56, so eight bytes bring it to 64. This aligns to the file, whereas a
    // chunk's padding counts from the start of the chunk.
    EXPECT_EQ(KhFileAlign(file, 15), 8);
    KhFileSetAddress(file, &object_b);
    KhFileWriteInt(file, 0x22222222);
    // Chunks close from the inside out. This one began at 44 and is padded to 32 bytes, which ends
    // at 76, and the root then adds four more to reach 80.
    KhFileEndBlkWrite(file);
    KhFileEndBlkWrite(file);
    // Has to come after the last object and before the close, as it goes back to fill in the
    // fields: 64 - 20 = 44 and 52 - 28 = 24. It then returns to the end of the file.
    KhFilePatchAddress(file);
    EXPECT_EQ(KhFilePos(file), 80) << "the end of the file";
    KhFileClose(file);
    ASSERT_EQ(HostFileBytes("SCENE.GSC"), std::string((const char *)expected_scene, sizeof expected_scene));

    // Loaded whole, each field plus its own address is the pointer.
    unsigned char loaded[80];
    ASSERT_EQ(KhFileLoadBuffer("scene.gsc", loaded, sizeof loaded), 80);
    file = KhMemFileOpen(loaded, sizeof loaded, KHFILE_READ);
    // A given id must match the one in the file, while 0 takes whatever chunk comes next.
    EXPECT_EQ(KhFileBeginBlkRead(file, KH20), KH20);
    EXPECT_EQ(KhFileGetBlkSize(), 80) << "the negated size read back positive";
    EXPECT_EQ(KhFileReadInt(file), 6);
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), KH_BLKID('P', 'T', 'R', 'S'));
    EXPECT_EQ(KhFileGetBlkSize(), 32);
    unsigned char *fields = (unsigned char *)KhMemFileAddr(file);
    // The field at 20 holds 44, and 20 + 44 = 64 is where object b lies.
    EXPECT_EQ(Field(fields + Field(fields, 0), 0), 0x22222222);
    EXPECT_EQ(Field(fields, 4), 0);
    EXPECT_EQ(Field(fields + 8 + Field(fields, 8), 0), 0x11111111);
    KhFileEndBlkRead(file);
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), KH_BLKID('O', 'B', 'J', 'S'));
    KhFileEndBlkRead(file);
    // Only the four bytes of the root's padding are left, too few for a header. The 0 means no
    // chunk was entered, so the call below leaves the root itself.
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), 0u);
    KhFileEndBlkRead(file);
    EXPECT_EQ(blkcnt, 1) << "every chunk left";
    EXPECT_EQ(KhFilePos(file), 80);
    KhFileClose(file);
}

TEST(KhFileBeginBlkRead, EndsAtTheEndOfTheEnclosingChunkWithoutTouchingTheStack)
{
    EmptyBlockStacks();
    // The outer chunk runs from 16 to 64, and its two inner ones from 24 to 40 and from 40 to 64.
    // NEXT lies right behind, so a reader that missed the end would enter it instead of returning
    // 0.
    std::string bytes = std::string(16, 'x') + Chunk("OUTR", 48) + Chunk("SUB1", 16, "12345678") +
                        Chunk("SUB2", 24, "1234567812345678") + Chunk("NEXT", 8);
    KHFILE file = MemoryFile(bytes);
    KhFileSeek(file, 16, KHFILE_FROM_START);
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), KH_BLKID('O', 'U', 'T', 'R'));
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), KH_BLKID('S', 'U', 'B', '1'));
    KhFileEndBlkRead(file);
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), KH_BLKID('S', 'U', 'B', '2'));
    KhFileEndBlkRead(file);
    EXPECT_EQ(KhFilePos(file), 64);
    EXPECT_EQ(blkcnt, 2);
    EXPECT_EQ(KhFileBeginBlkRead(file, 0), 0u);
    EXPECT_EQ(blkcnt, 2);
    KhFileEndBlkRead(file);
    EXPECT_EQ(KhFilePos(file), 64);
    KhFileClose(file);
}

TEST(KhFileEndBlkRead, SkipsUnreadDataAndComesBackFromReadingPastTheEnd)
{
    EmptyBlockStacks();
    MakeTheFirstReport();
    std::string bytes = Chunk("TST0", 32, Pattern(24)) + Pattern(32);
    KHFILE file = MemoryFile(bytes);
    const struct {
        int read;
        Messages messages;
    } cases[] = {{4, {}}, {24, {}}, {32, {"KhFileendBlockRead : read past end of block"}}};
    for (const auto &c : cases) {
        KhFileSeek(file, 0, KHFILE_FROM_START);
        KhFileBeginBlkRead(file, TST0);
        char data[40];
        KhFileRead(file, data, c.read);
        ConsoleCapture console;
        KhFileEndBlkRead(file);
        EXPECT_EQ(KhFilePos(file), 32) << c.read;
        EXPECT_EQ(console.Messages(), c.messages) << c.read;
    }
    KhFileClose(file);
}

TEST(KhFileBeginBlkRead, HaltsWhenTheExpectedIdDiffers)
{
    EmptyBlockStacks();
    MakeTheFirstReport();
    std::string bytes = Chunk("TST1", 8);
    KHFILE file = MemoryFile(bytes);
    ConsoleCapture console;
    EXPECT_THROW(KhFileBeginBlkRead(file, TST0), HostHalted);
    EXPECT_EQ(console.Messages(), Messages{"KhFileBeginBlkRead : Block header mismatch!"});
    KhFileClose(file);
}

// Reads the chunks of a root chunk the way the engine's loaders do, with a
// bound in case the walk does not end by itself.
static std::vector<unsigned int> WalkRoot(KHFILE file)
{
    std::vector<unsigned int> ids;
    KhFileBeginBlkRead(file, KH_BLKID('R', 'O', 'O', 'T'));
    // The bound is tested before the next chunk is entered, so the walk cannot stop with one still
    // open. A chunk that was entered is left in the loop's last part, and the 0 that ends the walk
    // enters none, so the call after the loop leaves the root.
    for (unsigned int id; ids.size() < 10 && (id = KhFileBeginBlkRead(file, 0)) != 0; KhFileEndBlkRead(file))
        ids.push_back(id);
    KhFileEndBlkRead(file);
    return ids;
}

TEST(KhFileBeginBlkRead, AChunkShorterThanItsHeaderEndsTheEnclosingChunk)
{
    EmptyBlockStacks();
    // A size of 0 would keep a reader on the same spot for good, and the others do not cover the
    // eight header bytes either. INT_MIN is there because an int cannot hold its negation.
    const int sizes[] = {0, 4, 7, -7, INT_MIN};
    for (int size : sizes) {
        std::string bytes = Chunk("ROOT", 64) + Chunk("GOOD", 16, "12345678") + Chunk("BAD!", size) +
                            Chunk("LOST", 8) + std::string(16, 0);
        KHFILE file = MemoryFile(bytes);
        EXPECT_EQ(WalkRoot(file), std::vector<unsigned int>{KH_BLKID('G', 'O', 'O', 'D')}) << size;
        // Leaving the root goes to the end its size gives, 64, although the file has only 56
        // bytes.
        EXPECT_EQ(KhFilePos(file), 64) << size;
        EXPECT_EQ(blkcnt, 1);
        KhFileClose(file);
    }
}

TEST(KhFileBeginBlkRead, AHeaderCutOffByTheFileEndsTheWalk)
{
    EmptyBlockStacks();
    // Four bytes of the last header are there, the id without its size. The root claims 40 bytes,
    // so it is the end of the file that has to stop the walk.
    std::string bytes = Chunk("ROOT", 40) + Chunk("GOOD", 8) + "CUT!";
    KHFILE file = MemoryFile(bytes);
    EXPECT_EQ(WalkRoot(file), std::vector<unsigned int>{KH_BLKID('G', 'O', 'O', 'D')});
    EXPECT_EQ(blkcnt, 1);
    KhFileClose(file);
}

TEST(KhFileBeginBlkRead, NestingStopsWhereTheStackDoes)
{
    EmptyBlockStacks();
    // Each chunk begins right after the header before it, at 8 * i, and they all end at 8800. The
    // depth of 1100 is meant to be more than the stack can hold.
    const int depth = 1100, total = 8 * depth;
    std::string bytes;
    for (int i = 0; i < depth; i++)
        bytes += Chunk("NEST", total - 8 * i);
    KHFILE file = MemoryFile(bytes);
    int entered = 0;
    while (KhFileBeginBlkRead(file, 0))
        entered++;
    // The count starts at 1, so one entry of the stack is not used. The chunk that no longer fits
    // gives 0, just like the end of a chunk.
    EXPECT_EQ(entered, KHFILE_BLOCK_STACK - 1);
    for (int i = 0; i < entered; i++)
        KhFileEndBlkRead(file);
    EXPECT_EQ(blkcnt, 1);
    EXPECT_EQ(KhFilePos(file), total);
    KhFileEndBlkRead(file); // nothing left to leave
    EXPECT_EQ(blkcnt, 1);
    KhFileClose(file);
}

// Fills up to a position in the file, not by a count, and does nothing if the file is already
// there. The file must be open for writing, or the position would not move and the loop would not
// end.
static void WriteZeros(KHFILE file, int up_to)
{
    while (KhFilePos(file) < up_to)
        KhFileWriteChar(file, 0);
}

TEST(KhFilePatchAddress, StoresTheDistanceFromPlaceholderToObject)
{
    EmptyBlockStacks();
    // Only the addresses of these are used, as keys that tie a field to its object; their values
    // are not read.
    int x, y, z, w;
    KhFileResetAddress();
    KHFILE file = KhFileOpen("fixups.bin", KHFILE_WRITE);
    WriteZeros(file, 40);
    // An object may be placed before a field names it. The field at 200 then holds 40 - 200 =
    // -160.
    KhFileSetAddress(file, &y);
    WriteZeros(file, 100);
    KhFileWriteAddress(file, &x);
    WriteZeros(file, 164);
    KhFileSetAddress(file, &x);
    WriteZeros(file, 200);
    KhFileWriteAddress(file, &y);
    KhFileWriteAddress(file, &z); // never set: stays 0
    KhFileWriteAddress(file, nullptr);
    // This field is at 212, and the first place given to w is 216. The second is 220, so the field
    // ends up as 220 - 212 = 8 and not 4.
    KhFileWriteAddress(file, &w);
    KhFileSetAddress(file, &w);
    WriteZeros(file, 220);
    KhFileSetAddress(file, &w); // set again: the target moves
    WriteZeros(file, 240);
    KhFileSetAddress(file, nullptr);
    KhFilePatchAddress(file);
    EXPECT_EQ(KhFilePos(file), 240);
    KhFileClose(file);
    // The fields for x, y, z and w are counted but not the null one. Of the places there are
    // three, since z has none, w is kept once though set twice, and null is not kept.
    EXPECT_EQ(ref_count, 4);
    EXPECT_EQ(pos_count, 3);

    std::string bytes = HostFileBytes("FIXUPS.BIN");
    const struct {
        int at, value;
    } fields[] = {{100, 64}, {200, -160}, {204, 0}, {208, 0}, {212, 8}};
    for (const auto &field : fields)
        EXPECT_EQ(Field((const unsigned char *)bytes.data(), field.at), field.value) << field.at;
}

TEST(KhFileWriteAddress, HaltsPastItsTable)
{
    EmptyBlockStacks();
    MakeTheFirstReport();
    static int objects[KHFILE_ADDRESSES + 1];
    KhFileResetAddress();
    KHFILE file = KhFileOpen("many.bin", KHFILE_WRITE);
    // Fills both tables to the last entry, so the next new object must halt in each of the two
    // calls.
    for (int i = 0; i < KHFILE_ADDRESSES; i++) {
        KhFileWriteAddress(file, &objects[i]);
        KhFileSetAddress(file, &objects[i]);
    }
    ConsoleCapture console;
    EXPECT_THROW(KhFileWriteAddress(file, &objects[KHFILE_ADDRESSES]), HostHalted);
    EXPECT_THROW(KhFileSetAddress(file, &objects[KHFILE_ADDRESSES]), HostHalted);
    KhFileSetAddress(file, &objects[0]); // a known one still moves
    EXPECT_EQ(console.Messages(), (Messages{"assert", "assert"}));
    KhFileClose(file);
}

TEST(KhFileAlign, FillsWithFEUpToTheMask)
{
    EmptyBlockStacks();
    const struct {
        // The mask is the alignment less one: 13 goes up to 16, 17 with a mask of 3 goes up to 20,
        // and a mask of 0 adds nothing.
        int position, mask, written;
    } cases[] = {{13, 15, 3}, {16, 15, 0}, {17, 3, 3}, {5, 0, 0}};
    for (const auto &c : cases) {
        KHFILE file = KhFileOpen("align.bin", KHFILE_WRITE);
        WriteZeros(file, c.position);
        EXPECT_EQ(KhFileAlign(file, c.mask), c.written) << c.position;
        KhFileClose(file);
        EXPECT_EQ(HostFileBytes("ALIGN.BIN"), std::string(c.position, 0) + std::string(c.written, '\xFE'));
    }
    std::string bytes(13, 0);
    // A memory file is open for reading only, so although 13 is not aligned no filler can be
    // written, and the count is 0.
    KHFILE file = MemoryFile(bytes);
    KhFileSeek(file, 13, KHFILE_FROM_START);
    EXPECT_EQ(KhFileAlign(file, 15), 0) << "a file that takes no bytes is left as it is";
    KhFileClose(file);
}
