// The demo disc as the build lays it out: its image gives the folder's files
// byte for byte, and the shared files read back through the game's readers.
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/lev17.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/logo.h"
#include "demogame/disc/music.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/tests/chartest.h"
#include "gamelib/adpcmfiles.h"
#include "host/hostfile.h"
#include "host/iop/iopsd.h"
#include "kh3d/khfont.h"
#include "kh3d/khgobj.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khtex.h"
#include "kh3d/tests/scenetest.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khps2/ps2ctl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

// Every file of the folder by its path there ("SFX/A/SFX000.VAG").
static std::map<std::string, std::string> FolderFiles(void)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(DEMO_DISC))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            files[fs::relative(entry.path(), DEMO_DISC).generic_string()] = bytes.str();
        }
    return files;
}

static std::string ReadThroughDevice(const std::string &path)
{
    std::string name = "cdrom0:\\" + path + ";1";
    for (char &c : name)
        if (c == '/')
            c = '\\';
    int fd = HostFileOpen(name.c_str(), HOST_FILE_READ);
    if (fd < 0)
        return "(cannot open)";
    std::string bytes;
    char chunk[4096];
    for (int got; (got = HostFileRead(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, (size_t)got);
    HostFileClose(fd);
    return bytes;
}

static std::string ReadThroughSectors(const std::string &path)
{
    unsigned int sector = 0, size = 0;
    if (!HostFileDiscFind(path.c_str(), &sector, &size))
        return "(not found)";
    unsigned int count = (size + HOST_DISC_SECTOR_SIZE - 1) / HOST_DISC_SECTOR_SIZE;
    std::string bytes((size_t)(count ? count : 1) * HOST_DISC_SECTOR_SIZE, '\0');
    if (!HostFileDiscRead(sector, count ? count : 1, &bytes[0]))
        return "(cannot read)";
    return bytes.substr(0, size);
}

TEST(DemoDiscImage, GivesTheFoldersFilesByteForByte)
{
    std::map<std::string, std::string> files = FolderFiles();
    ASSERT_GE(files.size(), 80u + 7u) << "the sound files and the SYS folder at least";
    ASSERT_EQ(HostFileSetDiscRoot(DEMO_IMAGE), 1);
    for (const auto &[path, bytes] : files) {
        EXPECT_EQ(ReadThroughDevice(path), bytes) << path << " through the file device";
        EXPECT_EQ(ReadThroughSectors(path), bytes) << path << " through the drive's sectors";
    }
    HostFileSetDiscRoot(nullptr);
}

// The game's readers over the folder, each case in a fresh process: the
// renderer starts once a process.
class DemoDiscContent : public ::testing::Test {
protected:
    void Start()
    {
        StartRenderer(); // over a disc of its own
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
    }
    void TearDown() override { HostFileSetDiscRoot(nullptr); }
};

static unsigned char PixelOf(const KHTEX *picture, int x, int y)
{
    return ((const unsigned char *)picture->bits)[y * picture->width + x];
}

static LogoRgb ColourOf(const KHTEX *picture, int x, int y)
{
    const unsigned char *entry = (const unsigned char *)picture->pal + 4 * PixelOf(picture, x, y);
    return {entry[0], entry[1], entry[2]};
}

static bool operator==(const LogoRgb &a, const LogoRgb &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

static void PrintTo(const LogoRgb &c, std::ostream *out) { *out << "(" << +c.r << ", " << +c.g << ", " << +c.b << ")"; }

TEST_F(DemoDiscContent, LoadingPictureHalvesHoldThePictureManyToned)
{
    InFreshProcess([this] {
        Start();
        const int right = LOGO_SHOWN_WIDTH - 1, bottom = LOGO_SHOWN_HEIGHT - 1;
        for (int h = 0; h < 2; h++) {
            const char *name = LOGO_HALF_NAMES[h];
            KHTEX *picture = KhTexReadBitmap(name);
            ASSERT_NE(picture, nullptr) << name;
            EXPECT_EQ(picture->type, 5) << "8-bit";
            ASSERT_EQ(picture->width, LOGO_WIDTH);
            ASSERT_EQ(picture->height, LOGO_HEIGHT);
            std::set<int> tones;
            int wrong = 0;
            for (int y = 0; y < LOGO_SHOWN_HEIGHT; y++)
                for (int x = 0; x < LOGO_SHOWN_WIDTH; x++) {
                    LogoRgb colour = ColourOf(picture, x, y);
                    tones.insert(colour.r << 16 | colour.g << 8 | colour.b);
                    wrong += !(colour == LogoPaletteColour(LogoPixel(h * LOGO_SHOWN_WIDTH + x, y)));
                }
            EXPECT_EQ(wrong, 0) << name << ": pixels off the picture";
            EXPECT_GE(tones.size(), 100u) << name << " is no many-toned picture";
            // The filter wraps round the first column and row to the last ones:
            // they hold the same colours, not a seam.
            for (int y : {0, 1, 2, 3, bottom})
                EXPECT_EQ(ColourOf(picture, LOGO_WIDTH - 1, y), ColourOf(picture, 0, y)) << name << " row " << y;
            for (int x : {0, 1, 2, 3, right})
                EXPECT_EQ(ColourOf(picture, x, LOGO_HEIGHT - 1), ColourOf(picture, x, 0)) << name << " column " << x;
            EXPECT_EQ(ColourOf(picture, LOGO_SHOWN_WIDTH, 5), ColourOf(picture, right, 5)) << name << " right edge";
            KhMemFreeFn(picture->bits, "disc_test", __LINE__);
            KhMemFreeFn(picture, "disc_test", __LINE__);
        }
    });
}

// The frame checks look for the picture at these points: each must sit in a
// flat patch, or a filtered or shifted sample would miss it.
TEST(LoadingPicture, ProbesSitInFlatPatches)
{
    for (const LogoProbe &probe : LOGO_PROBES)
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                LogoRgb at = LogoPaletteColour(LogoPixel(probe.x, probe.y));
                LogoRgb near = LogoPaletteColour(LogoPixel(probe.x + dx, probe.y + dy));
                EXPECT_LE(abs(at.r - near.r) + abs(at.g - near.g) + abs(at.b - near.b), 12) << probe.what;
            }
}

TEST_F(DemoDiscContent, LoadingFontCutsEachCharacterWhole)
{
    InFreshProcess([this] {
        Start();
        static const char chars[] = " ABCDEFGHIJ&KLMNOPQRST!UVWXYZ0123456789/?,.:;\"-wlbc";
        KhFntInit();
        KHFONT *font = KhFntCreate("stuff\\testfont.bmp", 32, 16, 0, chars);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->nglyphs, (int)sizeof chars - 1);
        for (int i = 1; i < font->nglyphs; i++) {
            EXPECT_GE(font->glyphs[i].gwidth, 4) << "'" << chars[i] << "': at least one dot";
            EXPECT_LE(font->glyphs[i].gwidth, 20) << "'" << chars[i] << "': at most five dots, not two letters";
            EXPECT_EQ(font->glyphs[i].gheight, 32);
        }
        // 'I' is three dots wide and 'M' five: the letters are cut apart.
        EXPECT_EQ(font->glyphs[9].gwidth, 12);
        EXPECT_EQ(font->glyphs[14].gwidth, 20);
    });
}

TEST_F(DemoDiscContent, RawPicturesAndSoundRowsAreWhole)
{
    InFreshProcess([this] {
        Start();
        EXPECT_EQ(KhFileSize("stuff\\gradient.raw"), 64 * 64 * 4);
        EXPECT_EQ(KhFileSize("stuff\\box.raw"), 256 * 256 * 4);
        static const ADPCM_FILENAME_INFO rows[] = {ADPCM_FILE_TABLE_ROWS};
        int count = 0;
        for (; rows[count].ID != -1; count++) {
            int fd = HostFileOpen(rows[count].Filename, HOST_FILE_READ);
            EXPECT_GE(fd, 0) << rows[count].Filename;
            if (fd >= 0)
                HostFileClose(fd);
        }
        EXPECT_EQ(count, 80);
    });
}

TEST_F(DemoDiscContent, LargeFontLoads)
{
    InFreshProcess([this] {
        Start();
        KhFntInit();
        KHFONT *font = KhFntLoad("fonts\\ariel32");
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->height, 32);
    });
}

// Each scene read into a buffer of the size of the game's own buffer for
// it, and every name the game looks up there found. The reader clears the
// whole room it is given, so the buffer holds the largest.
alignas(16) static unsigned char read_buffer[std::max({BERRIX_BUFFER_BYTES, CRATE_BUFFER_BYTES, FONT3D_BUFFER_BYTES})];

static KHGSCENE *ReadScene(const char *name, int room)
{
    EXPECT_LE(room, (int)sizeof read_buffer);
    return KhGScnRead(name, read_buffer, &room);
}

TEST_F(DemoDiscContent, ObjectScenesHoldEveryNameTheGameLooksUp)
{
    InFreshProcess([this] {
        Start();
        KhGobjInit();
        KHGSCENE *letters = ReadScene("fonts\\font.gsc", FONT3D_BUFFER_BYTES);
        ASSERT_NE(letters, nullptr);
        InitFont3DTable(letters);
        for (int i = 0; Font3DTab[i].code; i++)
            EXPECT_EQ(Font3DRemap[Font3DTab[i].code], i) << Font3DTab[i].name;

        KHSPECIALHANDLE handle;
        KHGSCENE *fruit = ReadScene("stuff\\berrix.gsc", BERRIX_BUFFER_BYTES);
        ASSERT_NE(fruit, nullptr);
        int fruit_rows = 0;
        for (const ObjectTable &row : ObjTab)
            if (row.scene_var == &berrix_scene && row.name) {
                EXPECT_TRUE(KhSpecialFind(fruit, &handle, row.name)) << row.name;
                fruit_rows++;
            }
        EXPECT_GT(fruit_rows, 0);

        KHGSCENE *crates = ReadScene("stuff\\crates.gsc", CRATE_BUFFER_BYTES);
        ASSERT_NE(crates, nullptr);
        for (const CrateType &row : crate_list)
            EXPECT_TRUE(KhSpecialFind(crates, &handle, row.name)) << row.name;
        for (const ObjectTable &row : ObjTab)
            if (row.scene_var == &crate_scene && row.name) {
                EXPECT_TRUE(KhSpecialFind(crates, &handle, row.name)) << row.name;
            }
        // Told apart by colour: the blocks' vertex colours are drawn.
        for (const KHGSCENE *scene : {fruit, crates}) {
            ASSERT_GT(scene->mtl_count, 0);
            for (int m = 0; m < scene->mtl_count; m++)
                EXPECT_TRUE(scene->mtls[m]->attrib.colour) << "material " << m;
        }
    });
}

// Each crate is drawn the size of the cell the game keeps it in and breaks
// it by, about its middle, where the game draws it; the opened crate lies
// flat at the crate's foot and the shadow flat on the ground, so nothing
// stands where a crate was or over its neighbours.
TEST_F(DemoDiscContent, CratesAreTheSizeTheGameGivesThemAndWhatTheyLeaveLiesFlat)
{
    InFreshProcess([this] {
        Start();
        KhGobjInit();
        KHGSCENE *crates = ReadScene("stuff\\crates.gsc", CRATE_BUFFER_BYTES);
        ASSERT_NE(crates, nullptr);
        auto bounds = [&](const char *name, KHVEC *lo, KHVEC *hi) {
            KHSPECIALHANDLE handle;
            ASSERT_TRUE(KhSpecialFind(crates, &handle, name)) << name;
            const KHGOBJ *parts = SpecialObject(crates, handle.special);
            ASSERT_NE(parts, nullptr) << name;
            *lo = parts[0].bound_min, *hi = parts[0].bound_max;
            for (int p = 1; p < parts->part_count; p++) {
                *lo = {fminf(lo->x, parts[p].bound_min.x), fminf(lo->y, parts[p].bound_min.y),
                       fminf(lo->z, parts[p].bound_min.z)};
                *hi = {fmaxf(hi->x, parts[p].bound_max.x), fmaxf(hi->y, parts[p].bound_max.y),
                       fmaxf(hi->z, parts[p].bound_max.z)};
            }
        };
        const float close = 1e-4f, flat = 0.05f;
        KHVEC lo, hi;
        for (const CrateType &row : crate_list) {
            SCOPED_TRACE(row.name);
            bounds(row.name, &lo, &hi);
            for (float extent : {-lo.x, hi.x, -lo.z, hi.z}) {
                EXPECT_NEAR(extent, CRATE_HALF, close);
            }
            EXPECT_NEAR(lo.y, -CRATE_HALF, close) << "its foot on the crate's";
            if (row.id == CRATE_OPENED) {
                EXPECT_LE(hi.y - lo.y, flat);
            } else {
                EXPECT_NEAR(hi.y, CRATE_HALF, close);
            }
        }
        bounds("shadow", &lo, &hi);
        EXPECT_LE(hi.y - lo.y, flat) << "the shadow";
        EXPECT_NEAR(hi.x - lo.x, 2 * CRATE_HALF, close) << "the shadow";
    });
}

// Level 17 as the level loop sets it up from the disc, with only its
// chaser's model loaded: the chaser, or null when its model or the world
// scene cannot be read.
static const CharacterModel *SetUpLevel17WithItsChaser(void)
{
    enum { LEVEL17 = 17, SCENE_BYTES = 0x40000 };
    static const signed char chaser_only[] = {LEVEL17_CHASER, -1};
    StartCharacters(LEVEL17, chaser_only);
    if (HostFileSetDiscRoot(DEMO_DISC) != 1)
        return nullptr;
    KhFileInitEx(KHFILE_CDROM, 0);
    LoadCharacterModels();
    alignas(16) static unsigned char scene[SCENE_BYTES];
    int room = SCENE_BYTES;
    world_scene = KhGScnRead("levels\\a\\lev17\\lev17.gsc", scene, &room);
    if (!world_scene)
        return nullptr;
    InitSplineTable();
    InitRails();
    InitChases();
    return LoadedModel(LEVEL17_CHASER);
}

// Level 17's chase as the level loop sets it up from the disc: its
// chaser's model loads with the clips the chase plays, and each of the
// three legs arms with it, chained, with its event line's two pillars
// (animated, standing still) and its misc line.
TEST(DemoDiscChaser, ArmsLevel17sThreeLegsWithItsChaser)
{
    InFreshProcess([] {
        const CharacterModel *chaser = SetUpLevel17WithItsChaser();
        ASSERT_NE(chaser, nullptr);
        for (int action : {ACT_RUN, ACT_SKID, ACT_LOSE, ACT_WIN})
            EXPECT_NE(chaser->anmdata[action], nullptr) << action;
        for (int c = 0; c < LEVEL17_CHASES; c++) {
            SCOPED_TRACE(c);
            EXPECT_EQ(Chase[c].state, CHASE_ARMED);
            EXPECT_EQ(Chase[c].char_id[0], LEVEL17_CHASER);
            EXPECT_EQ(Chase[c].prev, c == 0 ? CHASE_NONE : c - 1);
            ASSERT_NE(Chase[c].events[0].line, nullptr);
            for (int k = 0; k < 2; k++) {
                const KHSPECIAL *pillar = Chase[c].events[0].objects[k].special;
                ASSERT_NE(pillar, nullptr) << k;
                ASSERT_NE(pillar->instance->anim, nullptr) << k;
                EXPECT_EQ(pillar->instance->anim->flags & KHINSTANIM_PLAYING, 0u) << k;
            }
            EXPECT_EQ(Chase[c].events[0].objects[2].special, nullptr);
            EXPECT_NE(Chase[c].misc_lines[0], nullptr);
        }
        // Started, every pillar falls about its foot inwards across the run
        // and lies nearly flat inside the walls; reset, it stands again. Its
        // foot and top are placed as the renderer places the pillar's points.
        const KHVEC &s = LEVEL17_START;
        const KHVEC foot_local = {0, 0, 0}, top_local = {0, LEVEL17_PILLAR_HEIGHT, 0};
        const float past_the_fall = 40.0f, height = LEVEL17_PILLAR_HEIGHT;
        const struct {
            int object;
            float side; // +1 right of the middle (+x), -1 left
        } pair[] = {{0, 1.0f}, {1, -1.0f}};
        for (int c = 0; c < LEVEL17_CHASES; c++)
            for (const auto &p : pair) {
                SCOPED_TRACE(testing::Message() << "leg " << c << " side " << p.side);
                KHSPECIALHANDLE *pillar = &Chase[c].events[0].objects[p.object];
                KHINSTANCE *instance = pillar->special->instance;
                instance->flags |= KHINSTANCE_VISIBLE;
                ASSERT_EQ(StartHGobjAnim(pillar), 1);
                KhGScnUpdate(world_scene, past_the_fall);
                KHVEC foot, top;
                KhVecMtxTransform(&foot, &foot_local, &instance->anim->mtx);
                KhVecMtxTransform(&top, &top_local, &instance->anim->mtx);
                EXPECT_NEAR(foot.x, s.x + p.side * LEVEL17_PILLAR_X, 1e-4f);
                EXPECT_NEAR(foot.y, s.y, 1e-4f);
                EXPECT_NEAR(foot.z, s.z + LEVEL17_EVENT_Z[c] + LEVEL17_PILLAR_BEYOND, 1e-4f);
                EXPECT_LT(top.y - foot.y, 0.2f * height) << "lying nearly flat";
                EXPECT_LT((top.x - foot.x) * p.side, -0.9f * height) << "fallen inwards across the run";
                EXPECT_LT(std::fabs(top.x - s.x), LEVEL17_HALF_WIDTH) << "inside the walls";
                ASSERT_EQ(ResetHGobjAnim(pillar), 1);
                KhGScnUpdate(world_scene, 1.0f);
                KhVecMtxTransform(&top, &top_local, &instance->anim->mtx);
                EXPECT_NEAR(top.x, foot.x, 1e-4f) << "standing again";
                EXPECT_NEAR(top.y, foot.y + height, 1e-4f) << "standing again";
            }
        world_scene = nullptr;
        HostFileSetDiscRoot(nullptr);
    });
}

// Level 17's chaser posed as its chase draws it on the first leg's path
// (turned by its facing and the half turn every character is drawn with):
// in every clip it plays, its snout is ahead of its tail the way it runs,
// and the clip moves it.
TEST(DemoDiscChaser, FacesTheWayItRunsAndMovesInEveryClip)
{
    InFreshProcess([] {
        enum { HALF_TURN = 32768 };
        const CharacterModel *chaser = SetUpLevel17WithItsChaser();
        ASSERT_NE(chaser, nullptr);
        int snout = -1, tail = -1;
        for (int i = 0; i < chaser->obj->joint_count; i++) {
            const char *name = chaser->obj->joints[i].name;
            if (name && strcmp(name, "snout") == 0)
                snout = i;
            if (name && strcmp(name, "tail") == 0)
                tail = i;
        }
        ASSERT_GE(snout, 0);
        ASSERT_GE(tail, 0);
        const KHGSPLINE *path = Chase[0].path[0];
        ASSERT_NE(path, nullptr);
        KHVEC at, ahead;
        unsigned short yaw = PointAlongSpline(path, &at, 1, 0.5f);
        PointAlongSpline(path, &ahead, 0, 0.6f);
        KHMTX world;
        KhMtxSetIdentity(&world);
        KhMtxRotateY(&world, yaw + HALF_TURN);
        KhMtxTranslate(&world, &at);
        const KHVEC way = {ahead.x - at.x, 0, ahead.z - at.z};
        static KHMTX joints[KHHGOBJ_NONE + 1], first[KHHGOBJ_NONE + 1];
        const KHVEC origin = {0, 0, 0};
        for (int action : {ACT_RUN, ACT_SKID, ACT_LOSE, ACT_WIN}) {
            SCOPED_TRACE(action);
            const KHANIMDATA *clip = chaser->anmdata[action];
            ASSERT_NE(clip, nullptr);
            bool moved = false;
            for (float time = 1.0f; time <= clip->end_time; time += 2.0f) {
                KhHGobjEvalAnim(chaser->obj, clip, 0, nullptr, joints, time);
                if (time == 1.0f)
                    memcpy(first, joints, sizeof first);
                for (int j = 0; j < chaser->obj->joint_count; j++)
                    for (int r = 0; r < 4; r++)
                        for (int c = 0; c < 3; c++)
                            moved |= std::fabs(joints[j].m[r][c] - first[j].m[r][c]) > 0.1f;
                KHVEC in_model, snout_at, tail_at;
                KhVecMtxTransform(&in_model, &origin, &joints[snout]);
                KhVecMtxTransform(&snout_at, &in_model, &world);
                KhVecMtxTransform(&in_model, &origin, &joints[tail]);
                KhVecMtxTransform(&tail_at, &in_model, &world);
                const float snout_ahead = (snout_at.x - tail_at.x) * way.x + (snout_at.z - tail_at.z) * way.z;
                EXPECT_GT(snout_ahead, 0.0f) << "at frame " << time << ": snout ahead of the tail";
            }
            EXPECT_TRUE(moved) << "the clip moves the figure";
        }
        world_scene = nullptr;
        HostFileSetDiscRoot(nullptr);
    });
}

// Game over as the disc has it: the menu character's clips load, and each
// choice plays its clip before the game leaves for the hub or the titles.
TEST(DemoDiscMenuCharacter, PlaysTheChosenClipThenLeavesGameOver)
{
    InFreshProcess([] {
        static const signed char menu_only[] = {QUENIX, -1};
        StartCharacters(LEVEL_GAMEOVER, menu_only);
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        KhFileInitEx(KHFILE_CDROM, 0);
        LoadCharacterModels();
        ASSERT_NE(LoadedModel(QUENIX), nullptr);
        for (int action : {ACT_IDLE, ACT_WAIT, ACT_LOSE, ACT_WIN})
            ASSERT_GT(ModelAnimDuration(QUENIX, action), 0.0f) << action;
        const struct {
            const char *what;
            int line, action, leaves_to, lives;
        } cases[] = {
            {"continue", 0, ACT_LOSE, LEVEL_HUB, 4},
            {"quit", 1, ACT_WIN, LEVEL_TITLES, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            Game.lives = 0;
            new_level = new_mode = -1;
            NewMenu(6, c.line);
            ResetTempCharacter(QUENIX, ACT_WAIT);
            for (int update = 0; update < 10; update++)
                UpdateTempCharacter();
            EXPECT_GT(TempAnim.time, 1.0f) << "the game-over clip plays";
            KHPAD pad = {};
            pad.buttons = pad.buttons_pressed = KHPAD_CROSS;
            ProcMenu(&Cursor, &pad);
            EXPECT_EQ(TempAnim.new_action, c.action);
            int updates = 0, limit = 600;
            while (new_level == -1 && updates < limit) {
                UpdateTempCharacter();
                updates++;
            }
            EXPECT_EQ(new_level, c.leaves_to);
            EXPECT_EQ(Game.lives, c.lives);
            // Half a frame of the clip an update, at the clip's speed.
            const CharacterModel *model = LoadedModel(QUENIX);
            float clip_updates = (model->anmdata[c.action]->end_time - 1.0f) / (0.5f * model->animlist[c.action]->speed);
            EXPECT_GE(updates, (int)clip_updates) << "not before its clip has played";
        }
        HostFileSetDiscRoot(nullptr);
    });
}

// The hub's watchers as the disc has them: each fits the room the hub
// leaves it at the size the game draws it, and its idle clip moves it.
TEST(DemoDiscHubWatchers, FitTheirRoomAndMoveInTheirIdles)
{
    InFreshProcess([] {
        static const signed char watchers[] = {QUENIX, GUARDIAN, -1};
        StartCharacters(LEVEL_HUB, watchers);
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        KhFileInitEx(KHFILE_CDROM, 0);
        LoadCharacterModels();
        const struct {
            const char *what;
            int character;
            float scale;
            bool stands; // its place is its feet, else it turns every way about its place
            float height, reach;
        } cases[] = {
            {"the menu character", QUENIX, HUB_MENU_CHARACTER_SCALE, true, HUB_MENU_CHARACTER_HEIGHT,
             HUB_MENU_CHARACTER_REACH},
            {"the mask", GUARDIAN, HUB_MASK_SCALE, false, 0.0f, HUB_MASK_REACH},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            const CharacterModel *model = LoadedModel(c.character);
            ASSERT_NE(model, nullptr);
            const KHVEC lo = model->obj->box_min, hi = model->obj->box_max;
            float side = fmaxf(fmaxf(-lo.x, hi.x), fmaxf(-lo.z, hi.z)) * c.scale;
            if (c.stands) {
                EXPECT_GE(lo.y, 0.0f) << "on its feet";
                EXPECT_GT(hi.y * c.scale, c.height * 0.8f) << "tall enough to preside";
                EXPECT_LE(hi.y * c.scale, c.height);
                EXPECT_LE(side, c.reach);
            } else {
                float furthest = 0.0f;
                for (int corner = 0; corner < 8; corner++) {
                    KHVEC p = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
                    furthest = fmaxf(furthest, sqrtf(p.x * p.x + p.y * p.y + p.z * p.z));
                }
                EXPECT_LE(furthest * c.scale, c.reach);
            }
            const KHANIMDATA *idle = model->anmdata[ACT_IDLE];
            ASSERT_NE(idle, nullptr);
            static KHMTX start[KHHGOBJ_NONE + 1], middle[KHHGOBJ_NONE + 1];
            KhHGobjEvalAnim(model->obj, idle, 0, nullptr, start, 1.0f);
            KhHGobjEvalAnim(model->obj, idle, 0, nullptr, middle, (1.0f + idle->end_time) / 2);
            // How far any joint's axes turn, in the model's units.
            float turned = 0.0f;
            for (int j = 0; j < model->obj->joint_count; j++)
                for (int row = 0; row < 3; row++)
                    for (int column = 0; column < 3; column++)
                        turned = fmaxf(turned, fabsf(start[j].m[row][column] - middle[j].m[row][column]));
            EXPECT_GT(turned, 0.2f) << "a turn a person sees";
        }
        HostFileSetDiscRoot(nullptr);
    });
}

// The farm level's vehicles and the HUD's blimp icon load from the disc:
// without the icon the blimp count stands alone.
TEST(DemoDiscFarm, LoadsTheVehiclesAndTheHudsBlimpIcon)
{
    InFreshProcess([] {
        enum { FARM = 13, ZEPPELIN = 82, HUD_BLIMP = 99 };
        static const signed char farm_models[] = {GLIDER, HOVABLIMP, ZEPPELIN, 93, 94, 95, 96, HUD_BLIMP, -1};
        StartCharacters(FARM, farm_models);
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        KhFileInitEx(KHFILE_CDROM, 0);
        LoadCharacterModels();
        for (int i = 0; farm_models[i] != -1; i++)
            EXPECT_NE(LoadedModel(farm_models[i]), nullptr) << (int)farm_models[i];
        HostFileSetDiscRoot(nullptr);
    });
}

// A row's sound file decoded, as samples from -1 to 1.
static std::vector<float> DecodedRow(int row)
{
    static const ADPCM_FILENAME_INFO rows[] = {ADPCM_FILE_TABLE_ROWS};
    std::string name = rows[row].Filename;
    name = name.substr(name.find('\\') + 1, name.find(';') - name.find('\\') - 1);
    for (char &c : name)
        if (c == '\\')
            c = '/';
    std::ifstream in(std::string(DEMO_DISC) + "/" + name, std::ios::binary);
    std::string vag((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = 48, block = 16;
    int h1 = 0, h2 = 0;
    std::vector<float> samples;
    for (size_t at = header; at + block <= vag.size(); at += block) {
        int shift = vag[at] & 0x0F, filter = (vag[at] >> 4) & 0x0F;
        for (int i = 0; i < 28; i++) {
            int nibble = (unsigned char)vag[at + 2 + i / 2] >> (i % 2 * 4) & 0x0F;
            int sample = IopSdDecodeSample(nibble, shift, filter, h1, h2);
            h2 = h1, h1 = sample;
            samples.push_back(sample / 32768.0f);
        }
    }
    return samples;
}

// Each music row holds its own piece, a loop of 20 to 40 seconds that its
// signature tells from every other row's.
TEST(DemoDiscSounds, MusicRowsHoldTheirOwnPieces)
{
    static const ADPCM_FILENAME_INFO rows[] = {ADPCM_FILE_TABLE_ROWS};
    MusicSignatures signatures = MusicMakeSignatures();
    for (const MusicPiece &piece : MUSIC_PIECES) {
        std::vector<float> samples = DecodedRow(piece.row);
        double seconds = (double)samples.size() / rows[piece.row].Pitch;
        EXPECT_GE(seconds, 20.0) << piece.row;
        EXPECT_LE(seconds, 40.5) << piece.row;
        MusicFrames frames = MusicSignatureFrames(MusicResample(samples, (int)rows[piece.row].Pitch));
        int own = 0, other = 0, windows = 0;
        for (size_t f = 0; f + MUSIC_FRAMES_A_WINDOW <= frames.size(); f += 2, windows++) {
            int row = MusicRowHeard(signatures, frames, f);
            own += row == piece.row;
            other += row >= 0 && row != piece.row;
        }
        EXPECT_GE(own * 4, windows * 3) << "row " << piece.row << ": " << own << " of " << windows << " windows";
        EXPECT_EQ(other, 0) << "row " << piece.row;
    }
}

// The effects a person hears most sound unlike one another: their energy
// over octave bands, and their lengths, differ pair by pair.
TEST(DemoDiscSounds, NamedEffectsAreToldApart)
{
    static const struct {
        const char *what;
        int row;
    } effects[] = {{"crate bounce", 0}, {"crate break", 1}, {"extra life", 2}, {"fruit tick", FRUIT_TICK_ROW},
                   {"spin", 7},         {"fruit", 9},       {"jump", 12},      {"explosion", 15},
                   {"checkpoint", 52},  {"whoosh", 59},     {"gun", 68}};
    const int rate = 11025;
    struct Heard {
        std::vector<double> bands;
        double seconds;
    };
    std::vector<Heard> heard;
    for (const auto &effect : effects) {
        std::vector<float> samples = DecodedRow(effect.row);
        Heard h{{}, (double)samples.size() / rate};
        double total = 0;
        for (double low = 62.5; low < 5000; low *= 2) {
            double band = 0;
            for (double hz = low; hz < 2 * low; hz *= 1.09) {
                double c = 2 * std::cos(2 * M_PI * hz / rate), s1 = 0, s2 = 0;
                for (float v : samples) {
                    double s0 = v + c * s1 - s2;
                    s2 = s1;
                    s1 = s0;
                }
                band += std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2);
            }
            h.bands.push_back(std::sqrt(band));
            total += band;
        }
        ASSERT_GT(total, 0.0) << effect.what << " is silent";
        heard.push_back(h);
    }
    for (size_t i = 0; i < heard.size(); i++)
        for (size_t j = i + 1; j < heard.size(); j++) {
            double dot = 0, ni = 0, nj = 0;
            for (size_t b = 0; b < heard[i].bands.size(); b++) {
                dot += heard[i].bands[b] * heard[j].bands[b];
                ni += heard[i].bands[b] * heard[i].bands[b];
                nj += heard[j].bands[b] * heard[j].bands[b];
            }
            double likeness = dot / std::sqrt(ni * nj);
            double lengths = std::max(heard[i].seconds, heard[j].seconds) / std::min(heard[i].seconds, heard[j].seconds);
            EXPECT_TRUE(likeness < 0.95 || lengths > 1.3)
                << effects[i].what << " and " << effects[j].what << " sound alike: " << likeness << ", lengths x" << lengths;
        }
}
