// The file devices: name matching, the disc from a folder and from an image,
// descriptors and flags; and the I/O processor's answers.
#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/isoimage.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Tests write their files under the root reported by the library itself, so a file put here is the
// one a "host:" path finds.
static std::string HostPath(const std::string &name) { return std::string(HostFileHostRoot()) + "/" + name; }

// Folders come first because opening a stream for writing creates none. An existing file is
// replaced, and the temporary stream closes at the end of its statement, so the bytes can be read
// back as soon as this returns.
static void PutFile(const std::string &path, const std::string &bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads straight from disk, past the device code under test. A file that can't be opened gives an
// empty string.
static std::string FileText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The whole file behind a device path, or "missing".
static std::string ReadAll(const char *path)
{
    int fd = HostFileOpen(path, HOST_FILE_READ);
    if (fd < 0)
        return "missing";
    std::string bytes;
    // Smaller than the largest test file, so reading 5000 bytes takes five full chunks and a sixth
    // call that returns 0. A negative result ends the loop too, leaving the bytes read so far.
    char chunk[1000];
    for (int got; (got = HostFileRead(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, got);
    HostFileClose(fd);
    return bytes;
}

TEST(HostFileDevices, HostNamesMatchAnyCaseWithEitherSeparatorAndNoVersion)
{
    // Stored in mixed case, so none of the spellings below equals the name on disk. They add
    // doubled separators, a "./" step and a ";1" version.
    PutFile(HostPath("stuff/General.ptl"), "particles");
    const char *paths[] = {"host:STUFF\\GENERAL.PTL", "host0:stuff/general.ptl;1", "snfile:\\Stuff\\\\GENERAL.PTL",
                           "host:./STUFF/GENERAL.PTL"};
    for (const char *path : paths)
        EXPECT_EQ(ReadAll(path), "particles") << path;
    // In order: a folder, a path that steps up through "..", a device with no name after it, an
    // unknown device and a path with no device.
    const char *refused[] = {"host:STUFF", "host:STUFF\\..\\STUFF\\GENERAL.PTL", "host:", "nodevice:GENERAL.PTL",
                             "GENERAL.PTL"};
    for (const char *path : refused)
        EXPECT_EQ(ReadAll(path), "missing") << path;
}

TEST(HostFileDevices, WritingFindsAFileOfAnyCaseAndCreatesWithTheNameGiven)
{
    PutFile(HostPath("old.txt"), "old contents");
    int fd = HostFileOpen("host:OLD.TXT", HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_TRUNCATE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(HostFileWrite(fd, "new", 3), 3);
    HostFileClose(fd);
    // The new text is shorter than the old, so leftover bytes would show here if the open had not
    // truncated the file.
    EXPECT_EQ(FileText(HostPath("old.txt")), "new");

    fd = HostFileOpen("host:NEW.TXT", HOST_FILE_RDWR | HOST_FILE_APPEND);
    EXPECT_EQ(fd, -ENOENT) << "appending does not create";
    fd = HostFileOpen("host:NEW.TXT", HOST_FILE_WRITE | HOST_FILE_CREATE);
    ASSERT_GE(fd, 0);
    HostFileClose(fd);
    EXPECT_TRUE(fs::exists(HostPath("NEW.TXT")));
    // Creating makes the file only; a folder missing from its path makes the open fail.
    EXPECT_LT(HostFileOpen("host:NOFOLDER\\NEW.TXT", HOST_FILE_WRITE | HOST_FILE_CREATE), 0);
}

TEST(HostFileDevices, AppendWritesAtTheEndWhereverTheFileStands)
{
    PutFile(HostPath("LOG.TXT"), "one ");
    int fd = HostFileOpen("host:LOG.TXT", HOST_FILE_RDWR | HOST_FILE_APPEND);
    ASSERT_GE(fd, 0);
    // Moves to the start on purpose: a write that honoured this position would leave "two "
    // instead of "one two".
    EXPECT_EQ(HostFileSeek(fd, 0, HOST_FILE_FROM_START), 0);
    EXPECT_EQ(HostFileWrite(fd, "two", 3), 3);
    // Starts at a value other than the expected 0, so the check below proves that the request
    // filled it in.
    int status = -1;
    EXPECT_EQ(HostFileDeviceControl(fd, HOST_FILE_STATUS_REQUEST, &status), 0);
    EXPECT_EQ(status, 0);
    HostFileClose(fd);
    EXPECT_EQ(FileText(HostPath("LOG.TXT")), "one two");
}

TEST(HostFileDevices, DescriptorsAreTheLowestFreeUpToTheirLimit)
{
    PutFile(HostPath("A"), "a");
    int fds[HOST_FILE_MAX_OPEN];
    // Expecting descriptor i on turn i relies on earlier tests having closed all of theirs.
    for (int i = 0; i < HOST_FILE_MAX_OPEN; i++)
        EXPECT_EQ(fds[i] = HostFileOpen("host:A", HOST_FILE_READ), i);
    EXPECT_EQ(HostFileOpen("host:A", HOST_FILE_READ), -EMFILE);
    HostFileClose(fds[5]);
    // The freed slot is handed out again, so fds[5] is valid once more and the loop below can
    // close every entry.
    EXPECT_EQ(HostFileOpen("host:A", HOST_FILE_READ), 5);
    for (int fd : fds)
        EXPECT_EQ(HostFileClose(fd), 0);
    // One descriptor that was open a moment ago, then one just outside each end of the range. The
    // null passed to the status request must not matter, since the descriptor is refused.
    const int closed[] = {0, -1, HOST_FILE_MAX_OPEN};
    char byte;
    for (int fd : closed) {
        EXPECT_EQ(HostFileClose(fd), -EBADF);
        EXPECT_EQ(HostFileRead(fd, &byte, 1), -EBADF);
        EXPECT_EQ(HostFileSeek(fd, 0, HOST_FILE_FROM_START), -EBADF);
        EXPECT_EQ(HostFileDeviceControl(fd, HOST_FILE_STATUS_REQUEST, nullptr), -EBADF);
    }
}

// The same disc from a folder and from an image.
class HostDisc : public testing::TestWithParam<bool> {
protected:
    // Any 256 bytes in a row all differ, so a read that lands a few bytes off is noticed. At 5000
    // bytes the file spans three 2048-byte disc sectors.
    std::string big;
    void SetUp() override
    {
        for (int i = 0; i < 5000; i++)
            big += (char)(i * 7);
        std::map<std::string, std::string> files = {
            {"STUFF/GENERAL.PTL", "particles"}, {"SYS/IOPRP211.IMG", big}, {"README", "plain"}, {"EMPTY.BIN", ""}};
        std::string root = HostPath(GetParam() ? "disc.iso" : "disc");
        if (GetParam()) {
            // A fatal failure in SetUp makes googletest skip the test body, so no test runs
            // against a half-built disc.
            ASSERT_TRUE(WriteIsoImage(root, files));
        } else {
            for (const auto &file : files)
                PutFile(root + "/" + file.first, file.second);
        }
        ASSERT_EQ(HostFileSetDiscRoot(root.c_str()), 1);
    }
    // The disc root outlives the fixture object, so it is cleared here, which googletest does even
    // after a failed test.
    void TearDown() override { HostFileSetDiscRoot(nullptr); }
};

TEST_P(HostDisc, FilesOpenByTheEnginesNames)
{
    EXPECT_EQ(ReadAll("cdrom0:\\STUFF\\GENERAL.PTL;1"), "particles");
    EXPECT_EQ(ReadAll("cdrom0:\\stuff\\general.ptl"), "particles");
    EXPECT_EQ(ReadAll("cdrom0:\\README;1"), "plain");
    // An empty result differs from "missing", so this shows that a file of no bytes still opens.
    EXPECT_EQ(ReadAll("cdrom0:\\EMPTY.BIN;1"), "");
    EXPECT_EQ(ReadAll("cdrom0:\\SYS\\IOPRP211.IMG;1"), big);
    EXPECT_EQ(ReadAll("cdrom0:\\STUFF;1"), "missing");
    EXPECT_EQ(ReadAll("cdrom0:\\STUFF\\MISSING.PTL;1"), "missing");
}

TEST_P(HostDisc, ReadsAndSeeksAnywhereInAFile)
{
    int fd = HostFileOpen("cdrom0:\\SYS\\IOPRP211.IMG;1", HOST_FILE_READ | HOST_FILE_NOWAIT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(HostFileSeek(fd, 0, HOST_FILE_FROM_END), 5000);
    // The second read crosses a sector boundary: 8 bytes come before offset 2048 and 12 after. The
    // third touches three sectors, the fourth finds only 10 bytes left, and the last starts at the
    // end and gets 0, not an error.
    const struct {
        int offset, count, expected;
    } reads[] = {{0, 10, 10}, {2040, 20, 20}, {100, 4096, 4096}, {4990, 100, 10}, {5000, 1, 0}};
    for (const auto &read : reads) {
        char data[5000];
        EXPECT_EQ(HostFileSeek(fd, read.offset, HOST_FILE_FROM_START), read.offset);
        // Stops the test on a short read, because the next line takes that many bytes from the
        // uninitialised buffer.
        ASSERT_EQ(HostFileRead(fd, data, read.count), read.expected) << read.offset;
        EXPECT_EQ(std::string(data, read.expected), big.substr(read.offset, read.expected)) << read.offset;
        // The position moves by the bytes delivered, not those asked for: 4990 plus 10 gives 5000.
        EXPECT_EQ(HostFileSeek(fd, 0, HOST_FILE_FROM_CURRENT), read.offset + read.expected);
    }
    EXPECT_EQ(HostFileSeek(fd, -1, HOST_FILE_FROM_END), 4999);
    HostFileClose(fd);
}

TEST_P(HostDisc, IsReadOnly)
{
    const int writes[] = {HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_TRUNCATE, HOST_FILE_RDWR | HOST_FILE_APPEND};
    for (int flags : writes) {
        EXPECT_EQ(HostFileOpen("cdrom0:\\README;1", flags), -EROFS);
        // A name absent from the disc gets the same answer, even without the create flag, so the
        // refusal doesn't depend on finding the file.
        EXPECT_EQ(HostFileOpen("cdrom0:\\NEW.TXT;1", flags), -EROFS);
    }
}

INSTANTIATE_TEST_SUITE_P(FromFolderAndImage, HostDisc, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Image" : "Folder"; });

TEST(HostDiscRoot, WithoutADiscOrWithABadImageNothingOpens)
{
    HostFileSetDiscRoot(nullptr);
    EXPECT_EQ(HostFileOpen("cdrom0:\\README;1", HOST_FILE_READ), -ENODEV);
    PutFile(HostPath("notadisc.iso"), "not an image");
    EXPECT_EQ(HostFileSetDiscRoot(HostPath("notadisc.iso").c_str()), 0);
    EXPECT_EQ(HostFileSetDiscRoot(HostPath("nowhere").c_str()), 0);
}

// A folder's record claiming 4 GB once had the library set aside 4 GB
// before reading it.
TEST(HostDiscRoot, AFolderReachingPastTheImagesEndIsNotRead)
{
    std::string image = HostPath("longfolder.iso");
    ASSERT_TRUE(WriteIsoImage(image, {{"STUFF/GENERAL.PTL", "particles"}, {"README", "plain"}}));
    std::string bytes = FileText(image);
    // The root's record of the folder: its name's length 32 bytes in, its
    // folder flag 25 in, its byte count (little- then big-endian) 10 in.
    size_t record = std::string::npos;
    // The name follows its length byte, so it starts 33 bytes into the record, and the bound keeps
    // the index from wrapping below zero. The length and folder flag tell the record from other
    // places where the same letters occur.
    for (size_t name = bytes.find("STUFF"); name != std::string::npos; name = bytes.find("STUFF", name + 1))
        if (name >= 33 && bytes[name - 1] == 5 && (bytes[name - 33 + 25] & 2))
            record = name - 33;
    ASSERT_NE(record, std::string::npos);
    // Both halves spell 0xFBFC0000, about 4.2 GB. The explicit length of 8 is needed because the
    // literal starts with a zero byte, which would otherwise end the string at once.
    bytes.replace(record + 10, 8, std::string("\x00\x00\xFC\xFB\xFB\xFC\x00\x00", 8));
    PutFile(image, bytes);
    // The altered image is still accepted as a disc; the bad size matters only when the folder is
    // looked into.
    ASSERT_EQ(HostFileSetDiscRoot(image.c_str()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadAll("cdrom0:\\STUFF\\GENERAL.PTL;1"), "missing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "host: disc image " + image + ": folder /STUFF reaches past the image's end\n");
    // One bad folder doesn't spoil the rest of the disc: a file in the root still opens.
    EXPECT_EQ(ReadAll("cdrom0:\\README;1"), "plain");
    HostFileSetDiscRoot(nullptr);
}

TEST(HostIop, AnswersAfterTheBusyAnswersAskedForAndTracesEachCall)
{
    HostIopTraceClear();
    // The two busy answers are shared between calls: the reboot uses one and the first sync the
    // other, so the second sync reports done and the disc is ready at once.
    HostIopSetBusyAnswers(2);
    EXPECT_EQ(HostSifRebootIop("cdrom0:\\SYS\\IOPRP211.IMG;1"), 0);
    EXPECT_EQ(HostSifSyncIop(), 0);
    EXPECT_EQ(HostSifSyncIop(), 1);
    EXPECT_EQ(HostCdDiskReady(), 1);
    HostCdMediaMode(HOST_CD_MEDIA_DVD);
    EXPECT_STREQ(HostIopTrace(), "reboot cdrom0:\\SYS\\IOPRP211.IMG;1 (not yet)\n"
                                 "reboot done (not yet)\n"
                                 "reboot done\n"
                                 "disc ready\n"
                                 "media dvd\n");
}

TEST(HostIop, LoadsModulesThatExistOnTheirDevice)
{
    PutFile(HostPath("usr/local/sce/iop/modules/sio2man.irx"), "module");
    HostIopTraceClear();
    int first = sceSifLoadModule("host0:/usr/local/sce/iop/modules/sio2man.irx", 0, nullptr);
    EXPECT_GT(first, 0);
    // Loading the same file again, under another spelling, gives a new and higher number instead
    // of the first one. The trace keeps each path as the caller wrote it.
    EXPECT_GT(sceSifLoadModule("host0:/usr/local/sce/iop/modules/SIO2MAN.IRX", 0, nullptr), first);
    EXPECT_LT(sceSifLoadModule("host0:/usr/local/sce/iop/modules/padman.irx", 0, nullptr), 0);
    EXPECT_STREQ(HostIopTrace(), "module host0:/usr/local/sce/iop/modules/sio2man.irx\n"
                                 "module host0:/usr/local/sce/iop/modules/SIO2MAN.IRX\n"
                                 "module host0:/usr/local/sce/iop/modules/padman.irx missing\n");
}
