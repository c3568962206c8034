// The game's timers and clocks: the timer step, the time texts, the pause
// slide, the counters shown by Triangle, the time trial's wait and finish,
// and the step-timer rule on the game's clocks.
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/startup.h"
#include "gamelib/steptime.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>
#include <string>

// The rule clocks standing still, as after a level's set-up.
static void ResetClocks(void)
{
    // The tests below assert absolute frame counts, so each of the five clocks has to start from
    // zero whatever an earlier test left in it.
    for (FrameTimer *timer : {&GlobalTimer, &GameTimer, &PauseTimer, &MenuTimer, &TimeTrialTimer})
        ResetTimer(timer);
    // Paused is the slide's position, 0 when closed and 30 when fully open. pause_dir is 1 while
    // it opens, 2 while it closes and 0 when it stands still.
    Paused = pause_dir = pausestats_frame = 0;
    TimeTrial = 0;
    TimeTrialWait = 0;
    timetrial_frame = 0;
    check_time = check_duration = point_time = point_duration = message_time = start_time = 0;
    // Either field being set holds the trial clock, so a value left over would stop TimeTrialTimer
    // in a later test.
    player->obj.frozen = player->obj.dead = 0;
    Pad[0] = nullptr;
    LDATA = &LData[3];
}

TEST(UpdateTimer, SixtyOneStepsMakeASecondAndAStep)
{
    FrameTimer timer{};
    // The 61st step goes one past a full second: at 5 ticks a step the total is 305, while cycle
    // has wrapped at 300 and is back at 5.
    for (int step = 0; step < 61; step++)
        UpdateTimer(&timer);
    EXPECT_EQ(timer.frames, 61);
    EXPECT_EQ(timer.ticks, 305);
    EXPECT_EQ(timer.cycle, 5);
    EXPECT_NEAR(timer.seconds, 61.0f / 60.0f, 1e-4f);
    EXPECT_NEAR(timer.fraction, 1.0f / 60.0f, 1e-4f);
}

TEST(MakeTimeI, SplitsTicksAndPrintsMinutesSecondsAndHundredths)
{
    // There are 300 ticks to a second, so 17991 is 59.97 s. hundredths holds both digits of the
    // fraction and tenths the first alone: 30 spare ticks give 1 and 10. With hours split off,
    // 3723 s leaves 2 minutes and 3 seconds, and the text does not show the hour.
    const struct {
        const char *what;
        int ticks, with_hours;
        int hours, minutes, seconds, tenths, hundredths;
        const char *text;
    } cases[] = {
        {"just under a minute", 17991, 0, -1, 0, 59, 9, 97, "0:59.97"},
        {"a minute", 18000, 0, -1, 1, 0, 0, 0, "1:00.00"},
        {"a negative count", -50, 0, -1, 0, 0, 0, 0, "0:00.00"},
        {"an hour without hours", 300 * 3600, 0, -1, 60, 0, 0, 0, "60:00.00"},
        {"an hour with hours", 300 * 3600, 1, 1, 0, 0, 0, 0, "0:00.00"},
        {"hours, minutes and a tenth", 300 * 3723 + 30, 1, 1, 2, 3, 1, 10, "2:03.10"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The marker shows whether the call wrote temp_hours; rows without hours expect it to be
        // still -1.
        temp_hours = -1;
        MakeTimeI(c.ticks, c.with_hours, 1);
        EXPECT_EQ(temp_hours, c.hours);
        EXPECT_EQ(temp_minutes, c.minutes);
        EXPECT_EQ(temp_seconds, c.seconds);
        EXPECT_EQ(temp_tenths, c.tenths);
        EXPECT_EQ(temp_hundredths, c.hundredths);
        EXPECT_STREQ(tbuf, c.text);
    }
    snprintf(tbuf, sizeof tbuf, "kept");
    MakeTimeI(18000, 0, 0);
    EXPECT_STREQ(tbuf, "kept") << "without print";
}

TEST(MakeTimeF, TruncatesSecondsToTicks)
{
    // 59.999 s is 17999.7 ticks. Truncated to 17999 it prints 59.99; rounding to 18000 would print
    // a full minute.
    MakeTimeF(59.999f, 0, 1);
    EXPECT_STREQ(tbuf, "0:59.99");
    MakeTimeF(-3.0f, 0, 1);
    EXPECT_STREQ(tbuf, "0:00.00");
    MakeTimeF(1e12f, 0, 0); // saturates rather than wrapping negative
    EXPECT_GT(temp_minutes, 0);
}

TEST(GameTiming, ThePauseSlidesInOverThirtyUpdatesAndOut)
{
    ResetClocks();
    pause_dir = 1;
    for (int update = 1; update <= 30; update++) {
        GameTiming();
        // The slide moves one unit an update, and reaching 30 clears pause_dir without further
        // input.
        EXPECT_EQ(Paused, update);
    }
    EXPECT_EQ(pause_dir, 0);
    EXPECT_EQ(GameTimer.frames, 0) << "the level's time stands while paused";
    EXPECT_EQ(PauseTimer.frames, 1) << "counted once fully paused";
    GameTiming();
    EXPECT_EQ(Paused, 30);
    EXPECT_EQ(PauseTimer.frames, 2);
    EXPECT_EQ(pausestats_frame, 2);
    pause_dir = 2;
    // On the way out Paused is already 29 after the first update, so PauseTimer, which counts only
    // at 30, gains nothing more.
    for (int update = 29; update >= 0; update--) {
        GameTiming();
        EXPECT_EQ(Paused, update);
    }
    EXPECT_EQ(pause_dir, 0);
    EXPECT_EQ(PauseTimer.frames, 2);
    EXPECT_EQ(MenuTimer.frames, 1) << "closing the pause menu restarted it";
    // 30 updates opening, one held open and 30 closing: the global clock counts through the pause.
    EXPECT_EQ(GlobalTimer.frames, 61);
    EXPECT_EQ(GameTimer.frames, 1) << "the update that closes the pause runs the level";
}

TEST(GameTiming, HoldingTriangleShowsTheCountersForSixtyUpdates)
{
    const struct {
        const char *what;
        int time_trial, hub, crates;
    } cases[] = {{"adventure", 0, 1, 60}, {"time trial", 1, 1, 0}, {"a level in no hub", 0, -1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetClocks();
        KHPAD pad{};
        Pad[0] = &pad;
        TimeTrial = c.time_trial;
        // A wait of 100 seconds cannot run out in the two updates of a row.
        TimeTrialWait = 100;
        LData[3].hub = (signed char)c.hub;
        force_panel_berrix_update = force_panel_crate_update = force_panel_lives_update = force_panel_items_update = 0;
        pad.buttons = PAD_TRIANGLE;
        GameTiming();
        EXPECT_EQ(force_panel_berrix_update, 60);
        EXPECT_EQ(force_panel_crate_update, c.crates);
        EXPECT_EQ(force_panel_lives_update, 60);
        EXPECT_EQ(force_panel_items_update, 60);
        pad.buttons = 0;
        // The press sets the counters to a full 60, and the first update after the release takes
        // one off. A crate counter at 0 stays there and does not go negative.
        GameTiming();
        EXPECT_EQ(force_panel_berrix_update, 59);
        EXPECT_EQ(force_panel_crate_update, c.crates ? 59 : 0);
    }
    LData[3].hub = 3;
    // The pad record is local to the loop body, so the global pointer must not outlive it.
    Pad[0] = nullptr;
}

TEST(GameTiming, TheTrialClockWaitsThenRunsUntilTheFinishOrACatch)
{
    ResetClocks();
    TimeTrial = 1;
    TimeTrialWait = 0.5f;
    for (int update = 0; update < 30; update++)
        GameTiming();
    // Half a second is 30 updates. The comparison is exact because a tiny remainder would delay
    // the clock by one update; the update that ends the wait does not itself count.
    EXPECT_EQ(TimeTrialWait, 0.0f) << "a wait of n/60 s ends on its n-th update";
    EXPECT_EQ(TimeTrialTimer.frames, 0);
    GameTiming();
    EXPECT_EQ(TimeTrialTimer.frames, 1);
    const struct {
        const char *what;
        unsigned char frozen, dead;
    } stops[] = {{"at the finish", 1, 0}, {"caught, dying", 0, 3}};
    for (const auto &stop : stops) {
        player->obj.frozen = stop.frozen;
        player->obj.dead = stop.dead;
        GameTiming();
        EXPECT_EQ(TimeTrialTimer.frames, 1) << stop.what;
    }
    // 30 updates of waiting, one running and two stopped make 33.
    EXPECT_EQ(timetrial_frame, 33) << "counted in every update of the trial";
    player->obj.frozen = player->obj.dead = 0;
}

TEST(GameTiming, TheBannerWordsRunInTurnAndTheStartDelayEnds)
{
    ResetClocks();
    check_duration = 0.5f;
    point_duration = 0.25f;
    // The second word starts part-way on purpose: simply carrying on would give 0.1 + 1/60, while
    // a restart gives 1/60.
    point_time = 0.1f;
    start_time = 3.0f;
    for (int update = 0; update < 30; update++)
        GameTiming();
    EXPECT_EQ(check_time, 0.5f);
    EXPECT_NEAR(point_time, 1.0f / 60.0f, 1e-6f) << "the second word starts again when the first ends";
    for (int update = 0; update < 14; update++)
        GameTiming();
    EXPECT_EQ(point_time, 0.25f);
    // 30 + 14 + 136 makes the 180 updates of the start delay.
    for (int update = 0; update < 136; update++)
        GameTiming();
    EXPECT_EQ(start_time, 0.0f) << "three seconds are 180 updates";
}

TEST(GameTiming, TheHudAnglesTurnAndTheHeadsWobble)
{
    ResetClocks();
    PANELBERRIXYROT = PANELCRATEYROT = 0;
    GlobalTimer.frames = 75; // a quarter of the 300-update period, at the step's start
    GameTiming();
    // The angles are 16 bits wide, so one step down from 0 wraps: -0x666 is stored as 0xF99A.
    EXPECT_EQ(PANELBERRIXYROT, (unsigned short)-0x666);
    EXPECT_EQ(PANELCRATEYROT, (unsigned short)-0x222);
    EXPECT_EQ(panel_head_xrot, (short)(KhTrigTable[0x4000] * 2731.0f));
    // The yaw runs on a 240-update period, a quarter turn ahead: frame 75 gives index 0x5000, plus
    // 0x4000 makes 0x9000.
    EXPECT_EQ(panel_head_yrot, (short)(KhTrigTable[(75 * 65536 / 240 + 0x4000) & 0xFFFF] * 2731.0f));
}

TEST(StepTime, ACountDownOfNSixtiethsEndsOnItsNthStep)
{
    for (float seconds : {1.0f / 60.0f, 0.1f, 1.0f, 2.0f, 40.0f}) {
        // Rounding keeps a product such as 5.9999 from losing a step.
        int steps = (int)lroundf(seconds * 60.0f);
        float timer = seconds;
        for (int step = 1; step < steps; step++) {
            timer = StepTimeCountDown(timer, 1.0f / 60.0f);
            ASSERT_GT(timer, 0.0f) << seconds << " s ended early, at step " << step;
        }
        EXPECT_EQ(StepTimeCountDown(timer, 1.0f / 60.0f), 0.0f) << seconds << " s";
        float clock = 0;
        // Adding 1/60 up to 2400 times gathers rounding error, so the clock is compared through
        // StepTimeCompare and not with ==.
        for (int step = 0; step < steps; step++)
            clock += 1.0f / 60.0f;
        EXPECT_EQ(StepTimeCompare(clock, seconds), 0) << seconds << " s counted up";
    }
}
