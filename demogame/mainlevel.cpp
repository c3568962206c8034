// The level loop: one pass loads a level behind the loading picture, sets
// up the play mode, fades in and runs the frame loop until a change is asked
// for and the fade-out is black; a mode change sets up the mode again, a
// level change releases the level.
#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/cloudfx.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/creatures.h"
#include "demogame/critter.h"
#include "demogame/deb3.h"
#include "demogame/edstart.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/glass.h"
#include "demogame/inst.h"
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/particle.h"
#include "demogame/projectile.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/shadcom.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/visi.h"
#include "gamelib/debris/debris.h"
#include "gamelib/edanim/edanim.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/edobj/edobjedit.h"
#include "gamelib/edptl/edptl.h"
#include "gamelib/glutils/glutils.h"
#include "gamelib/sound/sound.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khcvtskn.h"
#include "kh3d/khfont.h"
#include "kh3d/khgobj.h"
#include "kh3d/khlight.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khshadow.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khtexanm.h"
#include "kh3d/khwater.h"
#include "khcore/kherror.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khmath/khrand.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

// Takes the game through one level after another: LevelLoopPass resets the engine, loads the
// level, plays it in one or more modes and releases it. Loading runs in a fixed order, because the
// loading picture and texts need the materials and font made by the reset, and the later readers
// need the world scene and the level's file name. The helpers share tbuf for file names, so a name
// built there lasts only until the next one. The fade state, fadeval and fade_rate, is shared with
// the frame loop, which goes on calling FadeStep while the level is played.
enum {
    SCREEN_UNITS = 16, // 2D units a pixel across and a display line down
    SCREEN_W = 640,
    SCREEN_H = 224,
    LOAD_TEXT_WIDTH = 450, // txwidth
    LOAD_TEXT_Y = 200,     // txy
    LOAD_TEXT_FRAMES = 2,  // one for each display buffer
    LEAVING_FRAMES = 2,
    SHADOW_SEED_BYTES = 2048,
    TEXANIM_BUFFER_BYTES = 8 * 1024, // each script takes at most 1 KB
    QSEED_START = 12345,
    PREROLL_FADE_RATE = 3,
    FADE_IN_RATE = -8,
    PICTURE_FADE_RATE = -6,
    DRIVEN_VEHICLE_LEVEL = 15,
    DEMO_LEVEL_A = 1,
    DEMO_LEVEL_B = 12,
    NO_MUSIC = -1,
};

static const float MIN_DRAW_DISTANCE = 10.0f, DEFAULT_DRAW_DISTANCE = 1000.0f;
static const unsigned int PICTURE_COLOUR = 0x807F7F7F, TEXT_PEN = 0x7F7F7F7F, BLACK = 0x80000000;
static const float PICTURE_U = 0.625f, PICTURE_V = 0.875f; // 320 by 224 of a 512 by 256 picture

static const char main_path[] = "main";

char LevelFileName[LEVEL_NAME_BYTES], PadRecordPath[LEVEL_NAME_BYTES];

KHFILE OpenLevelFile(const char *name, int *size)
{
    // The file is read into the stream output buffer, so at most khrndr_maxstreamsize bytes fit,
    // and the contents must be used before CloseLevelFile swaps the buffers.
    void *buffer = KhStreamGetOutputBuffer(0);
    *size = KhFileLoadBuffer(name, buffer, khrndr_maxstreamsize);
    return *size > 0 ? KhMemFileOpen(buffer, *size, KHFILE_READ) : 0;
}

void CloseLevelFile(KHFILE file)
{
    // A handle of 0 from a failed open is accepted, and the buffers are swapped in that case too.
    if (file)
        KhMemFileClose(file);
    KhRndrSwapStreamBuffers();
}
char tbuf[128];
KHGSCENE *world_scene;
VISIDATA *world_vd;
// First byte of scene_buffer not yet taken by the world scene or its visibility data.
unsigned char *scene_buffer_free;
KHGSCENE *berrix_scene, *crate_scene, *font3d_scene;
KHMTL *CrateMat;
int vehicle_ok, VEHICLECONTROL;
KHFONT *pFont, *app_fnt;
// The game starts black, so the first loading picture fades in from there.
int fadeval = FADE_BLACK, fade_rate = PREROLL_FADE_RATE;
KHMTL *fade_mtl;
KHTEX *left_tex, *right_tex;
KHMTL *left_mtl, *right_mtl;
int pad_play, pad_record;
unsigned char PadData[PAD_RECORD_FRAMES * PAD_FRAME_BYTES];
int edcrt_used, edbrx_used, edai_used;
int64_t game_rand;

static const char *const title_scripts[] = {"ats\\levels\\title.ats", "ats\\levels\\titlelgt.ats",
                                            "ats\\quenix\\qnexblnk.ats", nullptr};
static const char *const level_scripts[] = {"ats\\vromp\\angel.ats",    "ats\\vromp\\lefteye.ats",
                                            "ats\\vromp\\righteye.ats", "ats\\levels\\blink_01.ats",
                                            "ats\\quenix\\qnexblnk.ats", nullptr};
static unsigned char texanim_buffer[TEXANIM_BUFFER_BYTES];

// The font of the loading texts, its characters in picture order.
static const char load_font_chars[] = " ABCDEFGHIJ&KLMNOPQRST!UVWXYZ0123456789/?,.:;\"-wlbc";

int LevelMusic(int level)
{
    // Indexed by level, so level 4 plays 71. The type is signed to hold NO_MUSIC, and a level
    // outside the table gets 75.
    static const signed char music[LEVEL_TEST] = {74, 76, 75, 75, 71, 74, 75, 74, 75, 76, 70,
                                                  75, 73, 72, 73, 76, 75, 70, 72, 75, 75, NO_MUSIC};
    return level >= 0 && level < LEVEL_TEST ? music[level] : 75;
}

void FadeStep(void)
{
    fadeval += fade_rate;
    if (fadeval < 0)
        fadeval = 0;
    if (fadeval > FADE_BLACK)
        fadeval = FADE_BLACK;
    // Stopping the rate at either end is what lets FadeLoop finish. The darkening alpha follows
    // fadeval: 255 gives 0x80, full black, and 128 gives 128 * 128 / 255 = 64, about half.
    if (fadeval == 0 || fadeval == FADE_BLACK)
        fade_rate = 0;
    // The screen keeps (255 - fadeval) / 255 of itself, its brightest
    // pieces too: alpha 0x80 is the whole.
    if (fadeval)
        KhRndrRect2di(0, 0, SCREEN_W * SCREEN_UNITS, SCREEN_H * SCREEN_UNITS,
                      (unsigned int)(fadeval * 0x80 / FADE_BLACK) << 24, fade_mtl);
}

// Swapping stays off for the frames that follow.
static void Frame(void (*draw)(void))
{
    // LoadScreen and DrawLS turn automatic swapping on again after their last frame.
    KhPs2DisableAutoScreenSwap();
    // A null draw gives an empty frame, and the swap below happens even when the scene did not
    // begin.
    if (KhRndrBeginScene(-1)) {
        if (draw)
            draw();
        KhRndrEndScene();
    }
    KhRndrSwapScreen(-1);
}

void FadeLoop(void)
{
    // With a rate of 0 on entry no frame is drawn at all.
    while (fade_rate)
        Frame(FadeStep);
}

void LoadScreen(const char *text)
{
    if (!pFont || !text)
        return;
    // Static because the drawing lambda is passed as a plain function pointer and so cannot
    // capture a local.
    static char upper[LEVEL_NAME_BYTES];
    snprintf(upper, sizeof upper, "%s", text);
    for (char *c = upper; *c; c++)
        *c = (char)toupper((unsigned char)*c);
    for (int frame = 0; frame < LOAD_TEXT_FRAMES; frame++)
        Frame([] {
            KhFntSet(pFont);
            KhFntSetPen(TEXT_PEN);
            KhFntScale(8, 8);
            int height = KhFntHeight + 4 * SCREEN_UNITS;
            // The box is centred on LOAD_TEXT_Y and is four lines taller than the font, which
            // leaves two lines above and below the text.
            KhRndrRect2di((SCREEN_W / 2 - LOAD_TEXT_WIDTH / 2) * SCREEN_UNITS, LOAD_TEXT_Y * SCREEN_UNITS - height / 2,
                          LOAD_TEXT_WIDTH * SCREEN_UNITS, height, BLACK, nullptr);
            KhFntPrintEx(SCREEN_W / 2 * SCREEN_UNITS, LOAD_TEXT_Y * SCREEN_UNITS - KhFntHeight / 2 + KhFntBase, 2, "%s",
                         upper);
        });
    KhPs2EnableAutoScreenSwap();
}

void TextureCreate(const char *name, KHMTL **material, KHTEX **bitmap)
{
    *material = nullptr;
    *bitmap = KhTexReadBitmap(name);
    // On failure both results are null. On success the caller owns both and gives them back
    // through TextureDestroy.
    if (!*bitmap)
        return;
    KHMTL *mtl = KhMtlCreate(1);
    mtl->tid = KhTexCreate(*bitmap);
    mtl->attrib.alpha = 0;
    KhMtlUpdate(mtl);
    *material = mtl;
}

void TextureDestroy(KHMTL *material, KHTEX *bitmap)
{
    if (material) {
        // The texture goes first because its id is read from the material.
        KhTexDestroy(material->tid);
        KhMtlDestroy(material);
    }
    if (bitmap) {
        // The pixels are freed before the header, which holds the only pointer to them here.
        KhMemFreeFn(bitmap->bits, main_path, __LINE__);
        KhMemFreeFn(bitmap, main_path, __LINE__);
    }
}

static KHMTL *CreateFadeMaterial(void)
{
    KHMTL *mtl = KhMtlCreate(1); // untextured: -1 would lay the back buffer over the screen
    mtl->attrib.alpha = 5;       // scales the screen down: a grey taken off would leave the bright on black
    mtl->attrib.zmode = 3;
    mtl->attrib.lighting = 2;
    KhMtlUpdate(mtl);
    return mtl;
}

static void LoadHalf(const char *format, const char *name, KHMTL **material, KHTEX **bitmap)
{
    snprintf(tbuf, sizeof tbuf, format, name);
    *material = nullptr;
    *bitmap = nullptr;
    // A missing picture leaves both pointers null, and DrawHalf then fills that half with plain
    // grey.
    if (KhFileSize(tbuf) >= 0)
        TextureCreate(tbuf, material, bitmap);
}

void LoadLSImages(const char *name)
{
    // Made anew for each level, after ResetEngineForLevel has released the materials.
    // ReleaseLSImages leaves it alone because FadeStep goes on using it during play.
    fade_mtl = CreateFadeMaterial();
    LoadHalf("%s_l.bmp", name, &left_mtl, &left_tex);
    LoadHalf("%s_r.bmp", name, &right_mtl, &right_tex);
}

void ReleaseLSImages(void)
{
    TextureDestroy(left_mtl, left_tex);
    TextureDestroy(right_mtl, right_tex);
    // Cleared so that a second release does nothing and DrawHalf cannot use a destroyed material.
    left_mtl = right_mtl = nullptr;
    left_tex = right_tex = nullptr;
}

static void DrawHalf(int x, KHMTL *material)
{
    const int w = SCREEN_W / 2 * SCREEN_UNITS, h = SCREEN_H * SCREEN_UNITS;
    if (material)
        KhRndrRectUV2di(x, 0, w, h, PICTURE_COLOUR, material, 0, 0, PICTURE_U, PICTURE_V);
    else
        KhRndrRect2di(x, 0, w, h, PICTURE_COLOUR, nullptr);
}

void DrawLS(const char *name)
{
    LoadLSImages(name);
    // At 6 a frame the picture needs 43 frames to come up from full black: 42 steps leave 3, and
    // the next is held at 0.
    fade_rate = PICTURE_FADE_RATE;
    for (int frame = 0; frame < LOAD_SCREEN_FRAMES; frame++)
        Frame([] {
            KhRndrClear(KHRNDR_CLEAR_COLOUR | KHRNDR_CLEAR_Z, BLACK, 1.0f);
            DrawHalf(0, left_mtl);
            DrawHalf(SCREEN_W / 2 * SCREEN_UNITS, right_mtl);
            FadeStep();
        });
    KhPs2EnableAutoScreenSwap();
    ReleaseLSImages();
}

int MtlReadEventHandler(KHMTL *material)
{
    // The fxid bits are independent, so one material can be handed to several effects. Only the
    // glass bit is reported back, as 1 or 0.
    int glass = material->fxid & 0x01;
    if (glass)
        GlassGivenMaterial(material);
    if (material->fxid & 0x10)
        EnviroGivenMaterial(material);
    if (material->fxid & 0x02)
        SpecularGivenMaterial(material);
    if (material->fxid & 0x08)
        FlickerPalGivenMaterial(material);
    return glass;
}

static KHGSCENE *ReadScene(const char *name, unsigned char *buffer, int room)
{
    // The size left in room is dropped, since nothing else is placed in these buffers;
    // ReadWorldScene keeps it.
    return KhGScnRead(name, buffer, &room);
}

// A level file's name in tbuf; a name cut to fit would name another file,
// so that one is empty.
static const char *LevelFilePath(const char *extension)
{
    // snprintf returns the length the whole name would have had, so a result of sizeof tbuf or
    // more means it was cut.
    return snprintf(tbuf, sizeof tbuf, "%s%s", LevelFileName, extension) < (int)sizeof tbuf ? tbuf : "";
}

// The level file's name, when the file has content.
static const char *LevelFile(const char *extension)
{
    const char *name = LevelFilePath(extension);
    // The name lies in tbuf and must be used before another path is built there.
    return KhFileSize(name) > 0 ? name : nullptr;
}

static void ReadTextureAnimations(void)
{
    // Each script is given the address of this pointer, so all of them share the one buffer. Five
    // scripts of at most 1 KB fit its 8 KB.
    void *free = texanim_buffer;
    for (const char *const *script = Level == LEVEL_TITLES ? title_scripts : level_scripts; *script; script++)
        if (!KhTexAnimProgReadScript(&free, *script))
            KhDebugMsgProlog(main_path, __LINE__)("Unable to load animated texture script \"%s\"", *script);
}

static void ReadWorldScene(void)
{
    LoadScreen("loading world scene");
    // Goes in as the buffer's size and is used afterwards as the bytes the scene took. The
    // visibility data follows directly behind, up to the buffer's end; without a scene the whole
    // buffer is free.
    int room = SCENE_BUFFER_BYTES;
    world_scene = KhGScnRead(LevelFilePath(".gsc"), scene_buffer, &room);
    scene_buffer_free = scene_buffer + (world_scene ? room : 0);
    world_vd = visiLoadData(LevelFilePath(".vis"), world_scene, &scene_buffer_free, scene_buffer + SCENE_BUFFER_BYTES);
}

static void ReadEffects(void)
{
    edppDestroyAllParticles();
    edppDestroyAllEffects();
    if (LDATA->flags & LEVEL_PARTICLES) {
        LoadScreen("loading .ptl file");
        // The level's own effects are loaded first and the general ones merged into them, so the
        // order of the two calls matters.
        if (const char *name = LevelFile(".ptl"))
            edppLoadEffects(name, 1);
        if (KhFileSize("stuff\\general.ptl") > 0)
            edppMergeEffects("stuff\\general.ptl", 0);
    }
    InitGameDebris();
    LoadScreen("loading .obj file");
    edppRestartAllEffectsInLevel();
    edobjObjectReset();
    if (const char *name = LevelFile(".obj"))
        edobjFileLoadObjects(name);
    edanimParamReset();
    LoadScreen("loading .anm file");
    if (const char *name = LevelFile(".anm"))
        edanimFileLoad(name);
}

void InitWorld(void)
{
    ReadTextureAnimations();
    // Must be set before the scenes below are read, or their glass, environment, specular and
    // flicker materials would go unregistered.
    KhMtlReadEventSetHandler(MtlReadEventHandler);
    snprintf(LevelFileName, sizeof LevelFileName, "levels\\%s", LDATA->path);
    // Copied out of tbuf because the next file name overwrites it. LevelFileName has to be set
    // first, as LevelFilePath builds on it.
    snprintf(PadRecordPath, sizeof PadRecordPath, "%s", LevelFilePath(".pad"));
    // The scene buffers are reused from level to level, so pointers from the previous level must
    // not survive into one that has no scene.
    world_scene = nullptr;
    world_vd = nullptr;
    scene_buffer_free = scene_buffer;
    KhRndrInitWorld();
    if (LDATA->flags & LEVEL_SCENE)
        ReadWorldScene();
    // Built only when no .vis data was read; DrawAfterBlocks makes the same choice between the
    // two.
    if (world_scene && !world_vd)
        BuildVisiTable(world_scene);
    edobjRegisterBaseScene(world_scene);
    edanimRegisterBaseScene(world_scene);
    // The editors save where this level loads its files from: "%s.obj" and the like.
    edobjRegisterLevel(LevelFileName, EDBITS_FILE_PER_LEVEL);
    edbitsRegisterSfxTab(SfxTab);
    KhWaterInit(world_scene);
    noterraininit();
    if (LDATA->flags & LEVEL_TERRAIN) {
        LoadScreen("loading terrain");
        terrain_buffer_ptr = terrain_buffer;
        terraininit(Level, &terrain_buffer_ptr, 0, LevelFileName, world_scene, 0);
    }
    BERRIXCOUNT = 0;
    berrix_scene = nullptr;
    if (LDATA->flags & LEVEL_BERRIX_SCENE) {
        LoadScreen("loading berrix scene");
        berrix_scene = ReadScene("stuff\\berrix.gsc", berrix_buffer, BERRIX_BUFFER_BYTES);
    }
    crate_scene = nullptr;
    if (LDATA->flags & LEVEL_CRATES) {
        LoadScreen("loading crate scene");
        crate_scene = ReadScene("stuff\\crates.gsc", crate_buffer, CRATE_BUFFER_BYTES);
    }
    ReadEffects();
    VEHICLECONTROL = vehicle_ok = 0;
    if (LDATA->vehicle != -1) {
        LoadScreen("loading vehicle scene");
        vehicle_ok = 1;
        // A vehicle scene sets vehicle_ok on any level, but vehicle control is on only in level
        // 15.
        VEHICLECONTROL = Level == DRIVEN_VEHICLE_LEVEL;
    }
    LoadScreen("creating shadow material");
    ShadowMat = CreateAlphaBlendTexture64("stuff\\gradient.raw", 0, 1, 256);
    LoadScreen("extracting data from world scene");
    ResetCheckpoint(-1, -1, nullptr);
    InitSplineTable();
    InitObjectTable();
    InitRails();
    InitBerrix();
    ResetMaskFeathers();
    InitCrates();
    InitLevel();
    static unsigned char seed[SHADOW_SEED_BYTES];
    // Takes bits 8 to 15 of each draw, so 0x1234 gives 0x12.
    for (unsigned char &byte : seed)
        byte = (unsigned char)(qrand() >> 8);
    KhRndrShadowInit(seed);
    KhLightMatInit();
    edcrt_used = edbrx_used = edai_used = 0;
}

static void SeedRandom(void)
{
    // Every generator gets a fixed start on each pass. A replayed pad record repeats the recorded
    // run only if the random draws repeat as well.
    KhRandSetSeed(&game_rand, 0);
    qseed = QSEED_START;
    KhRandSeed(0);
    srand(0);
}

// The engine's loader halts on a font it cannot read; a missing one is
// left out here.
static KHFONT *LoadFont(const char *name)
{
    // Both the .fnt and the .bmp must exist and have content before the engine's loader is called.
    for (const char *extension : {".fnt", ".bmp"}) {
        snprintf(tbuf, sizeof tbuf, "%s%s", name, extension);
        if (KhFileSize(tbuf) <= 0)
            return nullptr;
    }
    return KhFntLoad(name);
}

static void ResetEngineForLevel(void)
{
    highallocaddr = 0;
    KhTexInit();
    KhMtlRelease();
    KhFntInit();
    KhGobjInit();
    InstInit();
    ResetSkinning();
    InitCameraTargetMaterial();
    ShadComInit();
    DebrisSetup();
    DebrisRegisterCutoffCameraVec(&GameCam.pos);
    // LoadScreen shows nothing until this font exists, so it is made before LoadLevel starts.
    pFont = KhFntCreate("stuff\\testfont.bmp", 32, 16, 0, load_font_chars);
    if (pFont) {
        KhFntSet(pFont);
        KhFntSetPen(TEXT_PEN);
    }
    app_fnt = LoadFont("fonts\\ariel32");
    ParticleReset();
    InitSpecular();
    InitEnviro();
    InitGlass();
    InitClouds();
    KhTexAnimProgSysInit();
    static const float haze_u[2] = {0.625f, 0.75f}, haze_v[2] = {0.25f, 0.5f};
    KhLigthSetPolyHazeMat(DebMat[4], haze_u, haze_v);
}

static void CreatePlayer(void)
{
    // Empties all creature slots before the models are loaded and the player is added.
    for (Creature &creature : Character)
        creature.used = creature.on = creature.off_wait = 0;
    GAMEOBJECTCOUNT = 0;
    LoadCharacterModels();
    InitAI();
    InitChases();
    ResetChases();
    InitCritters();
    PLAYERCOUNT = 0;
    // The hub uses character 0 whatever its level data says. PLAYERCOUNT stays 0 when the creature
    // could not be added, and RunningBlock then skips the player's statistics.
    if (LDATA->flags & LEVEL_PLAYER)
        PLAYERCOUNT = AddCreature(Level == LEVEL_HUB ? 0 : LDATA->character, 0, -1) ? 1 : 0;
}

static void LoadLevel(void)
{
    // Comes first so that the picture is on screen during the slow reads. It also creates the fade
    // material, which every later fade draws with.
    DrawLS("gfx\\logo");
    ClearGameObjects();
    ResetCheckpoint(-1, -1, nullptr);
    LoadScreen("initialising world");
    InitWorld();
    LoadScreen("loading 3d font");
    LoadFont3D();
    LoadScreen("loading creatures");
    CreatePlayer();
    KhRndrSwapStreamBuffers();
    if (LDATA->flags & LEVEL_CRATES) {
        LoadScreen("loading .crt file");
        if (ReadCrateData())
            ReadInCrateData();
        LoadScreen("creating crate explosion texture");
        CrateMat = CreateAlphaBlendTexture256_32("stuff\\box.raw", 0, 1, 256, 0);
    }
    if (LDATA->flags & LEVEL_BERRIX_FILE) {
        LoadScreen("loading .brx file");
        LoadBerrix();
    }
    LoadLights();
    Bonus = 0;
    int music = LevelMusic(Level);
    if (music != NO_MUSIC)
        GameSfx(music, nullptr);
    LoadScreen("NewMode");
}

static void SetUpMode(void)
{
    InitCrateExplosions();
    // A Bonus of 4 is carried over into the new mode; any other value is cleared.
    if (Bonus != 4)
        Bonus = 0;
    ResetCrates();
    ResetBerrix();
    ResetChases();
    ResetMaskFeathers();
    ResetTimeTrial();
    InitGameMode();
    ResetAI();
    ResetLevel();
    InitDeb3();
    ResetProjectiles();
    // A mode change can be asked for from the pause menu, so the new mode must not start paused.
    pause_dir = Paused = 0;
    ResetPanelDebris();
    StopPadMotors();
    ResetGameSfx();
    KhRndrSwapStreamBuffers();
}

static void StartPlaying(void)
{
    // Fades to black before play: 85 frames from a clear screen, 255 / 3, or a single frame if it
    // is black already. The rate set afterwards brings the picture back while the frame loop runs.
    fade_rate = PREROLL_FADE_RATE;
    FadeLoop();
    fade_rate = FADE_IN_RATE;
    // Without this the first StepFrame would count the V-blanks spent loading and ask for extra
    // updates.
    frameout_count = khvideo_global_vbcnt;
    frameout = 0;
    // Only these two levels replay a pad record in a demo.
    pad_play = Demo && (Level == DEMO_LEVEL_A || Level == DEMO_LEVEL_B);
    if (pad_record)
        InitPadPlayRecord(PadRecordPath, PAD_RECORD, PAD_RECORD_FRAMES, PadData);
    if (pad_play)
        InitPadPlayRecord(PadRecordPath, PAD_REPLAY, PAD_RECORD_FRAMES, PadData);
}

static void ReleaseLevel(void)
{
    SOUND_StopStream(0);
    SoundUpdate();
    StopPadMotors();
    ReleaseVisiTable();
    CloseCreatures();
    CloseParticles();
    CloseCrates();
    InstClose();
    KhFntDestroy(app_fnt);
    KhFntDestroy(pFont);
    // LoadScreen tests pFont, so clearing it keeps the destroyed font from being used.
    app_fnt = pFont = nullptr;
    KhFntClose();
    PadPlayOff();
    // The old level must be saved before Level is overwritten.
    last_level = Level;
    Level = new_level;
}

static void LevelLoopPass(void)
{
    SeedRandom();
    LDATA = &LData[Level];
    // A draw distance below 10 counts as not set and becomes 1000.
    if (pNuCam)
        pNuCam->farclip = LDATA->draw_distance >= MIN_DRAW_DISTANCE ? LDATA->draw_distance : DEFAULT_DRAW_DISTANCE;
    ResetEngineForLevel();
    LoadLevel();
    // Each turn plays one mode on the level already in memory. Only the reset steps in SetUpMode
    // are repeated, so anything a mode changes must be put back there.
    for (;;) {
        SetUpMode();
        StartPlaying();
        if (EditorStart(app_fnt))
            editor_active = 1;
        FrameLoop();
        // SetUpMode clears these as well, but it does not run again when the level itself is being
        // left.
        pause_dir = Paused = 0;
        for (int frame = 0; frame < LEAVING_FRAMES; frame++)
            Frame(nullptr);
        // A pending mode is taken up before a pending level. With no mode set, the frame loop
        // ended for a level change, so new_level is valid for ReleaseLevel.
        if (new_mode == -1)
            break;
        GameMode = new_mode;
    }
    ReleaseLevel();
}

void LevelLoop(void)
{
    last_level = Level; // start-up's level stands as the one played before
    // Never returns, which is why GameMain has nothing after its call.
    for (;;)
        LevelLoopPass();
}
