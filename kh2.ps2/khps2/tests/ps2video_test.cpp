// The video module on the stepped clock: platform reset, IOP modules, video
// modes, the screen swap and its timing, automatic swapping, the handlers,
// render geometry, buffer registers and the user stopwatch.
#include "host/hostclock.h"
#include "host/hostgs.h"
#include "host/hostiop.h"
#include "host/iop/iopmodule.h"
#include "host/hosttimer.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khrndr.h"
#include "khcore/khfile.h"
#include "khcore/tests/firstreport.h"
#include "khps2/tests/platform.h"

#include <algorithm>
#include <cstring>

// Runs the video module against emulated hardware and compares what it leaves in registers,
// traces, video memory and its own globals with worked-out values. The cases that start the
// platform or the engine do so inside InFreshProcess, so globals such as frame, odev and
// framestarttime begin anew in each. The timing cases move the clock by a chosen number of
// H-blanks, call KhPs2ScreenSwap, and then read its result and frametime, so each swap ends one
// measured frame and begins the next. TimeUser runs in the shared process and therefore puts the
// timer clock back itself.
static bool Written(unsigned int address, unsigned int value)
{
    for (const HOSTTRACEENTRY &write : Traced(HOST_TRACE_WRITE))
        if (write.address == address && write.value == value)
            return true;
    return false;
}

// Splits text into lines without their newlines. The last line must end in a newline too, because
// the result of strchr is used unchecked. "a\nb\n" gives "a" and "b", and empty text gives an
// empty vector.
static std::vector<std::string> Lines(const char *text)
{
    std::vector<std::string> lines;
    for (const char *line = text; *line;) {
        const char *end = strchr(line, '\n');
        lines.push_back(std::string(line, end - line));
        line = end + 1;
    }
    return lines;
}

CONSOLE_TEST(KhPs2Init, ResetsTheDevicesSwitchesDmaOnAndStartsTheFrameClock)
{
    InFreshProcess([] {
        HostTraceStart();
        KhPs2Init();
        std::vector<HOSTTRACEENTRY> writes = Traced(HOST_TRACE_WRITE);
        // Stops the case here if fewer than two writes were traced, since the next lines index the
        // first two. Their positions matter: the VIF resets have to come before any other traced
        // write.
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0].address, (unsigned int)VIF0_FBRST);
        EXPECT_EQ(writes[1].address, (unsigned int)VIF1_FBRST);
        EXPECT_TRUE(Written(D_CTRL, 1));
        EXPECT_EQ(dmachan_vif1, (unsigned int)D1_CHCR);
        EXPECT_EQ(HostBusRead32(D1_CHCR), 0x40u) << "tags' upper halves go to the VIF";
        // 0x83 is clock source 3, the H-blank, with the count enable bit 0x80, so timer 1 counts
        // scan lines. The swap tests below measure frames in that unit.
        EXPECT_EQ(HostBusRead32(T1_MODE), 0x83u);
        ASSERT_NE(sys_tb, nullptr);
        EXPECT_EQ(0, memcmp(sys_tb->colour, def_cols, sizeof def_cols));
    });
}

CONSOLE_TEST(KhPs2InitIOP, LoadsTheSixModulesFromTheDiscOnceThenStartsTheCardAndPads)
{
    InFreshProcess([] {
        StartPlatform();
        PutDisc();
        KhFileInit(KHFILE_CDROM);
        // Drops whatever the start-up calls traced, so the list below holds what KhPs2InitIOP does
        // and nothing earlier.
        HostIopTraceClear();
        ConsoleCapture console;
        KhPs2InitIOP();
        // The whole trace is compared, so order counts as well: the card and the pads are started
        // after the last module has loaded.
        EXPECT_EQ(Lines(HostIopTrace()), (std::vector<std::string>{
                                             "module cdrom0:\\SYS\\SIO2MAN.IRX;1",
                                             "module cdrom0:\\SYS\\PADMAN.IRX;1",
                                             "module cdrom0:\\SYS\\MCMAN.IRX;1",
                                             "module cdrom0:\\SYS\\MCSERV.IRX;1",
                                             "module cdrom0:\\SYS\\LIBSD.IRX;1",
                                             "module cdrom0:\\SYS\\STREAM.IRX;1",
                                             "mc init",
                                             "pad init",
                                         }));
        EXPECT_NE(console.Text().find("sceMcInit result 0\n"), std::string::npos);
        HostIopTraceClear();
        KhPs2InitIOP();
        EXPECT_STREQ(HostIopTrace(), "") << "a second call loads and starts nothing";
    });
}

CONSOLE_TEST(KhPs2InitIOP, AModuleFoundNowhereEndsTheProgramWithItsMessage)
{
    InFreshProcess([] {
        StartPlatform();
        // Naming a module makes a disc without it. SIO2MAN.IRX is still there, so the search fails
        // at the second module.
        PutDisc("PADMAN.IRX");
        KhFileInit(KHFILE_CDROM);
        HostIopTraceClear();
        ConsoleCapture console;
        // The program's exit arrives as a HostExited exception. Reaching ADD_FAILURE means the
        // call returned, which must not happen when a module can't be loaded.
        try {
            KhPs2InitIOP();
            ADD_FAILURE() << "the program went on";
        } catch (const HostExited &exited) {
            EXPECT_EQ(exited.status, 0);
        }
        // 25 is the length of the message with its newline, so this compares the end of the output
        // and ignores what was printed before it.
        EXPECT_EQ(console.Text().substr(console.Text().size() - 25), "Can't load module padman\n");
        // The missing module is tried in three places: SYS on the disc, the upper-case library
        // path on the disc, then the lower-case path on host0. No later module and no card or pad
        // start may follow.
        EXPECT_EQ(Lines(HostIopTrace()),
                  (std::vector<std::string>{
                      "module cdrom0:\\SYS\\SIO2MAN.IRX;1",
                      "module cdrom0:\\SYS\\PADMAN.IRX;1 missing",
                      "module cdrom0:\\/USR/LOCAL/SCE/IOP/MODULES/PADMAN.IRX;1 missing",
                      "module host0:/usr/local/sce/iop/modules/padman.irx missing",
                  }));
    });
}

CONSOLE_TEST(KhPs2InitIOP, AStreamModuleThatAsksToBeUnloadedEndsTheProgram)
{
    InFreshProcess([] {
        // The start function returns 1, the answer by which the module asks to be unloaded. The
        // file is on the disc and loads, so this reaches the failure through the start result and
        // not through a missing file.
        static const IOPMODULE stream = {"STREAM.IRX", "multi_streamer", 0x0102, [] { return 1; }};
        IopRegisterModule(&stream);
        StartPlatform();
        PutDisc();
        KhFileInit(KHFILE_CDROM);
        ConsoleCapture console;
        try {
            KhPs2InitIOP();
            ADD_FAILURE() << "the program went on";
        } catch (const HostExited &exited) {
            EXPECT_EQ(exited.status, 0);
        }
        EXPECT_EQ(console.Text().substr(console.Text().size() - 25), "Can't load module stream\n");
    });
}

CONSOLE_TEST(KhPs2InitVideo, TheGamesModeGivesTheViewportAndFreeMemory)
{
    InFreshProcess([] {
        StartEngineBase(640, 224, 2);
        EXPECT_EQ(ps2_video_size, 262);
        EXPECT_EQ(khvideo_global_framerate, 60);
        EXPECT_EQ(ps2_zb_fmt, 0x31);
        EXPECT_EQ(KhPs2GetRenderWidth(), 640.0f);
        EXPECT_EQ(KhPs2GetRenderHeight(), 224.0f);
        EXPECT_EQ(KhPs2GetRenderXCentre(), 2048.0f);
        EXPECT_EQ(KhPs2GetRenderYCentre(), 2048.0f);
        EXPECT_EQ(KhPs2GetRenderRange(), 4096.0f);
        KHVIEWPORT viewport;
        // Fills the record with a nonzero pattern first, so a field that KhPs2GetViewport left
        // unwritten could not pass for zero.
        memset(&viewport, 0xAB, sizeof viewport);
        KhPs2GetViewport(&viewport);
        // Positions are in sixteenths of a pixel around the centre 2048: x is 1728 * 16 = 27648
        // and y is 1936 * 16 = 30976.
        EXPECT_EQ(viewport.x, (2048 - 320) * 16);
        EXPECT_EQ(viewport.y, (2048 - 112) * 16);
        EXPECT_EQ(viewport.width, 640 * 16);
        EXPECT_EQ(viewport.height, 224 * 16);
        EXPECT_EQ(viewport.znear, 8388608.0f);
        EXPECT_EQ(viewport.zfar, 0.0f);
        EXPECT_EQ(viewport.centrex, 0.0f) << "the rest of the record zero";
        EXPECT_EQ(viewport.sciscaley, 0.0f);
        int blocks = 0, free_bytes = 0;
        ps2videoGetFreeMem(&blocks, &free_bytes);
        // Two frame buffers and a Z buffer of one word per pixel, counted in 64-word blocks and
        // rounded up: 3 * 640 * 224 / 64 = 6720. At 256 bytes a block that leaves 4194304 -
        // 1720320 = 2473984 bytes free.
        EXPECT_EQ(blocks, (3 * 640 * 224 + 63) / 64);
        EXPECT_EQ(free_bytes, 0x400000 - blocks * 256);
        // Both results are optional. The call has to return without writing through either null
        // pointer.
        ps2videoGetFreeMem(nullptr, nullptr);
    });
}

CONSOLE_TEST(KhPs2InitVideo, InstallsTheHandlersAndClearsVideoMemory)
{
    InFreshProcess([] {
        // Marks the last pixel of the first and last rows of a 1024 by 1024 area, which spans the
        // 4 MB of video memory. This comes before the engine starts, so zeros read afterwards
        // prove the clearing.
        for (unsigned int y : {0u, 1023u})
            HostVramWrite(0, 16, PSMCT32, 1023, y, 0xFFFFFFFF);
        StartEngineBase();
        for (unsigned int y : {0u, 1023u})
            EXPECT_EQ(HostVramRead(0, 16, PSMCT32, 1023, y), 0u);
        HostGsSyncV(0);
        // Read after the sync, so the steps below start from a known place in the field and have
        // to bring exactly one more count.
        int blanks = khvideo_global_vbcnt;
        for (int i = 0; i < 30; i++) // past the end of the blank
            HostSafePoint();
        EXPECT_EQ(khvideo_global_vbcnt, blanks + 1);
        EXPECT_EQ(khvideo_private_vbcnt, khvideo_global_vbcnt);
        // 0x9F is the H-blank clock and count enable again, plus a gate on the V-blank that
        // restarts the count at its rising edge. That is why the count stays below 40 after about
        // 30 steps.
        EXPECT_EQ(HostBusRead32(T0_MODE), 0x9Fu);
        EXPECT_LT(HostBusRead32(T0_COUNT), 40u) << "timer 0 counts the scan line";
    });
}

// One video mode and the state expected once the engine has started in it with a requested size of
// 640 by 224.
typedef struct ModeCase {
    int mode;
    // lines is compared with ps2_video_size, the length of a field in H-blanks, and height with
    // PS2_REZ_H. In smode2 bit 0 selects interlace and bit 1 frame mode.
    int lines, rate, progressive, height, smode2;
} ModeCase;

class KhPs2VideoModes : public testing::TestWithParam<ModeCase> {};

// Field modes double the height and never take the field offset.
TEST_P(KhPs2VideoModes, SetTheFieldLinesRateHeightAndOutput)
{
    InFreshProcess([] {
        // This is a plain TEST_P, so it moves onto the console stack by an explicit call. GetParam
        // is static, which lets the lambda use it without capturing anything.
        RunOnConsoleStack([] {
            const ModeCase &c = GetParam();
            StartEngineBase(640, 224, c.mode);
            EXPECT_EQ(ps2_video_fmt, c.mode);
            EXPECT_EQ(ps2_video_size, c.lines);
            EXPECT_EQ(khvideo_global_framerate, c.rate);
            EXPECT_EQ(khvideo_progressive_scan, c.progressive);
            EXPECT_EQ(PS2_REZ_H, c.height);
            EXPECT_EQ(HostBusRead64(GS_SMODE2), (uint64_t)c.smode2);
            // Two swaps cover both fields. A progressive mode answers 0 even for a frame that is
            // on time, so there 0 does not mean late.
            for (int swap = 0; swap < 2; swap++) {
                EXPECT_EQ(KhPs2ScreenSwap(1), c.progressive ? 0 : 1);
                if (c.progressive) {
                    EXPECT_EQ(khrndr_half_offset, 0);
                }
            }
        });
    });
}

// The two progressive modes, 4 and 5, are the ones whose 224 requested lines become 448. Mode 8
// has no case.
INSTANTIATE_TEST_SUITE_P(EachMode, KhPs2VideoModes,
                         testing::Values(ModeCase{0, 480, 60, 0, 224, 1 << 1}, ModeCase{1, 262, 60, 0, 224, 3},
                                         ModeCase{2, 262, 60, 0, 224, 3}, ModeCase{3, 312, 50, 0, 224, 3},
                                         ModeCase{4, 312, 50, 1, 448, 1}, ModeCase{5, 262, 60, 1, 448, 1},
                                         ModeCase{6, 312, 50, 0, 224, 2}, ModeCase{7, 262, 60, 0, 224, 2},
                                         ModeCase{9, 262, 60, 0, 224, 3}),
                         [](const testing::TestParamInfo<ModeCase> &info) { return "Mode" + std::to_string(info.param.mode); });

// The drawing offset's y of context 1 as the last swap sent it.
static int OffsetY(void) { return (int)(HostGsRegisterValue(GS_XYOFFSET_1) >> 32 & 0xFFFF); }

// H-blanks a swap of a frame that does nothing else measures.
static int Overhead(void)
{
    // The first swap closes a frame of unknown length and starts a new one. The second then
    // measures nothing but the cost of swapping, which it leaves in frametime.
    KhPs2ScreenSwap(1);
    KhPs2ScreenSwap(1);
    return frametime;
}

CONSOLE_TEST(KhPs2ScreenSwap, AnOnTimeFrameTakesTheFieldOffsetAndALateOneDropsIt)
{
    InFreshProcess([] {
        StartEngineBase();
        int overhead = Overhead();
        const int top = (2048 - 112) * 16;
        // Work is given in H-blanks and the swap's own cost is added to it, so 262 - overhead
        // makes a frame of exactly 262. The order matters, since each case measures the frame
        // begun by the previous swap.
        const struct {
            int work, result, frametime;
        } cases[] = {
            {0, 1, overhead},
            {262 - overhead, 1, 262}, // exactly a field is still on time
            {263 - overhead, 0, 263},
            {1000, 0, 1000 + overhead},
            {0, 1, overhead}, // and the next one is on time again
        };
        for (const auto &c : cases) {
            HostClockAdvance(c.work);
            EXPECT_EQ(KhPs2ScreenSwap(1), c.result) << c.work;
            EXPECT_EQ(frametime, c.frametime) << c.work;
            // A late frame keeps offset 0 whichever field is showing. On time, field 1 moves the
            // picture by 8 sixteenths, half a line, from 30976 to 30984.
            int field = c.result ? odev : 0;
            EXPECT_EQ(khrndr_half_offset, field * 8) << c.work;
            EXPECT_EQ(OffsetY(), top + field * 8) << c.work;
            EXPECT_EQ(frameix[odev], frame & 1);
        }
    });
}

CONSOLE_TEST(KhPs2ScreenSwap, ShowsEachBufferInTurnAndTheFieldsAlternate)
{
    InFreshProcess([] {
        StartEngineBase();
        // Buffer addresses count pages of 64 by 32 pixels: 10 across times 7 down puts the second
        // buffer at page 70.
        const uint64_t second_page = 640 / 64 * (224 / 32);
        int first_frame = frame;
        // The field at start-up is not assumed. The first swap supplies it, and the later ones
        // must alternate from there.
        int first_field = -1;
        for (int swap = 1; swap <= 4; swap++) {
            KhPs2ScreenSwap(1);
            EXPECT_EQ(frame, first_frame + swap);
            EXPECT_EQ(HostBusRead64(GS_DISPFB1) & 0x1FF, (frame & 1) ? second_page : 0);
            EXPECT_EQ(HostGsRegisterValue(GS_FRAME_1) & 0x1FF, (frame & 1) ? 0 : second_page)
                << "the other buffer is drawn";
            if (first_field < 0)
                first_field = odev;
            EXPECT_EQ(odev, (first_field + swap - 1) & 1);
        }
    });
}

CONSOLE_TEST(KhPs2ScreenSwap, WithoutSwappingReportsAndKeepsTheBuffers)
{
    InFreshProcess([] {
        StartEngineBase();
        // Made before the capture begins, so anything it prints stays out of the messages compared
        // below.
        MakeTheFirstReport();
        KhPs2ScreenSwap(1);
        int shown_frame = frame;
        uint64_t shown = HostBusRead64(GS_DISPFB1);
        HostClockAdvance(1000); // late, but a call that keeps the buffers answers 1
        ConsoleCapture console;
        EXPECT_EQ(KhPs2ScreenSwap(0), 1);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"swap not"});
        EXPECT_EQ(frame, shown_frame);
        EXPECT_EQ(HostBusRead64(GS_DISPFB1), shown);
    });
}

CONSOLE_TEST(KhPs2ScreenSwap, WithoutVsyncWaitsForNoBlankAndUsesField0)
{
    InFreshProcess([] {
        StartEngineBase();
        ps2video_novsync = 1;
        unsigned long long line = HostClockLine();
        for (int swap = 0; swap < 3; swap++) {
            EXPECT_EQ(KhPs2ScreenSwap(1), 1);
            EXPECT_EQ(odev, 0);
        }
        // A single wait for the blank could take up to a 262-line field, so three waits would go
        // well past this limit.
        EXPECT_LT(HostClockLine() - line, 100u) << "three swaps waited for no blank";
    });
}

CONSOLE_TEST(KhPs2ScreenSwap, TimesAFrameAcrossTheTimersWrap)
{
    InFreshProcess([] {
        StartEngineBase();
        KhPs2ScreenSwap(1);
        // The counter and framestarttime are set together, as if the frame had begun at 65480.
        // After 100 H-blanks the 16-bit counter stands at 65580 - 65536 = 44, so a plain
        // subtraction would be negative, while the expected length is 100 plus the swap's cost.
        HostTimerWriteCount(1, 65480);
        framestarttime = 65480;
        HostClockAdvance(100);
        EXPECT_EQ(KhPs2ScreenSwap(1), 1);
        EXPECT_LT(frameendtime, 200) << "the count wrapped";
        EXPECT_GE(frametime, 100);
        EXPECT_LT(frametime, 120);
    });
}

// The wait after the swap counts the H-blanks since the frame started, also
// when the counter wraps during it.
CONSOLE_TEST(KhPs2ScreenSwap, WaitsFrameStartWaitHBlanksEvenAcrossTheWrap)
{
    InFreshProcess([] {
        StartEngineBase();
        ps2video_novsync = 1; // the swap's own H-blanks stay the same
        KhPs2ScreenSwap(1);
        HostTimerWriteCount(1, 1000);
        KhPs2ScreenSwap(1);
        // H-blanks that pass inside the swap before it records the frame's start. Taking them off
        // the counter below makes the recorded start land exactly on the wanted value.
        int steps = framestarttime - 1000;
        frame_start_wait = 40;
        // From 1000 the wait ends near 1040. From 65520 it ends near 24, and adding 65536 before
        // the remainder turns 24 - 65520 back into 40.
        for (int start : {1000, 65520}) {
            HostTimerWriteCount(1, start - steps);
            KhPs2ScreenSwap(1);
            ASSERT_EQ(framestarttime, start);
            int waited = (KhPs2HBlankCount() - framestarttime + 65536) % 65536;
            EXPECT_GE(waited, 40) << start;
            EXPECT_LT(waited, 50) << start;
        }
    });
}

CONSOLE_TEST(AutoScreenSwap, TheBlankSwapsWhileOnAndDisablingLetsGoRightAfterASwap)
{
    InFreshProcess([] {
        StartEngineBase();
        KhPs2ScreenSwap(1);
        // Register reads serve as evidence of work: a call that finds nothing to do has to return
        // before its first read.
        HostTraceStart();
        KhPs2DisableAutoScreenSwap();
        EXPECT_TRUE(Traced(HOST_TRACE_READ).empty()) << "disabling while off does nothing";
        KhPs2EnableAutoScreenSwap();
        EXPECT_EQ(auto_screen_swap_enabled, 1);
        // Starts the trace over, so the reads made by the first enable are not charged to the
        // second.
        HostTraceStart();
        KhPs2EnableAutoScreenSwap();
        EXPECT_TRUE(Traced(HOST_TRACE_READ).empty()) << "enabling twice does nothing";

        std::vector<uint64_t> shown;
        for (int blanks = 0; blanks < 4; blanks++) {
            int count = khvideo_global_vbcnt;
            // Nothing here calls the swap. The blank handler gets its chance to run at the safe
            // points and changes the count and the shown buffer together.
            while (khvideo_global_vbcnt == count)
                HostSafePoint();
            shown.push_back(HostBusRead64(GS_DISPFB1) & 0x1FF);
            // Compared without the & 1 used after manual swaps: during automatic swapping frame
            // holds the buffer index itself.
            EXPECT_EQ(frame, frameix[odev]);
        }
        EXPECT_NE(shown[0], shown[1]);
        EXPECT_EQ(shown[0], shown[2]);
        EXPECT_EQ(shown[1], shown[3]);

        // Moves well into the field before disabling. Returning at once would leave an elapsed
        // time of at least 150, so a value under 100 shows that the call held on until a new swap.
        HostClockAdvance(150);
        KhPs2DisableAutoScreenSwap();
        EXPECT_EQ(auto_screen_swap_enabled, 0);
        EXPECT_LT(GetElapsedTime(), 100);
        int count = khvideo_global_vbcnt;
        uint64_t last = HostBusRead64(GS_DISPFB1);
        while (khvideo_global_vbcnt == count)
            HostSafePoint();
        EXPECT_EQ(HostBusRead64(GS_DISPFB1), last) << "the blank no longer swaps";
    });
}

CONSOLE_TEST(Handlers, TheChannel1EndClearsTheVu1FlagAndEndsTimingSlot1)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        StartPlatform();
        // Channel 2 goes first because slot 1's total must still be zero when the wrong channel is
        // tried. After channel 1 it would be nonzero and the check would prove nothing.
        for (int channel : {2, 1}) {
            vu1_dma_status = 1;
            tbslotBegin(nullptr, 1);
            // Gives the timing slot a length, so that ending it leaves a total other than zero.
            HostClockAdvance(10);
            EXPECT_EQ(idmacVif1(channel), 1);
            EXPECT_EQ(vu1_dma_status, channel == 1 ? 0 : 1);
            EXPECT_EQ(sys_tb->totals[1][1] != 0, channel == 1) << channel;
        }
        EXPECT_EQ(ifnVif1(INTC_VIF1), 0);
    });
}

CONSOLE_TEST(KhPs2VideoSetPos, MovesBothDisplaysFromTheirSetUpPosition)
{
    InFreshProcess([] {
        StartEngineBase();
        // The second move is expected at the set-up position plus its own offset, which shows that
        // moves replace each other and do not add up.
        for (int move : {0, 1}) {
            KhPs2VideoSetPos(move ? -4 : 10, move ? 3 : -2);
            for (int i = 0; i < 2; i++) {
                uint64_t display = ps2video_display_cfg.display[i].display;
                EXPECT_EQ(display & 0xFFF, (uint64_t)((displayx[i] + (move ? -4 : 10)) & 0xFFF));
                EXPECT_EQ(display >> 12 & 0x7FF, (uint64_t)((displayy[i] + (move ? 3 : -2)) & 0x7FF));
                // The bits from 23 up hold magnification and size. They have to stay equal between
                // the two displays while the position bits below them change.
                EXPECT_EQ(display >> 23, ps2video_display_cfg.display[1 - i].display >> 23);
            }
        }
        // Asks for a horizontal position of -1, which has to appear as 0xFFF in its 12 bits.
        KhPs2VideoSetPos(-displayx[0] - 1, 0);
        EXPECT_EQ(ps2video_display_cfg.display[0].display & 0xFFF, 0xFFFu) << "DX wraps in 12 bits";
        KhPs2ScreenSwap(1);
        // Checked after a swap, because the swap is what loads the entry for the buffer now shown
        // into the register.
        EXPECT_EQ(HostBusRead64(GS_DISPLAY1), ps2video_display_cfg.display[frame & 1].display);
    });
}

CONSOLE_TEST(CurrentBuffers, TheBackBufferIsTheOneTheNextSwapDrawsInto)
{
    InFreshProcess([] {
        StartEngineBase();
        const uint64_t first = 0, second = 640 / 64 * (224 / 32);
        for (int swaps = 0; swaps < 2; swaps++) {
            uint64_t back, front, z;
            KhPs2GetCurrentBackBuffer(&back);
            KhPs2GetCurrentFrontBuffer(&front);
            KhPs2GetCurrentZBuffer(&z);
            // The back buffer is the one on display now, which the next swap turns to drawing, and
            // the front buffer is the one being drawn. With frame odd, back is page 70 and front
            // is page 0.
            EXPECT_EQ(back & 0x1FF, (frame & 1) ? second : first);
            EXPECT_EQ(front & 0x1FF, (frame & 1) ? first : second);
            EXPECT_EQ(z & 0x1FF, 2 * second);
            alignas(16) unsigned int packet[12];
            // The innermost call runs first, so the packet holds back, front and Z in that order.
            // Each call adds four words, a 64-bit value and then its register number, and returns
            // the next free position.
            unsigned int *end = KhPs2CopyCurrentZBuffer(KhPs2CopyCurrentFrontBuffer(KhPs2CopyCurrentBackBuffer(packet)));
            EXPECT_EQ(end, packet + 12);
            const uint64_t expected[3][2] = {{back, GS_FRAME_1}, {front, GS_FRAME_1}, {z, GS_ZBUF_1}};
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(packet[4 * i] | (uint64_t)packet[4 * i + 1] << 32, expected[i][0]);
                EXPECT_EQ(packet[4 * i + 2] | (uint64_t)packet[4 * i + 3] << 32, expected[i][1]);
            }
            // Kept across the swap, because the same getter would name the other buffer
            // afterwards.
            uint64_t drawn_before = back;
            KhPs2ScreenSwap(1);
            EXPECT_EQ(HostGsRegisterValue(GS_FRAME_1), drawn_before) << "the swap sent it";
        }
    });
}

CONSOLE_TEST(KhPs2FlushVRam, FillsAllOfVideoMemoryWithTheColour)
{
    InFreshProcess([] {
        StartEngineBase();
        KhPs2FlushVRam(255, 0, 255);
        // Nine samples reach the left and right edges and the first and last rows, well outside
        // the frame and Z buffers. In the pixel red is the low byte and alpha stays 0.
        for (unsigned int x : {0u, 512u, 1023u})
            for (unsigned int y : {0u, 700u, 1023u})
                EXPECT_EQ(HostVramRead(0, 16, PSMCT32, x, y), 0x00FF00FFu) << x << " " << y;
    });
}

// A hand-driven clock in nanoseconds, so that the tick counts below are exact.
static unsigned long long now_ns;
static unsigned long long TestClock(void) { return now_ns; }

TEST(TimeUser, CountsBusClockTicksFromTheResetIn16Bits)
{
    now_ns = 1000000000ull;
    HostTimerSetClock(TestClock);
    // Starts from the wrong clock source and a nonzero count, so the reset has to correct both.
    HostTimerWriteMode(0, HOST_TIMER_COUNTING | HOST_TIMER_HBLANK); // scan lines until the reset
    HostTimerWriteCount(0, 200);
    timeUserReset();
    EXPECT_EQ(HostTimerReadMode(0), (unsigned int)(HOST_TIMER_COUNTING | HOST_TIMER_BUS_CLOCK));
    EXPECT_EQ(timeUserRead(), 0);
    now_ns += 100000; // 100 microseconds
    // The bus clock gives 147456 ticks a millisecond, so 100 microseconds are 14745.6, cut to
    // 14745.
    EXPECT_EQ(timeUserRead(), 14745);
    now_ns += 900000;
    // A full millisecond after the reset, since reading does not restart the count: 147456 - 2 *
    // 65536 = 16384.
    EXPECT_EQ(timeUserRead(), 147456 & 0xFFFF);
    timeUserReset();
    EXPECT_EQ(timeUserRead(), 0);
    // Gives the timer its own clock back, as later tests in this process would otherwise see time
    // stand still.
    HostTimerSetClock(nullptr);
}
