// The frame loop: as many update blocks as V-blanks passed since the last
// frame (one while the pad is recorded or replayed), then one drawn frame:
// the world and its actors, the after-scene effects, the HUD with the fade
// on top, and the swap.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/cloudfx.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/creature_draw.h"
#include "demogame/creatures.h"
#include "demogame/critter.h"
#include "demogame/deb3.h"
#include "demogame/game.h"
#include "demogame/glass.h"
#include "demogame/hub.h"
#include "demogame/items.h"
#include "demogame/kaboom.h"
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/projectile.h"
#include "demogame/sfx.h"
#include "demogame/startup.h"
#include "demogame/statelog.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_orvix.h"
#include "demogame/visi.h"
#include "edtools/edmain/edmain.h"
#include "gamelib/debris/debris.h"
#include "gamelib/edanim/edanim.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/sound/sound.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/khrndrtrail.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "kh3d/khtexanm.h"
#include "kh3d/khwater.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"

#include <cstdlib>

// Runs the game from frame to frame until a mode or level change is pending and the screen has
// faded to black. Each pass of RunFrame repeats UpdateBlock FRAMES times, and each block runs the
// editor, the paused or the running update. The last block also opens the world scene and draws
// the creatures into it; DrawAfterBlocks adds the rest and closes it, and DrawHud follows with a
// scene of its own. StepFrame then measures the elapsed V-blanks, which set the number of blocks
// for the next frame.
enum {
    TITLES_AFTER_DEMO = LEVEL_TITLES,
    FADE_OUT_RATE = 8,
    TEXANIM_HERO_DYING = 0x0002,
    MASK_LIGHT_LEVEL = 2,
    HUB_MASK_LEVEL = LEVEL_HUB,
    CANDLES_PER_FETCH = 32,
    HAZE_EFFECT_MATERIAL = 4,
};

// timing-bar slots
enum { TB_FRAME = 0, TB_FIRST_BLOCK = 1, TB_CREATURES = 2, TB_WORLD_SCENE = 6, TB_WORLD = 7, TB_DRAW_CREATURES = 9,
       TB_CRATES = 10, TB_FRUIT = 11, TB_AFTER_SCENE = 12 };

// One update stands for a sixtieth of a second however long the frame took; a slow frame is made
// up by running more blocks, not by a longer step.
static const float UPDATE_SECONDS = 1.0f / 60.0f;
static const unsigned int MASK_LIGHT = 0xFF400040;
static const float CUT_MASK_SCALE = 7.5f, CANDLE_HAZE_WIDTH = 0.6f, CANDLE_HAZE_HEIGHT = 1.2f;

long long frameout_count;
int frameout, FRAMES, FRAME;
int Paused, pause_dir, pausestats_frame;
int editor_active;
int FixFrameRate, COMPLEXPLAYERSHADOW = 1, DRAWCREATUREHACK = 1, DRAWWORLDHACK = 1, BLUR = 1;
unsigned int texanimbits;
GameCamera *pCam = &GameCam;

// Corners left top, right top, left bottom, right bottom of the eight kinds.
const float footprint_u[8][4] = {
    {0, 0.09375f, 0, 0.09375f},           {0.09375f, 0.1875f, 0.09375f, 0.1875f},
    {0.1875f, 0.28125f, 0.1875f, 0.296875f}, {0.296875f, 0.375f, 0.296875f, 0.375f},
    {0, 0.09375f, 0, 0.09375f},           {0.09375f, 0.1875f, 0.09375f, 0.1875f},
    {0.1875f, 0.28125f, 0.1875f, 0.296875f}, {0.296875f, 0.375f, 0.296875f, 0.375f},
};
const float footprint_v[8][4] = {
    {0.5f, 0.5f, 0.625f, 0.625f},  {0.5f, 0.5f, 0.625f, 0.625f},  {0.5f, 0.5f, 0.625f, 0.625f},
    {0.5f, 0.5f, 0.625f, 0.625f},  {0.625f, 0.625f, 0.75f, 0.75f}, {0.625f, 0.625f, 0.75f, 0.75f},
    {0.625f, 0.625f, 0.75f, 0.75f}, {0.625f, 0.625f, 0.75f, 0.75f},
};

static int world_began; // the last block began the world scene
static long long frame_loop_began; // the V-blank count as the frame loop began

// In both variables -1 means that no change is asked for.
static bool ChangePending(void) { return new_mode != -1 || new_level != -1; }

void DoInput(void)
{
    KHPAD *pad = Pad[0];
    if (!pad || !KhPs2ReadPad(pad))
        return;
    int start = pad->buttons_pressed & PAD_START;
    // The recording is written out when Start is pressed or the player is dead, before the tests
    // below can return early.
    if (pad_record && (start || player->obj.dead))
        SavePadRecord(PadRecordPath);
    if (!start || !(LDATA->flags & LEVEL_PLAYER) || ChangePending() || editor_active)
        return;
    // Start acts only at the two ends of the pause: from 0 it asks to go in, from PAUSE_FULL it
    // asks to come out. At a value between them the press is ignored.
    if (Paused == 0) {
        pause_dir = 1;
        NewMenu(1, -1);
        ResetTimer(&PauseTimer);
        pausestats_frame = 0;
    } else if (Paused == PAUSE_FULL) {
        pause_dir = 2;
    }
}

void DrawWorld(void)
{
    if (!world_scene)
        return;
    KhGScnRndr3(world_scene);
    edobjRenderObjects(world_scene);
}

void StopPadMotors(void)
{
    for (KHPAD *pad : Pad)
        if (pad)
            KhPs2PadSetMotors(pad, 0, 0);
}

// The world scene, its objects and the moving platforms riding it.
static void UpdateScene(bool with_debris)
{
    // Whatever moves the scene or its objects belongs between the two platform calls. RunningBlock
    // passes false for the debris because it calls Debris itself later, and a second call would
    // step it twice in one update.
    TerrainPlatformOldUpdate();
    if (world_scene)
        KhGScnUpdate(world_scene, 1.0f);
    edobjUpdateObjects(1.0f);
    edanimUpdateObjects(1.0f);
    if (with_debris)
        Debris(0);
    TerrainPlatformNewUpdate();
}

static void EditorBlock(void)
{
    // A result of 1 ends editing. The buttons are cleared because ProcMenu reads the same pad
    // later in this block and would take the closing press as its own.
    if (edmainProcess(Pad[0], UPDATE_SECONDS) == 1) {
        editor_active = 0;
        if (Pad[0])
            Pad[0]->buttons = Pad[0]->buttons_pressed = 0;
        DebrisRegisterCutoffCameraVec(&GameCam.pos);
    }
    UpdateScene(true);
}

static void PausedBlock(void)
{
    StopPadMotors();
    // MoveGameCamera does not run while paused, so the view is set again from the matrix it left
    // behind.
    pNuCam->mtx = GameCam.mtx;
    KhCameraSet(pNuCam);
    if (Pad[0] && Pad[0]->buttons_pressed & PAD_TRIANGLE)
        pausestats_frame = (pausestats_frame / PAUSE_STATS_PAGE + 1) * PAUSE_STATS_PAGE;
}

static void SignalTextureAnimations(void)
{
    if (player->used && player->obj.character == 0 && (player->obj.dead == 3 || player->obj.dead == 8))
        texanimbits |= TEXANIM_HERO_DYING;
    else
        texanimbits &= ~TEXANIM_HERO_DYING;
    KhTexAnimSetSignals(texanimbits);
    KhTexAnimProcess();
}

static void RunningBlock(bool first, bool last)
{
    // These counts start from zero in each running update, so they do not add up over the several
    // blocks of one frame.
    NEWBERRIXS = extra_life_crates = mask_crates = 0;
    SweepMainLight(GameTimer.frames);
    SignalTextureAnimations();
    UpdateScene(false);
    MoveCritters();
    if (LDATA->flags & LEVEL_PLAYER) {
        // The timing slot is opened and closed in the first block only, so a frame of three blocks
        // still gives one measurement.
        if (first)
            tbslotBegin(app_tbset, TB_CREATURES);
        ManageCreatures();
        ProcessCreatures();
        if (first)
            tbslotEnd(app_tbset, TB_CREATURES);
    }
    UpdateKabooms();
    UpdateBerrix();
    UpdateCrates();
    UpdateMaskFeathers();
    UpdateCrateExplosions();
    UpdateChases();
    ProcessGliderLevel(Pad[0]);
    ProcDeb3();
    UpdateProjectiles();
    Debris(0);
    KhMtlAnimate(UPDATE_SECONDS);
    UpdateTempCharacter();
    if (Level == HUB_MASK_LEVEL)
        for (MaskData &mask : CutMask)
            AnimateMask(&mask);
    // The camera moves after ProcessCreatures, so it works from the player's state in this update
    // and not the previous one.
    MoveGameCamera(&GameCam, &player->obj);
    KhRndrSetSpecularLight(&ldir[0], nullptr);
    UpdateScreenBerrixs();
    if (PLAYERCOUNT)
        UpdatePlayerStats(player);
    UpdatePanelDebris();
    MaskData *mask = player->obj.mask;
    // Only the last block is followed by drawing, so the mask's light is added once a frame and
    // not once for each block.
    if (last && mask && mask->level >= MASK_LIGHT_LEVEL)
        KhLightAddSpot(&mask->pos, MASK_LIGHT, 0, 1.0f);
}

static unsigned int PackColour(const unsigned char bytes[4])
{
    // The first byte becomes the lowest: {1, 2, 3, 4} gives 0x04030201. The cast keeps a top byte
    // of 0x80 or more from being shifted into the sign bit of an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (unsigned int)bytes[3] << 24;
}

static void BeginWorldScene(void)
{
    tbslotBegin(app_tbset, TB_WORLD_SCENE);
    pCam = &GameCam;
    // The result is kept for RunFrame, which skips DrawAfterBlocks, and with it the matching
    // KhRndrEndScene, when the scene did not begin.
    world_began = KhRndrBeginScene(-1);
    if (!world_began)
        return;
    FaceYDirStream(GameCam.yaw);
    KhRndrGradClear(3, LDATA->grad_top, LDATA->grad_bottom, 1.0f);
    DrawParallax();
}

static void UpdateBlock(void)
{
    // With a single block in the frame both flags are true.
    bool first = FRAME == 0, last = FRAME == FRAMES - 1;
    if (first)
        tbslotBegin(app_tbset, TB_FIRST_BLOCK);
    ProcessGlass();
    KhRndrShadowOnOff(COMPLEXPLAYERSHADOW);
    DoInput();
    // The end of a demo's replay asks for the titles like any other level change, so the frame
    // loop still fades out first.
    if (Demo && pad_play && KhPs2PadDemoEnd())
        new_level = TITLES_AFTER_DEMO;
    UpdateGameSfx();
    SoundUpdate();
    // The editor comes before the pause: while it is active neither PausedBlock nor RunningBlock
    // runs.
    if (editor_active)
        EditorBlock();
    else if (Paused)
        PausedBlock();
    else
        RunningBlock(first, last);
    GameTiming();
    ProcMenu(&Cursor, Pad[0]);
    KhLightFog(LDATA->fog_near, LDATA->fog_far, PackColour(LDATA->fog_col), BLUR, PackColour(LDATA->haze_col));
    if (first)
        tbslotEnd(app_tbset, TB_FIRST_BLOCK);
    // The scene must be open before the creature, chase and character draws below. Those calls are
    // made in earlier blocks too, with last false.
    if (last)
        BeginWorldScene();
    if (last)
        tbslotBegin(app_tbset, TB_DRAW_CREATURES);
    if (LDATA->flags & LEVEL_PLAYER && DRAWCREATUREHACK) {
        // Slot 0, the player, is drawn by a call of its own so that GLASSPLAYER can leave it out
        // without touching the other creatures.
        if (!GLASSPLAYER)
            DrawCreatures(&Character[0], 1, last, 1);
        DrawCreatures(&Character[1], MAXCREATURES - 1, last, 1);
    }
    if (last)
        tbslotEnd(app_tbset, TB_DRAW_CREATURES);
    DrawChases(last);
    DrawTempCharacter(last);
}

static void DrawCandleHaze(void)
{
    int candle = LookupDebrisEffect("Candle");
    if (candle < 0)
        return;
    KHVEC *found[CANDLES_PER_FETCH];
    int count;
    // Reads the candles in batches until one comes back empty. Batches of 32, 32 and 6 move start
    // through 0, 32, 64 and 70, and the empty fetch at 70 ends the loop.
    for (int start = 0; (count = DebrisFindAllOfType((short)candle, found, CANDLES_PER_FETCH, start, 1)) > 0;
         start += count)
        for (int i = 0; i < count; i++)
            KhLightAddHazePoly(found[i], CANDLE_HAZE_WIDTH, CANDLE_HAZE_HEIGHT);
}

static void DrawAfterBlocks(void)
{
    int paused = Paused;
    if (LDATA->flags & LEVEL_SCENE) {
        tbslotBegin(app_tbset, TB_WORLD);
        if (world_vd) {
            // pVIS points into the scene's spline array, so the subtraction yields the spline's
            // index. Levels without .vis data take the other branch and use the table InitWorld
            // built for them.
            if (pVIS && world_scene)
                visiSetSplineKnot(world_vd, (int)(pVIS - world_scene->splines), iVIS);
        } else {
            ApplyVisiTable(world_scene, &GameCam.pos);
        }
        if (DRAWWORLDHACK)
            DrawWorld();
        tbslotEnd(app_tbset, TB_WORLD);
    }
    DrawVehicleTrail();
    if (LDATA->flags & LEVEL_PARTICLES) {
        DebrisDraw();
        DrawCandleHaze();
    }
    DrawDeb3();
    DrawProjectiles();
    tbslotBegin(app_tbset, TB_CRATES);
    DrawCrates();
    DrawCrateExplosions();
    tbslotEnd(app_tbset, TB_CRATES);
    tbslotBegin(app_tbset, TB_FRUIT);
    DrawBerrix();
    tbslotEnd(app_tbset, TB_FRUIT);
    DrawCritters();
    if (LDATA->flags & LEVEL_PLAYER) {
        MaskData *mask = player->obj.mask;
        if (player->used && mask && mask->level != 0 && !(LDATA->flags & LEVEL_VEHICLE))
            DrawMask(mask);
        DrawMaskFeathers();
        DrawStartFinish();
        DrawItems();
    }
    DrawKabooms();
    DrawTransporters();
    if (Level == HUB_MASK_LEVEL) {
        for (MaskData &mask : CutMask) {
            MakeCutMaskMatrix(&mask, CUT_MASK_SCALE);
            DrawMask(&mask);
        }
        HubDrawItems();
    }
    KhRndrFootPrints(DebMat[HAZE_EFFECT_MATERIAL], &footprint_u[0][0], &footprint_v[0][0]);
    if (Level == 0 || Level == 7)
        DoClouds(Paused);
    if (editor_active) {
        KhFntScale(12, 12);
        edmainRender();
    }
    // Closes the slot that BeginWorldScene opened in the last update block.
    tbslotEnd(app_tbset, TB_WORLD_SCENE);
    KhRndrLine3dDbgFlush();
    KhRndrEndScene();
    tbslotBegin(app_tbset, TB_AFTER_SCENE);
    if (!editor_active)
        KhRndrFx(paused, &player->obj.pos);
    DoGlass();
    KhWaterRender(world_scene);
    tbslotEnd(app_tbset, TB_AFTER_SCENE);
}

static void DrawHud(void)
{
    if (!KhRndrBeginScene(-1))
        return;
    // The world's depth values are cleared so that they cannot hide the panel.
    KhRndrClear(KHRNDR_CLEAR_Z, 0, 1.0f);
    DrawPanel();
    // Set again on every frame while a change is pending, which also turns round a fade-in still
    // under way. From 0, steps of 8 reach 255 on the 32nd frame.
    if (ChangePending())
        fade_rate = FADE_OUT_RATE;
    FadeStep();
    KhRndrEndScene();
}

// The V-blanks since the last frame, less one, held to 0 to 2.
static void StepFrame(void)
{
    long long count = khvideo_global_vbcnt;
    int passed = abs((int)(count - frameout_count));
    // Three V-blanks give 2, so the next frame runs three updates. Ten also give 2: beyond the
    // limit the game slows down instead of catching up.
    frameout = passed < 1 ? 0 : passed - 1 > MAX_FRAMEOUT ? MAX_FRAMEOUT : passed - 1;
    frameout_count = count;
}

static void RunFrame(void)
{
    tbslotBegin(app_tbset, TB_FRAME);
    // frameout was measured at the end of the previous frame, so lost time is made up one frame
    // late. Recording and replaying stay at one update, and so one DoInput, for each drawn frame.
    FRAMES = FixFrameRate || pad_record || pad_play ? 1 : frameout + 1;
    for (FRAME = 0; FRAME < FRAMES; FRAME++)
        UpdateBlock();
    if (world_began)
        DrawAfterBlocks();
    tbslotEnd(app_tbset, TB_FRAME);
    DrawHud();
    // The count is taken before the swap, so V-blanks that pass during the swap fall to the next
    // frame.
    StepFrame();
    KhRndrSwapScreen(-1);
    StateLogFrame(frame_loop_began);
}

void FrameLoop(void)
{
    frame_loop_began = khvideo_global_vbcnt;
    do
        RunFrame();
    while (!ChangePending() || fadeval < FADE_BLACK);
}
