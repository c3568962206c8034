// Level 1 loaded from a copy of the demo disc and played by the level loop,
// each case in a fresh process: whole, with its visibility, effects and
// scene objects at work; the hero riding its lift; its pause menu, and the
// hub's, in front of the scene; and with one of its files missing, empty,
// cut short or damaged, which leaves that part of the level empty or
// holding only what the file holds, says so naming the file, and plays on.
#include "demogame/ai.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/creature.h"
#include "demogame/lights.h"
#include "demogame/tests/looprun.h"
#include "demogame/tests/spoilt.h"
#include "demogame/tests/worldscene.h"
#include "demogame/visi.h"
#include "gamelib/debris/debris.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/edptl/edptl.h"
#include "gamelib/terrain/terrain.h"
#include "host/hostpng.h"
#include "host/testsupport/consoletest.h"
#include "host/testsupport/pictures.h"
#include "khmath/khmtx.h"

#include <cmath>
#include <cstring>

enum { LEVEL1 = 1, PLAYED_FRAMES = 40 };

static const char *const LEVEL1_FOLDER = "LEVELS/A/LEV01", *const HUB_FOLDER = "LEVELS/B/HUB";

static std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)tolower(c); });
    return text;
}

// A level 1 file's name in a case's file table.
static std::string Level1File(const char *extension) { return Lower(std::string(LEVEL1_FOLDER) + "/LEV01" + extension); }

// A level's files and the shared ones it reads, from the demo disc, named
// in lower case as the fixture's files are.
static std::map<std::string, std::string> LevelFiles(const char *folder)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(DEMO_DISC) / folder)) {
        std::string name = std::string(folder) + "/" + entry.path().filename().string();
        files[Lower(name)] = DemoDiscFile(name);
    }
    for (const char *shared : {"CHARS.DAT", "STUFF/CRATES.GSC", "STUFF/BERRIX.GSC", "STUFF/BOX.RAW", "STUFF/GRADIENT.RAW",
                               "STUFF/GENERAL.PTL", "GFX/PARTICLE.RAW", "FONTS/FONT.GSC"})
        files[Lower(shared)] = DemoDiscFile(shared);
    return files;
}

static std::map<std::string, std::string> Level1Files(void) { return LevelFiles(LEVEL1_FOLDER); }

static int FirstWord(const std::string &bytes)
{
    int word = 0;
    memcpy(&word, bytes.data(), std::min(bytes.size(), sizeof word));
    return word;
}

// Plays level 1 over the files for the given frames.
static void PlayLevel1(const std::string &name, const std::map<std::string, std::string> &files,
                       const std::function<void(int played)> &each_frame = {}, int frames = PLAYED_FRAMES)
{
    int played = 0;
    RunLoop(name, [&](const Shown &now) {
        if (now.level != LEVEL1 || !now.playing)
            return;
        if (each_frame)
            each_frame(played);
        if (++played == frames)
            throw Finished{};
    }, LEVEL1, files);
    EXPECT_EQ(played, frames) << "the level played on";
}

static int UsedObjectSlots(void)
{
    int used = 0;
    for (const ObjectPathData &path : ObjectPath)
        used += path.special != -1;
    return used;
}

static int PlacedEmitters(void)
{
    int placed = 0;
    for (const PlacedEmitter &emitter : edpp_ptls)
        placed += emitter.key != -1;
    return placed;
}

static bool InstanceShown(const char *name)
{
    KHSPECIALHANDLE handle = {};
    return KhSpecialFind(world_scene, &handle, name) && (handle.special->instance->flags & KHINSTANCE_VISIBLE);
}

// Whole, level 1 draws by its visibility data (the pieces its objects draw
// kept out of the world's drawing), runs its placed effects and moves its
// scene objects.
TEST(LevelLoad, Level1RunsItsVisibilityEffectsAndSceneObjects)
{
    InFreshProcess([] {
        std::vector<KHMTX> first_pose;
        bool object_drawn_apart = false;
        PlayLevel1("lev01whole", Level1Files(), [&](int played) {
            std::vector<KHMTX> pose;
            for (int slot = 0; slot < EDOBJ_OBJECTS; slot++)
                if (ObjectPath[slot].special != -1)
                    pose.push_back(ObjectInstAnim[slot].mtx);
            if (played == 0)
                first_pose = pose;
            if (pVIS && !InstanceShown("windmill_sails") && InstanceShown("floor"))
                object_drawn_apart = true;
        });
        EXPECT_NE(world_vd, nullptr);
        EXPECT_TRUE(object_drawn_apart) << "the sails' own piece hidden, the floor shown";
        EXPECT_EQ(PlacedEmitters(), 2);
        EXPECT_GT(LookupDebrisEffect("twinkle"), 0) << "the general types";
        int running = 0, with_particles = 0;
        for (const DebrisKey &key : debkeydata) {
            running += key.type != 0;
            with_particles += key.chunk_count > 0;
        }
        EXPECT_GE(running, 2) << "the placed emitters started";
        EXPECT_GT(with_particles, 0) << "particles near the start";
        ASSERT_EQ(UsedObjectSlots(), 3) << "the sails, the lantern and the lift";
        int moved = 0, slot_index = 0;
        for (int slot = 0; slot < EDOBJ_OBJECTS; slot++)
            if (ObjectPath[slot].special != -1)
                moved += memcmp(&first_pose[slot_index++], &ObjectInstAnim[slot].mtx, sizeof(KHMTX)) != 0;
        EXPECT_EQ(moved, 3) << "every object moved while the level played";
    });
}

// The hero set down on level 1's lift, where its object file's path starts
// it, rides it up to its path's top, level with the shelf behind it, and
// stays on it.
CONSOLE_TEST(LevelLoad, TheHeroStandingOnLevel1sLiftRidesItUp)
{
    InFreshProcess([] {
        enum { CYCLE = 2 * (90 + 90) }; // up, hold, down, hold
        KHVEC down = {}, up = {}, middle = {};
        float half_width = 0, half_length = 0;
        float highest = -1000.0f, lowest = 1000.0f;
        bool died = false, strayed = false;
        PlayLevel1(
            "lev01lift", Level1Files(),
            [&](int played) {
                GameObject &hero = player->obj;
                if (played == 0) {
                    const int lift = edobjLookupInstance("lift");
                    ASSERT_NE(lift, -1);
                    int slot = 0;
                    while (slot < EDOBJ_OBJECTS && ObjectPath[slot].special != lift)
                        slot++;
                    ASSERT_LT(slot, EDOBJ_OBJECTS) << "the lift is a scene object";
                    ASSERT_NE(ObjectPath[slot].platform, -1) << "with its collision";
                    down = ObjectPath[slot].wp_pos[0], up = ObjectPath[slot].wp_pos[1];
                    const KHGOBJ *top = world_scene->objs[ObjectInstance[slot].obj_index];
                    half_width = 0.5f * (top->bound_max.x - top->bound_min.x);
                    half_length = 0.5f * (top->bound_max.z - top->bound_min.z);
                    middle = {down.x, down.y, down.z + half_length};
                    hero.pos = hero.oldpos = {middle.x, middle.y + 0.2f, middle.z};
                    hero.vel = {0, 0, 0};
                    return;
                }
                died |= hero.dead != 0;
                strayed |= std::fabs(hero.pos.x - middle.x) > half_width ||
                           std::fabs(hero.pos.z - middle.z) > half_length;
                if (played > 10) // landed
                    lowest = std::fmin(lowest, hero.pos.y);
                highest = std::fmax(highest, hero.pos.y);
            },
            CYCLE + 20);
        EXPECT_GT(up.y, down.y + 1.0f) << "a path up";
        EXPECT_FALSE(died);
        EXPECT_FALSE(strayed) << "kept on the lift";
        EXPECT_NEAR(lowest, down.y, 0.05f) << "down level with the floor";
        EXPECT_NEAR(highest, up.y, 0.05f) << "carried up";
    });
}

static const char *const spoiling_names[] = {"missing", "empty", "cut", "damaged"};

// Level 1's files with the one of this extension spoilt: gone, empty, cut
// to half and a byte, or its first word made huge.
static std::map<std::string, std::string> SpoiltLevel1(const char *extension, Spoilt how)
{
    std::map<std::string, std::string> files = Level1Files();
    std::string path = Level1File(extension);
    if (how == MISSING)
        files.erase(path);
    else
        files.at(path) = Spoil(files.at(path), how);
    return files;
}

// Whether a line other than the file device's opening and closing names
// the file.
static bool ReaderNamed(const std::string &console, const std::string &file)
{
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);)
        if (line.find("khfile(") == std::string::npos && Lower(line).find(file) != std::string::npos)
            return true;
    return false;
}

// Each kind of level file is spoilt the four ways, each case loaded and
// played in a fresh process; the kind's test says what the level kept of
// that part (given the file's own first word, its count where it has one).
// A cut or damaged file is named on the console.
class SpoiltLevel1File : public testing::TestWithParam<Spoilt> {
protected:
    void Play(const char *extension, const std::function<void(Spoilt how, int whole_count)> &expect_part)
    {
        const Spoilt how = GetParam();
        const int whole_count = FirstWord(Level1Files().at(Level1File(extension)));
        InFreshProcess([&] {
            ConsoleCapture console;
            PlayLevel1(std::string("spoilt") + (extension + 1) + spoiling_names[how], SpoiltLevel1(extension, how));
            expect_part(how, whole_count);
            if (how == CUT || how == DAMAGED) {
                EXPECT_TRUE(ReaderNamed(console.Text(), Lower(std::string("lev01") + extension))) << console.Text();
            }
        });
    }
};

INSTANTIATE_TEST_SUITE_P(LevelLoad, SpoiltLevel1File, testing::ValuesIn(spoilings),
                         [](const testing::TestParamInfo<Spoilt> &info) { return spoiling_names[info.param]; });

TEST_P(SpoiltLevel1File, ASpoiltWorldSceneLeavesTheLevelWithoutAWorld)
{
    Play(".GSC", [](Spoilt, int) {
                    EXPECT_TRUE(!world_scene || world_scene->inst_count == 0);
                    EXPECT_EQ(UsedObjectSlots(), 0) << "no pieces for the objects";
                });
}

TEST_P(SpoiltLevel1File, ASpoiltCollisionFileLeavesNoGround)
{
    Play(".TER", [](Spoilt, int) {
                    ASSERT_NE(pos_START, nullptr);
                    KHVEC above = {pos_START->x, pos_START->y + 1.0f, pos_START->z};
                    EXPECT_EQ(NewShadowMaskPlat(&above, -1), TERR_NO_HEIGHT);
                });
}

TEST_P(SpoiltLevel1File, ASpoiltCrateFileLeavesNoCrates)
{
    Play(".CRT", [](Spoilt, int) { EXPECT_EQ(CRATECOUNT, 0); });
}

TEST_P(SpoiltLevel1File, ASpoiltCreatureFileKeepsOnlyThePlacementsItHolds)
{
    Play(".AI", [](Spoilt how, int whole) {
                    if (how == DAMAGED) {
                        EXPECT_LE(LEVELAICOUNT, whole);
                    } else {
                        EXPECT_LT(LEVELAICOUNT, whole);
                    }
                });
}

TEST_P(SpoiltLevel1File, ASpoiltFruitFileKeepsOnlyThePiecesItHolds)
{
    Play(".BRX", [](Spoilt how, int whole) {
                    if (how == DAMAGED) {
                        EXPECT_EQ(BERRIXCOUNT, whole) << "the count past the end cut to what is held";
                    } else {
                        EXPECT_LT(BERRIXCOUNT, whole);
                    }
                });
}

TEST_P(SpoiltLevel1File, ASpoiltEffectsFileLeavesTheLevelWithoutItsEffects)
{
    Play(".PTL", [](Spoilt, int) {
                    EXPECT_EQ(LookupDebrisEffect("sparks"), -1);
                    EXPECT_EQ(PlacedEmitters(), 0);
                    EXPECT_GT(LookupDebrisEffect("twinkle"), 0) << "the general types still merged";
                });
}

TEST_P(SpoiltLevel1File, ASpoiltObjectFileLeavesNoSceneObjects)
{
    Play(".OBJ", [](Spoilt, int) { EXPECT_EQ(UsedObjectSlots(), 0); });
}

TEST_P(SpoiltLevel1File, ASpoiltVisibilityFileLeavesEveryPieceShown)
{
    Play(".VIS", [](Spoilt, int) {
                    EXPECT_EQ(world_vd, nullptr);
                    EXPECT_TRUE(InstanceShown("floor"));
                    EXPECT_TRUE(InstanceShown("chimney"));
                });
}

TEST_P(SpoiltLevel1File, ASpoiltLightFileKeepsOnlyTheLightsItHolds)
{
    Play(".LGT", [](Spoilt how, int whole) {
                    if (how == DAMAGED) {
                        EXPECT_EQ(LIGHTCOUNT, whole) << "the count past the end cut to what is held";
                    } else {
                        EXPECT_LT(LIGHTCOUNT, whole);
                    }
                });
}

// A world scene whose pieces have parts but no geometry: the level loads
// and plays, drawing nothing of them.
TEST(LevelLoad, AWorldSceneOfPartsWithoutGeometryLoadsAndPlays)
{
    InFreshProcess([] {
        WorldScene scene;
        scene.object_origins = {{0, 0, 0}, {1, 0, 0}};
        scene.instances = {{{0, 1, 3}, 0, KHINSTANCE_ENABLED}, {{0, 1, 6}, 1, KHINSTANCE_ENABLED}};
        std::map<std::string, std::string> files = Level1Files();
        files[Level1File(".GSC")] = scene.Bytes_();
        PlayLevel1("lev01nogeometry", files);
        ASSERT_NE(world_scene, nullptr);
        ASSERT_EQ(world_scene->obj_count, 2);
        EXPECT_EQ(world_scene->objs[0]->geom, nullptr);
        EXPECT_EQ(world_scene->objs[1]->geom, nullptr);
    });
}

// Plays a level over its files and, once it has faded in, opens the pause
// menu on the item given; the pictures of the menu over the scene the
// camera shows (or a crate half a unit before it) and over the empty sky
// above, the letters wobbling alike in both.
struct MenuOverScene {
    HOSTPICTURE scene, sky;

    MenuOverScene(int level, const char *folder, int item, bool before_crate)
    {
        enum { SETTLE = 40, SHOWN_AFTER = 4, TIMER = 600 };
        KHMTX view;
        int played = 0;
        RunLoop(std::string("menu") + std::to_string(level), [&](const Shown &now) {
            if (now.level != level || !now.playing || ++played < SETTLE)
                return;
            if (played == SETTLE) {
                FixFrameRate = 1; // one update a frame: the letters wobble alike in both pictures
                HostDrawSkipPixels(false);
                Paused = PAUSE_FULL;
                pause_dir = 0;
                NewMenu(MENU_PAUSE, item);
                view = GameCam.mtx;
                if (before_crate) // looking along +z at a crate's middle from 0.5 before its face
                    for (int i = 0; i < CRATECOUNT; i++)
                        if (Crate[i].on) {
                            const KHVEC from = {Crate[i].cx, Crate[i].y + 0.25f, Crate[i].cz - 0.75f};
                            KhMtxSetIdentity(&view);
                            KhMtxTranslate(&view, &from);
                            break;
                        }
            }
            GlobalTimer.frames = TIMER;
            PauseTimer.frames = 0; // "PAUSED" showing
            bool at_scene = played < SETTLE + SHOWN_AFTER;
            GameCam.mtx = view;
            if (!at_scene) { // far above, looking up
                const KHVEC above = {view.m[3][0], view.m[3][1] + 500.0f, view.m[3][2]};
                KhMtxSetIdentity(&GameCam.mtx);
                KhMtxTranslate(&GameCam.mtx, &above);
                KhMtxPreRotateX(&GameCam.mtx, -0x4000);
            }
            if (played == SETTLE + SHOWN_AFTER)
                scene = HostVideoPicture();
            if (played == SETTLE + 2 * SHOWN_AFTER) {
                sky = HostVideoPicture();
                throw Finished{};
            }
        }, level, LevelFiles(folder));
    }
};

// The letters are what the sky's rows show besides their one colour: over
// the scene every one of their pixels is as over the sky. Kept for a person.
static void ExpectLettersWhole(const MenuOverScene &menu, const char *picture)
{
    const HOSTPICTURE &scene = menu.scene, &sky = menu.sky;
    ASSERT_FALSE(sky.rgb.empty());
    ASSERT_EQ(scene.rgb.size(), sky.rgb.size());
    EXPECT_EQ(HostPngWrite(PicturePath(picture).c_str(), scene.rgb.data(), scene.width, scene.height), 1);
    const unsigned int w = sky.width, h = sky.height;
    auto pixel = [w](const HOSTPICTURE &p, unsigned int x, unsigned int y) {
        const unsigned char *c = &p.rgb[(y * w + x) * 3];
        return c[0] | c[1] << 8 | c[2] << 16;
    };
    int letters = 0, kept = 0, scenery = 0;
    for (unsigned int y = 0; y < h; y++) {
        std::map<int, int> colours;
        for (unsigned int x = 0; x < w; x++)
            colours[pixel(sky, x, y)]++;
        int background = std::max_element(colours.begin(), colours.end(), [](auto a, auto b) {
                             return a.second < b.second;
                         })->first;
        for (unsigned int x = 0; x < w; x++) {
            bool letter = pixel(sky, x, y) != background;
            letters += letter;
            kept += letter && pixel(scene, x, y) == pixel(sky, x, y);
            scenery += !letter && pixel(scene, x, y) != background;
        }
    }
    EXPECT_GT(letters, 2000) << "the menu and the pause word over the sky";
    EXPECT_GT(scenery, (int)(w * h / 2)) << "the scene fills the view";
    EXPECT_GE(kept, letters * 99 / 100) << "of " << letters << " letter pixels, " << kept << " shown";
}

// Level 1's pause menu with a crate half a unit before the camera, nearer
// than the letters stand in the camera's space.
TEST(LevelLoad, ThePauseMenuStandsInFrontOfACrateBeforeTheCamera)
{
    InFreshProcess([] {
        ExpectLettersWhole(MenuOverScene(LEVEL1, LEVEL1_FOLDER, 0, true), "demogame-pause-before-crate.png");
    });
}

// The hub's pause menu on QUIT as the hub opens, the menu character
// standing behind its letters.
TEST(LevelLoad, TheHubsPauseMenuStandsInFrontOfTheMenuCharacter)
{
    InFreshProcess([] {
        ExpectLettersWhole(MenuOverScene(LEVEL_HUB, HUB_FOLDER, 2, false), "demogame-pause-hub-over-scene.png");
    });
}
