// The HUD panel: counters, the player's totals, and the HUD drawn in camera
// space after the world.
#include "demogame/creature_anim.h"
#include "demogame/panel.h"

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "gamelib/steptime.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khrndr.h"
#include "khmath/khtrig.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// count is the true value and shown the one on screen, which catches up with it. slide runs from
// 0, out of view, to 30, fully in; hold is the number of updates the item still stays in view.
PanelItem plr_berrixs, plr_crates, plr_lives, plr_crystal, plr_crategem, plr_bonusgem, plr_bonus_berrixs;
int force_panel_berrix_update, force_panel_crate_update, force_panel_lives_update, force_panel_items_update;
// UpdatePlayerStats rebuilds the first two on each call. old_bonus_crates keeps the last bonus
// count from before a death, save_bonus_crates_destroyed the full bonus count from before the
// tally takes crates out of it.
int crates_destroyed, bonus_crates_destroyed, old_bonus_crates, save_bonus_crates_destroyed;

float DIVPANEL3D = 1200.0f, PANELSY = 0.8f;
// Each number starts clear of its icon as the HUD's perspective shows the
// icon: the near corners of a block left of the middle reach further left,
// those of one right of it further right.
float BERRIXOBJSX = -0.8f, BERRIXTXTSX = -0.65f, CRATEOBJSX = -0.2f, CRATETXTSX = -0.04f, LIVESOBJSX = 0.57f,
      LIVESTXTSX = 0.73f;
float BONUSPANELSY = -0.9f, BONUSBERRIXOBJSX = -0.8f, BONUSBERRIXTXTSX = -0.71f, BONUSCRATEOBJSX = -0.13f,
      BONUSCRATETXTSX = -0.03f, BONUSLIVESOBJSX = 0.7f, BONUSLIVESTXTSX = 0.79f;
int GliderPanelOn = 1;
float PANELBLIMPX = 1.0f, PANELBLIMPY = -0.9f, PANELBLIMPZ = 1.25f, PANELBLIMPSCALE = 0.1f;
float PANELCANVASX = -0.5f, PANELCANVASY = -0.7f, PANELCANVASZ = 1.0f, PANELCANVASSCALE = 0.4f;
// The checkpoint's letters advance as the HUD's do for their size, half a
// letter's width between two: further apart the word falls into letters.
float CHECKPOINT3DSCALE = 0.3f, CHECKPOINT3DSEPERATION = 0.23f, CHECKPOINT3DHEIGHT = 0.9f;
// Set at the top of DrawPanel. Until then both are zero, which would put each object placed by
// PanelMatrix at the middle of the screen.
float PANEL3DMULX, PANEL3DMULY;
int screendump, save_paused, PANELOFF;
char message_txt[MESSAGE_BYTES];

// Object row, life in seconds, and the amount added to the upward speed on each update. Kind 0
// lives 0.25 s, or 15 updates; kind 1 lives 2 s and falls.
PanelDebrisInfo PDebInfo[2] = {{OBJ_BERRIX, 0.25f, 0.0f}, {OBJ_BERRIX, 2.0f, -0.0016667f}};
PanelDebris PDeb[PANEL_DEBRIS];
int i_pdeb;

// Counts named UPDATES, and the slide steps, are in panel updates of a sixtieth of a second. An
// item slides in by 2 a step, 15 updates in all, and out by 1, 30 updates.
enum {
    SLIDE_FULL = 30,
    SLIDE_IN_STEP = 2,
    HOLD_UPDATES = 60,
    FRUIT_TICK_UPDATES = 6,
    SFX_FRUIT_TICK = 3,
    FRUIT_TO_LIFE = 100,
    MAX_LIVES = 99,
    FORCED_SHOW = 60,
    CRATE_COUNTS = 0x10,
    CRATE_BONUS = 0x40,
    CRATE_TALLY_UPDATES = 6,
    PANEL_CRATE_TYPE = 5,
    HUB_NONE = -1,
    SPIN_FRAMES = 120,
    CLOCK_TURN_FRAMES = 180,
    DEBRIS_SPIN_FRAMES = 40,
    BOB_FRAMES = 180,
    BOB_STEP = 4995,
    ICON_PITCH = -0x1800,
    HEAD_PITCH = -0x1000,
    HEAD_TURN = 0x2000,
    MESSAGE_TYPE_FRAMES = 20,
    PANEL_PEN = 0x7f7f7f7f,
    TEMP_MODEL = 99,
    MAX_JOINTS = 256,
};

enum { TEXT_CENTRED = 0 };

static const float UPDATE_SECONDS = 1.0f / 60.0f;
static const float SLIDE_TRAVEL = 0.4f, HUD_DEPTH = 1.0f, SCREEN_FRUIT_DEPTH = 2.0f;
static const float GLIDER_HEALTH_TXTSX = -0.6f; // clear of the big head turned towards it
// Below the top row, whose counters the player's reset pulls into view as
// a trial begins, where the game's messages stand.
static const float TRIAL_WORDS_Y = 0.5f;

// Compares addresses, so it holds only for the two global counters themselves, not for a copy of
// one.
static bool IsFruitCounter(const PanelItem *item) { return item == &plr_berrixs || item == &plr_bonus_berrixs; }

static void SlideIn(PanelItem *item)
{
    // The clamp matters: from 29 a step would reach 31, and UpdatePanelItem tests for exactly
    // SLIDE_FULL before it starts counting.
    item->slide = (signed char)(item->slide + SLIDE_IN_STEP > SLIDE_FULL ? SLIDE_FULL : item->slide + SLIDE_IN_STEP);
}

static void SlideOut(PanelItem *item)
{
    if (item->slide > 0)
        item->slide--;
}

// Runs only while the item is fully in. A rising number goes up one at a time, and each step
// renews the hold. Fruit waits 6 updates after a step, so going from 3 to 5 shows 4 at once and 5
// on the seventh update after that; other items step on every update.
static void CountShown(PanelItem *item, int force)
{
    if (item->hold > 0)
        item->hold--;
    if (force)
        item->hold = HOLD_UPDATES;
    if (item->tick > 0) {
        item->tick--;
    } else if (item->shown < item->count) {
        item->shown++;
        item->hold = HOLD_UPDATES;
        if (IsFruitCounter(item)) {
            GameSfx(SFX_FRUIT_TICK, nullptr);
            item->tick = FRUIT_TICK_UPDATES;
        }
    } else if (item->shown > item->count) {
        // A drop shows in one jump, as when 100 fruits are traded for a life.
        item->shown = item->count;
        item->hold = HOLD_UPDATES;
    }
    // Once the number has caught up and the hold has run out, this one step to 29 takes the item
    // out of the SLIDE_FULL branch, and UpdatePanelItem slides it the rest of the way out.
    if (item->shown == item->count && item->hold == 0)
        item->slide--;
}

// Moves one item by one update. A fully shown item counts; a forced one slides in; with auto_show
// a count that differs from the shown number also brings it in, unless a level or mode change is
// pending.
void UpdatePanelItem(PanelItem *item, int force, int auto_show)
{
    if (item->slide == SLIDE_FULL) {
        CountShown(item, force);
    } else if (force) {
        // A count that dropped (a restart's) shows at once, not as it stood
        // before until the item is fully in.
        if (item->shown > item->count)
            item->shown = item->count;
        SlideIn(item);
    } else if (!auto_show || item->shown == item->count || new_level != -1 || new_mode != -1) {
        // nothing new to show, or the level is about to change
        item->shown = item->count;
        // shown was brought level with count just above, so a change made while the item may not
        // appear is not counted up later.
        SlideOut(item);
    } else {
        // shown is left behind on purpose of the count: the counting starts when the item is fully
        // in, where the player sees it.
        SlideIn(item);
    }
}

static bool CrateCounts(const CrateRecord &crate)
{
    if (!(crate.flags & CRATE_COUNTS))
        return false;
    // These two kinds count once they have turned to steel, even while they are still on; other
    // counted crates have to be off.
    bool spent = crate.newtype == CRATE_STEEL &&
                 (crate.type[0] == CRATE_EXCLAMATION || crate.type[0] == CRATE_NITRO_EXPLODER);
    return !crate.on || spent;
}

// The bonus crates move into the level's count one every 6 updates of the
// tally; then their row waits half a second before it leaves.
static void TallyBonusCrates(bool frozen)
{
    int n = save_bonus_crates_destroyed, f = bonus_finish_frame;
    // With n = 5 and f = 13, two crates have moved: the level's count gains 2 and the bonus row
    // shows 3. Adding the whole of moved each time is right because UpdatePlayerStats has just
    // recounted from zero.
    int moved = f < CRATE_TALLY_UPDATES * n ? f / CRATE_TALLY_UPDATES : n;
    if (!frozen)
        crates_destroyed += moved;
    bonus_crates_destroyed = n - moved;
    // The wait is loaded on one exact frame, 35 for 5 crates, and runs down from frame 36.
    // DrawBonusRow uses the same + 6, so the row stays active without a gap between tally and
    // wait.
    if (f == CRATE_TALLY_UPDATES * n + 5) {
        bonus_crates_wait = 0.5f;
    } else if (f >= CRATE_TALLY_UPDATES * n + 6) {
        bonus_crates_wait -= UPDATE_SECONDS;
        // Pins the finished wait just below zero, so that the tests for > 0 in drawing read it as
        // over however long the state lasts.
        if (bonus_crates_wait <= 0)
            bonus_crates_wait = -UPDATE_SECONDS;
    }
}

// Recounts the crates from their records, runs the bonus tally, then turns fruit and crate rewards
// into lives and masks. The whole of extra_life_crates is added on each call and left set, so it
// has to be cleared between calls for a life to count once.
void UpdatePlayerStats(Creature *player)
{
    crates_destroyed = bonus_crates_destroyed = 0;
    for (int i = 0; i < CRATECOUNT; i++)
        if (CrateCounts(Crate[i]))
            ++*(Crate[i].flags & CRATE_BONUS ? &bonus_crates_destroyed : &crates_destroyed);
    // A death in the bonus stage keeps the tally where it was.
    bool frozen = Bonus == 2 && player->obj.dead;
    if (frozen)
        bonus_crates_destroyed = old_bonus_crates;
    else
        old_bonus_crates = bonus_crates_destroyed;
    // Taken before the tally lowers the bonus count, since both the tally and DrawBonusRow time
    // themselves by the full number.
    save_bonus_crates_destroyed = bonus_crates_destroyed;
    if (Bonus == 3 || Bonus == 4 || frozen)
        TallyBonusCrates(frozen);

    plr_crates.count = (short)crates_destroyed;
    // A loop, as several hundreds may arrive together: 250 fruits become 2 lives and 50 fruits.
    while (plr_berrixs.count >= FRUIT_TO_LIFE) {
        plr_berrixs.count -= FRUIT_TO_LIFE;
        plr_lives.count++;
    }
    plr_lives.count = (short)(plr_lives.count + extra_life_crates);
    if (plr_lives.count > MAX_LIVES) {
        plr_lives.count = MAX_LIVES;
        // A life gained at 99 leaves the number unchanged, so the counter is forced into view to
        // show for it.
        force_panel_lives_update = FORCED_SHOW;
    }
    // Used up even when the player has no mask object, so these do not carry over to a later
    // update.
    for (; mask_crates > 0; mask_crates--)
        if (player->obj.mask)
            NewMask(player->obj.mask, &vNEWMASK);
}

// ---- drawing

// Scaled, turned by yaw then pitch, and placed at a HUD point in camera space.
static void PanelMatrix(KHMTX *m, unsigned short xrot, unsigned short yrot, float x, float y, float z, float sx,
                        float sy, float sz)
{
    // x and y are scaled to the panel but not by z: y = 0.8 gives about 0.3 at any depth. An
    // object moved further back therefore needs larger x and y to stay at the same place on
    // screen.
    const KHVEC scales = {sx, sy, sz}, at = {x * PANEL3DMULX, y * PANEL3DMULY, z};
    KhMtxSetScale(m, &scales);
    KhMtxRotateY(m, yrot);
    KhMtxRotateX(m, xrot);
    // Placed last, or the turns would swing the object around the camera instead of about its own
    // origin.
    KhMtxTranslate(m, &at);
}

void DrawPanel3DObject(unsigned short xrot, unsigned short yrot, KHGSCENE *scene, KHSPECIAL *special, float x,
                       float y, float z, float sx, float sy, float sz)
{
    // A row not in use on this level has a null special, so callers can draw it without testing
    // first.
    if (!scene || !special)
        return;
    const KHGOBJ *object = SpecialObject(scene, special);
    if (!object)
        return;
    KHMTX m;
    PanelMatrix(&m, xrot, yrot, x, y, z, sx, sy, sz);
    KhRndrGScnObj(object, &m);
}

static void DrawHandle(const KHSPECIALHANDLE &handle, unsigned short xrot, unsigned short yrot, float x, float y,
                       float scale)
{
    DrawPanel3DObject(xrot, yrot, handle.scene, handle.special, x, y, HUD_DEPTH, scale, scale, scale);
}

// row is not checked here; it must be a valid ObjTab index. AddPanelDebris tests its row before
// storing it.
static void DrawRow(int row, unsigned short xrot, unsigned short yrot, float x, float y, float scale)
{
    DrawHandle(ObjTab[row].handle, xrot, yrot, x, y, scale);
}

static void DrawPanelCrate(unsigned short xrot, float x, float y, float scale)
{
    DrawHandle(crate_list[PANEL_CRATE_TYPE].handle, xrot, PANELCRATEYROT, x, y, scale);
}

static int HeadRow(void) { return LDATA->character == 1 ? OBJ_PELLA_HEAD : OBJ_VROMP_HEAD; }

// An angle turning once every period frames of the game timer.
static unsigned short Turning(int period) { return (unsigned short)(GameTimer.frames % period * 65536 / period); }

static void PrintNumber(int value, int flags, float x, float y, float scale)
{
    // tbuf is shared by the panel's texts, so each one has to be drawn before the next is
    // formatted.
    snprintf(tbuf, sizeof tbuf, "%i", value);
    Text3D(tbuf, flags, x, y, scale, scale, 2 * scale);
}

void DrawPanel3DTempCharacter(unsigned short xrot, unsigned short yrot, float x, float y, float z, float scale)
{
    int slot = CRemap[TEMP_MODEL];
    // The slot is tested for -1 before it indexes CModel, so the order of these conditions
    // matters.
    if (temp_character != TEMP_MODEL || slot == -1 || !CModel[slot].obj)
        return;
    // Static, which keeps 256 matrices off the stack; each call overwrites those of the last, so
    // two calls must not overlap.
    static KHMTX joints[MAX_JOINTS];
    KHMTX m;
    PanelMatrix(&m, xrot, yrot, x, y, z, scale, scale, scale);
    unsigned int **weights = nullptr;
    EvalModelAnim(&CModel[slot], &TempAnim, &m, joints, &weights, nullptr);
    KhHGobjRndrMtxDwa(CModel[slot].obj, &m, 0, nullptr, joints, weights);
}

// Types the text one letter every 20 frames, then blinks the whole of it three times for 30, 45
// and 60 frames, and starts again. Each letter count shows for 13 frames and is blank for 7.
void DrawGameMessage(const char *text, int frame)
{
    int n = (int)strlen(text);
    if (n == 0)
        return;
    // Only n - 1 letters need typing time, as the last one arrives with the first blink. Four
    // letters give typing = 60 and a cycle of 195, the 135 being 30 + 45 + 60.
    int typing = (n - 1) * MESSAGE_TYPE_FRAMES, cycle = typing + 135;
    // The offset starts frame 0 in the last, longest blink: for four letters t = 135, so the whole
    // word shows at once and typing begins at frame 60. The second remainder keeps t in range for
    // a negative frame.
    int t = ((frame + typing + 75) % cycle + cycle) % cycle;
    int letters;
    if (t < typing)
        letters = t % MESSAGE_TYPE_FRAMES < 13 ? t / MESSAGE_TYPE_FRAMES + 1 : 0;
    else if (t < typing + 30)
        letters = t - typing < 22 ? n : 0;
    else if (t < typing + 75)
        letters = t - (typing + 30) < 37 ? n : 0;
    else
        letters = t - (typing + 75) < 52 ? n : 0;
    // Positions depend on the full length n, not on letters, so typed letters stay where they are
    // as more appear. Four letters stand at -0.15, -0.05, 0.05 and 0.15.
    for (int i = 0; i < letters; i++) {
        const char letter[2] = {text[i], 0};
        Text3D(letter, TEXT_CENTRED, -(n - 1) * 0.05f + i * 0.1f, 0.5f, 1, 1, 1);
    }
}

static KHSPECIAL *LetterObject(char c)
{
    // The cast keeps accented letters, which may be negative as char, from indexing before the
    // table. A negative entry means there is no model for the letter.
    int entry = Font3DRemap[(unsigned char)c];
    return entry < 0 ? nullptr : Font3DTab[entry].handle.special;
}

// One word of the checkpoint banner; phase is the bob of its first letter.
static void DrawCheckpointWord(const char *word, int n, float time, float duration, float wait, float delay,
                               int phase)
{
    if (!(time < duration && time >= wait))
        return;
    int yaw = GameCam.yaw;
    // The horizontal direction across the camera's yaw, the x axis at yaw 0, so that the word
    // reads along the view's width.
    const KHVEC row = {KhTrigCos(yaw), 0, -KhTrigSin(yaw)};
    float s = time - wait;
    // phase advances for skipped letters too, so each letter keeps its own place in the wave while
    // its neighbours come and go.
    for (int i = 0; i < n && word[i]; i++, phase += BOB_STEP) {
        // Letter i appears CPLTIME * i after the word's wait and lasts for delay, so the letters
        // come and leave one after another.
        if (!(CPLTIME * i <= s && s < CPLTIME * i + delay))
            continue;
        float l = s - CPLTIME * i;
        // Centres the word on the checkpoint: 5 letters at 0.23 apart run from -0.46 to 0.46.
        float offset = -(n - 1) * CHECKPOINT3DSEPERATION / 2 + i * CHECKPOINT3DSEPERATION;
        float scale = CHECKPOINT3DSCALE, out = 1.0f;
        // For its first CPLTIME a letter grows from nothing while moving out from the checkpoint
        // to its place; for its last it slides 5 units away along the row at full size.
        if (l < CPLTIME) {
            out = l / CPLTIME;
            scale = CHECKPOINT3DSCALE * out;
        } else if (l > delay - CPLTIME) {
            offset -= 5.0f * (l - (delay - CPLTIME)) / CPLTIME;
        }
        const KHVEC rest = {cpPOS.x + row.x * offset,
                            cpPOS.y + 0.25f + CHECKPOINT3DHEIGHT + 0.125f * KhTrigSin(phase & 0xFFFF),
                            cpPOS.z + row.z * offset};
        const KHVEC at = {cpPOS.x + (rest.x - cpPOS.x) * out, cpPOS.y + (rest.y - cpPOS.y) * out,
                          cpPOS.z + (rest.z - cpPOS.z) * out};
        Draw3DObject(&at, 0, (unsigned short)yaw, font3d_scene, LetterObject(word[i]), scale);
    }
}

void Draw3DCheckpointLetters(void)
{
    if (!font3d_scene)
        return;
    // One bob takes 180 frames. Taking the remainder before multiplying keeps the product within
    // an int: 179 * 65536 is about 11.7 million.
    int phase = GameTimer.frames % BOB_FRAMES * 65536 / BOB_FRAMES;
    DrawCheckpointWord(tCHECK[Language], nCheckLetters, check_time, check_duration, CHECKWAIT, check_delay, phase);
    // The second word has its own timing, but its phase carries on after the first word's letters,
    // so a single wave runs through both.
    DrawCheckpointWord(tPOINT[Language], nPointLetters, point_time, point_duration, POINTWAIT, point_delay,
                       phase + nCheckLetters * BOB_STEP);
}

void ScreenMessage(const char *text, float seconds)
{
    // A text that does not fit with its terminator is replaced as a whole, not cut short.
    snprintf(message_txt, sizeof message_txt, "%s", strlen(text) < MESSAGE_BYTES ? text : "invalid message");
    // Covers the whole buffer; bytes after the terminator do no harm. The cast is needed because
    // toupper is undefined for negative values other than EOF.
    for (char &c : message_txt)
        c = (char)toupper((unsigned char)c);
    message_time = seconds;
}

// ---- panel debris

void ResetPanelDebris(void)
{
    // Clearing the flag is enough, since updating and drawing skip inactive entries; i_pdeb may go
    // on from where it was.
    for (PanelDebris &debris : PDeb)
        debris.active = 0;
}

void AddPanelDebris(int kind, float x, float y)
{
    if (kind != 0 && kind != 1)
        return;
    // The entries are used in a ring, so when all are busy a new piece replaces the oldest. The
    // index moves on even if the object then proves to be missing.
    PanelDebris &debris = PDeb[i_pdeb];
    i_pdeb = (i_pdeb + 1) % PANEL_DEBRIS;
    debris.info = &PDebInfo[kind];
    // Switched off before the checks below, so an early return leaves no half-replaced piece
    // active.
    debris.active = 0;
    int row = debris.info->obj;
    // The unsigned cast makes a negative row fail the same test as one that is too large.
    if ((unsigned int)row >= OBJTAB_ROWS || !ObjTab[row].handle.special)
        return;
    debris.obj = (unsigned char)row;
    debris.kind = (unsigned char)kind;
    debris.x = x;
    debris.y = y;
    // Kind 1 is thrown upwards with speeds per update. With both random numbers at 32768, xv is
    // 0.25 / 60 and yv 2.5 / 60, which the gravity uses up in about 25 updates before the fruit
    // falls.
    if (kind == 1) {
        float r1 = (float)qrand(), r2 = (float)qrand();
        debris.xv = r1 / 65536.0f * 0.5f / 60.0f;
        debris.yv = (r2 / 65536.0f + 2.0f) / 60.0f;
        debris.x = x + 2 * debris.xv;
        debris.y = y + 0.05f + debris.yv;
    }
    debris.age = 0;
    debris.scale = 0.125f;
    debris.xrot = debris.yrot = 0;
    debris.active = 1;
}

void UpdatePanelDebris(void)
{
    for (PanelDebris &debris : PDeb) {
        if (!debris.active)
            continue;
        debris.age += UPDATE_SECONDS;
        // Tested before t is worked out, so a piece at the end of its life is dropped instead of
        // being moved once more.
        if (StepTimeCompare(debris.age, debris.info->life) >= 0) {
            debris.active = 0;
            continue;
        }
        float t = debris.age / debris.info->life;
        // Kind 0 is placed from its age alone, so the x and y given to AddPanelDebris last only
        // until the first update. It covers 90 percent of the way: y goes from -0.9 towards 0.63.
        if (debris.kind == 0) {
            // from the bonus fruit counter towards the fruit counter
            debris.x = BONUSBERRIXOBJSX + (BERRIXOBJSX - BONUSBERRIXOBJSX) * 0.9f * t;
            debris.y = BONUSPANELSY + (PANELSY - BONUSPANELSY) * 0.9f * t;
            debris.scale = 0.125f + 0.075f * t;
            // Tilts towards 0.9 of ICON_PITCH, the top row's tilt. The step through int is needed
            // because converting a negative float straight to an unsigned type is undefined.
            debris.xrot = (unsigned short)(int)(t * -5529.6f);
        } else {
            debris.x += debris.xv;
            // Gravity is added before the move, so the new speed already applies to this update.
            debris.yv += debris.info->gravity;
            debris.y += debris.yv;
            debris.xrot = 0;
            debris.scale = 0.125f;
        }
        debris.yrot = (unsigned short)-(GameTimer.frames % DEBRIS_SPIN_FRAMES * 65536 / DEBRIS_SPIN_FRAMES);
    }
}

void DrawPanelDebris(void)
{
    for (const PanelDebris &debris : PDeb)
        if (debris.active)
            DrawRow(debris.obj, debris.xrot, debris.yrot, debris.x, debris.y, debris.scale);
}

// ---- the panel's elements

static float TopRowY(const PanelItem &item) { return PANELSY + (SLIDE_FULL - item.slide) / 30.0f * SLIDE_TRAVEL; }
// At slide 30 the item stands at base, at 15 it is 0.2 lower and at 0 it is 0.4 lower. TopRowY
// moves the same distance upwards.
static float BottomY(float base, const PanelItem &item)
{
    return base - (SLIDE_FULL - item.slide) / 30.0f * SLIDE_TRAVEL;
}

// Whether a bonus-row item shows, and its height as the row leaves.
static bool BonusRowShown(bool active, float own_wait, float *y)
{
    // In stage 2 the item shows while the player lives, and after a death only while it is active;
    // in stages 3 and 4 only while active. On false, y is left unset and must not be read.
    if (!(Bonus == 2 && (!player->obj.dead || active)) && !((Bonus == 3 || Bonus == 4) && active))
        return false;
    // w goes from 0, in place at -0.9, to 0.5, down at -1.2. An item's own wait falling from 0.5
    // makes w grow, so the item sinks; bonus_panel_wait takes precedence over it.
    float w = bonus_panel_wait > 0 ? bonus_panel_wait : own_wait > 0 ? 0.5f - own_wait : 0;
    *y = w > 0 ? BONUSPANELSY + 2 * w * (-1.2f - BONUSPANELSY) : BONUSPANELSY;
    return true;
}

static void DrawBonusRow(void)
{
    float y;
    if (BonusRowShown(plr_bonus_berrixs.count || bonus_berrix_delay || bonus_berrix_wait > 0, bonus_berrix_wait, &y)) {
        DrawRow(OBJ_BERRIX, 0, PANELBERRIXYROT, BONUSBERRIXOBJSX, y, 0.125f);
        PrintNumber(plr_bonus_berrixs.shown, TEXT3D_ALIGN_LEFT, BONUSBERRIXTXTSX, y, 0.6f);
    }
    bool crates_active = bonus_finish_frame < CRATE_TALLY_UPDATES * save_bonus_crates_destroyed + 6 ||
                         bonus_crates_wait > 0;
    if (BonusRowShown(crates_active, bonus_crates_wait, &y)) {
        DrawPanelCrate(0, BONUSCRATEOBJSX, y, 0.09375f);
        snprintf(tbuf, sizeof tbuf, "%i/%i", bonus_crates_destroyed, DESTRUCTIBLEBONUSCRATECOUNT);
        Text3D(tbuf, TEXT3D_ALIGN_LEFT, BONUSCRATETXTSX, y, 0.6f, 0.6f, 1.2f);
    }
    if (BonusRowShown(bonus_lives || bonus_life_delay || bonus_lives_wait > 0, bonus_lives_wait, &y)) {
        DrawRow(HeadRow(), panel_head_xrot, panel_head_yrot + HEAD_TURN, BONUSLIVESOBJSX, y, 0.125f);
        PrintNumber(bonus_lives, TEXT3D_ALIGN_LEFT, BONUSLIVESTXTSX, y, 0.6f);
    }
}

static void DrawTopRow(void)
{
    if (plr_berrixs.slide > 0) {
        float y = TopRowY(plr_berrixs);
        DrawRow(OBJ_BERRIX, ICON_PITCH, PANELBERRIXYROT, BERRIXOBJSX, y, 0.2f);
        PrintNumber(plr_berrixs.shown, TEXT3D_ALIGN_LEFT, BERRIXTXTSX, y, 1.2f);
    }
    // Levels without a hub, or with no crates to count, leave this counter out whatever its slide.
    if (plr_crates.slide > 0 && LDATA->hub != HUB_NONE && DESTRUCTIBLECRATECOUNT > 0) {
        float y = TopRowY(plr_crates);
        DrawPanelCrate(ICON_PITCH, CRATEOBJSX, y, 0.15f);
        PrintNumber(plr_crates.shown, TEXT3D_ALIGN_LEFT, CRATETXTSX, y, 1.2f);
        snprintf(tbuf, sizeof tbuf, "/%i", DESTRUCTIBLECRATECOUNT);
        // Starts at the edges left by the text drawn last, so the total has to follow the count
        // directly; another text between them would move it.
        Text3D(tbuf, TEXT3D_ALIGN_LEFT | TEXT3D_ABOVE, font3d_xright, font3d_ybottom, 0.6f, 0.6f, 1.2f);
    }
    if (plr_lives.slide > 0) {
        float y = TopRowY(plr_lives);
        DrawRow(HeadRow(), panel_head_xrot + HEAD_PITCH, panel_head_yrot + HEAD_TURN, LIVESOBJSX, y, 0.2f);
        PrintNumber(plr_lives.shown, TEXT3D_ALIGN_LEFT, LIVESTXTSX, y, 1.2f);
    }
}

static void DrawItemIcons(void)
{
    if (LDATA->hub == HUB_NONE)
        return;
    const struct {
        const PanelItem *item;
        int row;
        float x, y, scale;
    } icons[] = {
        {&plr_crystal, OBJ_CRYSTAL, 0, -0.9f, 0.125f},
        {&plr_crategem, OBJ_CRATE_GEM, -0.15f, -0.8f, 0.15f},
        {&plr_bonusgem, OBJ_BONUS_GEM, 0.15f, -0.8f, 0.15f},
    };
    // An icon needs both a count, meaning the item is held, and some slide. The three spin in step
    // because they share the game timer.
    for (const auto &icon : icons)
        if (icon.item->count && icon.item->slide)
            DrawRow(icon.row, 0, Turning(SPIN_FRAMES), icon.x, BottomY(icon.y, *icon.item), icon.scale);
}

// A fruit flying in from near the camera starts large and sweeps over the
// counter's number at the end of its way: it is drawn further back, as
// much larger as it is further, so that it looks the same but passes behind
// the number and merges into the icon.
static void DrawScreenFruit(void)
{
    const KHSPECIALHANDLE &handle = ObjTab[OBJ_BERRIX].handle;
    for (const ScreenBerrix &fruit : WScr) {
        if (fruit.time <= 0)
            continue;
        // time runs down from 0.25 to 0, so u goes from 0 to 1: at 0.125 the fruit is halfway. A
        // time of 0 or less marks an entry not in flight.
        float u = (0.25f - fruit.time) * 4;
        // The sizes of the fruit icons in the bonus row and the top row, so the arriving fruit
        // matches the one it meets.
        float end_scale = fruit.bonus ? 0.125f : 0.2f;
        float x = fruit.x + (fruit.end_x - fruit.x) * u, y = fruit.y + (fruit.end_y - fruit.y) * u;
        float scale = (fruit.scale + (end_scale - fruit.scale) * u) * SCREEN_FRUIT_DEPTH;
        DrawPanel3DObject(fruit.bonus ? 0 : ICON_PITCH, PANELBERRIXYROT, handle.scene, handle.special,
                          x * SCREEN_FRUIT_DEPTH, y * SCREEN_FRUIT_DEPTH, SCREEN_FRUIT_DEPTH, scale, scale, scale);
    }
}

static void DrawTrialClock(void)
{
    if (timetrial_frame < 180 && timetrial_frame % 60 < 48)
        Text3D(tENTERINGTIMETRIAL[Language], TEXT_CENTRED, 0, TRIAL_WORDS_Y, 0.75f, 0.75f, 1.5f);
    MakeTimeI(TimeTrialTimer.ticks, 0, 1);
    Text3D(tbuf, TEXT3D_ALIGN_RIGHT, LDATA->flags & LEVEL_FLYING ? 0.3f : 0.9f, -0.85f, 0.6f, 0.6f, 1.2f);
    // Set off from the left edge of the time just drawn, so the clock clears the digits however
    // wide they are.
    DrawRow(OBJ_CLOCK, 0, Turning(CLOCK_TURN_FRAMES), font3d_xleft - 0.1f, font3d_ymid, 0.07f);
}

// The best three times with the new one blinking, the verdict and the relic won.
// A slot without a time stands empty rather than read as a time of nothing.
static void DrawTrialResult(void)
{
    bool blink_on = finish_frame % 60 < 45;
    // Guards the index into verdicts below, which has one entry for each of the first three
    // places; a larger BEST_TIMES needs more entries there.
    bool placed = newleveltime_slot >= 0 && newleveltime_slot < BEST_TIMES;
    if (Level >= 0 && Level < PROGRESS_LEVELS)
        for (int slot = 0; slot < BEST_TIMES; slot++) {
            float time = Game.level[Level].times[slot].time;
            if ((slot == newleveltime_slot && !blink_on) || time == 0.0f)
                continue;
            MakeTimeF(time, 0, 1);
            Text3D(tbuf, TEXT_CENTRED, 0, 0.2f - 0.2f * slot, 0.7f, 0.7f, 1.4f);
        }
    if (!blink_on)
        return;
    const GameText *verdicts[] = {&tBESTTIME, &t2NDBESTTIME, &t3RDBESTTIME};
    Text3D((*(placed ? verdicts[newleveltime_slot] : &tNONEWTIME))[Language], TEXT_CENTRED, 0, 0.5f, 0.9f, 0.9f, 1.8f);
    // Tried in this order and stopped at the first match, so if new_flags holds both 8 and 4 only
    // the relic for 8 is drawn.
    const int relics[][2] = {{8, OBJ_RELIC_P}, {4, OBJ_RELIC_G}, {2, OBJ_RELIC_S}};
    for (const auto &relic : relics)
        if (new_flags & relic[0]) {
            DrawRow(relic[1], 0, 0, 0, -0.7f, 0.125f);
            break;
        }
}

void FormatPanelPercent(char *out, size_t size, int percent)
{
    // Padding with zeros and then blanking up to two of them keeps the text's length: 7 becomes
    // "007%" and then "  7%". The third digit is left alone, so 0 still reads "  0%".
    snprintf(out, size, "%.3i%%", percent);
    if (out[0] == '0') {
        out[0] = ' ';
        if (out[1] == '0')
            out[1] = ' ';
    }
}

static void DrawGliderReadouts(void)
{
    DrawRow(HeadRow(), panel_head_xrot, panel_head_yrot - HEAD_TURN, -0.8f, -0.8f, 0.3f);
    FormatPanelPercent(tbuf, sizeof tbuf, GetGliderHealthPercentage(player));
    Text3D(tbuf, TEXT3D_ALIGN_LEFT, GLIDER_HEALTH_TXTSX, -0.85f, 0.8f, 0.8f, 1.6f);
    int most = GetMaxHovaBlimp();
    // Counts upwards: the number gone out of the most there can be, so 2 left of 10 reads 8/10.
    snprintf(tbuf, sizeof tbuf, "%i/%i", most - GetCurrentHovaBlimp(), most);
    Text3D(tbuf, TEXT3D_ALIGN_RIGHT, 0.7f, -0.85f, 0.8f, 0.8f, 1.6f);
    DrawPanel3DTempCharacter(panel_head_xrot, panel_head_yrot + Turning(SPIN_FRAMES), PANELBLIMPX, PANELBLIMPY,
                             PANELBLIMPZ, PANELBLIMPSCALE);
}

static void DrawPlaying(void)
{
    DrawBonusRow();
    if (Bonus == 2 && !player->obj.dead)
        DrawGameMessage(tBONUS[Language], bonus_frame);
    if (Demo)
        DrawGameMessage(tDEMO[Language], GameTimer.frames);
    DrawTopRow();
    DrawItemIcons();
    DrawScreenFruit();
    // The player being frozen switches the trial from the running clock to its result, and also
    // takes the glider's readouts away.
    if (TimeTrial) {
        if (!player->obj.frozen)
            DrawTrialClock();
        else
            DrawTrialResult();
    }
    if (LDATA->flags & LEVEL_FLYING && GliderPanelOn && !player->obj.frozen)
        DrawGliderReadouts();
    DrawPanelDebris();
}

// The debug prints use the built-in font at the debug fonts' cell sizes.
static void DrawDebugPrints(const KHVEC &player_screen)
{
    if (!ShowPlayerCoordinate && !InvincibilityCHEAT)
        return;
    KhFntSet(system_font);
    if (ShowPlayerCoordinate) {
        KhFntScale(8, 12);
        const KHVEC &pos = player->obj.pos;
        KhFntPrintEx((int)player_screen.x - 32768 + 5120, (int)player_screen.y - 32768 + 1792, 0,
                     "X: %.2f   Y: %.2f   Z: %.2f", pos.x, pos.y, pos.z);
    }
    if (InvincibilityCHEAT && GlobalTimer.frames % 30 < 15) {
        KhFntScale(6, 8);
        KhFntPrintEx(SWIDTH / 2 * 16, SHEIGHT / 32 * 8, 2, "INVINCIBILTY!");
    }
    KhFntScale(16, 16);
    // Puts back the panel's own font and the 16 by 16 scale for the texts drawn after this.
    KhFntSet(pFont);
}

void DrawPanel(void)
{
    // 640 / 1200 and 448 / 1200 whatever the screen's size
    PANEL3DMULX = 640.0f / DIVPANEL3D;
    PANEL3DMULY = 448.0f / DIVPANEL3D;
    KhFntSet(pFont);
    KhFntSetPen(PANEL_PEN);
    if (editor_active)
        return;
    // During a screen dump the pause state comes from save_paused, so the picture is drawn by that
    // value and not by Paused.
    int paused = screendump ? save_paused : Paused;
    bool hud_level = LDATA->flags & LEVEL_PLAYER;
    // This return, like the editor's, comes before the camera is changed, so there is nothing to
    // put back.
    if (!paused && hud_level && PANELOFF)
        return;
    // These letters stand in the world at the checkpoint, so they have to be drawn before the
    // camera matrix is reset.
    Draw3DCheckpointLetters();
    // PLAYERCOUNT is tested first, so player is not read when there are no players.
    bool with_player = PLAYERCOUNT && player->used;
    KHVEC player_screen = {};
    if (ShowPlayerCoordinate && with_player)
        KhCameraTransformScreen(&player_screen, &player->obj.pos, 1, nullptr);

    // HUD objects are placed in camera space.
    KhMtxSetIdentity(&pNuCam->mtx);
    // Changing the matrix has no effect on drawing until the camera is set again, here and at the
    // end.
    KhCameraSet(pNuCam);
    DrawMenu();
    if (Level == LEVEL_HUB && Hub != -1 && !paused && HubLevelText)
        Text3D(HubLevelText, TEXT_CENTRED, 0, -0.85f, 0.7f, 0.7f, 1.4f);
    if (hud_level) {
        if (with_player) {
            if (message_time > 0)
                Text3D(message_txt, TEXT_CENTRED, 0, 0, 1, 1, 2);
            DrawDebugPrints(player_screen);
        }
        if (paused) {
            if (PauseTimer.frames % 60 < 45)
                Text3D(tPAUSED[Language], TEXT_CENTRED, 0, -0.75f, 0.7f, 0.7f, 1.4f);
        } else if (with_player) {
            DrawPlaying();
        }
    }
    // Gives the world's camera back to whatever is drawn next. A return added between the reset
    // above and this line would leave the HUD's camera in place.
    pNuCam->mtx = GameCam.mtx;
    KhCameraSet(pNuCam);
}
