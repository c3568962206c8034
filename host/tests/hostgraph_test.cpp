// The graphics library over the GS model: the double-buffer descriptor, the
// swap, the half-line offset, and transfers from video memory.
#include "host/hostbus.h"
#include "host/hostclock.h"
#include "host/hostgraph.h"
#include "host/hostgs.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"

// Checks the graphics library by what it leaves in its double-buffer descriptor, in the GS
// registers and in video memory, taking bit fields out of 64-bit values with a shift and a mask.
// The descriptor is one static object shared by the tests, so each test that uses it fills it
// again before reading it. The usual order is to reset the graph, fill the descriptor, then
// inspect or swap it, because the display values depend on the mode set by the reset. Checks that
// need untouched registers or a clock of their own run in a fresh process. A field's width must
// stay below 32 bits for the mask's shift to be defined.
static unsigned int Bits(uint64_t value, int shift, int bits) { return (unsigned int)(value >> shift) & ((1u << bits) - 1); }

static HOSTGSDBUFF buffers;

TEST(HostGsDBuff, EachBufferIsShownByOneEnvironmentAndDrawnByTheOther)
{
    HostGsResetGraph(0, 1, HOST_GS_OUTPUT_NTSC, HOST_GS_FRAME);
    HostGsSetDefDBuffDc(&buffers, PSMCT32, 640, 224, 3, PSMZ24, 0);
    // A 32-bit page is 64 pixels by 32 lines, so 640 x 224 takes 10 x 7 = 70 pages. The buffers
    // start at pages 0 and 70, and the depth buffer follows at 140.
    const unsigned int pages = 10 * 7;
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Bits(buffers.display[i].dispfb, 0, 9), i * pages) << "display " << i;
        EXPECT_EQ(Bits(buffers.display[i].dispfb, 9, 6), 10u);
        const HOSTGSDRAWPACKET &draw = buffers.draw[i];
        // The low 15 bits of a GIF tag are its loop count and bit 15 marks the end of the packet.
        EXPECT_EQ(Bits(draw.giftag[0], 0, 15), 16u) << "both contexts, no clear";
        EXPECT_EQ(Bits(draw.giftag[0], 15, 1), 1u);
        for (const HOSTGSDRAWENV *env : {&draw.context1, &draw.context2}) {
            // Environment i draws into the buffer that display i does not read: draw 0 goes to
            // page 70, draw 1 to page 0.
            EXPECT_EQ(Bits(env->frame.value, 0, 9), (1 - i) * pages) << "draw " << i;
            EXPECT_EQ(Bits(env->frame.value, 16, 6), 10u);
            EXPECT_EQ(Bits(env->zbuf.value, 0, 9), 2 * pages);
            // The register keeps just the low four bits of the depth format, hence the mask on the
            // constant.
            EXPECT_EQ(Bits(env->zbuf.value, 24, 4), (unsigned int)PSMZ24 & 0xF);
            // Offsets count sixteenths of a pixel and put the picture's centre at 2048: (2048 -
            // 320) * 16 = 27648 across, (2048 - 112) * 16 = 30976 down.
            EXPECT_EQ(Bits(env->xyoffset.value, 0, 16), (2048u - 320) * 16);
            EXPECT_EQ(Bits(env->xyoffset.value, 32, 16), (2048u - 112) * 16);
            // Scissor bounds are inclusive, so the right and bottom edges are 639 and 223, with
            // the left and top ones zero.
            EXPECT_EQ(env->scissor.value, (uint64_t)639 << 16 | (uint64_t)223 << 48);
            EXPECT_EQ(env->test.value, 1u << 16 | 3u << 17) << "depth test greater";
        }
        // The two contexts hold equal values and differ in the register each value is sent to.
        EXPECT_EQ(draw.context1.frame.reg, (uint64_t)GS_FRAME_1);
        EXPECT_EQ(draw.context2.frame.reg, (uint64_t)GS_FRAME_2);
    }
    HostGsSetDefDBuffDc(&buffers, PSMCT32, 640, 224, 3, PSMZ24, 1);
    // The clear adds six loops to the sixteen of the plain packet.
    EXPECT_EQ(Bits(buffers.draw[0].giftag[0], 0, 15), 22u) << "with the clear";
}

// The display's size in clocks and lines: an interlaced picture read by
// frame shows each row of a field-high buffer twice.
TEST(HostGsDBuff, TheDisplayCoversThePictureInEveryMode)
{
    // Heights are stored less one. By frame with interlace, 224 rows doubled give 224 * 2 - 1 =
    // 447 with a magnification field of 1; by field, 448 rows give 447 undoubled; without
    // interlace, 224 rows give 223.
    const struct {
        int interlace, field_frame, height;
        unsigned int magv, dh;
    } cases[] = {
        {1, HOST_GS_FRAME, 224, 1, 447},
        {1, HOST_GS_FIELD, 448, 0, 447},
        {0, HOST_GS_FRAME, 224, 0, 223},
    };
    for (const auto &c : cases) {
        HostGsResetGraph(0, c.interlace, HOST_GS_OUTPUT_NTSC, c.field_frame);
        EXPECT_EQ(HostBusRead64(GS_SMODE2), (uint64_t)(c.interlace | c.field_frame << 1));
        HostGsSetDefDBuffDc(&buffers, PSMCT32, 640, c.height, 3, PSMZ24, 0);
        uint64_t display = buffers.display[0].display;
        EXPECT_EQ(Bits(display, 23, 4), 3u) << "four clocks a pixel";
        // Four clocks for each of 640 pixels, less one: 2559.
        EXPECT_EQ(Bits(display, 32, 12), 2559u);
        EXPECT_EQ(Bits(display, 27, 2), c.magv) << c.field_frame;
        EXPECT_EQ(Bits(display, 44, 11), c.dh) << c.field_frame;
    }
}

CONSOLE_TEST(HostGsDBuff, ASwapShowsOneBufferAndSendsTheOthersEnvironmentAndClear)
{
    // The check that PMODE is still zero needs registers no earlier swap has touched.
    InFreshProcess([] {
        HostGsResetGraph(0, 1, HOST_GS_OUTPUT_NTSC, HOST_GS_FRAME);
        // A 64 x 32 buffer is a single page, or 32 blocks, so the two buffers start at blocks 0
        // and 32.
        HostGsSetDefDBuffDc(&buffers, PSMCT32, 64, 32, 3, PSMZ24, 1);
        // A white pixel in each buffer shows afterwards which of them the clear reached.
        for (unsigned int bp : {0u, 32u})
            HostVramWrite(bp, 1, PSMCT32, 10, 10, 0xFFFFFFFF);
        EXPECT_EQ(HostBusRead64(GS_PMODE), 0u) << "nothing shown before a swap";
        // Index 1 shows the buffer at block 32 and sends draw environment 1, which targets the
        // buffer at block 0.
        HostGsSwapDBuffDc(&buffers, 1);
        EXPECT_EQ(HostBusRead64(GS_DISPFB1), buffers.display[1].dispfb);
        EXPECT_EQ(HostBusRead64(GS_DISPLAY1), buffers.display[1].display);
        EXPECT_EQ(HostBusRead64(GS_PMODE) & 1, 1u);
        EXPECT_EQ(HostGsRegisterValue(GS_FRAME_1), buffers.draw[1].context1.frame.value);
        EXPECT_EQ(HostGsRegisterValue(GS_FRAME_2), buffers.draw[1].context2.frame.value);
        // The value compared is the one left at the end, so a clear that changed the depth test
        // must restore it.
        EXPECT_EQ(HostGsRegisterValue(GS_TEST_1), buffers.draw[1].context1.test.value) << "set back";
        EXPECT_EQ(HostVramRead(0, 1, PSMCT32, 10, 10), 0u) << "the drawn buffer is cleared";
        EXPECT_EQ(HostVramRead(32, 1, PSMCT32, 10, 10), 0xFFFFFFFFu) << "the shown one is not";
    });
}

TEST(HostGsDBuff, TheHalfOffsetMovesOddFieldsHalfALineDown)
{
    HostGsSetDefDBuffDc(&buffers, PSMCT32, 640, 224, 3, PSMZ24, 0);
    for (int field : {0, 1}) {
        HostGsSetHalfOffset(&buffers.draw[0].context2, 2048, 2048, field);
        EXPECT_EQ(Bits(buffers.draw[0].context2.xyoffset.value, 0, 16), (2048u - 320) * 16);
        // Half a line is 8 sixteenths: field 0 gives 30976 and field 1 gives 30984.
        EXPECT_EQ(Bits(buffers.draw[0].context2.xyoffset.value, 32, 16), (2048u - 112) * 16 + field * 8);
        EXPECT_EQ(buffers.draw[0].context2.xyoffset.reg, (uint64_t)GS_XYOFFSET_2);
    }
    // A centre other than 2048 shows that the arguments are used: (1000 - 112) * 16 + 8 = 14216.
    HostGsSetHalfOffset(&buffers.draw[0].context1, 2000, 1000, 1);
    EXPECT_EQ(Bits(buffers.draw[0].context1.xyoffset.value, 32, 16), (1000u - 112) * 16 + 8);
}

// Pixels come back packed as the format's transfers pack them: 4-bit ones
// two to a byte, the first in the low half.
TEST(HostGsStoreImage, ReadsARectangleOfVideoMemoryBack)
{
    const struct {
        unsigned int psm, bytes_per_row, mask;
    } cases[] = {{PSMCT32, 4 * 6, 0xFFFFFFFF}, {PSMCT16, 2 * 6, 0xFFFF}, {PSMT4, 3, 0xF}};
    for (const auto &c : cases) {
        // The factor 8 exceeds the row width of 6, so x + 8 * y + 1 differs for every pixel. At x
        // = 2, y = 1 it is 11, giving 0x0B21374D, or 0x374D in 16 bits and 0xD in 4.
        for (unsigned int y = 0; y < 4; y++)
            for (unsigned int x = 0; x < 6; x++)
                HostVramWrite(64, 2, c.psm, 20 + x, 30 + y, (0x01030507u * (x + 8 * y + 1)) & c.mask);
        HOSTGSSTOREIMAGE image;
        HostGsSetDefStoreImage(&image, 64, 2, c.psm, 20, 30, 6, 4);
        // Room for the largest case, 96 bytes, plus guard bytes that keep the 0xEE fill.
        unsigned char data[4 * 6 * 4 + 4];
        memset(data, 0xEE, sizeof data);
        HostGsExecStoreImage(&image, data);
        for (unsigned int y = 0; y < 4; y++)
            for (unsigned int x = 0; x < 6; x++) {
                unsigned int expected = (0x01030507u * (x + 8 * y + 1)) & c.mask, got;
                const unsigned char *row = data + y * c.bytes_per_row;
                if (c.psm == PSMT4)
                    got = row[x / 2] >> (x % 2 * 4) & 0xF;
                else if (c.psm == PSMCT16)
                    got = row[2 * x] | row[2 * x + 1] << 8;
                else
                    got = row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | (unsigned int)row[4 * x + 3] << 24;
                EXPECT_EQ(got, expected) << c.psm << " " << x << "," << y;
            }
        EXPECT_EQ(data[4 * c.bytes_per_row], 0xEE) << "nothing past the rectangle";
    }
}

TEST(HostGsSyncV, WaitsForTheNextBlankAndAnswersItsField)
{
    InFreshProcess([] {
        // A stepped clock makes the line counts below exact instead of dependent on real time.
        HostClockUse(HOST_CLOCK_STEPPED);
        HostGsResetGraph(0, 1, HOST_GS_OUTPUT_NTSC, HOST_GS_FRAME);
        // The first wait ends on a blank, so the next one spans exactly one whole field.
        int first = HostGsSyncV(0);
        unsigned long long line = HostClockLine();
        EXPECT_EQ(HostGsSyncV(0), 1 - first);
        EXPECT_EQ(HostClockLine() - line, 262u);
        HostGsResetGraph(0, 1, HOST_GS_OUTPUT_PAL, HOST_GS_FRAME);
        // The answer is dropped: this wait just lines the clock up with a blank in the new mode
        // before the 312 lines are measured.
        HostGsSyncV(0);
        line = HostClockLine();
        HostGsSyncV(0);
        EXPECT_EQ(HostClockLine() - line, 312u);
    });
}
