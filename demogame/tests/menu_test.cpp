// The menus: the cursor's moves and memory, the pause menu's skipped line,
// the idle time-out with the attract mode's alternating levels, each menu's
// actions, the level tuning's limits, the ids beyond the remembered places,
// and where the lines are drawn (read from the 3D letters' box).
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/sfx.h"
#include "demogame/startup.h"
#include "gamelib/sound/sound.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khcamera.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// IDLE_LIMIT counts updates: 1800 are thirty seconds at 60 a second.
enum { PLAY_LEVEL = 3, IDLE_LIMIT = 1800 };

// The menus work on globals, so the fixture gives them known values before a test and puts back
// the level data afterwards. Tests drive them through Open and Update, which stand for NewMenu and
// one ProcMenu call.
class Menus : public testing::Test {
protected:
    KHPAD pad = {};
    LevelData *saved_level = LDATA;
    // Copied when the fixture is built, before SetUp runs. The tuning menu writes straight into
    // the level data, so TearDown needs this copy to undo it.
    LevelData level_copy = LData[PLAY_LEVEL];

    void SetUp() override
    {
        memset(&Cursor, 0, sizeof Cursor);
        Cursor.menu = MENU_NONE;
        // The default here is the short menus with the idle time-out on; cases for the long menus
        // clear E3MENUS themselves.
        E3MENUS = E3TIMEOUT = 1;
        E3OPTIONSCHEAT = 0;
        Level = PLAY_LEVEL;
        LDATA = &LData[PLAY_LEVEL];
        // -1 means no change is pending. Left at another value, the menus would ignore the pad.
        new_level = new_mode = -1;
        Paused = pause_dir = 0;
        TimeTrial = Bonus = Demo = demo_level = 0;
        editor_active = 0;
        InvincibilityCHEAT = LIFTPLAYER = ShowPlayerCoordinate = ExtraMoves = GLASSPLAYER = 0;
        TempAnim = {};
        ClearSounds();
    }
    void TearDown() override
    {
        LData[PLAY_LEVEL] = level_copy;
        LDATA = saved_level;
        // Undoes LoadCharacter, which SetUp does not. Loops whose cases load a character therefore
        // call TearDown before SetUp; otherwise a later case would still find the animations of an
        // earlier one.
        CRemap[97] = CRemap[2] = 0;
        memset(&CModel[1], 0, sizeof CModel[1]);
        Level = -1;
    }

    // One update of the open menu with these buttons newly pressed and held.
    void Update(unsigned int pressed, unsigned int held = 0)
    {
        pad.buttons_pressed = pressed;
        // A newly pressed button is also down, so it goes into both fields; held alone gives a
        // button that was already down before this update.
        pad.buttons = pressed | held;
        ProcMenu(&Cursor, &pad);
    }
    void Open(int menu, int item)
    {
        // The pause menu takes no input while it slides, so the pause has to be full before the
        // first Update.
        if (menu == MENU_PAUSE)
            Paused = PAUSE_FULL;
        NewMenu(menu, item);
    }
    static void ClearSounds(void)
    {
        // An empty batch has a zero first word and a count of 0. Resetting the game's sounds as
        // well lets a sound be sent twice and give the same batch both times.
        senddata[0] = 0;
        IOP_Cnt = 0;
        ResetGameSfx();
    }
    // Loads character 2 (or 97) into model slot 1, with the given actions.
    static void LoadCharacter(int character, std::vector<int> actions)
    {
        // Just the addresses matter: a non-null object makes the character loaded and a non-null
        // entry makes the action available. An empty list gives a loaded character without
        // animations.
        static int model, animation;
        CRemap[character] = 1;
        CModel[1].obj = (KHHGOBJ *)&model;
        for (int action : actions)
            CModel[1].anmdata[action] = (KHANIMDATA *)&animation;
    }
};

static bool SameCursor(const MenuCursor &a, const MenuCursor &b)
{
    // The plain fields are compared one by one, since padding between them may differ in equal
    // cursors; the remembered places are compared as raw bytes.
    return a.x == b.x && a.y == b.y && a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax &&
           a.menu == b.menu && a.idle == b.idle && memcmp(a.memory, b.memory, sizeof a.memory) == 0;
}

TEST_F(Menus, GetMenuInfoGivesEachMenusLastLine)
{
    const struct {
        int menu, e3menus, cheat, ymax;
    } cases[] = {
        {MENU_TITLES, 1, 0, 0}, {MENU_PAUSE, 1, 0, 3},    {MENU_PAUSE, 0, 0, 5},      {MENU_OPTIONS, 0, 0, 4},
        {MENU_OPTIONS, 1, 1, 4}, {MENU_OPTIONS, 1, 0, 0}, {MENU_QUIT, 1, 0, 1},       {MENU_TUNING, 1, 0, 10},
        {MENU_TRIAL_OVER, 1, 0, 1}, {MENU_GAME_OVER, 1, 0, 1}, {7, 1, 0, 0},          {31, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "menu " << c.menu << " E3MENUS " << c.e3menus << " cheat " << c.cheat);
        E3MENUS = c.e3menus;
        E3OPTIONSCHEAT = c.cheat;
        Cursor.menu = (signed char)c.menu;
        // A value that no case expects, so a menu that leaves ymax alone is caught.
        Cursor.ymax = 9;
        GetMenuInfo();
        EXPECT_EQ(Cursor.ymax, c.ymax);
        EXPECT_EQ(Cursor.xmin + Cursor.ymin + Cursor.xmax, 0);
    }
}

// An item of -1 asks for the remembered line. The place remembered and the place shown can differ:
// a line clamped to fit the short menu must not replace the one remembered from the long menu.
TEST_F(Menus, TheOptionsMenuReopensWhereItWasLeftAndClampsWhenTheCheatFallsBack)
{
    E3OPTIONSCHEAT = 1;
    Open(MENU_OPTIONS, -1);
    for (int i = 0; i < 3; i++)
        Update(KHPAD_DOWN);
    ASSERT_EQ(Cursor.y, 3);
    NewMenu(MENU_NONE, -1);
    Open(MENU_OPTIONS, -1);
    EXPECT_EQ(Cursor.y, 3) << "remembered";
    Open(MENU_OPTIONS, 1);
    EXPECT_EQ(Cursor.y, 1) << "an item given wins";
    Update(KHPAD_DOWN);
    Update(KHPAD_DOWN);
    Update(KHPAD_TRIANGLE); // back to the pause menu: the cheat falls back
    EXPECT_EQ(Cursor.menu, MENU_PAUSE);
    EXPECT_EQ(E3OPTIONSCHEAT, 0);
    Open(MENU_OPTIONS, -1);
    EXPECT_EQ(Cursor.ymax, 0);
    EXPECT_EQ(Cursor.y, 0) << "clamped into the short menu";
    Open(MENU_OPTIONS, 4);
    EXPECT_EQ(Cursor.y, 0) << "an item beyond the menu is not taken";
    E3MENUS = 0;
    Open(MENU_OPTIONS, -1);
    EXPECT_EQ(Cursor.y, 3) << "the long menu still finds its place";
}

TEST_F(Menus, ThePauseMenuNeverRestsOnLineThreeOutsideATimeTrial)
{
    const struct {
        const char *what;
        int e3menus, time_trial, from;
        unsigned int button;
        int to;
    } cases[] = {
        {"short menu: down from 2 stays", 1, 0, 2, KHPAD_DOWN, 2},
        {"short menu in a trial: down from 2 reaches 3", 1, 1, 2, KHPAD_DOWN, 3},
        {"long menu: down from 2 skips to 4", 0, 0, 2, KHPAD_DOWN, 4},
        {"long menu: up from 4 skips to 2", 0, 0, 4, KHPAD_UP, 2},
        {"long menu in a trial: down from 2 reaches 3", 0, 1, 2, KHPAD_DOWN, 3},
        {"long menu: down from 4 to 5", 0, 0, 4, KHPAD_DOWN, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        E3MENUS = c.e3menus;
        TimeTrial = c.time_trial;
        Open(MENU_PAUSE, c.from);
        ASSERT_EQ(Cursor.y, c.from);
        Update(c.button);
        EXPECT_EQ(Cursor.y, c.to);
        // The remembered place follows the cursor with the move itself, not when the menu closes.
        EXPECT_EQ(Cursor.memory[MENU_PAUSE].y, c.to);
    }
}

TEST_F(Menus, TheCursorMovesByNewPressesWithinTheMenu)
{
    const struct {
        const char *what;
        int from;
        unsigned int pressed, held;
        int to;
    } cases[] = {
        {"down", 0, KHPAD_DOWN, 0, 1},
        {"up", 1, KHPAD_UP, 0, 0},
        {"down on the last line does nothing", 1, KHPAD_DOWN, 0, 1},
        {"down held, not pressed, does nothing", 0, 0, KHPAD_DOWN, 0},
        {"up on the first line does nothing", 0, KHPAD_UP, 0, 0},
        {"down and up together: down wins where it can move", 0, KHPAD_DOWN | KHPAD_UP, 0, 1},
        {"down and up together on the last line: up", 1, KHPAD_DOWN | KHPAD_UP, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(MENU_QUIT, c.from);
        Update(c.pressed, c.held);
        EXPECT_EQ(Cursor.y, c.to);
    }
}

// The count restarts with Open, and the 1800th quiet update acts. On the titles this starts a
// demo, whatever the trade-show switch says; on a play level it leads back to the titles and needs
// the switch.
TEST_F(Menus, AnIdleMenuTimesOutAfterThirtySeconds)
{
    const struct {
        const char *what;
        int level, menu, e3timeout;
        // From demo_level 0 the titles give level 1, then 12, then 1 again. The case's list is run
        // through without resetting demo_level, which is what carries the turn.
        std::vector<int> levels; // after each time-out, -1 none
    } cases[] = {
        {"the titles start the attract mode's two levels in turn", LEVEL_TITLES, MENU_TITLES, 1, {1, 12, 1}},
        {"the titles do so without the trade-show switch", LEVEL_TITLES, MENU_TITLES, 0, {1, 12}},
        {"a play level goes back to the titles", PLAY_LEVEL, MENU_PAUSE, 1, {LEVEL_TITLES}},
        {"a play level waits without the switch", PLAY_LEVEL, MENU_PAUSE, 0, {-1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Level = c.level;
        E3TIMEOUT = c.e3timeout;
        demo_level = 0;
        Game = {};
        for (int expected : c.levels) {
            // Cleared for the next round, since a pending level change would stop the menu from
            // counting.
            new_level = -1;
            Demo = 0;
            Open(c.menu, 0);
            for (int i = 0; i < IDLE_LIMIT - 1; i++)
                Update(0);
            ASSERT_EQ(new_level, -1) << "not before 1800 updates";
            // Start comes in the very update of the time-out, and the time-out wins: the new level
            // is the demo's and Game stays zeroed, where a new game would have given 4 lives.
            Update(c.level == LEVEL_TITLES ? KHPAD_START : 0);
            EXPECT_EQ(new_level, expected);
            EXPECT_EQ(Demo, c.level == LEVEL_TITLES);
            if (c.level == LEVEL_TITLES) {
                EXPECT_EQ(Game.lives, 0) << "Start in the update of the time-out starts no game";
            }
        }
    }
}

TEST_F(Menus, ButtonsThatActKeepTheMenuAwake)
{
    Open(MENU_TRIAL_OVER, 0);
    for (unsigned int pressed : {(unsigned int)KHPAD_DOWN, (unsigned int)KHPAD_UP, (unsigned int)KHPAD_TRIANGLE, 0u}) {
        SCOPED_TRACE(pressed);
        Cursor.idle = 500;
        Update(pressed);
        // The press clears the count and the same update then adds its one, so 500 becomes 1.
        // Without a press it becomes 501.
        EXPECT_EQ(Cursor.idle, pressed ? 1u : 501u);
    }
    // The next count would reach the limit. The press has to clear it before the limit is checked,
    // or Cross would come too late.
    Cursor.idle = IDLE_LIMIT - 1;
    Update(KHPAD_CROSS);
    EXPECT_EQ(Cursor.idle, 1u) << "Cross holds the time-out off";
}

TEST_F(Menus, NothingHappensWhenTheMenuMayNotRun)
{
    const struct {
        const char *what;
        // Run after Open, which sets the pause to full and would undo the half-slid cases.
        std::function<void()> make;
        bool null_pad;
    } cases[] = {
        {"a null pad", [] {}, true},
        {"an editor", [] { editor_active = 1; }, false},
        {"the pause sliding in", [] { Paused = 1; }, false},
        {"the pause sliding out", [] { Paused = 29; }, false},
        {"a level change pending", [] { new_level = 5; }, false},
        {"a mode change pending", [] { new_mode = 0; }, false},
        {"no menu", [] { Cursor.menu = MENU_NONE; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Open(MENU_PAUSE, 0);
        // One short of the limit, so a single update that got through would time out and ask for a
        // level, besides moving the cursor or resuming.
        Cursor.idle = IDLE_LIMIT - 1;
        c.make();
        // Taken after the case's own change, so that what is compared is the work of ProcMenu
        // alone.
        MenuCursor before = Cursor;
        int paused = Paused, level_wanted = new_level;
        if (c.null_pad) {
            ProcMenu(&Cursor, nullptr);
        } else {
            // Down would move the cursor and Cross would act on its line, so either one getting
            // through shows.
            pad.buttons_pressed = pad.buttons = KHPAD_DOWN | KHPAD_CROSS;
            ProcMenu(&Cursor, &pad);
        }
        EXPECT_TRUE(SameCursor(before, Cursor)) << "the idle count included";
        EXPECT_EQ(pause_dir, 0);
        EXPECT_EQ(Paused, paused);
        EXPECT_EQ(new_level, level_wanted);
    }
}

// The shoulders are read as held, not as newly pressed. The menu grows within the same update, its
// last line going from 0 to 4; in the long menus it is already 4 and the cheat stays off.
TEST_F(Menus, TheOptionsCheatNeedsAllFourShoulders)
{
    const unsigned int all = KHPAD_L1 | KHPAD_L2 | KHPAD_R1 | KHPAD_R2;
    const struct {
        const char *what;
        int e3menus;
        // Passed as held with nothing newly pressed, so the idle count and the cursor play no
        // part.
        unsigned int held;
        int cheat, ymax;
    } cases[] = {
        {"all four held", 1, all, 1, 4},
        {"three held", 1, all & ~KHPAD_R2, 0, 0},
        {"all four in the long menus: nothing to show", 0, all, 0, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        E3MENUS = c.e3menus;
        E3OPTIONSCHEAT = 0;
        Open(MENU_OPTIONS, 0);
        Update(0, c.held);
        EXPECT_EQ(E3OPTIONSCHEAT, c.cheat);
        EXPECT_EQ(Cursor.ymax, c.ymax);
    }
}

// The batch of the menu's sound alone.
static std::vector<unsigned short> Batch(void) { return {senddata, senddata + 1 + IOP_Cnt}; }

// A case first sets its switches, then opens the menu on its line and presses once. The order
// matters: the switches decide how long the menu is, and a line beyond its end would not be taken.
TEST_F(Menus, EachMenuActsOnItsButtons)
{
    // Actions of the game over character, character 2. The menu acts at once where the animation
    // is not loaded and otherwise waits for it.
    enum { CONTINUE = 32, QUIT = 65 };
    const struct {
        const char *what;
        int menu, line;
        unsigned int pressed;
        std::function<void()> before;
        std::function<void()> check;
    } cases[] = {
        {"titles: Start begins a new game on the hub", MENU_TITLES, 0, KHPAD_START, [] { Level = LEVEL_TITLES; },
         [] {
             EXPECT_EQ(new_level, LEVEL_HUB);
             EXPECT_EQ(Game.lives, 4);
         }},
        {"titles: Start waits for the title character's animation", MENU_TITLES, 0, KHPAD_START,
         [] {
             Level = LEVEL_TITLES;
             // Loaded with its animation unfinished, the title character holds Start back. The
             // case before, with no character loaded, needs no wait.
             LoadCharacter(97, {});
         },
         [] { EXPECT_EQ(new_level, -1); }},
        {"titles: Start once the animation has finished", MENU_TITLES, 0, KHPAD_START,
         [] {
             Level = LEVEL_TITLES;
             LoadCharacter(97, {});
             TempAnim.finished = 1;
         },
         [] { EXPECT_EQ(new_level, LEVEL_HUB); }},
        {"titles: Cross does nothing", MENU_TITLES, 0, KHPAD_CROSS, [] { Level = LEVEL_TITLES; },
         [] { EXPECT_EQ(new_level, -1); }},
        {"pause: resume", MENU_PAUSE, 0, KHPAD_CROSS, [] {}, [] { EXPECT_EQ(pause_dir, 2); }},
        {"pause: options, the cheat off", MENU_PAUSE, 1, KHPAD_CROSS, [] { E3OPTIONSCHEAT = 1; },
         [] {
             EXPECT_EQ(Cursor.menu, MENU_OPTIONS);
             EXPECT_EQ(E3OPTIONSCHEAT, 0);
         }},
        {"pause: warp room", MENU_PAUSE, 2, KHPAD_CROSS, [] {}, [] { EXPECT_EQ(new_level, LEVEL_HUB); }},
        {"pause: quit on the hub asks, on NO", MENU_PAUSE, 2, KHPAD_CROSS, [] { Level = LEVEL_HUB; },
         [] {
             EXPECT_EQ(new_level, -1);
             EXPECT_EQ(Cursor.menu, MENU_QUIT);
             EXPECT_EQ(Cursor.y, 1);
         }},
        {"pause: restart the trial", MENU_PAUSE, 3, KHPAD_CROSS,
         [] {
             TimeTrial = 1;
             GameMode = 2;
             Bonus = 3;
         },
         [] {
             // A restart asks for the current mode again through new_mode, so the value to expect
             // is GameMode itself.
             EXPECT_EQ(new_mode, 2);
             EXPECT_EQ(Bonus, 0);
         }},
        {"pause: restart the level", MENU_PAUSE, 4, KHPAD_CROSS,
         [] {
             E3MENUS = 0;
             GameMode = 1;
             Bonus = 3;
             plr_crystal.count = 1;
         },
         [] {
             EXPECT_EQ(new_mode, 1);
             EXPECT_EQ(Bonus, 0);
             EXPECT_EQ(plr_crystal.count, 0) << "the items reset";
         }},
        {"pause: reset the level at once", MENU_PAUSE, 5, KHPAD_CROSS,
         [] {
             E3MENUS = 0;
             Bonus = 3;
         },
         [] {
             // Unlike the restart, which leaves a mode change pending, the reset is done within
             // the update, so the menu is closed and the pause gone by the time it returns.
             EXPECT_EQ(new_mode, -1) << "without a fade";
             EXPECT_EQ(Bonus, 0);
             EXPECT_EQ(Cursor.menu, MENU_NONE);
             EXPECT_EQ(Paused, 0);
             EXPECT_EQ(pause_dir, 0);
         }},
        {"options: restart the level", MENU_OPTIONS, 0, KHPAD_CROSS, [] { GameMode = 1; },
         [] { EXPECT_EQ(new_mode, 1); }},
        {"options: invincibility", MENU_OPTIONS, 1, KHPAD_CROSS, [] { E3OPTIONSCHEAT = 1; },
         [] { EXPECT_EQ(InvincibilityCHEAT, 1); }},
        {"options: lift player", MENU_OPTIONS, 2, KHPAD_CROSS, [] { E3OPTIONSCHEAT = 1; },
         [] { EXPECT_EQ(LIFTPLAYER, 1); }},
        {"options: extra moves off again", MENU_OPTIONS, 3, KHPAD_CROSS,
         [] {
             // Starts switched on, so that the line proves to toggle and not just to set.
             E3OPTIONSCHEAT = 1;
             ExtraMoves = 1;
         },
         [] { EXPECT_EQ(ExtraMoves, 0); }},
        {"options: glass player", MENU_OPTIONS, 4, KHPAD_CROSS, [] { E3OPTIONSCHEAT = 1; },
         [] { EXPECT_EQ(GLASSPLAYER, 1); }},
        {"long options: invincibility", MENU_OPTIONS, 0, KHPAD_CROSS, [] { E3MENUS = 0; },
         [] {
             EXPECT_EQ(InvincibilityCHEAT, 1);
             EXPECT_EQ(new_mode, -1);
         }},
        {"long options: player coordinate", MENU_OPTIONS, 2, KHPAD_CROSS, [] { E3MENUS = 0; },
         [] { EXPECT_EQ(ShowPlayerCoordinate, 1); }},
        {"long options: glass player", MENU_OPTIONS, 4, KHPAD_CROSS, [] { E3MENUS = 0; },
         [] { EXPECT_EQ(GLASSPLAYER, 1); }},
        {"options: Triangle back to the pause menu", MENU_OPTIONS, 0, KHPAD_TRIANGLE, [] { E3OPTIONSCHEAT = 1; },
         [] {
             EXPECT_EQ(Cursor.menu, MENU_PAUSE);
             EXPECT_EQ(E3OPTIONSCHEAT, 0);
         }},
        {"options: Cross before Triangle", MENU_OPTIONS, 0, KHPAD_CROSS | KHPAD_TRIANGLE, [] { E3MENUS = 0; },
         [] {
             // Cross is handled first and Triangle in the same update is dropped, so the menu
             // stays open.
             EXPECT_EQ(Cursor.menu, MENU_OPTIONS);
             EXPECT_EQ(InvincibilityCHEAT, 1);
         }},
        {"question: YES on the hub leaves for the titles", MENU_QUIT, 0, KHPAD_CROSS, [] { Level = LEVEL_HUB; },
         [] { EXPECT_EQ(new_level, LEVEL_TITLES); }},
        {"question: YES elsewhere leaves for the hub", MENU_QUIT, 0, KHPAD_CROSS, [] {},
         [] { EXPECT_EQ(new_level, LEVEL_HUB); }},
        {"question: NO", MENU_QUIT, 1, KHPAD_CROSS, [] {}, [] { EXPECT_EQ(Cursor.menu, MENU_PAUSE); }},
        {"question: Triangle", MENU_QUIT, 0, KHPAD_TRIANGLE, [] {},
         [] {
             EXPECT_EQ(Cursor.menu, MENU_PAUSE);
             EXPECT_EQ(new_level, -1);
         }},
        {"tuning: Triangle back to the options", MENU_TUNING, 3, KHPAD_TRIANGLE, [] {},
         [] { EXPECT_EQ(Cursor.menu, MENU_OPTIONS); }},
        {"tuning: Cross does nothing", MENU_TUNING, 3, KHPAD_CROSS, [] { LDATA->fog_col[0] = 7; },
         [] {
             EXPECT_EQ(Cursor.menu, MENU_TUNING);
             EXPECT_EQ(LDATA->fog_col[0], 7);
         }},
        {"after a trial: restart it", MENU_TRIAL_OVER, 0, KHPAD_CROSS,
         [] {
             GameMode = 2;
             Bonus = 3;
         },
         [] {
             EXPECT_EQ(new_mode, 2);
             EXPECT_EQ(Bonus, 0);
         }},
        {"after a trial: warp room", MENU_TRIAL_OVER, 1, KHPAD_CROSS, [] {}, [] { EXPECT_EQ(new_level, LEVEL_HUB); }},
        {"game over: continue without its animation", MENU_GAME_OVER, 0, KHPAD_CROSS, [] { Game.lives = 0; },
         [] {
             // The action is asked for even when its animation is not loaded; the game then goes
             // on at once with 4 lives.
             EXPECT_EQ(TempAnim.new_action, CONTINUE);
             EXPECT_EQ(Game.lives, 4);
             EXPECT_EQ(new_level, LEVEL_HUB);
         }},
        {"game over: continue plays its animation and sound", MENU_GAME_OVER, 0, KHPAD_CROSS,
         [] {
             Game.lives = 0;
             LoadCharacter(2, {CONTINUE});
         },
         [] {
             EXPECT_EQ(TempAnim.new_action, CONTINUE);
             // With the animation loaded, lives and level stay as they are for now; the choice has
             // been made but not yet carried out.
             EXPECT_EQ(Game.lives, 0) << "when the animation ends";
             EXPECT_EQ(new_level, -1);
             // The batch is saved before it is cleared, then the expected sound is played alone
             // and its batch compared. This checks the sound without spelling out how a batch is
             // laid out.
             std::vector<unsigned short> batch = Batch();
             ClearSounds();
             GameSfx(79, nullptr);
             EXPECT_EQ(batch, Batch());
         }},
        {"game over: quit without its animation", MENU_GAME_OVER, 1, KHPAD_CROSS, [] { LoadCharacter(2, {CONTINUE}); },
         [] {
             // The character is loaded, but with CONTINUE alone, so it is the lack of this very
             // action that makes the menu leave at once and silently.
             EXPECT_EQ(TempAnim.new_action, QUIT);
             EXPECT_EQ(new_level, LEVEL_TITLES);
             EXPECT_EQ(senddata[0], 0) << "no sound";
         }},
        {"game over: quit plays its animation and sound", MENU_GAME_OVER, 1, KHPAD_CROSS,
         [] { LoadCharacter(2, {QUIT}); },
         [] {
             EXPECT_EQ(TempAnim.new_action, QUIT);
             EXPECT_EQ(new_level, -1);
             std::vector<unsigned short> batch = Batch();
             ClearSounds();
             GameSfx(77, nullptr);
             EXPECT_EQ(batch, Batch());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the model slot and the level data of the case before; SetUp alone would leave
        // them.
        TearDown();
        SetUp();
        Game = {};
        plr_crystal = {};
        c.before();
        Open(c.menu, c.line);
        // A line that was not taken would send the press to another action, so the case stops
        // here.
        ASSERT_EQ(Cursor.y, c.line);
        Update(c.pressed);
        c.check();
    }
}

// A held direction changes the value by one per update. The limits hang together: 1 <= near <= far
// <= draw distance, with the draw distance itself between 10 and 1000. Bringing the draw distance
// from 100 to 99 therefore pulls both fog distances from 100 to 99.
TEST_F(Menus, TuningEditsTheLevelWithinItsLimits)
{
    const struct {
        const char *what;
        int line;
        unsigned int held;
        unsigned short draw, fog_near, fog_far;
        // Stored in single bytes, so the limits also keep a step from wrapping: haze blue 0 less
        // one would otherwise become 255.
        unsigned char fog_opacity, haze_blue;
        unsigned short draw_after, near_after, far_after;
        unsigned char opacity_after, haze_blue_after;
    } cases[] = {
        {"draw distance held at 1000", 0, KHPAD_RIGHT, 1000, 200, 500, 0, 0, 1000, 200, 500, 0, 0},
        {"draw distance down pulls the fog with it", 0, KHPAD_LEFT, 100, 100, 100, 0, 0, 99, 99, 99, 0, 0},
        {"draw distance stops at 10", 0, KHPAD_LEFT, 10, 5, 10, 0, 0, 10, 5, 10, 0, 0},
        {"left before right", 0, KHPAD_LEFT | KHPAD_RIGHT, 500, 5, 10, 0, 0, 499, 5, 10, 0, 0},
        {"fog near stops below the far fog", 1, KHPAD_RIGHT, 500, 300, 300, 0, 0, 500, 300, 300, 0, 0},
        {"fog near down", 1, KHPAD_LEFT, 500, 2, 300, 0, 0, 500, 1, 300, 0, 0},
        {"fog near stops at 1", 1, KHPAD_LEFT, 500, 1, 300, 0, 0, 500, 1, 300, 0, 0},
        {"fog far stops at the near fog", 2, KHPAD_LEFT, 500, 300, 300, 0, 0, 500, 300, 300, 0, 0},
        {"fog far stops at the draw distance", 2, KHPAD_RIGHT, 500, 300, 500, 0, 0, 500, 300, 500, 0, 0},
        {"fog opacity stops at 127", 6, KHPAD_RIGHT, 500, 1, 2, 127, 0, 500, 1, 2, 127, 0},
        {"fog opacity down", 6, KHPAD_LEFT, 500, 1, 2, 127, 0, 500, 1, 2, 126, 0},
        {"haze blue stops at 0", 9, KHPAD_LEFT, 500, 1, 2, 0, 0, 500, 1, 2, 0, 0},
        {"haze blue up", 9, KHPAD_RIGHT, 500, 1, 2, 0, 254, 500, 1, 2, 0, 255},
    };
    KHCAMERA camera = {};
    // The engine's pointer is led to a local camera for the length of the test and must be put
    // back before that camera goes away.
    KHCAMERA *saved_camera = pNuCam;
    pNuCam = &camera;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LevelData &level = *LDATA;
        level.draw_distance = c.draw;
        level.fog_near = c.fog_near;
        level.fog_far = c.fog_far;
        level.fog_col[3] = c.fog_opacity;
        level.haze_col[2] = c.haze_blue;
        camera.farclip = 0;
        Open(MENU_TUNING, c.line);
        Update(0, c.held);
        EXPECT_EQ(level.draw_distance, c.draw_after);
        EXPECT_EQ(level.fog_near, c.near_after);
        EXPECT_EQ(level.fog_far, c.far_after);
        EXPECT_EQ(level.fog_col[3], c.opacity_after);
        EXPECT_EQ(level.haze_col[2], c.haze_blue_after);
        EXPECT_EQ(camera.farclip, c.line == 0 ? (float)c.draw_after : 0.0f) << "the far clip follows";
    }
    // The last case left the draw distance at 500, so one step down gives 499; a null camera must
    // not keep the level from changing.
    pNuCam = nullptr;
    Open(MENU_TUNING, 0);
    Update(0, KHPAD_LEFT);
    EXPECT_EQ(LDATA->draw_distance, 499) << "without an engine camera";
    pNuCam = saved_camera;
}

TEST_F(Menus, AnIdBeyondTheRememberedPlacesClosesTheMenu)
{
    // 32 is the first id without a remembered place. 0x10000 has zeros in its low bytes, so cut
    // down to the cursor's small menu field it would pass for menu 0; the range has to be checked
    // on the full value.
    for (int id : {32, 100, 127, 255, -2, 0x10000}) {
        SCOPED_TRACE(id);
        Open(MENU_PAUSE, 2);
        MenuCursor before = Cursor;
        NewMenu(id, 0);
        EXPECT_EQ(Cursor.menu, MENU_NONE);
        EXPECT_EQ(memcmp(before.memory, Cursor.memory, sizeof Cursor.memory), 0);
        // A press in the closed menu must not store a line under the refused id either.
        Update(KHPAD_DOWN);
        EXPECT_EQ(memcmp(before.memory, Cursor.memory, sizeof Cursor.memory), 0) << "nothing remembered";
    }
}

TEST_F(Menus, OpeningAMenuRestartsItsTimerAndIdleCount)
{
    // Both counts start at values a fresh menu could not have, so a missed reset shows.
    MenuTimer.frames = 40;
    Cursor.idle = 77;
    Open(MENU_QUIT, -1);
    EXPECT_EQ(MenuTimer.frames, 0);
    EXPECT_EQ(Cursor.idle, 0u);
    MenuTimer.frames = 40;
    NewMenu(MENU_NONE, -1);
    EXPECT_EQ(MenuTimer.frames, 0) << "closing restarts it too";
}

// Where DrawMenu put its last line, read from the letters' box: the HUD's
// screen runs from -1 to 1 both ways, up positive.
class MenuDrawing : public Menus {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, as the menu switches are common to both fixtures; the
        // trigonometry tables and the screen size are what drawing needs besides.
        Menus::SetUp();
        KhTrigInit();
        SWIDTH = 640;
        // Half of this height, 224, turns pixels into the HUD's units in the expected values
        // below.
        SHEIGHT = 448;
    }
    static bool Drew(void)
    {
        // Sets the letters' box to a centre of 9.0, far off the screen, before drawing. If the
        // centre is still there afterwards, DrawMenu drew no letters.
        Text3D(nullptr, 0, 9.0f, 9.0f, 1, 1, 1);
        DrawMenu();
        return font3d_xmid != 9.0f;
    }
};

TEST_F(MenuDrawing, LinesStandByMenuAndPauseSlide)
{
    const struct {
        const char *what;
        int menu, cursor;
        std::function<void()> before;
        float x, y; // of the last line
        float letter_height;
    } cases[] = {
        // The question: 2 lines about a quarter down, 24 pixels apart.
        {"question, cursor on the first", MENU_QUIT, 0, [] {}, 0.0f, 1.0f - (112 - 12 + 24) / 224.0f, 0.1f},
        {"question, cursor on the last", MENU_QUIT, 1, [] {}, 0.0f, 1.0f - (112 - 12 + 24) / 224.0f, 0.15f},
        {"game over at three quarters across", MENU_GAME_OVER, 0, [] {}, 0.5f, 1.0f - (112 - 12 + 24) / 224.0f, 0.1f},
        {"after a trial three quarters down", MENU_TRIAL_OVER, 0, [] {}, 0.0f, 1.0f - (336 - 12 + 24) / 224.0f, 0.1f},
        {"short pause: three lines", MENU_PAUSE, 0, [] { pause_dir = 0; }, 0.0f, 1.0f - (112 - 36 + 48) / 224.0f,
         0.1f},
        {"short pause in a trial: four", MENU_PAUSE, 0, [] { TimeTrial = 1; }, 0.0f, 1.0f - (112 - 36 + 72) / 224.0f,
         0.1f},
        {"long pause: the trial line takes no place", MENU_PAUSE, 0, [] { E3MENUS = 0; }, 0.0f,
         1.0f - (112 - 60 + 96) / 224.0f, 0.1f},
        {"the pause sliding in from the left", MENU_PAUSE, 0,
         [] {
             // The slide moves the lines across but not down, so the y expected is that of the
             // resting short pause.
             pause_dir = 1;
             Paused = 10;
         },
         -1.0f, 1.0f - (112 - 36 + 48) / 224.0f, 0.1f},
        {"the pause sliding out to the right", MENU_PAUSE, 0,
         [] {
             pause_dir = 2;
             Paused = 20;
         },
         0.5f, 1.0f - (112 - 36 + 48) / 224.0f, 0.1f},
        {"options in the middle", MENU_OPTIONS, 0, [] { E3MENUS = 0; }, 0.0f, 1.0f - (224 - 48 + 96) / 224.0f, 0.1f},
        {"tuning in the middle", MENU_TUNING, 0, [] {}, 0.0f, 1.0f - (224 - 120 + 240) / 224.0f, 0.1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.before();
        // NewMenu is called directly because Open would set the pause to full and end the slide
        // being tested.
        NewMenu(c.menu, c.cursor);
        ASSERT_TRUE(Drew());
        EXPECT_NEAR(font3d_xmid, c.x, 1e-5f);
        EXPECT_NEAR(font3d_ymid, c.y, 1e-5f);
        // The box holds the last line drawn, so the larger letters show just in the case with the
        // cursor on that line.
        EXPECT_NEAR(font3d_dy, c.letter_height, 1e-5f) << "scale 0.75 on the cursor's line, else 0.5";
    }
}

TEST_F(MenuDrawing, PressStartShowsOnceTheTitlesAreReady)
{
    const struct {
        const char *what;
        bool loaded, finished, shown;
    } cases[] = {
        {"no title character", false, false, true},
        {"its animation running", true, false, false},
        {"its animation finished", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Level = LEVEL_TITLES;
        if (c.loaded)
            LoadCharacter(97, {});
        // Set in the unloaded case too, as 0, which shows that without a character the flag does
        // not matter.
        TempAnim.finished = c.finished;
        Open(MENU_TITLES, 0);
        ASSERT_EQ(Drew(), c.shown);
        if (c.shown) {
            EXPECT_NEAR(font3d_xmid, 0.0f, 1e-5f);
            EXPECT_NEAR(font3d_ymid, -0.75f, 1e-5f);
        }
    }
    // Runs on the titles left open by the last case. The width swings with a period of 15 frames:
    // frame 4 is near the peak at about 0.0525, and frame 15 gives 0.05 again like frame 0.
    for (int frames : {0, 4, 15}) {
        GameTimer.frames = frames;
        Drew();
        EXPECT_NEAR(font3d_dx, 0.1f * (0.5f + 0.025f * (float)sin(frames % 15 * 2 * M_PI / 15)), 1e-5f) << frames;
    }
}

// A choice on the game over menu hides it from the moment the action is asked for, through
// new_action, and while it runs, through action. The pending level change hides it as well.
TEST_F(MenuDrawing, NothingIsDrawnWithoutAMenuInAnEditorOrWhileTheGameOverChoiceRuns)
{
    const struct {
        const char *what;
        int menu;
        std::function<void()> before;
    } cases[] = {
        {"no menu", MENU_NONE, [] {}},
        {"an editor", MENU_QUIT, [] { editor_active = 1; }},
        {"continue running", MENU_GAME_OVER, [] { TempAnim.new_action = 32; }},
        {"quit running", MENU_GAME_OVER, [] { TempAnim.action = 65; }},
        {"a level change pending", MENU_GAME_OVER, [] { new_level = LEVEL_HUB; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Open(c.menu, 0);
        // Applied after the menu is open, as these states come up while it is on screen.
        c.before();
        EXPECT_FALSE(Drew());
    }
}
