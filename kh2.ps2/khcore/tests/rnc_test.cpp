// RNC method-2 unpacking: streams to their bytes, the in-place placement of
// packed files, plain files, and damaged input refused without harm.
#include "host/hosttimer.h"
#include "host/testsupport/consoletest.h"
#include "khcore/rnc.h"
#include "khcore/tests/filetest.h"
#include "khcore/tests/firstreport.h"
#include "khcore/tests/rncpack.h"

#include <random>

using Messages = std::vector<std::string>;

// The header from the unpacked size on, as KhPPUnpack takes it, before a
// hand-made stream.
static std::string HeaderAndStream(unsigned int unpacked, const std::string &stream)
{
    std::string bytes;
    for (unsigned int value : {unpacked, (unsigned int)stream.size()})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += (char)(value >> shift);
    return bytes + std::string(6, '\0') + stream;
}

// Unpacks into a buffer with guard bytes on both sides, which must survive.
static int Unpack(const std::string &source, unsigned int size, std::string *out)
{
    std::string buffer(size + 64, '\x5A');
    int got = KhPPUnpack(source.data(), buffer.data() + 32);
    EXPECT_EQ(buffer.substr(0, 32), std::string(32, '\x5A')) << "written before the output";
    EXPECT_EQ(buffer.substr(32 + size), std::string(32, '\x5A')) << "written past the output";
    *out = buffer.substr(32, size);
    return got;
}

TEST(KhPPUnpack, DecodesHandAssembledStreams)
{
    const struct {
        const char *name;
        std::string stream;
        std::string bytes;
    } cases[] = {
        // bits 00 (skipped) | 0 'a' | 0 'b' | 110 +01 (2 at distance 2) | 1 000 0 +01 (4 at distance 2) |
        // 1111 +00 0 (end); bit bytes 0D, 0F, 00 among the whole bytes
        {"literals and short matches", std::string("\x0D" "ab\x01\x0F\x01\x00\x00", 8), "abababab"},
        // 00 | 0 'x' | 1111 +04 (12) then offset 0 +00 (distance 1) | 1111 +00 1 (next chunk) |
        // 10111 0000 and 12 literals (a run) | 1111 +00 0; bit bytes 1E, FD, C3, C0
        {"long match, chunk end and literal run",
         std::string("\x1E" "x\x04\x00\xFD\x00\xC3" "0123456789AB" "\xC0\x00", 21),
         std::string(13, 'x') + "0123456789AB"},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(Unpack(HeaderAndStream(c.bytes.size(), c.stream), c.bytes.size(), &out), (int)c.bytes.size())
            << c.name;
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

static std::string RandomBytes(size_t size, unsigned int seed, int alphabet = 256)
{
    std::mt19937 engine(seed);
    std::string bytes(size, 0);
    for (char &byte : bytes)
        byte = (char)(engine() % alphabet);
    return bytes;
}

// Every distance from 1 to 4096 and lengths from 2 to past the longest.
static std::string AllDistances()
{
    std::string bytes = RandomBytes(4096, 7);
    for (int distance = 1; distance <= 4096; distance = distance * 3 / 2 + 1) {
        size_t from = bytes.size() - distance;
        int length = 2 + distance % 300;
        for (int i = 0; i < length; i++)
            bytes += bytes[from + i];
        bytes += RandomBytes(3, distance);
    }
    std::string last = bytes.substr(bytes.size() - 4096, 270); // exactly 4096 back
    return bytes + last;
}

TEST(KhPPUnpack, RoundTripsWhatThePackerMakes)
{
    const struct {
        const char *name;
        std::string data;
        size_t chunk;
    } cases[] = {
        {"empty", "", 65536},
        {"one byte", "q", 65536},
        {"one byte repeated", std::string(5000, 'x'), 65536},
        {"random, in literal runs", RandomBytes(20000, 1), 65536},
        {"few symbols", RandomBytes(50000, 2, 4), 65536},
        {"every distance", AllDistances(), 65536},
        {"short chunks", RandomBytes(30000, 3, 16), 1000},
    };
    for (const auto &c : cases) {
        std::string packed = RncPack(c.data, c.chunk);
        std::string out;
        EXPECT_EQ(Unpack(packed.substr(4), c.data.size(), &out), (int)c.data.size()) << c.name;
        EXPECT_TRUE(out == c.data) << c.name;
    }
}

TEST(KhPPUnpack, RefusesDamagedStreamsWithoutWritingOutside)
{
    const std::string stream = RncPack(RandomBytes(3000, 4, 8)).substr(KHPP_HEADER_SIZE);
    const struct {
        const char *name;
        std::string source;
        unsigned int size;
    } cases[] = {
        // 00 | 110 +05: a match before anything was written
        {"match before the output", HeaderAndStream(10, std::string("\x30\x05\x00\x00", 4)), 10},
        // 00 | 0 'a' | 1111 +FF offset 0 +00: 263 bytes into an output of 10
        {"match past the output", HeaderAndStream(10, std::string("\x1E" "a\xFF\x00\x00\x00", 6)), 10},
        // 00 | 10111 0000: a run of 12 literals with 3 left in the stream
        {"literal run past the input", HeaderAndStream(20, std::string("\x2E\x00" "abc", 5)), 20},
        // 00 | 0 'a' | 0 'b': a second literal where the output ends
        {"literal past the output", HeaderAndStream(1, std::string("\x00" "ab\x00", 4)), 1},
        {"stream cut short", HeaderAndStream(3000, stream.substr(0, stream.size() - 100)), 3000},
        {"end mark missing", HeaderAndStream(3, std::string("\x00" "abc", 4)), 3},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(Unpack(c.source, c.size, &out), -1) << c.name;
    }
}

static unsigned long long StoppedClock(void) { return 5000000000ull; }

// A packed file on the host device, opened for reading.
static KHFILE PackedFile(const std::string &bytes)
{
    PutHostFile("PACKED.BIN", bytes);
    return KhFileOpen("packed.bin", KHFILE_READ);
}

TEST(KhPPLoadBuffer, UnpacksInPlaceFromTheTopOfTheBuffer)
{
    MakeTheFirstReport();
    // Literals first, then repeats, so that the output stays behind the input.
    std::string data = RandomBytes(300, 5);
    while (data.size() < 1000)
        data += data.substr(0, 300);
    data.resize(1000);
    size_t natural = RncPack(data).size() - KHPP_HEADER_SIZE;
    ASSERT_LE(natural, 400u);
    std::string packed = RncPack(data, 65536, 400 - natural); // packed size 400
    KHFILE file = PackedFile(packed);
    EXPECT_EQ(KhPPGetSize(file), 1000);
    std::string buffer(1000 + KHPP_SLACK + 4, '\xEE');
    HostTimerSetClock(StoppedClock);
    ConsoleCapture console;
    EXPECT_EQ(KhPPLoadBuffer(file, buffer.data(), 0x7fffffff), 1000);
    HostTimerSetClock(nullptr);
    EXPECT_EQ(console.Messages(), Messages{"Loaded 418 bytes and unpacked to 1000 bytes in 0 ticks"});
    EXPECT_TRUE(buffer.substr(0, 1000) == data);
    // The file without its signature was read to offset 1000 + 256 - 418 =
    // 838, so the part above the result is still there; the four bytes the
    // signature would have taken, and the rest of the buffer, were not touched.
    EXPECT_TRUE(buffer.substr(1000, 252) == packed.substr(4 + (1000 - 838), 252));
    EXPECT_EQ(buffer.substr(1252), std::string(8, '\xEE'));
    KhFileClose(file);
}

TEST(KhPPLoadBuffer, LoadsPlainFilesThatFit)
{
    MakeTheFirstReport();
    const std::string plain = std::string("RNC\x01", 4) + "not packed"; // method 1 is plain
    KHFILE file = PackedFile(plain);
    EXPECT_EQ(KhPPGetSize(file), 14);
    std::string buffer(14, 0);
    EXPECT_EQ(KhPPLoadBuffer(file, buffer.data(), 14), 14);
    EXPECT_EQ(buffer, plain);
    ConsoleCapture console;
    EXPECT_THROW(KhPPLoadBuffer(file, buffer.data(), 13), HostHalted);
    EXPECT_EQ(console.Messages(), Messages{"given buffer (13) too small for (14)"});
    KhFileClose(file);
}

TEST(KhPPGetSize, LeavesThePositionWhereItWas)
{
    const std::string files[] = {RncPack(std::string(3000, 'z')), Pattern(40)};
    const int sizes[] = {3000, 40};
    for (int buffered = 0; buffered < 2; buffered++) {
        for (int i = 0; i < 2; i++) {
            khfile_buffering_enabled = buffered;
            KHFILE file = PackedFile(files[i]);
            KhFileSeek(file, 7, KHFILE_FROM_START);
            EXPECT_EQ(KhPPGetSize(file), sizes[i]);
            EXPECT_EQ(KhFilePos(file), 7);
            KhFileClose(file);
        }
    }
}

// A 12-byte file whose header claimed 800 MB once had a reader set all of
// it aside before loading.
TEST(KhPPGetSize, RefusesAPackedFileShorterThanItsHeaderSays)
{
    MakeTheFirstReport();
    std::string packed = RncPack(std::string(3000, 'z'));
    for (const std::string &cut : {packed.substr(0, packed.size() - 10), packed.substr(0, 12)}) {
        KHFILE file = PackedFile(cut);
        ConsoleCapture console;
        EXPECT_EQ(KhPPGetSize(file), -1) << cut.size();
        EXPECT_EQ(console.Messages(), Messages{"KhPPGetSize : packed data cut short"});
        KhFileClose(file);
    }
}

// A header of 0 packed bytes claiming 1.9 GB once had the shadow reader set
// all of it aside; what the packer makes of the most compressible data must
// still pass.
TEST(KhPPGetSize, RefusesAnUnpackedSizeItsStreamCannotReach)
{
    MakeTheFirstReport();
    auto header = [](unsigned int unpacked, unsigned int packed) {
        return std::string("RNC\x02", 4) + HeaderAndStream(unpacked, std::string(packed, '\xFF'));
    };
    const struct {
        const char *name;
        std::string file;
        int size;
    } cases[] = {
        {"no stream at all", header(0x71C71C71, 0), -1},
        {"256 MB from 377 bytes", header(256 << 20, 377), -1},
        {"one byte to 101", header(101, 1), 101},
        {"one byte to 102", header(102, 1), -1},
        {"4 MB of zeros, packed", RncPack(std::string(4 << 20, '\0')), 4 << 20},
    };
    for (const auto &c : cases) {
        KHFILE file = PackedFile(c.file);
        ConsoleCapture console;
        EXPECT_EQ(KhPPGetSize(file), c.size) << c.name;
        EXPECT_EQ(console.Messages(), c.size < 0 ? Messages{"KhPPGetSize : packed data damaged"} : Messages{})
            << c.name;
        KhFileClose(file);
    }
}

TEST(KhPPLoadBuffer, RefusesPackedFilesThatCannotBeUnpackedInTheBuffer)
{
    MakeTheFirstReport();
    std::string packed = RncPack(RandomBytes(2000, 6, 16));
    std::string damaged = packed;
    damaged[KHPP_HEADER_SIZE] = 0x30; // 00 110: a pair copied from before the start
    damaged[KHPP_HEADER_SIZE + 1] = 0x05;
    std::string too_large = packed;
    too_large[8] = 0x7F; // a packed size far above the unpacked one
    const struct {
        const char *name;
        std::string file;
    } refused[] = {
        {"larger than the unpacked data and its slack", too_large},
        {"shorter than its header says", packed.substr(0, packed.size() - 10)},
        {"a damaged stream", damaged},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        KHFILE file = PackedFile(c.file);
        std::string buffer(2000 + KHPP_SLACK + 32, '\xEE');
        ConsoleCapture console;
        EXPECT_EQ(KhPPLoadBuffer(file, buffer.data(), 2000 + KHPP_SLACK), 0);
        EXPECT_EQ(console.Messages(), Messages{"KhPPLoadBuffer : packed data damaged"});
        EXPECT_EQ(buffer.substr(2000 + KHPP_SLACK), std::string(32, '\xEE'));
        KhFileClose(file);
    }

    KHFILE file = PackedFile(packed);
    std::string buffer(2000 + KHPP_SLACK, 0);
    ConsoleCapture console;
    EXPECT_THROW(KhPPLoadBuffer(file, buffer.data(), 2000 + KHPP_SLACK - 1), HostHalted);
    EXPECT_EQ(console.Messages(), Messages{"given buffer (2255) too small for (2256)"});
    KhFileClose(file); // the halt left it to its caller
}
