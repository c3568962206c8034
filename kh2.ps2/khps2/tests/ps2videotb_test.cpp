// Timing bars: slot arithmetic on timer 1 and the drawing of the bars.
#include "host/hostclock.h"
#include "host/hostgif.h"
#include "host/hostgs.h"
#include "host/hosttimer.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr.h"
#include "kh3d/tests/scenetest.h"
#include "khps2/tests/platform.h"

// The stepped clock under the timer, so that a read is one H-blank on.
class TimingBars : public testing::Test {
protected:
    void SetUp() override
    {
        HostClockUse(HOST_CLOCK_STEPPED);
        set = tbsetCreate(nullptr);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { tbsetDestroy(set); }

    // Begins the slot when timer 1 reads begin and ends it when it reads end.
    void Measure(int slot, unsigned int begin, unsigned int end)
    {
        HostTimerWriteCount(1, begin - 1); // the read is one step later
        tbslotBegin(set, slot);
        HostTimerWriteCount(1, end - 1);
        tbslotEnd(set, slot);
    }

    TBSET *set = nullptr;
};

TEST_F(TimingBars, AddUpThePeriodAcrossTheCountersWrap)
{
    HostBusWrite32(T1_MODE, 0x83);
    const struct {
        unsigned int begin, end, added;
    } cases[] = {
        {100, 150, 50},
        {65500, 100, 136},
        {7, 7, 0},
        {0, 65535, 65535},
    };
    for (const auto &c : cases) {
        unsigned int before = set->totals[3][1];
        Measure(3, c.begin, c.end);
        EXPECT_EQ(set->totals[3][1] - before, c.added) << c.begin << " to " << c.end;
    }
    EXPECT_EQ(set->totals[3][0], 0u) << "the display total waits for the reset";
    tbslotReset(set, 3);
    EXPECT_EQ(set->totals[3][set->display[3]], 50u + 136 + 0 + 65535);
    EXPECT_EQ(set->totals[3][1 - set->display[3]], 0u);
    Measure(3, 10, 30);
    tbslotReset(set, 3);
    EXPECT_EQ(set->totals[3][set->display[3]], 20u);
}

TEST_F(TimingBars, SlotNumbersWrapAtSixteenAndANullSetIsTheSystems)
{
    HostBusWrite32(T1_MODE, 0x83);
    Measure(17, 0, 5);
    EXPECT_EQ(set->totals[1][1], 5u);
    sys_tb = tbsetCreate(nullptr);
    HostTimerWriteCount(1, 99);
    tbslotBegin(nullptr, 16);
    EXPECT_EQ(sys_tb->start[0], 100u);
    tbsetDestroy(sys_tb);
    sys_tb = nullptr;
}

TEST_F(TimingBars, APlainBeginDropsTheLabel)
{
    tbslotBeginEx(set, 2, "creatures");
    EXPECT_STREQ(set->label[2], "creatures");
    tbslotBegin(set, 2);
    EXPECT_EQ(set->label[2], nullptr);
}

TEST_F(TimingBars, ASetTakesItsColoursOrTheDefaults)
{
    EXPECT_EQ(set->colour[5], 0xFF000080u) << "red, alpha 128";
    unsigned int colours[16];
    for (int i = 0; i < 16; i++)
        colours[i] = 0x01020304u * i;
    TBSET *own = tbsetCreate(colours);
    EXPECT_EQ(own->colour[15], 0x01020304u * 15);
    EXPECT_EQ(own->totals[15][0] | own->start[15] | (unsigned)own->peak[15], 0u);
    tbsetDestroy(own);
}

// Drawing flips a caller's set slot by slot, empty slots too, and keeps the
// peak of the totals shown.
CONSOLE_TEST(TimingBarsDrawn, DrawingTakesPeaksAndFlipsACallersSet)
{
    InFreshProcess([] {
        StartRenderer();
        TBSET *set = tbsetCreate(nullptr);
        set->totals[4][0] = 1234;
        set->totals[4][1] = 50; // being accumulated
        set->peak[6] = 77;
        tbRender(set);
        EXPECT_EQ(set->peak[4], 1234);
        EXPECT_EQ(set->peak[6], 77) << "an empty slot keeps its peak";
        for (int slot = 0; slot < 16; slot++)
            EXPECT_EQ(set->display[slot], 1) << slot;
        EXPECT_EQ(set->totals[4][1], 50u) << "the total accumulated is shown next";
        EXPECT_EQ(set->totals[4][0], 0u);
        tbRender(set);
        EXPECT_EQ(set->peak[4], 1234) << "a lower total leaves the peak";
        tb_peak_reset = 1;
        tbRender(set);
        EXPECT_EQ(set->peak[4], 0);
        EXPECT_EQ(tb_peak_reset, 0);
    });
}

// The bar and its figures go through the 2D stream, which the scene's end
// joins into the chain that the swap hands to VU1.
CONSOLE_TEST(TimingBarsDrawn, TheSystemSetIsDrawnAsItStandsAsBarsOfItsColours)
{
    InFreshProcess([] {
        StartRenderer();
        KhFntInit();
        sys_tb->totals[5][0] = 112; // half the render height
        uint64_t back;
        KhPs2GetCurrentBackBuffer(&back);
        KhRndrBeginScene(-1);
        tbRender(nullptr);
        EXPECT_EQ(sys_tb->display[5], 0) << "the system set is not flipped";
        EXPECT_EQ(sys_tb->peak[5], 112);
        KhRndrEndScene();
        HostTraceStart();
        KhRndrSwapScreen(-1);
        while (VU1_DmaGetStatus())
            ;
        HostGsSyncPath(0, 0);
        std::vector<HOSTTRACEENTRY> gs = Traced(HOST_TRACE_GS_WRITE);
        std::vector<uint64_t> xyz;
        uint64_t rgbaq = 0;
        int text_packets = 0;
        for (const HOSTTRACEENTRY &write : gs) {
            if (write.unit == HOST_GIF_PATH2 && write.address == GS_PRIM && (write.value & 7) == 6)
                text_packets++;
            if (write.unit != HOST_GIF_PATH2 || xyz.size() == 4)
                continue;
            if (write.address == GS_XYZ2)
                xyz.push_back(write.value);
            if (write.address == GS_RGBAQ && xyz.empty())
                rgbaq = write.value;
        }
        ASSERT_EQ(xyz.size(), 4u);
        EXPECT_EQ(text_packets, 4) << "three digits down the bar and the peak";
        // Slot 5: 0.45 to 0.475 of 640 pixels across, 0.05 to 0.55 of 224 down,
        // in 1/16 pixel from the viewport's corner at (1728, 1936).
        const unsigned int left = 27648 + 4608, right = 27648 + 4864, top = 30976 + 179, bottom = 30976 + 1971;
        const unsigned int corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(xyz[i] & 0xFFFF, corners[i][0]) << i;
            EXPECT_EQ(xyz[i] >> 16 & 0xFFFF, corners[i][1]) << i;
        }
        EXPECT_EQ(rgbaq & 0xFFFFFFFF, 0x800000FFu) << "red 255, alpha 128";
        unsigned int fbp = (unsigned int)(back & 0x1FF) * 32;
        EXPECT_EQ(HostVramRead(fbp, 10, PSMCT32, 300, 100) & 0xFFFFFF, 0x0000FFu) << "inside the bar";
        EXPECT_EQ(HostVramRead(fbp, 10, PSMCT32, 300, 200) & 0xFFFFFF, 0u) << "below it";
    });
}
