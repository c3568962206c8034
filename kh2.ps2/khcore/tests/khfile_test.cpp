// Handles of the three kinds, paths on each device, the shared read
// buffers, whole-file loads, typed reads and writes, path operations,
// modules and the disc's start-up.
#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/isoimage.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"

#include <cstring>

using Messages = std::vector<std::string>;

// Builds the message the console must hold after an open that succeeds. The handle is part of the
// text, so a caller has to know which slot the open will take.
static std::string Opened(const std::string &path, int handle)
{
    return "opening file " + path + " ok!(" + std::to_string(handle) + ")";
}

// The caller passes the path as the message shows it, so a path that is too long must already be
// cut to 255 characters.
static std::string OpenFailed(const std::string &path)
{
    return "!!!!!!!!!!!!!!!!!!! opening file " + path + " failed!!!!!!!!!!!!!!!!!!!!1";
}

// Takes the size from the open file and then shrinks the string to the count that was read, so a
// short read shows up as a shorter string. For handle 0 both the size and the count are 0, so a
// failed open gives an empty string and a failed comparison.
static std::string ReadWhole(KHFILE file)
{
    std::string bytes(KhFileOpenSize(file), 0);
    bytes.resize(KhFileRead(file, bytes.data(), bytes.size()));
    return bytes;
}

TEST(KhFileOpen, BuildsThePathOfEachDevice)
{
    DeviceAsAtStart files;
    MakeTheFirstReport();
    // The disc and the host hold different bytes under the same name, so the bytes read back tell
    // which of the two was opened.
    PutDiscFile("stuff/general.ptl", "from the disc");
    PutHostFile("stuff/general.ptl", "from the host");
    PutHostFile("readme.txt", "readme");
    // In these rows each path comes out in capitals, a folder is joined to the name with one
    // backslash, and KHFILE_CDROM ends the path with ";1" where KHFILE_DVDROM does not.
    const struct {
        int device;
        const char *folder, *name, *path, *bytes;
    } cases[] = {
        {KHFILE_CDROM, "", "stuff\\general.ptl", "cdrom0:\\STUFF\\GENERAL.PTL;1", "from the disc"},
        {KHFILE_DVDROM, "", "stuff\\general.ptl", "cdrom0:\\STUFF\\GENERAL.PTL", "from the disc"},
        {KHFILE_CDROM, "Stuff", "general.ptl", "cdrom0:\\STUFF\\GENERAL.PTL;1", "from the disc"},
        {KHFILE_HOST, "", "readme.txt", "host:README.TXT", "readme"},
        {KHFILE_SNFILE, "stuff", "General.Ptl", "snfile:STUFF\\GENERAL.PTL", "from the host"},
    };
    for (const auto &c : cases) {
        KhFileInitEx(c.device, 0);
        KhFileSetCurrentDirectory(c.folder);
        // Captures from here, after the device and folder are set, so that the open's message is
        // the only one expected.
        ConsoleCapture console;
        KHFILE file = KhFileOpen(c.name, KHFILE_READ);
        // The handle is 1 in each round because the file of the round before was closed and its
        // slot is free again.
        EXPECT_EQ(console.Messages(), Messages{Opened(c.path, 1)});
        EXPECT_EQ(ReadWhole(file), c.bytes) << c.path;
        KhFileClose(file);
    }
}

TEST(KhFileOpen, ReadsTheDiscFromAnImage)
{
    DeviceAsAtStart files;
    // An ISO 9660 sector holds 2048 bytes, so 10000 bytes fill four sectors and 1808 bytes of a
    // fifth. The end of the file therefore falls inside a sector.
    std::string big = Pattern(10000, 3);
    ASSERT_TRUE(WriteIsoImage(HostFilePath("game.iso"), {{"STUFF/GENERAL.PTL", big}, {"SYS/STREAM.IRX", "irx"}}));
    ASSERT_EQ(HostFileSetDiscRoot(HostFilePath("game.iso").c_str()), 1);
    KhFileInitEx(KHFILE_CDROM, 0);
    // Buffering is chosen when a file is opened, so the flag has to be set before the open below
    // for the reads to go through the shared buffers.
    khfile_buffering_enabled = 1;
    KHFILE file = KhFileOpen("stuff\\general.ptl", KHFILE_READ);
    ASSERT_NE(file, 0);
    EXPECT_EQ(ReadWhole(file), big);
    KhFileClose(file);
    // The buffer is twice as large as the file, so the load has to stop at the file's own size and
    // return 10000, not the size of the buffer.
    std::string loaded(20000, 0);
    EXPECT_EQ(KhFileLoadBuffer("stuff\\general.ptl", loaded.data(), loaded.size()), 10000);
    EXPECT_EQ(loaded.substr(0, 10000), big);
    EXPECT_GT(KhFileSifLoadModule("SYS\\STREAM.IRX", 0, nullptr), 0);
}

TEST(KhFileOpen, RefusesPathsAndFoldersBeyond255Characters)
{
    MakeTheFirstReport();
    std::string longest(250, 'A'); // with "host:", 255 characters
    PutHostFile(longest, "fits");
    KHFILE file = KhFileOpen(longest.c_str(), KHFILE_READ);
    EXPECT_EQ(ReadWhole(file), "fits");
    KhFileClose(file);

    ConsoleCapture console;
    // One more character makes 256 with "host:" in front, the first length that is refused.
    std::string longer = longest + "A";
    EXPECT_EQ(KhFileOpen(longer.c_str(), KHFILE_READ), 0);
    // The message shows the path cut to 255 characters, which is exactly the name of the file that
    // opened above. The open still returns 0, so a path that is too long is refused and not opened
    // under its shortened name.
    EXPECT_EQ(console.Messages(), Messages{OpenFailed(("host:" + longer).substr(0, 255))});

    std::string folder(254, 'f'); // with its backslash, 255 characters
    KhFileSetCurrentDirectory(folder.c_str());
    EXPECT_EQ(working_dir, folder + "\\");
    // With its backslash this folder would take 256 characters. The refusal leaves the folder set
    // before it in place.
    KhFileSetCurrentDirectory((folder + "f").c_str());
    EXPECT_EQ(working_dir, folder + "\\") << "a longer one is refused";
    // The folder is shared by the whole process, so it is emptied here or it would go in front of
    // names opened later. An empty name stores no backslash.
    KhFileSetCurrentDirectory("");
    EXPECT_STREQ(working_dir, "");
}

TEST(KhFileOpen, AModeOutsideTheFourHalts)
{
    MakeTheFirstReport();
    ConsoleCapture console;
    // The halt arrives as an exception, which lets the test go on and look at the message the
    // assert printed.
    EXPECT_THROW(KhFileOpen("any", 4), HostHalted);
    EXPECT_EQ(console.Messages(), Messages{"assert"});
}

TEST(KhFileOpen, SixteenDeviceFilesAtMost)
{
    PutHostFile("A", "a");
    KHFILE files[KHFILE_DEVICE_FILES];
    // A handle is the index of the file's record plus one, which keeps 0 free to mean that an open
    // failed.
    for (int i = 0; i < KHFILE_DEVICE_FILES; i++)
        EXPECT_EQ(files[i] = KhFileOpen("a", KHFILE_READ), i + 1);
    MakeTheFirstReport();
    ConsoleCapture console;
    EXPECT_EQ(KhFileOpen("a", KHFILE_READ), 0) << "the platform's descriptor 16 has no record";
    EXPECT_EQ(console.Messages(), Messages{OpenFailed("host:A")});
    // Closing files[3] gives back handle 4, the only free one, so the next open has to return 4
    // again.
    KhFileClose(files[3]);
    EXPECT_EQ(files[3] = KhFileOpen("a", KHFILE_READ), 4);
    for (KHFILE file : files)
        KhFileClose(file);
}

TEST(KhFileOpen, ReadWithoutWaitingMeasuresTheSize)
{
    PutHostFile("ASYNC.BIN", Pattern(300));
    // The size is already known when this open returns, before anything has been read, and the
    // status is 0 at that point too.
    KHFILE file = KhFileOpen("async.bin", KHFILE_READ_NOWAIT);
    EXPECT_EQ(KhFileOpenSize(file), 300);
    EXPECT_EQ(KhFileStatus(file), 0);
    EXPECT_EQ(ReadWhole(file), Pattern(300));
    KhFileClose(file);
}

TEST(KhFileHandles, OutsideTheTablesOrClosedStandForNoFile)
{
    MakeTheFirstReport();
    unsigned char memory[8] = {};
    // Opened and closed at once to get a handle that lies inside the memory table but has no file
    // behind it any more.
    KHFILE closed_memory = KhMemFileOpen(memory, sizeof memory, KHFILE_READ);
    KhFileClose(closed_memory);
    // 17 is the first handle past the sixteen device files. Each handle in the list must give the
    // same answers, whether it is negative, zero, between tables or closed.
    const KHFILE handles[] = {-5, 0, 17, 1023, closed_memory, 1044, 2047, 2048, 2068, 100000};
    for (KHFILE handle : handles) {
        char byte = 'x';
        EXPECT_EQ(KhFileRead(handle, &byte, 1), 0) << handle;
        // A read that returns 0 leaves the caller's memory as it was. Reads and sizes answer 0 for
        // no file, while seeks, positions and writes answer -1.
        EXPECT_EQ(byte, 'x');
        EXPECT_EQ(KhFileSeek(handle, 3, KHFILE_FROM_START), -1) << handle;
        EXPECT_EQ(KhFilePos(handle), -1) << handle;
        EXPECT_EQ(KhFileOpenSize(handle), 0) << handle;
        EXPECT_EQ(KhFileWrite(handle, "x", 1), -1) << handle;
        EXPECT_EQ(KhMemFileAddr(handle), nullptr) << handle;
        // Closing a handle without a file does nothing, and for closed_memory this is a second
        // close.
        KhFileClose(handle);
    }
}

TEST(KhFileStatus, HaltsForAFileThatIsNotADeviceFile)
{
    MakeTheFirstReport();
    unsigned char memory[8] = {};
    KHFILE file = KhMemFileOpen(memory, sizeof memory, KHFILE_READ);
    ConsoleCapture console;
    // The other calls answer with a value when a handle does not suit them, but this one halts,
    // even though the memory file is open and valid.
    EXPECT_THROW(KhFileStatus(file), HostHalted);
    EXPECT_EQ(console.Messages(), Messages{"assert"});
    // The halt left the file open, so it still has to be closed to give its slot back.
    KhFileClose(file);
}

TEST(KhFileSize, IsMinusOneForNoNameOrNoFile)
{
    PutHostFile("SIZED.BIN", Pattern(123));
    EXPECT_EQ(KhFileSize("sized.bin"), 123);
    MakeTheFirstReport();
    ConsoleCapture console;
    EXPECT_EQ(KhFileSize(""), -1);
    EXPECT_EQ(KhFileSize(nullptr), -1);
    // An empty or null name is turned away before an open is tried, so there is no message. The
    // missing file below does go through an open, which is why it comes after this check.
    EXPECT_EQ(console.Text(), "") << "nothing opened";
    EXPECT_EQ(KhFileSize("missing.bin"), -1);
}

TEST(KhFileLoadBuffer, NeedsABufferOfAtLeastTheFileSize)
{
    PutHostFile("LOAD.BIN", Pattern(100));
    PutHostFile("EMPTY.BIN", "");
    // With 99 bytes the file is one byte too long and nothing is loaded, while 100 is an exact
    // fit. The claimed size of 0x7fffffff is far more than the 200 bytes really there, so that row
    // passes only if no more than the file's 100 bytes are written.
    const struct {
        const char *name;
        int buffer_size, loaded;
    } cases[] = {
        {"load.bin", 99, 0}, {"load.bin", 100, 100}, {"load.bin", 0x7fffffff, 100}, {"empty.bin", 100, 0},
        {"missing.bin", 100, 0},
    };
    for (const auto &c : cases) {
        // The filler byte shows which part of the buffer was written. After a refused load all 200
        // bytes must still hold it.
        std::string buffer(200, '\xEE');
        EXPECT_EQ(KhFileLoadBuffer(c.name, buffer.data(), c.buffer_size), c.loaded) << c.buffer_size;
        EXPECT_EQ(buffer, Pattern(c.loaded) + std::string(200 - c.loaded, '\xEE')) << c.buffer_size;
    }
    EXPECT_EQ(file_info[0].descriptor, 0) << "every file closed again";
}

TEST(KhFileLoad, GivesAWholeFileInABlockOfItsOwnUnbuffered)
{
    PutHostFile("LOAD.BIN", Pattern(70000));
    PutHostFile("EMPTY.BIN", "");
    const int buffering = khfile_buffering_enabled;
    khfile_buffering_enabled = 1;
    // A buffered read stamps the buffer it uses. Stamps that are the same before and after the
    // load show that it went round the shared buffers, although buffering was on.
    std::vector<unsigned int> stamps;
    for (const KHFILEBUFF &buffer : file_buff)
        stamps.push_back(buffer.stamp);
    int before = totalloc;
    char *block = (char *)KhFileLoad("load.bin");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 70000), Pattern(70000));
    // The total grows by the file's size alone, with nothing added for bookkeeping.
    EXPECT_EQ(totalloc, before + 70000);
    // The block belongs to the caller, who has to free it. Without this the last check of totalloc
    // would fail.
    KhMemFreeFn(block, "test", __LINE__);
    EXPECT_EQ(khfile_buffering_enabled, 1) << "restored";
    for (size_t i = 0; i < stamps.size(); i++)
        EXPECT_EQ(file_buff[i].stamp, stamps[i]) << "read in one piece";
    // An empty file gives null just as a missing one does, so a caller cannot tell the two apart
    // by the result.
    EXPECT_EQ(KhFileLoad("empty.bin"), nullptr);
    EXPECT_EQ(KhFileLoad("missing.bin"), nullptr);
    EXPECT_EQ(totalloc, before);
    khfile_buffering_enabled = buffering;
}

TEST(KhMemFile, SeeksAndReadsWithinItsBytes)
{
    std::string bytes = Pattern(100);
    KHFILE file = KhMemFileOpen(bytes.data(), 100, KHFILE_READ);
    EXPECT_EQ(file, KHFILE_MEMORY_FIRST);
    EXPECT_EQ(KhFileOpenSize(file), 100);
    // The steps run in order on one open file, so each starts where the last read stopped. The
    // read at 20 takes nothing, so 10 from there is 30; five bytes read make 35, and -5 leads back
    // to 30. From the end the offset is subtracted: 100 less 30 is 70, and 100 less 105 is -5.
    const struct {
        int offset, origin, position, count, got;
    } steps[] = {
        {0, KHFILE_FROM_END, 100, 10, 0},
        {10, KHFILE_FROM_START, 10, 200, 90},
        {20, KHFILE_FROM_START, 20, 0, 0},
        {10, KHFILE_FROM_CURRENT, 30, 5, 5},
        {-5, KHFILE_FROM_CURRENT, 30, 1, 1},
        {30, KHFILE_FROM_END, 70, 30, 30},
        {105, KHFILE_FROM_END, -5, 10, 0}, // before the start: nothing to read
        {-1, KHFILE_FROM_START, -1, 10, 0},
    };
    for (const auto &step : steps) {
        EXPECT_EQ(KhFileSeek(file, step.offset, step.origin), step.position);
        EXPECT_EQ(KhFilePos(file), step.position);
        // A negative position has no address inside the bytes, so the pointer is compared only
        // from 0 on.
        if (step.position >= 0) {
            EXPECT_EQ(KhMemFileAddr(file), bytes.data() + step.position);
        }
        char got[200];
        EXPECT_EQ(KhFileRead(file, got, step.count), step.got) << step.offset << " " << step.origin;
        // A negative position would turn into a huge unsigned one and make substr throw. Nothing
        // was read in those steps, so an empty piece from 0 serves as well.
        EXPECT_EQ(std::string(got, step.got), bytes.substr(step.position < 0 ? 0 : step.position, step.got));
    }
    KhFileClose(file);
}

TEST(KhMemFileOpen, RefusesNoBytesOtherModesAndATwentyFirstFile)
{
    char bytes[4];
    // A size of zero or below and a mode other than reading are refused with 0 and use up no slot,
    // as the loop below still gets the first one.
    EXPECT_EQ(KhMemFileOpen(bytes, 0, KHFILE_READ), 0);
    EXPECT_EQ(KhMemFileOpen(bytes, -4, KHFILE_READ), 0);
    EXPECT_EQ(KhMemFileOpen(bytes, 4, KHFILE_WRITE), 0);
    for (int slot = 0; slot < KHFILE_MEMORY_FILES; slot++)
        EXPECT_EQ(KhMemFileOpen(bytes, 4, KHFILE_READ), KHFILE_MEMORY_FIRST + slot);
    EXPECT_EQ(KhMemFileOpen(bytes, 4, KHFILE_READ), 0);
    // With the table full, the freed slot is the only one left, so the next open must return this
    // same handle.
    KhMemFileClose(KHFILE_MEMORY_FIRST + 7);
    EXPECT_EQ(KhMemFileOpen(bytes, 4, KHFILE_READ), KHFILE_MEMORY_FIRST + 7);
    for (int slot = 0; slot < KHFILE_MEMORY_FILES; slot++)
        KhMemFileClose(KHFILE_MEMORY_FIRST + slot); // they read bytes of this frame
}

// Gives the index of the shared buffer a device file holds, or -1 when it holds none. The handle
// must be one of a device file, since it indexes file_info directly.
static int BufferOf(KHFILE file)
{
    const KHFILEBUFF *buffer = file_info[file - 1].buffer;
    return buffer ? buffer - file_buff : -1;
}

TEST(KhFileRead, FiveBufferedFilesTakeTheOldestBuffer)
{
    // The buffers and their stamps last as long as the process, so reads in earlier tests would
    // change which buffer is the oldest.
    InFreshProcess([] {
        const int size = 100000;
        KHFILE files[5];
        khfile_buffering_enabled = 1;
        for (int i = 0; i < 5; i++) {
            std::string name = "F" + std::to_string(i);
            PutHostFile(name, Pattern(size, i * 10));
            files[i] = KhFileOpen(name.c_str(), KHFILE_READ);
        }
        // The files keep the buffering they were opened with, so switching it off here does not
        // change how the reads below work.
        khfile_buffering_enabled = 0;
        int positions[5] = {};
        // All stamps start at 0, so the first two both take buffer 0.
        const struct {
            // After five reads files 1 to 4 hold buffers 0 to 3. File 0 then needs one again and
            // takes buffer 0, the oldest, from file 1. File 1 comes next and takes buffer 1 from
            // file 2, which in turn takes buffer 2 from file 3. A loser of -1 means that no file
            // lost a buffer.
            int file, buffer, loser;
        } reads[] = {{0, 0, -1}, {1, 0, 0}, {2, 1, -1}, {3, 2, -1}, {4, 3, -1}, {0, 0, 1}, {1, 1, 2}, {2, 2, 3}};
        for (const auto &read : reads) {
            SCOPED_TRACE(read.file);
            char got[10];
            ASSERT_EQ(KhFileRead(files[read.file], got, 10), 10);
            EXPECT_EQ(std::string(got, 10), Pattern(size, read.file * 10).substr(positions[read.file], 10))
                << "a file whose buffer was taken reads the same bytes";
            // Each file reads on from its own position, so file 0 gets bytes 10 to 19 the second
            // time, though its buffer was given away in between.
            positions[read.file] += 10;
            EXPECT_EQ(BufferOf(files[read.file]), read.buffer);
            if (read.loser >= 0) {
                // The file that lost its buffer must no longer point at it, or it would read
                // another file's bytes as its own.
                EXPECT_EQ(BufferOf(files[read.loser]), -1);
            }
        }
        for (KHFILE file : files)
            KhFileClose(file);
        // Closing a file has to clear the owner of its buffer too, or the buffer would go on
        // pointing at a record that another file may take.
        for (const KHFILEBUFF &buffer : file_buff)
            EXPECT_EQ(buffer.owner, nullptr);
    });
}

TEST(KhFileRead, BufferedAndUnbufferedStopAtTheEndAndSeekTheirOwnWay)
{
    const int size = 70000;
    std::string bytes = Pattern(size, 5);
    PutHostFile("BIG.BIN", bytes);
    // Each step opens the file afresh, so an offset from the current position counts from 0. From
    // the end, 70000 less 10 and 70000 plus -10 both give 69990, so the sign a caller needs
    // depends on whether the file is buffered.
    const struct {
        int buffered, offset, origin, position, count, got;
    } steps[] = {
        {1, size, KHFILE_FROM_START, size, 1, 0},
        {1, size - 10, KHFILE_FROM_START, size - 10, 100, 10},
        {1, 65530, KHFILE_FROM_START, 65530, 20, 20}, // across two windows
        {1, 10, KHFILE_FROM_END, size - 10, 5, 5},    // the size less the offset
        {1, 6000, KHFILE_FROM_CURRENT, 6000, 3000, 3000},
        {1, -1, KHFILE_FROM_START, -1, 4, 0}, // before the start: nothing to read
        {0, -10, KHFILE_FROM_END, size - 10, 100, 10}, // the platform adds the offset
        {0, 5, KHFILE_FROM_START, 5, 10, 10},
        {0, 5, KHFILE_FROM_CURRENT, 5, 10, 10},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.position);
        // Set before the open, because that is when a file takes on its buffering.
        khfile_buffering_enabled = step.buffered;
        KHFILE file = KhFileOpen("big.bin", KHFILE_READ);
        ASSERT_NE(file, 0);
        EXPECT_EQ(KhFileSeek(file, step.offset, step.origin), step.position);
        EXPECT_EQ(KhFilePos(file), step.position);
        std::string got(step.count, 0);
        EXPECT_EQ(KhFileRead(file, got.data(), step.count), step.got);
        // Skipped when nothing was read, since a position of -1 would make substr throw.
        if (step.got) {
            EXPECT_EQ(got.substr(0, step.got), bytes.substr(step.position, step.got));
        }
        KhFileClose(file);
    }
}

TEST(KhFileRead, TypedReadsAreLittleEndianAndSigned)
{
    // In order these are 0x3FC00000, which is 1.5 as a float, then -2, 0xDEADBEEF, the short -2,
    // and the chars -128 and 127. The last two bytes are left over, too few for the int read after
    // them.
    const unsigned char bytes[] = {0x00, 0x00, 0xC0, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xAD,
                                   0xDE, 0xFE, 0xFF, 0x80, 0x7F, 0x01, 0x02};
    KHFILE file = KhMemFileOpen((void *)bytes, sizeof bytes, KHFILE_READ);
    EXPECT_EQ(KhFileReadFloat(file), 1.5f);
    EXPECT_EQ(KhFileReadInt(file), -2);
    EXPECT_EQ(KhFileReadUnsignedInt(file), 0xDEADBEEFu);
    EXPECT_EQ(KhFileReadShort(file), -2);
    EXPECT_EQ(KhFileReadChar(file), -128);
    EXPECT_EQ(KhFileReadChar(file), 127);
    // The cut-off read gives 0 and not the 0x0201 that the two bytes would make. It also uses them
    // up, so the short read that follows finds nothing and gives 0 as well.
    EXPECT_EQ(KhFileReadInt(file), 0) << "the file ends after two bytes";
    EXPECT_EQ(KhFileReadShort(file), 0);
    KhFileClose(file);
}

TEST(KhFileWrite, TypedWritesAreLittleEndianAndReturnTheirCounts)
{
    DeviceAsAtStart files;
    KHFILE file = KhFileOpen("typed.bin", KHFILE_WRITE);
    ASSERT_NE(file, 0);
    EXPECT_EQ(KhFileOpenSize(file), 0);
    EXPECT_EQ(KhFileWriteFloat(file, 1.5f), 4);
    EXPECT_EQ(KhFileWriteInt(file, -2), 4);
    EXPECT_EQ(KhFileWriteUnsignedInt(file, 0xDEADBEEF), 4);
    EXPECT_EQ(KhFileWriteShort(file, 0x1234), 2);
    EXPECT_EQ(KhFileWriteChar(file, 0x56), 1);
    // The terminating zero is not written, so the count is the length of the text.
    EXPECT_EQ(KhFileWriteString(file, "abc"), 3);
    EXPECT_EQ(KhFileWriteStringV(file, "%d-%s", 7, "x"), 3);
    // Formatted text is cut to 1023 characters, and the count returned is that of the cut text.
    EXPECT_EQ(KhFileWriteStringV(file, "%s", std::string(2000, 'y').c_str()), 1023);
    KhFileClose(file);
    // The length 21 is given because the text has zero bytes in it: 4, 4, 4, 2, 1, 3 and 3. The
    // literal is split after \x56 because a, b and c are hex digits and would be taken into the
    // escape.
    EXPECT_EQ(HostFileBytes("TYPED.BIN"), std::string("\x00\x00\xC0\x3F\xFE\xFF\xFF\xFF\xEF\xBE\xAD\xDE\x34\x12\x56"
                                                      "abc7-x",
                                                      21) +
                                              std::string(1023, 'y'));

    PutDiscFile("READONLY.BIN", "x");
    KhFileInitEx(KHFILE_CDROM, 0);
    file = KhFileOpen("readonly.bin", KHFILE_READ);
    EXPECT_LT(KhFileWriteInt(file, 1), 0) << "the platform's refusal";
    KhFileClose(file);
}

TEST(KhFileAppend, AddsToTheEndOfAnExistingFile)
{
    PutHostFile("LOG.TXT", "one ");
    KHFILE file = KhFileOpen("log.txt", KHFILE_APPEND);
    // The size is that of the bytes already in the file when it is opened, here the four of "one
    // ".
    EXPECT_EQ(KhFileOpenSize(file), 4);
    EXPECT_EQ(KhFileWriteString(file, "two"), 3);
    KhFileClose(file);
    EXPECT_EQ(HostFileBytes("LOG.TXT"), "one two");
}

TEST(KhFilePaths, AppendAndExtract)
{
    // Each operation returns the length of what it stored. The file name without its extension is
    // cut at the last dot, so "archive.tar.gz" keeps ".tar", and a name without a dot is given
    // back whole as its own extension.
    const struct {
        int (*operation)(char *, const char *);
        const char *path, *result;
    } extracts[] = {
        {KhFileExtractPath, "gfx\\particle.raw", "gfx\\"},
        {KhFileExtractPath, "a\\b\\c.d", "a\\b\\"},
        {KhFileExtractPath, "particle.raw", ""},
        {KhFileExtractFilename, "gfx\\particle.raw", "particle.raw"},
        {KhFileExtractFilename, "particle.raw", "particle.raw"},
        {KhFileExtractFile, "gfx\\particle.raw", "particle"},
        {KhFileExtractFile, "gfx\\archive.tar.gz", "archive.tar"},
        {KhFileExtractFile, "noext", "noext"},
        {KhFileExtractFile, "v1.2\\readme", "readme"}, // the dot is a folder's
        {KhFileExtractExt, "gfx\\particle.raw", "raw"},
        {KhFileExtractExt, "noext", "noext"},
    };
    for (const auto &e : extracts) {
        char dest[64];
        EXPECT_EQ(e.operation(dest, e.path), (int)strlen(e.result)) << e.path;
        EXPECT_STREQ(dest, e.result) << e.path;
        // Source and destination may be the same buffer, so an operation must not overwrite
        // characters it has yet to read.
        char in_place[64];
        strcpy(in_place, e.path);
        e.operation(in_place, in_place);
        EXPECT_STREQ(in_place, e.result) << e.path << " in place";
    }
    // A backslash is added only where the folder does not end in one. Both rows give 5 + 1 + 11 =
    // 17 characters.
    const char *folders[] = {"stuff", "stuff\\"};
    for (const char *folder : folders) {
        char dest[64];
        EXPECT_EQ(KhFileAppendPath(dest, folder, "general.ptl"), 17);
        EXPECT_STREQ(dest, "stuff\\general.ptl");
    }
}

TEST(KhFileSifLoadModule, LoadsFromTheCurrentDeviceAndReportsAMissingModule)
{
    DeviceAsAtStart files;
    MakeTheFirstReport();
    PutDiscFile("SYS/SIO2MAN.IRX", "irx");
    PutHostFile("modules/padman.irx", "irx");
    KhFileSetCurrentDirectory("levels"); // not used for modules
    HostIopTraceClear();
    KhFileInitEx(KHFILE_CDROM, 0);
    // Starting the disc writes to the trace itself, so it is cleared again to leave only the
    // modules.
    HostIopTraceClear();
    EXPECT_GT(KhFileSifLoadModule("SYS\\sio2man.irx", 0, nullptr), 0);
    ConsoleCapture console;
    EXPECT_LT(KhFileSifLoadModule("SYS\\MISSING.IRX", 0, nullptr), 0);
    EXPECT_EQ(console.Messages(), Messages{"Unable to load SIF module cdrom0:\\SYS\\MISSING.IRX;1"});
    KhFileInitEx(KHFILE_HOST, 0);
    // On the disc a module's path is put in capitals and ends in ";1", but on the host it is
    // passed on as it was written.
    EXPECT_GT(KhFileSifLoadModule("modules\\padman.irx", 0, nullptr), 0);
    EXPECT_STREQ(HostIopTrace(), "module cdrom0:\\SYS\\SIO2MAN.IRX;1\n"
                                 "module cdrom0:\\SYS\\MISSING.IRX;1 missing\n"
                                 "module host:modules\\padman.irx\n");
}

TEST(KhFileInit, StartsTheDiscWithTheIopImageWaitingForEachStep)
{
    DeviceAsAtStart files;
    // busy is how many times the platform answers "not yet" in all, not for each step. In the
    // first row the reboot uses up both answers, so the disc is ready at once; in the second there
    // is no reboot and the wait for the disc gets the one answer. After a reboot the rpc and cd
    // starts are done again.
    const struct {
        int device, reboot, busy;
        const char *trace;
    } cases[] = {
        {KHFILE_CDROM, 1, 2,
         "rpc init\ncd init\n"
         "reboot cdrom0:\\SYS\\IOPRP211.IMG;1 (not yet)\nreboot cdrom0:\\SYS\\IOPRP211.IMG;1 (not yet)\n"
         "reboot cdrom0:\\SYS\\IOPRP211.IMG;1\nreboot done\n"
         "rpc init\ncd init\nmedia cd\nfs reset\ndisc ready\n"},
        {KHFILE_DVDROM, 0, 1, "rpc init\ncd init\nmedia dvd\nfs reset\ndisc ready (not yet)\ndisc ready\n"},
        {KHFILE_HOST, 1, 0, ""},
        {KHFILE_SNFILE, 1, 0, ""},
    };
    for (const auto &c : cases) {
        HostIopTraceClear();
        HostIopSetBusyAnswers(c.busy);
        KhFileInitEx(c.device, c.reboot);
        EXPECT_STREQ(HostIopTrace(), c.trace);
        EXPECT_EQ(khfile_deviceid, c.device);
    }
    HostIopTraceClear();
    KhFileInit(KHFILE_CDROM);
    EXPECT_NE(strstr(HostIopTrace(), "reboot done"), nullptr) << "KhFileInit reboots";
}

TEST(KhFileInit, ClearsTheMemoryFiles)
{
    char bytes[4] = {1, 2, 3, 4};
    KHFILE file = KhMemFileOpen(bytes, 4, KHFILE_READ);
    KhFileInitEx(KHFILE_HOST, 0);
    // The handle from before the start no longer has a file, so the read gives 0, and the next
    // open gets the same slot.
    EXPECT_EQ(KhFileRead(file, bytes, 4), 0);
    EXPECT_EQ(KhMemFileOpen(bytes, 4, KHFILE_READ), file);
    KhFileClose(file);
}

TEST(KhFileLog, WritesTheRecordWithItsCountAndEndWord)
{
    MakeTheFirstReport();
    filelog_data = (unsigned char *)KhMemAllocFn(3, "test", __LINE__);
    memcpy(filelog_data, "abc", 3);
    filelog_size = 3;
    ConsoleCapture console;
    logEnd();
    EXPECT_EQ(console.Messages(), Messages{"File Logging info generated"});
    // The first word is 7, the three bytes of the record plus the four of the end word. The length
    // 11 is given because the text holds zero bytes.
    EXPECT_EQ(HostFileBytes("filesim.log"), std::string("\x07\x00\x00\x00" "abc" "\x05\x00\x00\x00", 11));
    EXPECT_EQ(filelog_data, nullptr);
    logEnd(); // without a record, nothing
}
