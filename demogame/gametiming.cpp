// The game's timers, the per-update clocks of its rules and the time texts.
#include "demogame/crate.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/startup.h"
#include "gamelib/steptime.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cstdio>
#include <initializer_list>

// Advances the game's clocks by one fixed step of a sixtieth of a second, with GameTiming as the
// entry point for each update. It moves the pause slide first, and the resulting Paused value
// decides whether gameplay clocks, the pause timer or neither of them run; the menu and global
// timers run regardless. The time-text functions stand apart, splitting a duration into the shared
// temp_ globals and, on request, writing it to tbuf.
enum {
    TICKS_PER_UPDATE = 5,
    TICKS_PER_SECOND = 300,
    FORCED_SHOW = 60, // updates the counters stay in view
    HEAD_XROT_PERIOD = 300,
    HEAD_YROT_PERIOD = 240,
};

static const float UPDATE_SECONDS = 1.0f / 60.0f;
static const float HEAD_WOBBLE = 2731.0f;

FrameTimer GlobalTimer, GameTimer, PauseTimer, MenuTimer, TimeTrialTimer;
float TimeTrialWait;
int timetrial_frame;
float check_time, check_duration, point_time, point_duration, message_time;
int bonus_frame, crategem_active, crategem_frame;
unsigned short PANELBERRIXYROT, PANELCRATEYROT;
short panel_head_xrot, panel_head_yrot;
int temp_hours, temp_minutes, temp_seconds, temp_tenths, temp_hundredths;

void ResetTimer(FrameTimer *timer) { *timer = FrameTimer{}; }

void UpdateTimer(FrameTimer *timer)
{
    timer->frames++;
    timer->ticks += TICKS_PER_UPDATE;
    int cycle = timer->cycle;
    timer->cycle += TICKS_PER_UPDATE;
    // The wrap works from the old value: 295 steps to 300, which is replaced by 295 - 295 = 0, so
    // the cycle stays below 300 and repeats every 60 updates.
    if (timer->cycle >= TICKS_PER_SECOND)
        timer->cycle = cycle - (TICKS_PER_SECOND - TICKS_PER_UPDATE);
    timer->seconds += UPDATE_SECONDS;
    timer->fraction += UPDATE_SECONDS;
    if (StepTimeCompare(timer->fraction, 1.0f) >= 0)
        timer->fraction -= 1.0f;
}

// A clock running up to its end, where it stops.
static float RunUpTo(float clock, float end)
{
    clock += UPDATE_SECONDS;
    // Returns end itself rather than a sum near it, so RunRuleClocks can test for arrival with ==.
    return StepTimeCompare(clock, end) >= 0 ? end : clock;
}

static void SlidePause(void)
{
    // Paused moves inside the conditions, one step per update and only while pause_dir is set;
    // reaching either end clears the direction.
    if (pause_dir == 1 && ++Paused == PAUSE_FULL) {
        pause_dir = 0;
    } else if (pause_dir == 2 && --Paused == 0) {
        pause_dir = 0;
        NewMenu(-1, -1);
    }
}

static void ShowPanelCounters(void)
{
    for (int *count : {&force_panel_berrix_update, &force_panel_crate_update, &force_panel_lives_update,
                       &force_panel_items_update})
        if (*count > 0)
            --*count;
    // The refill follows the countdown, so the counters stay at 60 while the button is held and
    // start to fall on the update after its release.
    if (Pad[0] && Pad[0]->buttons & PAD_TRIANGLE) {
        force_panel_berrix_update = FORCED_SHOW;
        if (!TimeTrial && LDATA->hub != -1)
            force_panel_crate_update = FORCED_SHOW;
        force_panel_items_update = FORCED_SHOW;
        force_panel_lives_update = FORCED_SHOW;
    }
    UpdatePanelItem(&plr_berrixs, force_panel_berrix_update, 1);
    UpdatePanelItem(&plr_crates, force_panel_crate_update, 0);
    UpdatePanelItem(&plr_lives, force_panel_lives_update, 1);
    for (PanelItem *item : {&plr_crystal, &plr_crategem, &plr_bonusgem})
        UpdatePanelItem(item, force_panel_items_update, 1);
}

static void RunRuleClocks(void)
{
    // Once check_time equals its duration this block is skipped, so point_time is restarted just
    // once per run, and it takes its first step in the same update.
    if (StepTimeCompare(check_time, check_duration) < 0) {
        check_time = RunUpTo(check_time, check_duration);
        if (check_time == check_duration)
            point_time = 0;
    }
    if (StepTimeCompare(point_time, point_duration) < 0)
        point_time = RunUpTo(point_time, point_duration);
    if (start_time > 0)
        start_time = StepTimeCountDown(start_time, UPDATE_SECONDS);
    if (TimeTrial) {
        // The trial timer first moves on the update after the wait reaches zero, whereas
        // timetrial_frame also counts during the wait.
        if (TimeTrialWait > 0)
            TimeTrialWait = StepTimeCountDown(TimeTrialWait, UPDATE_SECONDS);
        else if (!player->obj.frozen && !player->obj.dead) // a caught hero's trial is over
            UpdateTimer(&TimeTrialTimer);
        timetrial_frame++;
    }
    if (Bonus == 2)
        bonus_frame++;
    if (message_time > 0)
        message_time = StepTimeCountDown(message_time, UPDATE_SECONDS);
    if (plr_crates.count < DESTRUCTIBLECRATECOUNT)
        crategem_active = 0;
    else if (crategem_active)
        crategem_frame++;
}

static short Wobble(int period, int quarter)
{
    // Taking the remainder first keeps the product within an int. With a period of 300, frame 75
    // gives 75 * 65536 / 300 = 16384, a quarter turn.
    int angle = GlobalTimer.frames % period * 65536 / period + quarter;
    return (short)KhSatInt(KhTrigTable[angle & 0xFFFF] * HEAD_WOBBLE);
}

void GameTiming(void)
{
    SlidePause();
    // While the pause is still sliding, Paused is neither zero nor full, so both the game and
    // pause timers stand still.
    if (Paused) {
        if (Paused == PAUSE_FULL) {
            UpdateTimer(&PauseTimer);
            pausestats_frame++;
        }
    } else {
        UpdateTimer(&GameTimer);
        ShowPanelCounters();
        RunRuleClocks();
        PANELBERRIXYROT -= 0x666;
        PANELCRATEYROT -= 0x222;
        panel_head_xrot = Wobble(HEAD_XROT_PERIOD, 0);
        panel_head_yrot = Wobble(HEAD_YROT_PERIOD, 0x4000);
    }
    UpdateTimer(&MenuTimer);
    UpdateTimer(&GlobalTimer);
}

void MakeTimeI(int ticks, int with_hours, int print)
{
    // Three ticks make a hundredth, and negative times count as zero. For example, 18450 ticks are
    // 6150 hundredths, printed as 1:01.50.
    int hundredths = (ticks > 0 ? ticks : 0) / 3;
    if (with_hours) {
        temp_hours = hundredths / 360000;
        temp_minutes = hundredths / 6000 % 60;
    } else {
        // Without hours the minutes run on past 59, and temp_hours keeps its earlier value.
        temp_minutes = hundredths / 6000;
    }
    temp_seconds = hundredths / 100 % 60;
    temp_hundredths = hundredths % 100;
    temp_tenths = temp_hundredths / 10;
    if (print)
        snprintf(tbuf, sizeof tbuf, "%i:%c%c.%c%c", temp_minutes, '0' + temp_seconds / 10, '0' + temp_seconds % 10,
                 '0' + temp_tenths, '0' + temp_hundredths % 10);
}

void MakeTimeF(float seconds, int with_hours, int print)
{
    MakeTimeI(KhSatInt(seconds * (float)TICKS_PER_SECOND), with_hours, print);
}
