// Game progress and the game-state resets.
#include "demogame/game.h"

#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/pending.h"
#include "demogame/sfx.h"

#include <cstring>
#include <initializer_list>

enum {
    NEW_GAME_LIVES = 4,
    OPEN_LEVEL = 7,
    FARM_LEVEL = 13,
    MASK_CHARACTER = 3,
    IDLE_ACTION = 17,
    GAME_OVER_SFX = 78,
    NO_TIME_SLOT = BEST_TIMES,
};

static const float START_DELAY = 3.0f; // seconds before a play level starts
static const float NO_GROUND = 2000000.0f;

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
    for (int bit = 0; bit < 8; bit++)
        if (finish_bits & 1 << bit)
            progress |= progress_of_bit[bit];
    return progress;
}

void NewGame(void)
{
    memset(&Game, 0, sizeof Game);
    Game.lives = NEW_GAME_LIVES;
    Mask[0].level = Game.mask;
    Game.level[OPEN_LEVEL].progress |= LP_OPEN;
    Hub = -1;
    LivesLost = InvincibilityCHEAT = LIFTPLAYER = ExtraMoves = GLASSPLAYER = 0;
}

// The first hub area, then slot, holding the level; -1 when none.
static int FindHub(int level)
{
    for (int area = 0; area < HUB_AREAS; area++)
        for (int slot = 0; slot < HUB_SLOTS; slot++)
            if (HData[area].levels[slot] == level) {
                temp_hub = area;
                temp_hublevel = slot;
                return area;
            }
    return -1;
}

void ResetGame(void)
{
    for (LevelData &level : LData)
        if ((unsigned int)(level.draw_distance - 10) > 990)
            level.draw_distance = 1000;
    for (int level = 0; level < PROGRESS_LEVELS; level++)
        LData[level].hub = (signed char)FindHub(level);
    for (MaskData &mask : Mask)
        mask.char_id = MASK_CHARACTER;
    ResetTimer(&GlobalTimer);
}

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
    for (int i = 0; i < CUT_MASKS; i++) {
        MaskData &mask = CutMask[i];
        mask.pos = mask.goal = HubMaskPos[i];
        mask.shadow_y = NO_GROUND;
        mask.char_id = MASK_CHARACTER;
        mask.level = 1;
        mask.anim = mask.face_anim = IDLE_ACTION;
    }
}

void InitLevel(void)
{
    InitPositions();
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
    if (LDATA->flags & LEVEL_PLAYER) {
        start_time = START_DELAY;
        NewMenu(-1, -1);
    } else {
        start_time = 0;
    }
    ResetGameCameras(&GameCam, 1);
    new_mode = -1;
    new_level = -1;
    ResetPlayer(1);
}

void ResetTimeTrial(void) { StopTimeTrial(); }

void ResetItems(void)
{
    player->finish_bits = 0;
    for (PanelItem *item : {&plr_crystal, &plr_crategem, &plr_bonusgem})
        item->count = item->shown = 0;
}

void ResetLevel(void)
{
    if (Level == FARM_LEVEL)
        FarmReset();
}

void CalculateGamePercentage(void)
{
    Game.items_total = Game.crystals = Game.relics = Game.gems = 0;
    Game.crate_gems = Game.bonus_gems = Game.gem_colours = 0;
    for (int level = 0; level < PROGRESS_LEVELS; level++) {
        unsigned int progress = Game.level[level].progress;
        if (LData[level].flags & LEVEL_PROGRESS) {
            if (progress & LP_ITEM)
                Game.items_total++;
            continue;
        }
        if (progress & LP_CRYSTAL) {
            Game.items_total++;
            Game.crystals++;
        }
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
                Game.gem_colours |= 1 << gem;
            }
    }
}

// A time equal to one already kept goes behind it.
void NewLevelTime(float seconds)
{
    newleveltime_slot = NO_TIME_SLOT;
    if ((unsigned int)Level >= PROGRESS_LEVELS)
        return;
    BestTime *times = Game.level[Level].times;
    int slot = 0;
    while (slot < BEST_TIMES && times[slot].time != 0.0f && times[slot].time <= seconds)
        slot++;
    if (slot == BEST_TIMES)
        return;
    memmove(&times[slot + 1], &times[slot], (BEST_TIMES - 1 - slot) * sizeof *times);
    times[slot].time = seconds;
    newleveltime_slot = slot;
}
