// Memory-card file calls over the host's card folders.
#include "host/hostmc.h"
#include "host/testsupport/consoletest.h"
#include "khps2/ps2mc.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

static std::string CardFile(int port, int slot, const std::string &name)
{
    return std::string(HostMcCardFolder(port, slot)) + "/" + name;
}

static std::vector<unsigned char> CardBytes(int port, int slot, const std::string &name)
{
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
    EXPECT_EQ(CardBytes(0, 0, "values.bin"),
              (std::vector<unsigned char>{0xFB, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0xFF, 0xFF, 0x34,
                                          0x12, 0x80, 0x00, 0x00, 0xC0, 0xBF, 'c',  'r',  'a',  't',  'e'}));

    fd = KhMcOpen(0, 0, "values.bin", MC_READ, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KhMcReadInt(fd), -5);
    EXPECT_EQ(KhMcReadUnsignedInt(fd), 0xDEADBEEFu);
    EXPECT_EQ(KhMcReadShort(fd), -1);
    EXPECT_EQ(KhMcReadShort(fd), 0x1234);
    EXPECT_EQ(KhMcReadChar(fd), -128);
    EXPECT_EQ(KhMcReadFloat(fd), -1.5f);
    unsigned char read_back[8] = {};
    EXPECT_EQ(KhMcRead(fd, read_back, sizeof read_back, 0), 5) << "only what the file holds";
    EXPECT_EQ(KhMcSeek(fd, 4, MC_FROM_START, 0), 4);
    EXPECT_EQ(KhMcReadUnsignedInt(fd), 0xDEADBEEFu);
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
    EXPECT_EQ(KhMcOpen(0, 0, "/slot.bin", MC_READ, 0), MC_ERROR_NOT_FOUND);
}

TEST(MemoryCard, FailuresGiveTheCardsNegativeResults)
{
    int fd = KhMcOpen(0, 0, "/data.bin", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    KhMcWriteInt(fd, 1, 0);
    struct Case {
        const char *what;
        int result, expected;
    } cases[] = {
        {"open a missing file", KhMcOpen(0, 0, "/missing.bin", MC_READ, 0), MC_ERROR_NOT_FOUND},
        {"open in a missing folder", KhMcOpen(0, 0, "/NoFolder/x.bin", MC_WRITE | MC_CREATE, 0),
         MC_ERROR_NOT_FOUND},
        {"open outside the card", KhMcOpen(0, 0, "../escape.bin", MC_WRITE | MC_CREATE, 0), MC_ERROR_DENIED},
        {"open with no access", KhMcOpen(0, 0, "/data.bin", MC_CREATE, 0), MC_ERROR_DENIED},
        {"open a card that is not there", KhMcOpen(2, 0, "/data.bin", MC_READ, 0), MC_ERROR_CARD},
        {"read a file open for writing", KhMcRead(fd, nullptr, 4, 0), MC_ERROR_DENIED},
        {"read an unknown descriptor", KhMcRead(99, nullptr, 4, 0), MC_ERROR_DENIED},
        {"delete a missing file", KhMcDelete(0, 0, "/missing.bin", 0), MC_ERROR_NOT_FOUND},
        {"seek before the start", KhMcSeek(fd, -1, MC_FROM_START, 0), MC_ERROR_DENIED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;

    HostMcFail(0, 0, MC_ERROR_CARD);
    EXPECT_EQ(KhMcWriteInt(fd, 2, 0), MC_ERROR_CARD);
    EXPECT_EQ(KhMcReadInt(fd), 0) << "a typed read that fails gives 0";
    EXPECT_EQ(KhMcOpen(0, 0, "/data.bin", MC_READ, 0), MC_ERROR_CARD);
    EXPECT_EQ(KhMcDelete(0, 0, "/data.bin", 0), MC_ERROR_CARD);
    HostMcFail(0, 0, 0);
    EXPECT_EQ(KhMcClose(fd, 0), 0);
    EXPECT_EQ(CardBytes(0, 0, "data.bin"), (std::vector<unsigned char>{1, 0, 0, 0}));
    EXPECT_EQ(KhMcDelete(0, 0, "/data.bin", 0), 0);
    EXPECT_FALSE(std::filesystem::exists(CardFile(0, 0, "data.bin")));

    std::vector<int> opened;
    for (int i = 0; i < HOST_MC_MAX_OPEN; i++)
        opened.push_back(KhMcOpen(0, 0, "/many.bin", MC_WRITE | MC_CREATE, 0));
    EXPECT_EQ(KhMcOpen(0, 0, "/many.bin", MC_WRITE | MC_CREATE, 0), MC_ERROR_TOO_MANY_OPEN);
    for (int each : opened)
        EXPECT_EQ(KhMcClose(each, 0), 0);
}

// Leaves other values where a call's own storage stood.
static __attribute__((noinline)) void UseTheStack(void)
{
    volatile unsigned char scribble[256];
    for (unsigned int i = 0; i < sizeof scribble; i++)
        scribble[i] = 0xA5;
}

TEST(MemoryCard, AWriteThatDoesNotWaitIsCollectedLater)
{
    int fd = KhMcOpen(0, 0, "/later.bin", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KhMcWriteInt(fd, 0x01020304, 1), 0) << "the request was taken";
    EXPECT_EQ(KhMcOpen(0, 0, "/other.bin", MC_WRITE | MC_CREATE, 0), MC_ERROR_BUSY)
        << "one request at a time";
    UseTheStack();
    int function = 0, result = 0;
    EXPECT_EQ(HostMcSync(MC_WAIT, &function, &result), MC_SYNC_DONE);
    EXPECT_EQ(function, MC_FUNC_WRITE);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(HostMcSync(MC_WAIT, &function, &result), MC_SYNC_NONE);
    EXPECT_EQ(KhMcClose(fd, 0), 0);
    EXPECT_EQ(CardBytes(0, 0, "later.bin"), (std::vector<unsigned char>{4, 3, 2, 1}));
}
