// Game progress and the game-state resets.
#include "demogame/game.h"

#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/projectile.h"
#include "demogame/sfx.h"
#include "demogame/startup.h"
#include "demogame/vehicle_farm.h"
#include "kh3d/khcamera.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Keeps the player's progress, sets the play state up again when levels and modes start, and runs
// the menus. Level changes and restarts are mostly requested by storing a value in new_level or
// new_mode; while either differs from -1, ProcMenu ignores input. ProcMenu moves the shared Cursor
// and passes its line to MenuAction, while DrawMenu draws from the same Cursor. The line numbers
// must therefore mean the same in GetMenuInfo's bounds, the action functions and MenuLine's texts.
enum {
    NEW_GAME_LIVES = 4,
    OPEN_LEVEL = 7,
    FARM_LEVEL = 13,
    FIREFLY_LEVEL = 18,
    MASK_CHARACTER = 3,
    IDLE_ACTION = 17,
    GAME_OVER_SFX = 78,
    NO_TIME_SLOT = BEST_TIMES,
};

static const float START_DELAY = 3.0f; // seconds before a play level starts

GameData Game;
int GameMode, Adventure = 1, TimeTrial, Bonus, Demo, demo_level, LivesLost;
unsigned short new_flags;
int clock_ok;
float start_time;
int newleveltime_slot, finish_frame;
int temp_hub, temp_hublevel;
int InvincibilityCHEAT, LIFTPLAYER, GLASSPLAYER, ExtraMoves, ShowPlayerCoordinate;

unsigned short FinishBitsProgress(unsigned short finish_bits)
{
    static const unsigned short progress_of_bit[8] = {LP_CRYSTAL, LP_CRATEGEM, LP_BONUSGEM, LP_GEM1,
                                                      LP_GEM3,    LP_GEM2,     LP_GEM4,     LP_GEM5};
    unsigned short progress = 0;
    // Bits above the low eight are ignored. For example 0x12 has bits 1 and 4, giving LP_CRATEGEM
    // | LP_GEM3, or 0x220.
    for (int bit = 0; bit < 8; bit++)
        if (finish_bits & 1 << bit)
            progress |= progress_of_bit[bit];
    return progress;
}

void NewGame(void)
{
    memset(&Game, 0, sizeof Game);
    Game.lives = NEW_GAME_LIVES;
    // Has to follow the memset, so that the mask starts from the cleared level and not from the
    // last game's.
    Mask[0].level = Game.mask;
    Game.level[OPEN_LEVEL].progress |= LP_OPEN;
    Hub = -1;
    LivesLost = InvincibilityCHEAT = LIFTPLAYER = ExtraMoves = GLASSPLAYER = 0;
}

void ResetGame(void)
{
    // One unsigned comparison tests both ends: 10 to 1000 is kept, while 5 becomes -5, wraps to a
    // huge number and is replaced by 1000.
    for (LevelData &level : LData)
        if ((unsigned int)(level.draw_distance - 10) > 990)
            level.draw_distance = 1000;
    for (int level = 0; level < PROGRESS_LEVELS; level++)
        LData[level].hub = (signed char)HubFromLevel(level);
    for (MaskData &mask : Mask)
        mask.char_id = MASK_CHARACTER;
    ResetTimer(&GlobalTimer);
}

// The three action fields are set alike so that no change of action is pending. TitlesReady waits
// on finished, so it has to start cleared.
static void SetMenuCharacter(int character, int action)
{
    temp_character = character;
    temp_character_action = action;
    TempAnim.time = 1.0f;
    TempAnim.action = TempAnim.old_action = TempAnim.new_action = (short)action;
    TempAnim.finished = 0;
}

static void SetUpHubMasks(void)
{
    for (int i = 0; i < CUT_MASKS; i++)
        SetMask(&CutMask[i], MASK_CHARACTER, &HubMaskPos[i]);
}

void InitLevel(void)
{
    InitPositions();
    // Clears the character first; levels that fall to the default case below keep -1, meaning no
    // menu character.
    SetMenuCharacter(-1, -1);
    switch (Level) {
    case LEVEL_TITLES:
        Hub = -1;
        NewMenu(0, 0);
        SetMenuCharacter(97, 26);
        break;
    case FARM_LEVEL:
        NewMenu(-1, -1);
        SetMenuCharacter(99, IDLE_ACTION);
        break;
    case LEVEL_HUB:
        CalculateGamePercentage();
        NewMenu(-1, -1);
        SetUpHubMasks();
        SetMenuCharacter(2, IDLE_ACTION);
        hub_vr_level = -1;
        Demo = 0;
        break;
    case LEVEL_GAMEOVER:
        NewMenu(6, 0);
        SetMenuCharacter(2, 63);
        GameSfx(GAME_OVER_SFX, nullptr);
        break;
    default:
        NewMenu(-1, -1);
    }
    // new_flags outlives a level change only when the hub is the level being set up.
    if (Level != LEVEL_HUB)
        new_flags = 0;
    ResetItems();
}

static void StopTimeTrial(void)
{
    ResetTimer(&TimeTrialTimer);
    TimeTrialWait = 0;
    timetrial_frame = 0;
    TimeTrial = 0;
    // PLAYERCOUNT is tested first, so player is not read on a level without one. The finish bits
    // must already be reset when this runs, or clock_ok stays 0.
    clock_ok = PLAYERCOUNT && player->finish_bits == 0;
}

void InitGameMode(void)
{
    ResetTimer(&GameTimer);
    ResetTimer(&PauseTimer);
    ResetTimer(&MenuTimer);
    finish_frame = 0;
    pausestats_frame = 0;
    StopTimeTrial();
    // Levels without a player keep the menu that is open, such as the titles or game over menu,
    // and start with no delay.
    if (LDATA->flags & LEVEL_PLAYER) {
        start_time = START_DELAY;
        NewMenu(-1, -1);
    } else {
        start_time = 0;
    }
    ResetGameCameras(&GameCam, 1);
    // Drops the pending requests; until both are -1 the menus take no input.
    new_mode = -1;
    new_level = -1;
    ResetPlayer(1);
}

void ResetTimeTrial(void) { StopTimeTrial(); }

void ResetItems(void)
{
    player->finish_bits = 0;
    // The list holds pointers, so the loop clears the panel items themselves and not copies.
    for (PanelItem *item : {&plr_crystal, &plr_crategem, &plr_bonusgem})
        item->count = item->shown = 0;
}

// The fire-fly start runs again at every start and restart of its level.
void ResetLevel(void)
{
    if (Level == FARM_LEVEL)
        FarmReset();
    else if (Level == FIREFLY_LEVEL)
        AlreadyInitLevel = 0;
}

void CalculateGamePercentage(void)
{
    // The counts are rebuilt from zero, so calling this repeatedly does not add up. A level yields
    // at most 9 items, and 19 levels at most 171, which fits the unsigned char fields.
    Game.items_total = Game.crystals = Game.relics = Game.gems = 0;
    Game.crate_gems = Game.bonus_gems = Game.gem_colours = 0;
    for (int level = 0; level < PROGRESS_LEVELS; level++) {
        unsigned int progress = Game.level[level].progress;
        // Levels with LEVEL_PROGRESS are worth one item at most; their other progress flags are
        // not counted.
        if (LData[level].flags & LEVEL_PROGRESS) {
            if (progress & LP_ITEM)
                Game.items_total++;
            continue;
        }
        if (progress & LP_CRYSTAL) {
            Game.items_total++;
            Game.crystals++;
        }
        // Several relic flags on one level still count as one relic. Progress 0x0136 (two relics,
        // crystal, crate gem, second gem) adds 4 items, 1 relic and 2 gems.
        if (progress & (LP_RELIC1 | LP_RELIC2 | LP_RELIC3)) {
            Game.items_total++;
            Game.relics++;
        }
        if (progress & LP_CRATEGEM) {
            Game.items_total++;
            Game.crate_gems++;
            Game.gems++;
        }
        if (progress & LP_BONUSGEM) {
            Game.items_total++;
            Game.bonus_gems++;
            Game.gems++;
        }
        static const unsigned short gem_flags[5] = {LP_GEM1, LP_GEM2, LP_GEM3, LP_GEM4, LP_GEM5};
        for (int gem = 0; gem < 5; gem++)
            if (progress & gem_flags[gem]) {
                Game.items_total++;
                Game.gems++;
                // A bit per colour, so the same colour won on two levels adds two gems but sets
                // one bit.
                Game.gem_colours |= 1 << gem;
            }
    }
}

// A time equal to one already kept goes behind it.
void NewLevelTime(float seconds)
{
    // Set before the early returns, so a time that is not kept leaves no slot from an earlier run.
    newleveltime_slot = NO_TIME_SLOT;
    // The unsigned comparison also turns away a negative Level.
    if ((unsigned int)Level >= PROGRESS_LEVELS)
        return;
    BestTime *times = Game.level[Level].times;
    int slot = 0;
    // Stops at the first empty or slower time. With 50, 60 and empty kept, a new 50 gets slot 1
    // and a new 60 slot 2.
    while (slot < BEST_TIMES && times[slot].time != 0.0f && times[slot].time <= seconds)
        slot++;
    // This return also protects the memmove, whose count would be negative at slot 3.
    if (slot == BEST_TIMES)
        return;
    // Moves the slower times down one place and drops the last. The ranges overlap, which memmove
    // allows and memcpy does not.
    memmove(&times[slot + 1], &times[slot], (BEST_TIMES - 1 - slot) * sizeof *times);
    times[slot].time = seconds;
    newleveltime_slot = slot;
}

// The menus and the text tables.

enum {
    MENU_LINE_STEP = 192, // eighths of a pixel: 24 pixels a line
    MENU_HALF_STEP = 12,  // pixels
    IDLE_TIMEOUT = 1800,  // updates: 30 seconds
    DEMO_LEVEL_A = 1,
    DEMO_LEVEL_B = 12,
    TITLES_CHARACTER = 97,
    GAME_OVER_CHARACTER = 2,
    CONTINUE_ACTION = 32,
    QUIT_ACTION = 65,
    CONTINUE_SFX = 79,
    QUIT_SFX = 77,
    PRESS_START_PERIOD = 15, // updates
    PAUSE_LINES = 6,
    OPTIONS_LINES = 5,
    TUNING_LINES = 11,
    MAX_DRAW_DISTANCE = 1000,
    MIN_DRAW_DISTANCE = 10,
};

// pause menu lines
enum { PAUSE_RESUME, PAUSE_OPTIONS, PAUSE_LEAVE, PAUSE_RESTART_TRIAL, PAUSE_RESTART_LEVEL, PAUSE_RESET_LEVEL };
// level tuning lines
enum { TUNE_DRAW_DISTANCE, TUNE_FOG_NEAR, TUNE_FOG_FAR, TUNE_FOG_COLOUR, TUNE_FOG_OPACITY = 6, TUNE_HAZE_COLOUR };

MenuCursor Cursor = {0, 0, 0, 0, 0, 0, MENU_NONE, 0, {}};
int E3MENUS = 1, E3TIMEOUT = 1, E3OPTIONSCHEAT = 0;

int Language;
const GameText tDEMO = {"DEMO", "DEMO"}, tBONUS = {"BONUS", "BONUS"}, tCHECK = {"CHECK", "CHECK"},
               tPOINT = {"POINT", "POINT"}, tPAUSED = {"PAUSED", "PAUSED"},
               tENTERINGTIMETRIAL = {"ENTERING TIME TRIAL", "ENTERING TIME TRIAL"}, tRESUME = {"RESUME", "RESUME"},
               tOPTIONS = {"OPTIONS", "OPTIONS"}, tQUIT = {"QUIT", "QUIT"}, tWARPROOM = {"WARP ROOM", "WARP ROOM"},
               tRESTARTTRIAL = {"RESTART TRIAL", "RESTART TRIAL"}, tBESTTIME = {"BEST TIME", "BEST TIME"},
               t2NDBESTTIME = {"2ND BEST TIME", "2ND BEST TIME"}, t3RDBESTTIME = {"3RD BEST TIME", "3RD BEST TIME"},
               tNONEWTIME = {"NO NEW TIME", "NO NEW TIME"}, tCONTINUE = {"CONTINUE", "CONTINUE"},
               tGAMEOVER = {"GAME OVER", "GAME OVER"}, tYES = {"YES", "YES"}, tNO = {"NO", "NO"};

// The hub's area 0 names the demo's levels by what they hold; the others
// keep their numbers.
#define NAME(text) {text, text}
const GameText LevelName[LEVELS] = {
    NAME("CLOUD ROLL"), NAME("JUNGLE TRAIL"), NAME("LEVEL 2"),     NAME("LEVEL 3"),    NAME("LEVEL 4"),
    NAME("LEVEL 5"),    NAME("LEVEL 6"),      NAME("LEVEL 7"),     NAME("LEVEL 8"),    NAME("LEVEL 9"),
    NAME("LEVEL 10"),   NAME("LEVEL 11"),     NAME("MISTY STEPS"), NAME("STORM FARM"), NAME("LEVEL 14"),
    NAME("LEVEL 15"),   NAME("LEVEL 16"),     NAME("DUSK CHASE"),  NAME("LEVEL 18"),   NAME("TITLES"),
    NAME("HUB"),        NAME("GAME OVER"),    NAME("TEST LEVEL"),
};
#undef NAME

static int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void GetMenuInfo(void)
{
    // The menus have a single column, so x stays at 0. The ymax values below are the index of the
    // last line, not a count.
    Cursor.xmin = Cursor.ymin = Cursor.xmax = 0;
    switch (Cursor.menu) {
    case MENU_PAUSE:
        Cursor.ymax = E3MENUS == 1 ? 3 : 5;
        break;
    case MENU_OPTIONS:
        Cursor.ymax = E3MENUS == 0 || E3OPTIONSCHEAT == 1 ? 4 : 0;
        break;
    case MENU_QUIT:
    case MENU_TRIAL_OVER:
    case MENU_GAME_OVER:
        Cursor.ymax = 1;
        break;
    case MENU_TUNING:
        Cursor.ymax = 10;
        break;
    default:
        Cursor.ymax = 0;
    }
}

// An id beyond the remembered places closes the menu, as -1 does.
void NewMenu(int menu, int item)
{
    ResetTimer(&MenuTimer);
    Cursor.menu = (signed char)(menu >= 0 && menu < MENU_IDS ? menu : (int)MENU_NONE);
    if (Cursor.menu == MENU_NONE)
        return;
    // Reads Cursor.menu, so it must run after the menu is set and before the clamping below.
    GetMenuInfo();
    Cursor.x = (signed char)Clamp(Cursor.memory[menu].x, Cursor.xmin, Cursor.xmax);
    if (item >= Cursor.ymin && item <= Cursor.ymax)
        Cursor.y = (signed char)item;
    else
        Cursor.y = (signed char)Clamp(Cursor.memory[menu].y, Cursor.ymin, Cursor.ymax);
    Cursor.idle = 0;
}

static bool ModelLoaded(int character)
{
    int slot = CRemap[character];
    // The slot is checked before it indexes CModel, since CRemap may give one outside the table.
    return slot >= 0 && slot < MAXMODELS && CModel[slot].obj;
}

static bool HasAnimation(int character, int action)
{
    return ModelLoaded(character) && CModel[CRemap[character]].anmdata[action];
}

// The titles wait for their character's opening animation.
static bool TitlesReady(void) { return !ModelLoaded(TITLES_CHARACTER) || TempAnim.finished; }

static bool GameOverChoiceRunning(void)
{
    // Both actions are looked at because GameOverAction sets new_action while the earlier action
    // may still be playing.
    for (int action : {(int)TempAnim.action, (int)TempAnim.new_action})
        if (action == CONTINUE_ACTION || action == QUIT_ACTION)
            return true;
    return false;
}

static void RestartTrial(void)
{
    // Asking for the mode already running is what requests the restart. The checkpoint is cleared
    // as well, so that the restart does not resume from it.
    new_mode = GameMode;
    ResetCheckpoint(-1, -1, nullptr);
    Bonus = 0;
}

static void RestartLevel(void)
{
    RestartTrial();
    ResetItems();
}

// At once, without a fade.
static void ResetLevelNow(void)
{
    ResetCheckpoint(-1, -1, nullptr);
    Bonus = 0;
    bonus_restart = 0;
    ResetCrates();
    ResetBerrix();
    ResetChases();
    ResetMaskFeathers();
    ResetPlayer(0);
    ResetAI();
    ResetLevel();
    ResetProjectiles();
    // The pause is ended directly here, without the slide-out that pause_dir 2 gives, and no
    // new_mode request is made.
    NewMenu(MENU_NONE, -1);
    pause_dir = Paused = 0;
}

// Works for values of 0 and 1 only; a switch holding 2 would become -1.
static void Toggle(int *value) { *value = 1 - *value; }

static void PauseAction(int line)
{
    switch (line) {
    case PAUSE_RESUME:
        pause_dir = 2;
        break;
    case PAUSE_OPTIONS:
        E3OPTIONSCHEAT = 0; // first, so that the options open with the short menu's bounds
        NewMenu(MENU_OPTIONS, -1);
        break;
    case PAUSE_LEAVE:
        if (Level == LEVEL_HUB)
            NewMenu(MENU_QUIT, 1);
        else
            new_level = LEVEL_HUB;
        break;
    case PAUSE_RESTART_TRIAL:
        if (TimeTrial)
            RestartTrial();
        break;
    case PAUSE_RESTART_LEVEL:
        RestartLevel();
        break;
    case PAUSE_RESET_LEVEL:
        ResetLevelNow();
        break;
    }
}

// The options menus' lines: a text and the toggle it shows and flips;
// the short menu's first line restarts the level instead.
typedef struct OptionLine {
    const char *format;
    // Null marks the line that restarts the level instead of flipping a switch.
    int *toggle;
} OptionLine;

static const OptionLine short_options[OPTIONS_LINES] = {
    {"RESTART LEVEL", nullptr}, {"INVINCIBILITY: %s", &InvincibilityCHEAT}, {"LIFT PLAYER: %s", &LIFTPLAYER},
    {"EXTRA MOVES: %s", &ExtraMoves}, {"GLASS PLAYER: %s", &GLASSPLAYER},
};
static const OptionLine long_options[OPTIONS_LINES] = {
    {"INVINCIBILITY: %s", &InvincibilityCHEAT}, {"LIFT PLAYER: %s", &LIFTPLAYER},
    {"PLAYER COORDINATE: %s", &ShowPlayerCoordinate}, {"EXTRA MOVES: %s", &ExtraMoves},
    {"GLASS PLAYER: %s", &GLASSPLAYER},
};

static const OptionLine *OptionsLine(int line)
{
    if (line < 0 || line >= OPTIONS_LINES)
        return nullptr;
    // Both the drawing and the action take their line from here, so the text shown and the switch
    // flipped stay together although the two lists are ordered differently.
    return &(E3MENUS ? short_options : long_options)[line];
}

static void OptionsAction(int line)
{
    const OptionLine *option = OptionsLine(line);
    if (!option)
        return;
    if (option->toggle)
        Toggle(option->toggle);
    else
        RestartLevel();
}

// One step of a tuning line's field; Left first, and a step down skips the step up.
static void TuneLevel(int line, unsigned int buttons)
{
    LevelData *level = LDATA;
    bool down = buttons & KHPAD_LEFT, up = buttons & KHPAD_RIGHT;
    // Generic because the fields differ in type. The limits are worked out by the caller before
    // the step, so a field is tested at its old value.
    auto step = [&](auto &field, bool may_fall, bool may_rise) {
        if (down && may_fall)
            field--;
        else if (up && may_rise)
            field++;
    };
    switch (line) {
    case TUNE_DRAW_DISTANCE:
        step(level->draw_distance, level->draw_distance > MIN_DRAW_DISTANCE, level->draw_distance < MAX_DRAW_DISTANCE);
        // Keeps fog_near <= fog_far <= draw_distance. fog_far must be cut first, because fog_near
        // is cut to it: with all three at 500, a step down to 499 brings both fog distances to
        // 499.
        if (level->fog_far > level->draw_distance)
            level->fog_far = level->draw_distance;
        if (level->fog_near > level->fog_far)
            level->fog_near = level->fog_far;
        // The running camera holds its own far clip, so it is updated here for the change to show.
        if (pNuCam)
            pNuCam->farclip = level->draw_distance;
        break;
    case TUNE_FOG_NEAR:
        // The fall stops at 1, and the rise stops at the far distance so that the two do not
        // cross.
        step(level->fog_near, level->fog_near >= 2,
             level->fog_near < level->draw_distance && level->fog_near < level->fog_far);
        break;
    case TUNE_FOG_FAR:
        step(level->fog_far, level->fog_far >= 2 && level->fog_far > level->fog_near,
             level->fog_far < level->draw_distance);
        break;
    case TUNE_FOG_OPACITY:
        step(level->fog_col[3], level->fog_col[3] > 0, level->fog_col[3] < 127);
        break;
    default:
        if (line < TUNING_LINES) {
            unsigned char &byte = line < TUNE_FOG_OPACITY ? level->fog_col[line - TUNE_FOG_COLOUR]
                                                          : level->haze_col[line - TUNE_HAZE_COLOUR];
            step(byte, byte > 0, byte < 255);
        }
    }
}

static void GameOverAction(int action, int leave_to, int sfx)
{
    // Set before the animation check, so that GameOverChoiceRunning hides the menu from now on.
    TempAnim.new_action = (short)action;
    if (HasAnimation(GAME_OVER_CHARACTER, action)) {
        GameSfx(sfx, nullptr); // the change follows when the animation ends
        return;
    }
    // Reached only without the animation: the choice takes effect at once. Quitting needs no lives
    // here, because NewGame sets them when a game starts from the titles.
    if (action == CONTINUE_ACTION)
        Game.lives = NEW_GAME_LIVES;
    new_level = leave_to;
}

static void MenuAction(const MenuCursor *cursor, const KHPAD *pad)
{
    unsigned int pressed = pad->buttons_pressed;
    bool cross = pressed & KHPAD_CROSS, triangle = pressed & KHPAD_TRIANGLE;
    switch (cursor->menu) {
    case MENU_TITLES:
        if (pressed & KHPAD_START && TitlesReady()) {
            NewGame();
            new_level = LEVEL_HUB;
        }
        break;
    case MENU_PAUSE:
        if (cross)
            PauseAction(cursor->y);
        break;
    case MENU_OPTIONS: {
        const unsigned int shoulders = KHPAD_L1 | KHPAD_L2 | KHPAD_R1 | KHPAD_R2;
        // The four shoulder buttons must be held together. The bounds are then read again, which
        // raises ymax from 0 to 4 and makes the toggles reachable.
        if (E3MENUS == 1 && (pad->buttons & shoulders) == shoulders) {
            E3OPTIONSCHEAT = 1;
            GetMenuInfo();
        }
        if (cross) {
            OptionsAction(cursor->y);
        } else if (triangle) {
            NewMenu(MENU_PAUSE, -1);
            E3OPTIONSCHEAT = 0;
        }
        break;
    }
    case MENU_QUIT:
        if (cross && cursor->y == 0)
            new_level = Level == LEVEL_HUB ? LEVEL_TITLES : LEVEL_HUB;
        else if ((cross && cursor->y == 1) || triangle)
            NewMenu(MENU_PAUSE, -1);
        break;
    case MENU_TUNING:
        if (triangle)
            NewMenu(MENU_OPTIONS, -1);
        else if (!cross)
            TuneLevel(cursor->y, pad->buttons);
        // Tuning reads the held buttons, not the newly pressed ones, so a held Left or Right steps
        // once per call.
        break;
    case MENU_TRIAL_OVER:
        if (cross && cursor->y == 0)
            RestartTrial();
        else if (cross && cursor->y == 1)
            new_level = LEVEL_HUB;
        break;
    case MENU_GAME_OVER:
        if (cross && cursor->y == 0)
            GameOverAction(CONTINUE_ACTION, LEVEL_HUB, CONTINUE_SFX);
        else if (cross && cursor->y == 1)
            GameOverAction(QUIT_ACTION, LEVEL_TITLES, QUIT_SFX);
        break;
    }
}

// Moves a cursor coordinate by its pair of buttons; true when it moved.
static bool MoveCursor(signed char *at, int low, int high, unsigned int pressed, unsigned int forward,
                       unsigned int back)
{
    // A coordinate outside the bounds is pulled in first, and that counts as a move. The ends do
    // not wrap round: Down on the last line changes nothing and returns false.
    int old = *at, now = Clamp(old, low, high);
    if (pressed & forward && now < high)
        now++;
    else if (pressed & back && now > low)
        now--;
    *at = (signed char)now;
    return now != old;
}

static void IdleTimeOut(void)
{
    // Idle menus elsewhere go back to the titles; idle titles start a demo, switching between the
    // two demo levels each time.
    if (Level != LEVEL_TITLES) {
        new_level = LEVEL_TITLES;
        return;
    }
    Demo = 1;
    new_level = demo_level == 0 ? DEMO_LEVEL_A : DEMO_LEVEL_B;
    demo_level = 1 - demo_level;
}

void ProcMenu(MenuCursor *cursor, KHPAD *pad)
{
    bool sliding = Paused > 0 && Paused < PAUSE_FULL;
    // Input is held back during the slide and while a change is pending, so a second press cannot
    // replace a request already made.
    if (cursor->menu == MENU_NONE || editor_active || !pad || sliding || new_level != -1 || new_mode != -1)
        return;
    unsigned int pressed = pad->buttons_pressed;
    int old_y = cursor->y;
    bool moved = MoveCursor(&cursor->y, cursor->ymin, cursor->ymax, pressed, KHPAD_DOWN, KHPAD_UP);
    // Outside a time trial the pause menu's line 3 is skipped.
    if (cursor->menu == MENU_PAUSE && !TimeTrial) {
        if (E3MENUS == 1 && cursor->y >= PAUSE_RESTART_TRIAL)
            cursor->y = PAUSE_LEAVE;
        else if (E3MENUS == 0 && cursor->y == PAUSE_RESTART_TRIAL)
            cursor->y = old_y < PAUSE_RESTART_TRIAL ? PAUSE_RESTART_LEVEL : PAUSE_LEAVE;
        moved = cursor->y != old_y;
    }
    // Stored before MenuAction, which may open another menu and so change the index and the line.
    cursor->memory[cursor->menu].y = cursor->y;
    if (moved)
        cursor->idle = 0;
    if (MoveCursor(&cursor->x, cursor->xmin, cursor->xmax, pressed, KHPAD_RIGHT, KHPAD_LEFT))
        cursor->idle = 0;
    cursor->memory[cursor->menu].x = cursor->x;
    if (pressed & (KHPAD_CROSS | KHPAD_TRIANGLE))
        cursor->idle = 0;
    cursor->idle++;
    // The titles time out in any case, other menus only with E3TIMEOUT set. The return keeps a
    // button in the same update from overwriting the level just requested.
    if ((Level == LEVEL_TITLES || E3TIMEOUT == 1) && cursor->idle >= IDLE_TIMEOUT) {
        IdleTimeOut();
        return;
    }
    MenuAction(cursor, pad);
}

void DrawMenuEntry(const char *text, int x, int y, int item)
{
    // DrawMenu offers the full list of lines; this test is what hides those beyond the current
    // bounds, such as the toggles of the short options menu.
    if (item < Cursor.ymin || item > Cursor.ymax)
        return;
    float s = item == Cursor.y ? 0.75f : 0.5f;
    // Turns pixel fractions into HUD units from -1 to 1. The middle of the screen gives 0; y
    // changes sign because pixels count down and the HUD counts up, so a quarter of the way down
    // is 0.5.
    float sx = (float)x / (float)(SWIDTH / 2 * 16) - 1.0f, sy = -((float)y / (float)(SHEIGHT / 2 * 8) - 1.0f);
    Text3D(text, 0, sx, sy, 0.8f * s, s, 2.0f * s);
}

// The text of a menu's line into text; false for a line the menu lacks.
static bool MenuLine(int menu, int line, char *text, size_t size)
{
    const LevelData *level = LDATA;
    const char *word = nullptr;
    switch (menu) {
    case MENU_PAUSE: {
        // The order must follow the PAUSE_ line numbers that PauseAction switches on.
        const char *const lines[PAUSE_LINES] = {tRESUME[Language], tOPTIONS[Language],
                                                (Level == LEVEL_HUB ? tQUIT : tWARPROOM)[Language],
                                                tRESTARTTRIAL[Language], "RESTART LEVEL", "RESET LEVEL"};
        word = line < PAUSE_LINES ? lines[line] : nullptr;
        break;
    }
    case MENU_OPTIONS: {
        const OptionLine *option = OptionsLine(line);
        if (!option)
            return false;
        // A format without %s ignores the extra argument, so the restart line needs no case of its
        // own.
        snprintf(text, size, option->format, option->toggle && *option->toggle ? "ON" : "OFF");
        return true;
    }
    case MENU_QUIT:
        word = line == 0 ? tYES[Language] : line == 1 ? tNO[Language] : nullptr;
        break;
    case MENU_TUNING: {
        static const char *const formats[TUNING_LINES] = {
            "DRAW DISTANCE: %i/%i", "FOG NEAR: %i/%i",   "FOG FAR: %i/%i",       "FOG RED: %i/255",
            "FOG GREEN: %i/255",    "FOG BLUE: %i/255",  "FOG OPACITY: %i/127",  "HAZE RED: %i/255",
            "HAZE GREEN: %i/255",   "HAZE BLUE: %i/255", "HAZE WOBBLE: %i/255",
        };
        if (line >= TUNING_LINES)
            return false;
        // Rows with one value get 0 as their second. It is still passed to snprintf, but formats
        // with a single %i do not use it.
        const int values[TUNING_LINES][2] = {
            {level->draw_distance, MAX_DRAW_DISTANCE}, {level->fog_near, level->draw_distance},
            {level->fog_far, level->draw_distance},    {level->fog_col[0]},
            {level->fog_col[1]},                       {level->fog_col[2]},
            {level->fog_col[3]},                       {level->haze_col[0]},
            {level->haze_col[1]},                      {level->haze_col[2]},
            {level->haze_col[3]},
        };
        snprintf(text, size, formats[line], values[line][0], values[line][1]);
        return true;
    }
    case MENU_TRIAL_OVER:
        word = line == 0 ? tRESTARTTRIAL[Language] : line == 1 ? tWARPROOM[Language] : nullptr;
        break;
    case MENU_GAME_OVER:
        word = line == 0 ? tCONTINUE[Language] : line == 1 ? tQUIT[Language] : nullptr;
        break;
    }
    if (!word)
        return false;
    snprintf(text, size, "%s", word);
    return true;
}

static void DrawPressStart(void)
{
    // One full turn every 15 updates, so the size swings between 0.475 and 0.525.
    int phase = GameTimer.frames % PRESS_START_PERIOD * 65536 / PRESS_START_PERIOD;
    float s = 0.5f + 0.025f * KhTrigSin(phase);
    Text3D("PRESS START", 0, 0.0f, -0.75f, s, s, 2.0f * s);
}

// Where the first line stands, in pixels down: the list centred on a
// quarter, a half or three quarters of the screen.
static int FirstLineY(int menu)
{
    // Half the height of the list, since lines stand 24 pixels apart. The tuning menu with its
    // ymax of 10 starts 120 pixels above the middle and ends 120 below.
    int d = (Cursor.ymax - Cursor.ymin) * MENU_HALF_STEP;
    switch (menu) {
    case MENU_OPTIONS:
    case MENU_TUNING:
        return SHEIGHT / 2 - d;
    case MENU_TRIAL_OVER:
        return SHEIGHT * 3 / 4 - d;
    default:
        return SHEIGHT / 4 - d;
    }
}

void DrawMenu(void)
{
    int menu = Cursor.menu;
    if (menu == MENU_NONE || editor_active)
        return;
    if (menu == MENU_TITLES) {
        if (TitlesReady())
            DrawPressStart();
        return;
    }
    if (menu == MENU_GAME_OVER) {
        // Once a choice is made the menu disappears, so it is not drawn over the character's
        // answer or a pending level change.
        if (GameOverChoiceRunning() || new_level != -1)
            return;
        Text3D(tGAMEOVER[Language], 0, 0.5f, -0.5f, 0.8f, 0.8f, 1.6f);
    }
    int x = (menu == MENU_GAME_OVER ? SWIDTH * 3 / 4 : SWIDTH / 2) * 16;
    // 16 pixels for each step that Paused is short of PAUSE_FULL. The lines come in from the left
    // and leave to the right; with another pause_dir the offset is unused and the menu stands
    // still.
    int slide = (PAUSE_FULL - Paused) * 16 * 16;
    if (pause_dir == 1)
        x -= slide;
    else if (pause_dir == 2)
        x += slide;
    int y = FirstLineY(menu) * 8;
    char text[64];
    for (int line = 0; MenuLine(menu, line, text, sizeof text); line++) {
        // Skipped without moving y, so no gap shows, while the later lines keep the numbers that
        // Cursor.y is compared with.
        if (menu == MENU_PAUSE && line == PAUSE_RESTART_TRIAL && !TimeTrial)
            continue;
        DrawMenuEntry(text, x, y, line);
        y += MENU_LINE_STEP;
    }
}
