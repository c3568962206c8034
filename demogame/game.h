// Game progress and state: the record of what the player has achieved, the
// globals that say which level runs in which play state, and the resets the
// level loop calls; the game's timers and the per-update clocks of its rules;
// the menus and the text tables.
#pragma once

#include "demogame/creature.h"
#include "demogame/level.h"
#include "kh3d/khgscn.h"

typedef struct KHPAD KHPAD;

enum { PROGRESS_LEVELS = 19, BEST_TIMES = 3 };

// progress flags of a level
enum {
    LP_OPEN = 0x0001,
    LP_RELIC1 = 0x0002,
    LP_RELIC2 = 0x0004,
    LP_RELIC3 = 0x0008,
    LP_CRYSTAL = 0x0010,
    LP_CRATEGEM = 0x0020,
    LP_BONUSGEM = 0x0040,
    LP_GEM1 = 0x0080,
    LP_GEM2 = 0x0100,
    LP_GEM3 = 0x0200,
    LP_GEM4 = 0x0400,
    LP_GEM5 = 0x0800,
    LP_ITEM = 0x1000,
};

typedef struct BestTime {
    float time; // seconds, 0 empty
} BestTime;

typedef struct LevelProgress {
    unsigned short progress;
    BestTime times[BEST_TIMES]; // best first
} LevelProgress;

typedef struct GameData {
    unsigned char lives, fruit, mask;
    // counted by CalculateGamePercentage only
    unsigned char items_total, crystals, relics, gems, crate_gems, bonus_gems, gem_colours;
    LevelProgress level[PROGRESS_LEVELS];
} GameData;

extern GameData Game;
extern int GameMode, Adventure, TimeTrial, Bonus, Demo, demo_level, LivesLost;
extern unsigned short new_flags;
extern int clock_ok;
extern float start_time; // seconds of the start delay left
extern int newleveltime_slot, finish_frame;
extern int temp_hub, temp_hublevel; // area and slot of the last hub search
extern int InvincibilityCHEAT, LIFTPLAYER, GLASSPLAYER, ExtraMoves, ShowPlayerCoordinate;

// The progress flags of a creature's finish_bits (bits 0x10 and 0x20 cross
// over to the third and the second gem).
unsigned short FinishBitsProgress(unsigned short finish_bits);

void NewGame(void);
void ResetGame(void);
void InitLevel(void);
void InitGameMode(void);
void ResetTimeTrial(void);
void ResetItems(void);
void ResetLevel(void);
void CalculateGamePercentage(void);
void NewLevelTime(float seconds);

// Counts updates of 1/60 s.
typedef struct FrameTimer {
    int frames;
    int ticks; // 300 a second
    int cycle; // ticks modulo 300
    float seconds;
    float fraction; // of a second
} FrameTimer;

extern FrameTimer GlobalTimer, GameTimer, PauseTimer, MenuTimer, TimeTrialTimer;
extern float TimeTrialWait; // seconds before the trial's clock starts
extern int timetrial_frame;
extern float check_time, check_duration, point_time, point_duration, message_time;
extern int bonus_frame, crategem_active, crategem_frame;
extern unsigned short PANELBERRIXYROT, PANELCRATEYROT;
extern short panel_head_xrot, panel_head_yrot;
extern int temp_hours, temp_minutes, temp_seconds, temp_tenths, temp_hundredths;

void ResetTimer(FrameTimer *timer);
void UpdateTimer(FrameTimer *timer);
void GameTiming(void);
// Splits a time; with print, tbuf gets it as minutes:seconds.hundredths.
void MakeTimeI(int ticks, int with_hours, int print);
void MakeTimeF(float seconds, int with_hours, int print);

// The menus: at most one is open, its state in Cursor.
enum {
    MENU_NONE = -1,
    MENU_TITLES = 0,
    MENU_PAUSE = 1,
    MENU_OPTIONS = 2,
    MENU_QUIT = 3,       // the question before leaving the hub
    MENU_TUNING = 4,     // the running level's draw distance, fog and haze
    MENU_TRIAL_OVER = 5, // after a time trial without a new relic
    MENU_GAME_OVER = 6,
    MENU_IDS = 32,
};

typedef struct MenuCursor {
    signed char x, y, xmin, ymin, xmax, ymax;
    signed char menu; // MENU_NONE or below MENU_IDS
    unsigned int idle; // updates since the cursor moved or Cross or Triangle was pressed
    struct {
        signed char x, y;
    } memory[MENU_IDS]; // where each menu was left
} MenuCursor;

extern MenuCursor Cursor;
// Trade-show switches: the short pause and options menus, idle menus
// returning to the titles, the option toggles shown in the short menu.
extern int E3MENUS, E3TIMEOUT, E3OPTIONSCHEAT;

void GetMenuInfo(void);
void NewMenu(int menu, int item); // item -1: where the menu was left
void ProcMenu(MenuCursor *cursor, KHPAD *pad); // a null pad does nothing
void DrawMenu(void);
// x in sixteenths of a pixel, y in eighths.
void DrawMenuEntry(const char *text, int x, int y, int item);

// Text tables: every shown text in two language slots, chosen by Language.
typedef const char *GameText[2];
extern int Language;
extern const GameText tDEMO, tBONUS, tCHECK, tPOINT, tPAUSED, tENTERINGTIMETRIAL, tRESUME, tOPTIONS, tQUIT, tWARPROOM,
    tRESTARTTRIAL, tBESTTIME, t2NDBESTTIME, t3RDBESTTIME, tNONEWTIME, tCONTINUE, tGAMEOVER, tYES, tNO;
extern const GameText LevelName[LEVELS];

// Start and finish, checkpoints and the bonus transporters (game_finish.cpp).

// The level's places, refreshed at every level load; null: none.
extern KHVEC *pos_START, *pos_FINISH;
extern KHVEC *pos_CLOCK, *pos_CRATEGEM, *pos_CRYSTAL;
extern float SAFEY; // the lowest ground, taken where none is found
extern int finish_frames; // finish_frame count at which the level ends

// The checkpoint: a (rail, quad) pair, compared part by part.
extern int cpRAIL, cpALONG; // -1: no checkpoint set
extern KHVEC cpPOS;         // where restarts begin
// The banner: letters of the two words and seconds for all letters to arrive.
extern int nCheckLetters, nPointLetters;
extern float check_delay, point_delay;
extern float CPLTIME, CPLDELAY, CHECKWAIT, POINTWAIT;

// The bonus section: ridden in on one platform, left on the other. The
// section's states, kept in Bonus:
enum { BONUS_WAITING = 0, BONUS_RIDING_IN = 1, BONUS_PLAYING = 2, BONUS_RIDING_OUT = 3, BONUS_DONE = 4 };
enum { BONUS_ENTRY_PLATFORM = 0, BONUS_EXIT_PLATFORM = 1, BONUS_PLATFORMS = 2 };
extern GameObject bonus_obj[BONUS_PLATFORMS]; // outside the object registry
extern KHGSPLINE *bonus_pCAM, *bonus_pPLAT;   // the ride in progress's camera and platform paths, null none
extern float bonus_time, bonus_duration;      // seconds into the ride and its length
extern int bonus_restart;                     // the next restart begins at the level's bonus place
// The tally of what the bonus section won.
extern int bonus_lives, bonus_finish_frame;
extern int bonus_berrix_delay, bonus_crate_delay, bonus_life_delay; // updates
extern float bonus_berrix_wait, bonus_crates_wait, bonus_lives_wait, bonus_panel_wait;

void InitPositions(void);
void CheckFinish(Creature *c);
void DrawStartFinish(void);
// pos null, rail or quad -1: clears the checkpoint.
void ResetCheckpoint(int rail, int quad, KHVEC *pos);
int AheadOfCheckpoint(int rail, int quad); // 1: restored by a restart
void StartTransporter(GameObject *platform, KHVEC *point);
void FinishTransporter(GameObject *platform, GameObject *rider);
void BonusTransporter(Creature *c);
void BonusTiming(Creature *c);
void DrawTransporters(void);
// The ride's eased share of its path at s of its time: 0 to 1, slow at both ends.
float BonusRideEase(float s);
