// The level and frame loops, each case in a fresh process on the stepped
// clock over a disc folder of its own (a copy of the demo disc's):
// acted on and watched from the V-blank hook, with the files opened, the
// sound module's calls and the game's globals as the evidence.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/startup.h"
#include "demogame/tests/looprun.h"
#include "demogame/tests/worldscene.h"
#include "demogame/visi.h"
#include "gamelib/sound/sound.h"
#include "host/hostclock.h"
#include "host/hostdraw.h"
#include "host/hostfile.h"
#include "host/hostiop.h"
#include "host/hostpad.h"
#include "host/hostvideo.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/tests/gscntest.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"
#include "writers/bmpwrite.h"
#include "writers/terwrite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

// Drives the running game from a callback and then checks what it left behind. Most cases give
// RunLoop a disc name and a callback that sees the frames shown; it steers the game by setting
// globals such as new_level or the pad's script, and ends the run by throwing Finished. The
// current frame is already in the shown log when the callback runs, so shown.size() there is the
// index of the next one. The checks after the run walk that log with FirstPlaying, CountWhile and
// DemoSpan. A few cases call FadeStep, DrawLS or DoInput directly, after their own start-up.
enum { PAD_CROSS = 0x0040 };

// Sound commands (code, first argument) of the calls made so far, in order.
static std::vector<std::pair<int, int>> SoundCommands(void)
{
    std::vector<std::pair<int, int>> commands;
    for (const HOSTSIFCALL &call : HostSifCallLog()) {
        const unsigned char *words = (const unsigned char *)call.request.data();
        // Words are 16 bits, low byte first. An index past the request's end reads as 0, so a
        // short or empty request gives a count of 0 or zero fields and no read outside the buffer.
        auto word = [&](size_t i) { return i * 2 + 1 < call.request.size() ? words[2 * i] | words[2 * i + 1] << 8 : 0; };
        int count = word(0);
        // Each command is its code, its number of arguments, then the arguments, so the step is
        // two words plus that number. The words 1, 5, 1, 0 hold one command, logged as (5, 0), and
        // the next would start at word 4.
        for (size_t at = 1; count-- > 0; at += 2 + word(at + 1))
            commands.push_back({word(at), word(at + 2)});
    }
    return commands;
}

// Runs of equal playing state: lengths of the stretches of swaps.
static int CountWhile(size_t from, const std::function<bool(const Shown &)> &test)
{
    // The count also stops at the end of the log, so a run that is still going there gives the
    // same kind of answer as one that ended. It is 0 when the first frame already fails the test.
    size_t i = from;
    while (i < shown.size() && test(shown[i]))
        i++;
    return (int)(i - from);
}

// Index of the first frame at or after from where the level is being played. The answer is
// shown.size() when there is none, so a caller has to compare before it indexes.
static size_t FirstPlaying(int level, size_t from = 0)
{
    for (size_t i = from; i < shown.size(); i++)
        if (shown[i].level == level && shown[i].playing)
            return i;
    return shown.size();
}

// The fade step's runs, step by step, and the frames each fade takes.
TEST(LevelLoop, FadesByTheirStepsInTheirFrames)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        HostDrawSkipPixels(true);
        ASSERT_EQ(HostFileSetDiscRoot(MakeDisc("fades", FixtureFiles()).c_str()), 1);
        StartUp();
        // The step counts are the distance over the rate, rounded up, because the last step is cut
        // off at the end value: 255 / 6 gives 43, 255 / 8 gives 32 and 255 / 3 exactly 85.
        // Starting at 255 and still rising, the fade is over in its first step.
        const struct {
            const char *what;
            int from, rate, steps_to_end, end;
        } steps[] = {{"the picture fading in", 255, -6, 43, 0},
                     {"the pre-roll after a loading screen", 0, 3, 85, 255},
                     {"the pre-roll after a mode change", 255, 3, 1, 255},
                     {"the level fading in", 255, -8, 32, 0},
                     {"the level fading out", 0, 8, 32, 255}};
        for (const auto &c : steps) {
            SCOPED_TRACE(c.what);
            fadeval = c.from;
            fade_rate = c.rate;
            int taken = 0;
            // FadeStep clears fade_rate when it arrives, which ends the loop. The limit of 300 is
            // well above the longest case, so a fade that never arrives fails the count below and
            // doesn't hang.
            while (fade_rate && taken < 300) {
                FadeStep();
                taken++;
            }
            EXPECT_EQ(taken, c.steps_to_end);
            EXPECT_EQ(fadeval, c.end);
        }
        // The picture: 45 frames, the last two held at clear.
        fadeval = 255;
        // Only differences of the running swap counter are compared, since start-up and the
        // earlier fades have moved it on already.
        int swaps = frame;
        DrawLS("gfx\\logo");
        EXPECT_EQ(frame - swaps, 45);
        EXPECT_EQ(fadeval, 0);
        EXPECT_EQ(left_mtl, nullptr) << "released";
        // The pre-roll's frames.
        for (int from : {0, 255}) {
            fadeval = from;
            fade_rate = 3;
            swaps = frame;
            FadeLoop();
            EXPECT_EQ(frame - swaps, from ? 1 : 85);
        }
    });
}

// The fade scales the whole screen down: halfway through the picture's
// fade-in every pixel keeps the same share of its clear brightness,
// wherever the fixture's stripes are light or dark, so nothing bright
// stands out on black.
TEST(LevelLoop, TheFadeDarkensTheWholePictureInStep)
{
    // The pixels have to be drawn in this case, as the screen's contents are what it compares; the
    // skipping used in the fade step case would leave nothing to measure.
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        ASSERT_EQ(HostFileSetDiscRoot(MakeDisc("fadepicture", FixtureFiles()).c_str()), 1);
        StartUp();
        // Static, so that the callback below can reach both without capturing them.
        static HOSTPICTURE halfway, clear;
        shown.clear();
        // At 6 a step from 255 the first value between 30 and 60 is 57, and the empty check keeps
        // that picture against the later ones. The clear picture is overwritten at each frame with
        // the fade at 0, so the last one stays, by when the screen has caught up.
        act = [](const Shown &now) {
            // The screen shows a frame or two behind the step: well short
            // of black, where the light stripes show through.
            if (halfway.rgb.empty() && now.fadeval > 30 && now.fadeval < 60)
                halfway = HostVideoPicture();
            if (now.fadeval == 0)
                clear = HostVideoPicture();
        };
        last_swap = frame;
        HostVideoSetBlankHook(AtBlank);
        fadeval = 255;
        DrawLS("gfx\\logo");
        // The hook comes out before the comparison, so no later blank can replace the pictures
        // while they are being read.
        HostVideoSetBlankHook(nullptr);
        act = nullptr;
        ASSERT_FALSE(halfway.rgb.empty());
        ASSERT_EQ(halfway.rgb.size(), clear.rgb.size());
        // A share of a bright channel, truncated: within 1/64 of the rest.
        const int BRIGHT = 64;
        // The limits start crossed over, at 1 and 0. If no channel reaches BRIGHT they stay that
        // way and the assertion after the loop fails, where an empty comparison would otherwise
        // pass.
        float least = 1.0f, most = 0.0f;
        for (size_t i = 0; i < clear.rgb.size(); i++)
            if (clear.rgb[i] >= BRIGHT) {
                // Dark channels are left out because cutting off a fraction weighs too much on
                // them. One level lost is 1/64 of a channel at 64, but a tenth of a channel at 10.
                float share = (float)halfway.rgb[i] / clear.rgb[i];
                least = std::min(least, share);
                most = std::max(most, share);
            }
        ASSERT_LE(least, most) << "the stripes show bright channels";
        EXPECT_LT(most - least, 1.5f / BRIGHT) << "kept from " << least << " to " << most;
        EXPECT_GT(least, 0.1f) << "the stripes show through halfway";
        EXPECT_LT(most, 0.9f) << "darkened";
    });
}

// The order of the fades as the loop shows them.
TEST(LevelLoop, ShowsThePictureThenThePreRollThenTheLevel)
{
    InFreshProcess([] {
        RunLoop("order", [](const Shown &now) {
            if (now.playing && now.fadeval == 0)
                throw Finished{};
        });
        // Skips the frames still fully black, so picture is the first one on which the fade-in
        // shows.
        size_t picture = 0;
        while (picture < shown.size() && shown[picture].fadeval == 255)
            picture++;
        ASSERT_LT(picture, shown.size());
        EXPECT_GT(shown[picture].fadeval, 200) << "the picture fades in from black";
        size_t play = FirstPlaying(LEVEL_TITLES);
        ASSERT_LT(play, shown.size());
        EXPECT_GT(shown[play].fadeval, 200) << "the level fades in from black";
        // Walks back from the last frame before play for as long as the fade was rising, and stops
        // on the clear frame before it. With values 0, 3, 6 and so on up to 255, i ends on the 0
        // and i + 1 is the 3.
        size_t i = play - 1;
        while (i > picture && shown[i].fadeval >= shown[i - 1].fadeval && shown[i].fadeval)
            i--;
        EXPECT_LT(shown[i + 1].fadeval, 10) << "the pre-roll starts from the clear loading screen";
        EXPECT_GE(shown[play].swap - shown[i].swap, 85) << "and takes its frames";
        // The fall can be strict up to the last entry because the run ends on the first playing
        // frame with the fade at 0, before a second 0 is logged.
        for (size_t j = play + 1; j < shown.size(); j++)
            EXPECT_LT(shown[j].fadeval, shown[j - 1].fadeval) << "fading in";
    });
}

// Asks for a level halfway through the fade-in, where a loop that finished one fade before
// starting the next would be caught out.
TEST(LevelLoop, ARequestTurnsTheFadeAtOnceAndTheLevelLeavesAtBlack)
{
    InFreshProcess([] {
        size_t request = 0;
        RunLoop("turn", [&](const Shown &now) {
            // The fade-in passes exactly 127 after 16 steps of 8 from 255. The check on new_level
            // lets the request be made once only.
            if (now.level == LEVEL_TITLES && now.playing && now.fadeval == 127 && new_level == -1) {
                new_level = LEVEL_TEST;
                // This frame is logged already, so the index names the next one, the first that
                // can show the request.
                request = shown.size();
            }
            if (now.level == LEVEL_TEST)
                throw Finished{};
        });
        ASSERT_GT(request, 0u);
        EXPECT_EQ(shown[request].fadeval, 135) << "the next frame fades out";
        // The frames counted show 135, 143 and so on up to 247, which is 15 of them; the sixteenth
        // step shows 255 and is the frame indexed by black.
        int out = CountWhile(request, [](const Shown &s) { return s.fadeval < 255; });
        EXPECT_EQ(out, 15) << "from 127 to black by 8";
        size_t black = request + out;
        EXPECT_TRUE(shown[black].playing) << "the frame that reached black";
        EXPECT_FALSE(shown[black + 1].playing) << "the first of the two empty frames";
        EXPECT_FALSE(shown[black + 2].playing);
        EXPECT_EQ(last_level, LEVEL_TITLES);
        EXPECT_EQ(Paused, 0);
    });
}

// The hub places a player by the level played before, so the first level
// after start-up must see one.
TEST(LevelLoop, EntersWithTheStartingLevelAsTheLastOne)
{
    InFreshProcess([] {
        // Only a level's first playing frame is recorded, as later ones return early. The next
        // level is asked for on that same frame, without waiting for the fade-in.
        std::map<int, int> last_seen; // level: last_level at its first frame playing
        RunLoop("last", [&](const Shown &now) {
            if (!now.playing || last_seen.count(now.level))
                return;
            last_seen[now.level] = last_level;
            if (now.level == LEVEL_TITLES)
                new_level = LEVEL_TEST;
            else
                throw Finished{};
        });
        EXPECT_EQ(last_seen, (std::map<int, int>{{LEVEL_TITLES, LEVEL_TITLES}, {LEVEL_TEST, LEVEL_TITLES}}));
    });
}

// Goes from the titles to the test level once the titles are clear, then looks at the names
// opened. A level file that the disc folder lacks must not stop the load, and one that the level's
// flags don't ask for must not be opened.
TEST(LevelLoop, ReadsTheFilesOfTheLevelsFlagsInOrderAndLeavesMissingOnesOut)
{
    InFreshProcess([] {
        RunLoop("files", [](const Shown &now) {
            if (now.level == LEVEL_TITLES && now.playing && now.fadeval == 0)
                new_level = LEVEL_TEST;
            if (now.level == LEVEL_TEST && now.playing)
                throw Finished{};
        });
        std::vector<std::string> opened = FilesOpened("files");
        EXPECT_EQ(Matching(opened, "levels\\b\\titles\\"), (std::vector<std::string>{"levels\\b\\titles\\titles.gsc"}))
            << "no terrain on the titles, though the file is there";
        EXPECT_EQ(Matching(opened, "levels\\b\\test\\"),
                  (std::vector<std::string>{"levels\\b\\test\\test.gsc", "levels\\b\\test\\test.ter"}));
        std::vector<std::string> shared = Matching(opened, "gfx\\logo_");
        EXPECT_FALSE(shared.empty()) << "the loading picture's halves";
        std::vector<std::string> order;
        for (const std::string &name : opened)
            if (name.find("test.gsc") != std::string::npos || name.find("test.ter") != std::string::npos ||
                name.find("testfont") != std::string::npos)
                order.push_back(name);
        // The size is asserted first because the indexes below are unsigned and would wrap on a
        // short list. They count from the back, since the font may also have been opened before
        // this level was loaded.
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(order.back(), "levels\\b\\test\\test.ter");
        EXPECT_EQ(order[order.size() - 2], "levels\\b\\test\\test.gsc");
        EXPECT_EQ(order[order.size() - 3], "stuff\\testfont.bmp") << "the font before the world";
    });
}

// Walks from the titles through the test level to the game-over level, leaving each only when it
// is fully faded in and no change is pending. That makes two level changes, and so two stops of
// stream 0.
TEST(LevelLoop, StartsEachLevelsMusicAndStopsTheStreamWhenLeaving)
{
    InFreshProcess([] {
        int stage = 0;
        RunLoop("music", [&](const Shown &now) {
            if (!now.playing || now.fadeval != 0 || new_level != -1)
                return;
            if (now.level == LEVEL_TITLES)
                new_level = LEVEL_TEST;
            else if (now.level == LEVEL_TEST)
                new_level = LEVEL_GAMEOVER;
            else if (now.level == LEVEL_GAMEOVER && ++stage)
                throw Finished{};
        });
        std::vector<std::pair<int, int>> commands = SoundCommands();
        std::vector<int> started;
        int stops = 0;
        // Code 1 starts a sound by its ID and code 5 stops a stream. Since both kinds go through
        // the same log, the ID limit is what keeps other sounds out of the list of music started.
        for (const auto &command : commands) {
            if (command.first == 1 && command.second < 7) // the music streams' ids
                started.push_back(command.second);
            if (command.first == 5 && command.second == 0)
                stops++;
        }
        // LevelMusic gives a row of ADPCM_FileNames, while the command carries that row's ID, so
        // the expected values go through the table.
        EXPECT_EQ(started, (std::vector<int>{ADPCM_FileNames[LevelMusic(LEVEL_TITLES)].ID,
                                             ADPCM_FileNames[LevelMusic(LEVEL_TEST)].ID}))
            << "none on the game-over level";
        EXPECT_EQ(stops, 2) << "stream 0 stopped at each level change";
    });
}

// The music row for a sample of levels, with no game running. Level 21 answers -1, which is no row
// of ADPCM_FileNames, so a caller must test for it before indexing; its neighbours 20 and 22 share
// row 75.
TEST(LevelMusic, RowsByLevel)
{
    const struct {
        int level, row;
    } cases[] = {{0, 74}, {1, 76}, {4, 71}, {10, 70}, {12, 73}, {13, 72}, {19, 75}, {20, 75}, {21, -1}, {22, 75}, {30, 75}};
    for (const auto &c : cases)
        EXPECT_EQ(LevelMusic(c.level), c.row) << c.level;
}

// Changes the mode in the middle of the test level and checks that the level starts over from what
// is already loaded. The level is shown clear twice: the first time the change is requested, the
// second time the run ends.
TEST(LevelLoop, AModeChangeReadsNothingKeepsTheMusicAndRunsTheResets)
{
    InFreshProcess([] {
        size_t files_before = 0, commands_before = 0;
        int stage = 0;
        RunLoop("mode", [&](const Shown &now) {
            if (!now.playing || now.fadeval != 0 || new_level != -1 || new_mode != -1)
                return;
            if (now.level == LEVEL_TITLES) {
                new_level = LEVEL_TEST;
            } else if (stage == 0) {
                stage = 1;
                // The counts are taken just before the request, so only what the mode change
                // itself opens or sends can show up in the checks after the run.
                files_before = FilesOpened("mode").size();
                commands_before = SoundCommands().size();
                // Two values that the reset treats differently: Bonus has to come through as 4,
                // while TimeTrial has to be back at 0.
                Bonus = 4;
                TimeTrial = 1;
                new_mode = 0;
                // Both requests are set in the same frame to see which is followed. Level must
                // stay the test level, and the losing request must be dropped, or new_level would
                // not read -1 at the end.
                new_level = 5; // the mode change wins
            } else {
                throw Finished{};
            }
        }, -1);
        EXPECT_EQ(Level, LEVEL_TEST);
        EXPECT_EQ(FilesOpened("mode").size(), files_before) << "nothing read";
        std::vector<std::pair<int, int>> commands = SoundCommands();
        for (size_t i = commands_before; i < commands.size(); i++) {
            EXPECT_NE(commands[i].first, 1) << "no music started";
            EXPECT_NE(commands[i].first, 5) << "none stopped";
        }
        EXPECT_EQ(Bonus, 4) << "survives a mode change";
        EXPECT_EQ(TimeTrial, 0);
        EXPECT_EQ(GameMode, 0);
        EXPECT_EQ(new_level, -1);
        // One frame of pre-roll at black, then playing again.
        size_t black = shown.size() - 1;
        while (black > 0 && !(shown[black].fadeval == 255 && shown[black].playing))
            black--;
        EXPECT_FALSE(shown[black + 1].playing);
        EXPECT_FALSE(shown[black + 2].playing);
        EXPECT_FALSE(shown[black + 3].playing) << "the single pre-roll frame";
        EXPECT_TRUE(shown[black + 4].playing);
        EXPECT_EQ(shown[black + 4].fadeval, 247);
    });
}

// Blocks beyond one a frame in the four frames after a frame made to look
// as if it took so many blanks (the game timer's steps less the swaps).
static std::vector<int> ExtraBlocksAfterStretching(int level, const std::vector<int> &blanks)
{
    std::vector<int> extra;
    size_t stretch = 0;
    Shown from = {};
    RunLoop("blocks", [&](const Shown &now) {
        if (now.level != level || !now.playing || now.fadeval != 0)
            return;
        // A swap of 0 in from means that no measurement is under way. Four swaps give the
        // stretched frame time to be noticed and its extra blocks time to run.
        if (from.swap && now.swap >= from.swap + 4) {
            // A normal frame moves the game timer and the swap count by one each, so the
            // difference is the extra blocks. Six timer steps over four swaps give 2.
            extra.push_back(now.game_frames - from.game_frames - (now.swap - from.swap));
            from.swap = 0;
            if (++stretch == blanks.size())
                throw Finished{};
        }
        if (!from.swap) {
            // The frame itself counts for one blank, so only the others are added; an entry of 1
            // changes nothing and serves as the control. The next measurement begins in the same
            // call that ended the last one.
            khvideo_global_vbcnt += blanks[stretch] - 1;
            from = now;
        }
    }, level);
    return extra;
}

// A frame that took 2 blanks runs one extra block and one that took 5 runs two, the limit being
// three in all. The closing 1 gives 0, which shows that the blanks over the limit are dropped and
// not made up later.
TEST(FrameLoop, RunsABlockForEachBlankPassedUpToThree)
{
    InFreshProcess([] { EXPECT_EQ(ExtraBlocksAfterStretching(LEVEL_TITLES, {1, 2, 5, 1}), (std::vector<int>{0, 1, 2, 0})); });
}

// Swaps from the demo level's first frame of play to its last.
static int DemoSpan(int level)
{
    // The span is taken from swap numbers, both ends counted. It is 0 if the level never played,
    // and a second visit to the level would be part of it.
    size_t first = FirstPlaying(level), last = first;
    for (size_t i = first; i < shown.size(); i++)
        if (shown[i].level == level && shown[i].playing)
            last = i;
    return first < shown.size() ? shown[last].swap - shown[first].swap + 1 : 0;
}

// Plays the recording on level 1 from start to finish, then checks that the game timer moved in
// step with the swaps and that the level lasted as long as the recording and its fade-out.
TEST(FrameLoop, ADemoRunsOneBlockAFrameAndEndsOnTheTitles)
{
    InFreshProcess([] {
        bool stretched = false;
        Demo = 1;
        RunLoop("demo", [&](const Shown &now) {
            if (now.level == 1 && now.playing) {
                EXPECT_EQ(pad_play, 1);
                if (now.fadeval == 0 && !stretched) {
                    khvideo_global_vbcnt += 4; // a slow frame still runs one block
                    stretched = true;
                }
            }
            // The check on last_level tells these titles, reached from the demo, from any shown
            // before it.
            if (now.level == LEVEL_TITLES && last_level == 1)
                throw Finished{};
        }, 1);
        size_t first = FirstPlaying(1);
        ASSERT_LT(first, shown.size());
        // Compares neighbouring frames up to the first that isn't playing. In ordinary play the 4
        // added blanks would run extra blocks and break the equality at that frame.
        for (size_t i = first + 1; i < shown.size() && shown[i].playing && shown[i].level == 1; i++)
            EXPECT_EQ(shown[i].game_frames - shown[i - 1].game_frames, shown[i].swap - shown[i - 1].swap)
                << "frame " << i - first;
        // The 40-frame recording runs out (its last frames are the save's
        // slack), then the fade-out's 32 frames.
        EXPECT_GE(DemoSpan(1), 40 + 32 - 4);
        EXPECT_LE(DemoSpan(1), 40 + 32 + 4);
    });
}

// Sends a button press five swaps into the demo and expects it to be cut short there.
TEST(FrameLoop, APressDuringTheDemoEndsIt)
{
    InFreshProcess([] {
        bool pressed = false;
        Demo = 1;
        RunLoop("press", [&](const Shown &now) {
            if (now.level == 1 && now.playing && !pressed && now.swap - shown[FirstPlaying(1)].swap >= 5) {
                pressed = true;
                std::string held = PadRecord(PAD_CROSS);
                HostPadSetScript(0, (const unsigned char *)held.data(), 1);
            }
            if (now.level == LEVEL_TITLES && last_level == 1)
                throw Finished{};
        }, 1);
        // Five swaps, at most a whole fade-out of 32 and 4 to spare make 41. A demo left to run
        // takes at least 68, so the two can't be confused.
        EXPECT_LT(DemoSpan(1), 5 + 32 + 4) << "the fade-out starts at the press";
    });
}

// Sets the same flag that plays the recording on level 1, but on the test level, where it must
// neither take over the pad nor ask for another level. One fully faded-in frame is enough to see
// both.
TEST(FrameLoop, DemoElsewhereLeavesThePadAlone)
{
    InFreshProcess([] {
        Demo = 1;
        RunLoop("nodemo", [&](const Shown &now) {
            if (now.level == LEVEL_TEST && now.playing && now.fadeval == 0) {
                EXPECT_EQ(pad_play, 0);
                EXPECT_EQ(new_level, -1);
                throw Finished{};
            }
        }, LEVEL_TEST);
    });
}

// START and TRIANGLE through the pad step on a level with a player.
TEST(DoInput, StartPausesAndResumesOnlyWhenItMay)
{
    InFreshProcess([] {
        HostClockUse(HOST_CLOCK_STEPPED);
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        StartUp();
        const struct {
            const char *what;
            int level, paused, pending;
            int pause_dir;
        } cases[] = {
            {"running: the pause begins", LEVEL_TEST, 0, 0, 1},     {"sliding: nothing", LEVEL_TEST, 15, 0, 0},
            {"fully paused: it ends", LEVEL_TEST, 30, 0, 2},       {"no player: nothing", LEVEL_TITLES, 0, 0, 0},
            {"a change pending: nothing", LEVEL_TEST, 0, 1, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            LDATA = &LData[c.level];
            // A Paused of 0 is running, 30 is fully paused and the values between are the slide.
            // The 7 is a marker: it has to be 0 after a pause begins and untouched in the other
            // cases.
            Paused = c.paused;
            pause_dir = 0;
            pausestats_frame = 7;
            new_level = c.pending ? 3 : -1;
            // START goes up and then down over the two DoInput calls, so every case sees a fresh
            // press even though the case before ended with the button held.
            std::string records = PadRecord(0) + PadRecord(PAD_START);
            HostPadSetScript(0, (const unsigned char *)records.data(), 2);
            DoInput();
            DoInput();
            EXPECT_EQ(pause_dir, c.pause_dir);
            EXPECT_EQ(pausestats_frame, c.pause_dir == 1 ? 0 : 7);
        }
    });
}

// Checks that TRIANGLE moves the statistics on to the next page and not by a fixed amount: from 0
// to 180, but from 200 to 360, both multiples of 180.
TEST(FrameLoop, TrianglePagesThePauseStatistics)
{
    InFreshProcess([] {
        const int starts[] = {0, 200};
        const int pages[] = {180, 360};
        size_t at = 0;
        int pressed_at = -1;
        RunLoop("triangle", [&](const Shown &now) {
            if (now.level != LEVEL_TEST || !now.playing || now.fadeval != 0)
                return;
            // Waits until three frames after the one that follows the press. The counter keeps
            // running meanwhile, which is why the check allows up to 7 more than the page's start.
            if (pressed_at >= 0 && shown.size() - 1 < (size_t)pressed_at + 3)
                return; // the pad's reading comes a read late
            if (pressed_at >= 0) {
                // The page jump, then a step for each fully paused update.
                EXPECT_GE(pausestats_frame, pages[at]) << starts[at];
                EXPECT_LT(pausestats_frame, pages[at] + 8) << starts[at];
                pressed_at = -1;
                if (++at == 2)
                    throw Finished{};
            }
            // Paused is set straight to its full value, so the test needn't wait for the slide.
            // After the first check the same call falls through to here and sets up the second
            // start value.
            Paused = 30;
            pausestats_frame = starts[at];
            std::string record = PadRecord(PAD_TRIANGLE);
            HostPadSetScript(0, (const unsigned char *)record.data(), 1);
            pressed_at = (int)shown.size();
        }, LEVEL_TEST);
    });
}

// The menus in the running game, from the first pad.
static void Press(unsigned int buttons)
{
    std::string record = PadRecord(buttons);
    HostPadSetScript(0, (const unsigned char *)record.data(), 1);
}

// Presses START once on the clear titles and follows the game into the hub.
TEST(FrameLoop, StartOnTheTitlesBeginsANewGameOnTheHub)
{
    InFreshProcess([] {
        bool pressed = false;
        RunLoop("newgame", [&](const Shown &now) {
            if (now.level == LEVEL_TITLES && now.playing && now.fadeval == 0 && !pressed) {
                EXPECT_EQ(Cursor.menu, MENU_TITLES);
                // Lives are set to 0 first, so the 4 found afterwards can only come from starting
                // a new game.
                Game.lives = 0;
                Press(PAD_START);
                pressed = true;
            }
            if (now.level == LEVEL_HUB && now.playing)
                throw Finished{};
        });
        EXPECT_EQ(last_level, LEVEL_TITLES);
        EXPECT_EQ(Game.lives, 4) << "a new game";
        EXPECT_EQ(Cursor.menu, MENU_NONE) << "the hub has no menu";
    });
}

// Opens the pause menu with START and closes it with CROSS on its first entry, staying on the same
// level throughout.
TEST(FrameLoop, StartOpensThePauseMenuAndResumeClosesIt)
{
    InFreshProcess([] {
        // The stages keep the two waits apart. Paused is still 0 just after START is pressed, and
        // without the stage that would look like a pause already closed.
        enum { RUNNING, PAUSING, RESUMING } stage = RUNNING;
        int paused_at = 0;
        RunLoop("pausemenu", [&](const Shown &now) {
            if (now.level != LEVEL_TEST || !now.playing || now.fadeval != 0)
                return;
            if (stage == RUNNING) {
                Press(PAD_START);
                stage = PAUSING;
            } else if (stage == PAUSING && Paused == PAUSE_FULL) {
                EXPECT_EQ(Cursor.menu, MENU_PAUSE);
                EXPECT_EQ(Cursor.y, 0) << "on RESUME";
                paused_at = now.swap;
                Press(PAD_CROSS);
                stage = RESUMING;
            } else if (stage == RESUMING && Paused == 0) {
                EXPECT_EQ(Cursor.menu, MENU_NONE);
                EXPECT_GE(now.swap - paused_at, 30) << "the pause slides out";
                throw Finished{};
            }
        }, LEVEL_TEST);
        EXPECT_EQ(new_level, -1);
    });
}

// The titles' first updates run on towards the time-out's last few.
TEST(FrameLoop, IdleTitlesStartTheAttractMode)
{
    InFreshProcess([] {
        bool hurried = false;
        RunLoop("attract", [&](const Shown &now) {
            // The idle count is moved to 1795 once only. Setting it on every frame would hold it
            // there, and the time-out at 1800 would never come.
            if (now.level == LEVEL_TITLES && now.playing && !hurried) {
                EXPECT_EQ(new_level, -1);
                Cursor.idle = 1800 - 5;
                hurried = true;
            }
            if (now.level == 1)
                throw Finished{};
        });
        EXPECT_EQ(Demo, 1);
        EXPECT_EQ(demo_level, 1) << "level 12 next time";
        EXPECT_EQ(last_level, LEVEL_TITLES);
    });
}

// The test level with a rail along +z and an instance near each end, a
// visibility file showing the first from knots 0 to 4 and the second from 5
// on, and a light set of one ambient and one directional light.
static std::map<std::string, std::string> RailLevelFiles(void)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 11)); // the camera line is spline 1
    scene.object_origins = {{0, 0, 0}};
    scene.with_geometry = true;
    scene.instances = {{{0, 0, 2}, 0, 0}, {{0, 0, 18}, 0, 0}}; // not drawn
    Bytes vis;
    vis.Int(2);
    // Each outline is a triangle on the ground around its instance, 2 wide and 2 deep: for z = 2
    // it runs from z 1 to 3. The z values repeat those of the scene's instances, in the same
    // order, and have to be changed with them.
    for (float z : {2.0f, 18.0f})
        vis.Int(3).Float(-1).Float(0).Float(z - 1).Float(1).Float(0).Float(z - 1).Float(0).Float(0).Float(z + 1);
    // The last two numbers of each group of four are its first and last knot, 0 to 4 and 5 to 10.
    // The ranges meet without a gap or an overlap, so exactly one of the two instances should show
    // at any knot.
    vis.Int(2).Int(1).Int(0).Int(0).Int(4).Int(1).Int(1).Int(5).Int(10);
    Bytes lights;
    lights.Int(2).Int(1).Int(1);
    lights.Int(0).Float(1).Float(2).Float(3).Float(0).Byte(10).Byte(20).Byte(30).Float(1).Float(1).Float(1).Int(3).Int(4);
    // The directional light is the second record, and the rail test reads it back as Lights[1].
    lights.Int(1).Float(0).Float(5).Float(0).Float(0).Float(0).Float(0).Float(5).Byte(255).Byte(255).Byte(255);
    lights.Float(1).Float(1).Float(1).Float(0).Float(1).Float(0).Int(2).Int(5);
    return {{"levels/b/test/test.gsc", scene.Bytes_()},
            {"levels/b/test/test.vis", vis.data},
            {"levels/b/test/test.lgt", lights.data}};
}

// Moves the player down the rail half a unit a frame and checks at each place which instance shows
// and where the camera aims.
TEST(LevelLoop, ARailLevelsCameraFollowsThePlayerAndSwitchesVisibilityByKnot)
{
    InFreshProcess([] {
        float z = 1.0f;
        std::vector<int> knots_seen;
        RunLoop("rails", [&](const Shown &now) {
            if (now.level != LEVEL_TEST || !now.playing)
                return;
            // Until pVIS is set the player is only put at z = 1, without moving on. After that z
            // still holds the place given in the call before, which is what this frame was made
            // from, so it may only be raised after the checks.
            if (pVIS) {
                ASSERT_TRUE(world_scene);
                int knot = iVIS;
                if (knots_seen.empty() || knots_seen.back() != knot)
                    knots_seen.push_back(knot);
                bool first = world_scene->insts[0].flags & KHINSTANCE_VISIBLE;
                bool second = world_scene->insts[1].flags & KHINSTANCE_VISIBLE;
                EXPECT_EQ(first, knot < 5) << knot;
                EXPECT_EQ(second, knot >= 5) << knot;
                EXPECT_EQ(GameCam.mode, CAM_RAIL);
                EXPECT_NEAR(GameCam.goal.z, z, 0.5f) << "the camera line level with the player";
                z += 0.5f;
            }
            if (z > 19.0f)
                throw Finished{};
            // The player record as the creature update keeps it.
            PLAYERCOUNT = 1;
            player->used = 1;
            player->obj.owner = player;
            player->obj.y_top = 1.0f;
            player->obj.scale = 1.0f;
            player->obj.pos = {0.0f, 0.0f, z};
            // The rail and segment of the last position go in and the new position lands in the
            // same record, so each frame carries on from the one before.
            ComplexRailPosition(&player->obj.pos, player->obj.railpos.rail, player->obj.railpos.seg,
                                &player->obj.railpos);
        }, LEVEL_TEST, RailLevelFiles());
        EXPECT_EQ(nRAILS, 1);
        EXPECT_TRUE(world_vd);
        EXPECT_EQ(vscnt, 0) << "the visibility file, not the zone table";
        EXPECT_EQ(LIGHTCOUNT, 2);
        EXPECT_EQ(Lights[1].type, LIGHT_DIRECTIONAL);
        EXPECT_EQ(Lights[1].blend, LIGHT_OVERRIDE);
        ASSERT_FALSE(knots_seen.empty());
        // Starting at knot 0 and reaching 8 or beyond proves that the checks in the callback ran
        // on both sides of the switch at knot 5.
        EXPECT_EQ(knots_seen.front(), 0);
        EXPECT_GE(knots_seen.back(), 8);
    });
}

// The demo disc's level 12 loads and plays: the second hero on its start,
// its crates, fruit and creatures placed, and frames going on with the
// stick held ahead.
TEST(LevelLoop, TheDemoDiscsLevel12PlaysWithTheSecondHero)
{
    InFreshProcess([] {
        // The level's own files and the shared ones are copied from the demo disc under lower-case
        // names and handed to RunLoop to go on this case's disc.
        std::map<std::string, std::string> files;
        for (const char *extension : {"GSC", "TER", "CRT", "AI", "BRX", "LGT", "PAD", "VIS", "PTL", "OBJ"})
            files[std::string("levels/a/lev12/lev12.") + extension] =
                DemoDiscFile(std::string("LEVELS/A/LEV12/LEV12.") + extension);
        for (const char *shared : {"CHARS.DAT", "STUFF/CRATES.GSC", "STUFF/BERRIX.GSC", "STUFF/BOX.RAW",
                                   "STUFF/GRADIENT.RAW", "STUFF/GENERAL.PTL", "GFX/PARTICLE.RAW", "FONTS/FONT.GSC"})
            files[shared] = DemoDiscFile(shared);
        std::string ahead(KHPAD_FRAME_SIZE, 0);
        // The button bits are 0 when pressed, so 0xFF in both bytes means none is down. A stick
        // axis rests at 0x80.
        ahead[2] = ahead[3] = (char)0xFF;
        ahead[4] = ahead[5] = ahead[6] = (char)0x80;
        ahead[7] = 0; // the left stick pushed fully up
        std::string script;
        // The script is far longer than the 400 frames played, which leaves records over for reads
        // made before play begins.
        for (int i = 0; i < 3000; i++)
            script += ahead;
        HostPadSetScript(0, (const unsigned char *)script.data(), 3000);
        int played = 0, crates = 0, creatures = 0;
        float start_z = 0;
        RunLoop("lev12", [&](const Shown &now) {
            if (now.level != 12 || !now.playing)
                return;
            if (played++ == 0)
                start_z = player->obj.pos.z;
            // Slot 0 is left out. The maximum holds on to what it has seen, so a creature in use
            // for only part of the run still counts, whereas the crate count is simply the last
            // frame's.
            for (int i = 1; i < MAXCREATURES; i++)
                creatures = std::max(creatures, (int)Character[i].used);
            crates = DESTRUCTIBLECRATECOUNT;
            if (played == 400)
                throw Finished{};
        }, 12, files);
        EXPECT_EQ(played, 400);
        EXPECT_EQ(player->obj.character, 1);
        EXPECT_GT(crates, 0);
        EXPECT_GT(BERRIXCOUNT, 0);
        EXPECT_GT(creatures, 0) << "a creature came to life";
        EXPECT_GT(player->obj.pos.z, start_z + 3.0f) << "the hero ran ahead";
    });
}
