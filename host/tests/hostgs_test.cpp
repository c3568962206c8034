// GIF packets in every format reaching the GS registers, and transfers from
// the host into video memory.
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "host/tests/bustest.h"

#include <array>
#include <cstring>

// Builds GIF packets as lists of four-word quadwords, feeds them to a path one quadword at a time,
// and compares the traced GS register writes or the resulting pixels with expected values. A trace
// is started just before the packets it should cover, so that earlier writes stay out of the
// comparison. Transfers take two sends: register setup that leaves the packet open, then data
// whose tag ends it. Each path remembers its place between sends, so a test must finish the
// packets it starts or the next one's tag would be taken as data.
typedef std::array<uint32_t, 4> Quadword;

// The first three are values of the tag's format field. The last is a register descriptor whose
// quadword carries both the data and the address of the register to write.
enum { PACKED = 0, REGLIST = 1, IMAGE = 2, AD = 14 };

// Fields are shifted in without masking, so nloop must fit 15 bits or it spills into the end flag.
// GifTag(1, 1, PACKED, 1, AD) gives the words 0x8001, 0x10000000, 14 and 0. A count of sixteen
// registers is passed as nreg 0.
static Quadword GifTag(unsigned int nloop, unsigned int eop, unsigned int flg, unsigned int nreg,
                       uint64_t regs, unsigned int pre = 0, unsigned int prim = 0)
{
    uint64_t tag = nloop | (uint64_t)eop << 15 | (uint64_t)pre << 46 | (uint64_t)prim << 47 |
                   (uint64_t)flg << 58 | (uint64_t)nreg << 60;
    return {(uint32_t)tag, (uint32_t)(tag >> 32), (uint32_t)regs, (uint32_t)(regs >> 32)};
}

// Sends the quadwords in order and returns how many packet ends were reported along the way.
static int Send(int path, const std::vector<Quadword> &packet)
{
    int ended = 0;
    for (const Quadword &q : packet)
        ended += HostGifSendQuadword(path, q.data());
    return ended;
}

typedef struct GsWrite {
    int path;
    unsigned int reg;
    uint64_t value;
    // The defaulted comparison lets whole vectors of writes be compared in one expectation.
    bool operator==(const GsWrite &) const = default;
} GsWrite;

static std::vector<GsWrite> GsWrites()
{
    std::vector<GsWrite> writes;
    // For GS writes the trace entry's unit holds the path number.
    for (const HOSTTRACEENTRY &write : Traced(HOST_TRACE_GS_WRITE))
        writes.push_back({write.unit, write.address, write.value});
    return writes;
}

// GoogleTest finds this function by its name and argument type, and uses it to print a write when
// a comparison fails.
static void PrintTo(const GsWrite &w, std::ostream *out)
{
    *out << "path " << w.path << " reg 0x" << std::hex << w.reg << " = 0x" << w.value;
}

TEST(HostGsPacked, EachDescriptorTakesItsFieldsFromTheQuadword)
{
    // Unused high bits must be dropped. PRIM keeps 11 bits, so 0x12345 becomes 0x345; UV keeps 14
    // bits a coordinate, so 0x6789A becomes 0x389A. XYZF2 takes depth and fog from bit 4 up:
    // 0x12345678 gives 0x234567 and 0xAB0 gives 0xAB. Bit 15 of the last word turns XYZF2 and XYZ2
    // into XYZF3 and XYZ3. The address descriptor uses the low byte of its third word, so 0x14C
    // selects 0x4C.
    const struct {
        unsigned int descriptor;
        Quadword q;
        GsWrite written;
    } cases[] = {
        {GS_PRIM, {0x12345, 7, 7, 7}, {3, GS_PRIM, 0x345}},
        {GS_UV, {0x12345, 0x6789A, 7, 7}, {3, GS_UV, 0x389A2345}},
        {GS_XYZF2, {0x18000, 0x28010, 0x12345678, 0xAB0}, {3, GS_XYZF2, 0xAB23456780108000}},
        {GS_XYZF2, {1, 2, 0x30, 0x8010}, {3, GS_XYZF3, 0x0100000300020001}},
        {GS_XYZ2, {1, 2, 0xDEADBEEF, 0}, {3, GS_XYZ2, 0xDEADBEEF00020001}},
        {GS_XYZ2, {1, 2, 3, 0x8000}, {3, GS_XYZ3, 0x0000000300020001}},
        {GS_XYZ3, {1, 2, 3, 0}, {3, GS_XYZ3, 0x0000000300020001}},
        {GS_FOG, {9, 9, 9, 0x7F0}, {3, GS_FOG, 0x7F00000000000000}},
        {GS_TEX0_2, {0x11, 0x22, 9, 9}, {3, GS_TEX0_2, 0x0000002200000011}},
        {AD, {0x11111111, 0x22222222, 0x14C, 9}, {3, GS_FRAME_1, 0x2222222211111111}},
    };
    for (const auto &test : cases) {
        HostTraceStart();
        Send(HOST_GIF_PATH3, {GifTag(1, 1, PACKED, 1, test.descriptor), test.q});
        EXPECT_EQ(GsWrites(), std::vector<GsWrite>{test.written}) << "descriptor " << test.descriptor;
    }
    HostTraceStart();
    // Descriptors are read from the lowest four bits up: first 11, which is reserved, then 15, the
    // NOP.
    Send(HOST_GIF_PATH3, {GifTag(1, 1, PACKED, 2, 0xF0 | 11), {1, 1, 1, 1}, {1, 1, 1, 1}});
    EXPECT_TRUE(GsWrites().empty()) << "reserved and NOP descriptors write nothing";
}

TEST(HostGsPacked, RgbaqTakesQFromTheLastSt)
{
    HostTraceStart();
    // The tag's PRE flag writes PRIM 6 before any data. The third word of the ST quadword,
    // 0x40400000, is held back and becomes the upper half of the RGBAQ value, while the colours
    // keep their low bytes.
    Send(HOST_GIF_PATH2, {GifTag(1, 1, PACKED, 2, GS_ST | GS_RGBAQ << 4, 1, 6),
                          {0x3F800000, 0x40000000, 0x40400000, 0},
                          {0x101, 0x102, 0x103, 0x180}});
    EXPECT_EQ(GsWrites(), (std::vector<GsWrite>{{2, GS_PRIM, 6},
                                                {2, GS_ST, 0x400000003F800000},
                                                {2, GS_RGBAQ, 0x4040000080030201}}));
}

TEST(HostGifTags, NregZeroMeansSixteenRegistersAndPreActsInPackedOnly)
{
    // Sixteen address descriptors, one for each four bits of the register list, write registers
    // 0x40 to 0x4F.
    std::vector<Quadword> packet = {GifTag(1, 0, PACKED, 0, 0xEEEEEEEEEEEEEEEE)};
    for (unsigned int i = 0; i < 16; i++)
        packet.push_back({i, 0, 0x40 + i, 0});
    // PRE is set here with primitive 5, but in REGLIST format it must write no PRIM, which makes
    // the total 16 + 1 = 17 writes.
    packet.push_back(GifTag(1, 1, REGLIST, 1, GS_UV, 1, 5));
    packet.push_back({0x55, 0, 0, 0});
    HostTraceStart();
    // The first tag has no end flag, so the two tags count as one packet.
    EXPECT_EQ(Send(HOST_GIF_PATH3, packet), 1);
    std::vector<GsWrite> writes = GsWrites();
    ASSERT_EQ(writes.size(), 17u);
    EXPECT_EQ(writes[15], (GsWrite{3, 0x4F, 15}));
    EXPECT_EQ(writes[16], (GsWrite{3, GS_UV, 0x55}));
}

TEST(HostGifTags, ReglistPacksTwoRegistersAQuadwordAndPadsAnOddCount)
{
    HostTraceStart();
    // Each register takes half a quadword: 1, 2 go to RGBAQ, 3, 4 to the address descriptor, which
    // writes nothing in this format, and 5, 6 to XYZ2. The 0xDEAD half is padding, and the next
    // tag starts on a fresh quadword.
    Send(HOST_GIF_PATH3, {GifTag(1, 0, REGLIST, 3, GS_RGBAQ | AD << 4 | GS_XYZ2 << 8),
                          {1, 2, 3, 4}, {5, 6, 0xDEAD, 0xDEAD},
                          GifTag(0, 1, PACKED, 1, 0)});
    EXPECT_EQ(GsWrites(), (std::vector<GsWrite>{{3, GS_RGBAQ, 0x0000000200000001},
                                                {3, GS_XYZ2, 0x0000000600000005}}));
}

TEST(HostGifTags, APacketEndsWithTheDataOfItsEopTagAndMayArriveInPieces)
{
    // The middle tag has no loops and no end flag, so the quadword after it is read as another
    // tag. The end is reported at the last data quadword, not at the tag that carries the flag.
    const std::vector<Quadword> packet = {GifTag(1, 0, PACKED, 1, AD), {1, 0, GS_TEST_1, 0},
                                          GifTag(0, 0, PACKED, 1, AD),
                                          GifTag(2, 1, PACKED, 1, AD), {2, 0, GS_TEST_1, 0},
                                          {3, 0, GS_TEST_1, 0}};
    for (size_t i = 0; i < packet.size(); i++)
        EXPECT_EQ(HostGifSendQuadword(HOST_GIF_PATH3, packet[i].data()), i == packet.size() - 1) << i;
    // Paths keep their own place in their packets.
    HostTraceStart();
    // Path 1 stops with one of its two loops still due. Path 2 then completes a packet, and path 1
    // goes on with bare data and no new tag.
    Send(HOST_GIF_PATH1, {GifTag(2, 1, PACKED, 1, AD), {4, 0, GS_TEST_2, 0}});
    Send(HOST_GIF_PATH2, {GifTag(1, 1, PACKED, 1, AD), {5, 0, GS_TEST_1, 0}});
    Send(HOST_GIF_PATH1, {{6, 0, GS_TEST_2, 0}});
    EXPECT_EQ(GsWrites(), (std::vector<GsWrite>{{1, GS_TEST_2, 4}, {2, GS_TEST_1, 5}, {1, GS_TEST_2, 6}}));
    EXPECT_EQ(HostGsRegisterValue(GS_TEST_2), 6u);
}

// Starts a host-to-local transfer of a w x h rectangle at (x, y).
static std::vector<Quadword> TransferSetup(unsigned int psm, unsigned int x, unsigned int y,
                                           unsigned int w, unsigned int h)
{
    // Only the destination half is filled: base block 64, a buffer width of 4 units of 64 pixels,
    // and the format.
    const uint64_t bitbltbuf = (uint64_t)64 << 32 | (uint64_t)4 << 48 | (uint64_t)psm << 56;
    const uint64_t trxpos = (uint64_t)x << 32 | (uint64_t)y << 48, trxreg = w | (uint64_t)h << 32;
    // The direction register comes last because writing it starts the transfer with the values
    // already set. The tag leaves the packet open for the data that follows.
    return {GifTag(4, 0, PACKED, 1, AD),
            {(uint32_t)bitbltbuf, (uint32_t)(bitbltbuf >> 32), GS_BITBLTBUF, 0},
            {(uint32_t)trxpos, (uint32_t)(trxpos >> 32), GS_TRXPOS, 0},
            {(uint32_t)trxreg, (uint32_t)(trxreg >> 32), GS_TRXREG, 0},
            {0, 0, GS_TRXDIR, 0}};
}

static void SendImage(const std::vector<unsigned char> &bytes)
{
    // Rounds up to whole quadwords and pads with zeros: 9 bytes take one quadword, as do 16.
    std::vector<Quadword> image((bytes.size() + 15) / 16, Quadword{});
    memcpy(image.data(), bytes.data(), bytes.size());
    // In IMAGE format the loop count is the number of data quadwords, taken before the tag itself
    // is put in front.
    image.insert(image.begin(), GifTag(image.size(), 1, IMAGE, 0, 0));
    Send(HOST_GIF_PATH3, image);
}

TEST(HostGsTransfer, FillsTheRectangleRowByRowInEveryPixelSize)
{
    const struct {
        unsigned int psm, w, h;
        std::vector<unsigned char> bytes;
        std::vector<unsigned int> pixels; // row by row
    } cases[] = {
        {PSMCT32, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}},
        {PSMCT24, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x030201, 0x060504, 0x090807}},
        {PSMCT16, 3, 1, {1, 2, 3, 4, 5, 6}, {0x0201, 0x0403, 0x0605}},
        {PSMT8, 2, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {PSMT4, 3, 1, {0x21, 0x43}, {1, 2, 3}},
        {PSMT8H, 2, 1, {0xAB, 0xCD}, {0xAB, 0xCD}},
        {PSMT4HH, 2, 1, {0x21}, {1, 2}},
    };
    for (const auto &test : cases) {
        // Where a transfer that ran past its rectangle would write next.
        HostVramWrite(64, 4, test.psm, 20, 30 + test.h, 5);
        Send(HOST_GIF_PATH3, TransferSetup(test.psm, 20, 30, test.w, test.h));
        SendImage(test.bytes);
        // Pixel i lies at column i % w and row i / w: with w = 2, pixel 3 is at (21, 31).
        for (unsigned int i = 0; i < test.pixels.size(); i++)
            EXPECT_EQ(HostVramRead(64, 4, test.psm, 20 + i % test.w, 30 + i / test.w), test.pixels[i])
                << "psm " << test.psm << " pixel " << i;
        // Padding must be dropped once the rectangle is full. Three 24-bit pixels use 9 of 16
        // bytes, and the other 7 must not spill into the next row.
        EXPECT_EQ(HostVramRead(64, 4, test.psm, 20, 30 + test.h), 5u) << "psm " << test.psm;
    }
}

TEST(HostGsTransfer, HwregCarriesDataAndOnlyHostToLocalMovesAnything)
{
    Send(HOST_GIF_PATH3, TransferSetup(PSMCT32, 0, 0, 2, 1));
    // One HWREG write carries 64 bits, exactly the two 32-bit pixels of this rectangle.
    Send(HOST_GIF_PATH3, {GifTag(1, 1, PACKED, 1, AD), {0xAAAA, 0xBBBB, GS_HWREG, 0}});
    EXPECT_EQ(HostVramRead(64, 4, PSMCT32, 0, 0), 0xAAAAu);
    EXPECT_EQ(HostVramRead(64, 4, PSMCT32, 1, 0), 0xBBBBu);

    std::vector<Quadword> local_to_local = TransferSetup(PSMCT32, 0, 0, 2, 1);
    // The last quadword is the direction register's, and 2 selects local to local, so the image
    // data sent next must leave the pixels alone.
    local_to_local.back()[0] = 2;
    Send(HOST_GIF_PATH3, local_to_local);
    SendImage({1, 1, 1, 1, 2, 2, 2, 2});
    EXPECT_EQ(HostVramRead(64, 4, PSMCT32, 0, 0), 0xAAAAu);
}

TEST(HostGsPrivileged, RegistersHold64BitsOnTheBus)
{
    HostTraceStart();
    HostBusWrite64(GS_DISPLAY1, 0x001DF9FF0182227Cull);
    HostBusWrite64(GS_CSR, 0x200);
    EXPECT_EQ(HostBusRead64(GS_DISPLAY1), 0x001DF9FF0182227Cull);
    EXPECT_EQ(HostBusRead64(GS_CSR), 0x200u);
    EXPECT_EQ(HostBusRead64(GS_DISPLAY2), 0u);
    std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_WRITE);
    // The reads above are not traced as writes, so just the two stores count.
    ASSERT_EQ(writes.size(), 2u);
    // For bus writes the unit is the size in bytes, unlike the GS writes above, where it is the
    // path.
    EXPECT_EQ(writes[0].unit, 8);
}
