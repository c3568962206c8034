// Both heroes as the demo disc has them: every clip their lists name on the
// disc's levels loads, and every move, drawn through the game's creature
// drawing, shows a pose of its own; hero 0's spin shows his own figure;
// every death the demo's levels deal shows what killed him; and the farm
// level's blimp shows all of itself that brings the glider down.
#include "demogame/camera.h"
#include "demogame/creature_draw.h"
#include "demogame/game_obj.h"
#include "demogame/tests/chartest.h"
#include "demogame/tests/herocolour.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_midair.h"
#include "host/hostfile.h"
#include "kh3d/khcamera.h"
#include "kh3d/tests/drawframe.h"
#include "khcore/khfile.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The character engine started over the disc.
static void StartCharactersFromDisc(void)
{
    StartCharacterEngine();
    ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
    KhFileInitEx(KHFILE_CDROM, 0); // the I/O processor keeps running
}

// The disc's models of the characters listed, for the level, through the
// game's loader.
static void LoadFromDisc(int level, const signed char *models)
{
    UseLevel(level, models);
    LoadCharacterModels();
}

// Each hero loads on the disc's levels with every clip its list names
// there, each with a shadow record of its own; hero 0 brings his spin model
// and the arms he hangs by.
TEST(DemoDiscHeroes, LoadEveryClipTheirListsNameOnTheDiscsLevels)
{
    InFreshProcess([] {
        static const signed char hero0[] = {VROMP, SPINVROMP, SPINVROMPARMS, -1}, hero1[] = {PELLA, -1};
        const struct {
            int level, hero;
            const signed char *models;
        } cases[] = {{1, VROMP, hero0}, {17, VROMP, hero0}, {LEVEL_HUB, VROMP, hero0}, {0, VROMP, hero0},
                     {13, VROMP, hero0}, {12, PELLA, hero1}};
        StartCharactersFromDisc();
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "level " << c.level);
            LoadFromDisc(c.level, c.models);
            const CharacterModel *hero = LoadedModel(c.hero);
            ASSERT_NE(hero, nullptr);
            ASSERT_NE(hero->shadhdr, nullptr);
            int clips = 0;
            for (const AnimList *e = LevelAnimList(c.hero, c.level); e->file && ValidAction(e->action); e++) {
                if (!(e->flags & ANIM_SKELETAL) || !(e->levbits & 1u << c.level))
                    continue; // another level's
                EXPECT_NE(hero->anmdata[e->action], nullptr) << e->file;
                if (hero->animlist[e->action] != e)
                    continue; // an earlier entry's action
                clips++;
                EXPECT_GT(ModelAnimDuration(c.hero, e->action), 0.0f) << e->file;
                EXPECT_NE(hero->shaddata[e->action], hero->shaddatarest) << e->file << ": a shadow record of its own";
            }
            EXPECT_GT(clips, 0);
            ASSERT_GT(hero->obj->mtl_count, 0);
            EXPECT_TRUE(hero->obj->mtls[0]->attrib.colour) << "the figure's boxes are drawn in their colours";
            if (c.hero == VROMP && c.level != 0 && c.level != 13) {
                const CharacterModel *spin = LoadedModel(SPINVROMP), *arms = LoadedModel(SPINVROMPARMS);
                ASSERT_NE(spin, nullptr);
                EXPECT_NE(spin->anmdata[ACT_SPIN], nullptr);
                EXPECT_NE(spin->shaddatarest, nullptr);
                ASSERT_NE(arms, nullptr);
                EXPECT_NE(arms->anmdata[ACT_HANG], nullptr);
            }
        }
        HostFileSetDiscRoot(nullptr);
    });
}

// Every move of both heroes drawn through the game's creature drawing, the
// first hero on the left, the second on the right, each at its clip's
// middle: every move shows a pose that differs from standing, and the
// spinning hero 0 is his own figure (the spin model) in his own colours.
// A picture of each move for a person: demogame-hero-<move>.png.
enum { HERO0_ONLY = 1, HERO1_ONLY = 2, BOTH_HEROES = 3 };

struct HeroMove {
    const char *name;
    int action, heroes, level;
};

#define MOVE(action, heroes) {#action, ACT_##action, heroes, 1}
#define GLIDER_MOVE(action) {#action, ACT_##action, HERO0_ONLY, 13}
static const HeroMove hero_moves[] = {
    MOVE(IDLE, BOTH_HEROES),       MOVE(WALK, BOTH_HEROES),      MOVE(RUN, BOTH_HEROES),
    MOVE(SPRINT, HERO0_ONLY),      MOVE(TIPTOE, HERO0_ONLY),     MOVE(WADE, HERO0_ONLY),
    MOVE(RUN2, HERO0_ONLY),        MOVE(JUMP, BOTH_HEROES),      MOVE(JUMP2, HERO1_ONLY),
    MOVE(LAND, BOTH_HEROES),       MOVE(LAND2, HERO1_ONLY),      MOVE(STARJUMP, HERO0_ONLY),
    MOVE(SOMERSAULT, BOTH_HEROES), MOVE(SPIN, BOTH_HEROES),      MOVE(SLAM, BOTH_HEROES),
    MOVE(SUPERSLAM, HERO0_ONLY),   MOVE(GETUP, BOTH_HEROES),     MOVE(CROUCHDOWN, HERO0_ONLY),
    MOVE(CROUCHIDLE, HERO0_ONLY),  MOVE(CROUCHUP, HERO0_ONLY),   MOVE(CRAWL, HERO0_ONLY),
    MOVE(SLIDE, HERO0_ONLY),       MOVE(HANG, HERO0_ONLY),       MOVE(PULL, HERO0_ONLY),
    MOVE(SWING, HERO0_ONLY),       MOVE(SKATE, HERO0_ONLY),      MOVE(SKID, HERO0_ONLY),
    MOVE(DIE, BOTH_HEROES),        MOVE(DROWN, BOTH_HEROES),     MOVE(FLY, HERO0_ONLY),
    MOVE(IDLE00, BOTH_HEROES),     MOVE(IDLE01, BOTH_HEROES),    MOVE(IDLE02, HERO0_ONLY),
    MOVE(IDLE03, HERO0_ONLY),      MOVE(TRAPPED, HERO1_ONLY),    MOVE(TRAPPEDSHAKE, HERO1_ONLY),
    GLIDER_MOVE(IDLE06),           GLIDER_MOVE(LEFT),            GLIDER_MOVE(RIGHT),
};
#undef MOVE
#undef GLIDER_MOVE

// A hero standing at x on the picture's floor, turned by yaw, shown in the
// middle of the action's clip (at rest without one); hero 0's spin runs
// through his spin model.
static void PoseHero(Creature *c, int character, float x, int yaw, int action)
{
    memset(c, 0, sizeof *c);
    c->used = c->on = 1;
    c->moveinfo = character == PELLA ? &PellaMoveInfo : &VrompMoveInfo;
    GameObject *obj = &c->obj;
    obj->character = (short)character;
    obj->model = &CModel[(int)CRemap[character]];
    obj->pos = obj->oldpos = {x, -0.9f, 4.0f};
    obj->yaw = (unsigned short)yaw;
    obj->scale = 1.0f;
    obj->shadow_y = obj->reflect_y = 2000000.0f;
    obj->vehicle = -1;
    obj->death_model = obj->death_model2 = -1;
    if (character == VROMP && action == ACT_SPIN) {
        c->spin = 1;
        c->spin_count = 8;
        c->spin_end = VrompMoveInfo.spin_frames + VrompMoveInfo.spin_recover;
        action = ACT_IDLE;
    }
    AnimPacket *p = &obj->anim;
    p->action = p->old_action = p->new_action = (short)action;
    const KHANIMDATA *clip = obj->model->anmdata[action];
    p->time = clip && action != ACT_IDLE ? (clip->end_time + 1.0f) / 2.0f : 1.0f;
}

// Hero 0 on the picture's left, hero 1 on its right, each turned a little
// towards the other so that a swing forward or back shows.
static const float HERO_X[2] = {-0.9f, 0.9f};
static const int HERO_YAW[2] = {-0x1800, 0x1800};

static FRAME DrawHeroes(int action, int heroes)
{
    int count = 0;
    for (int h = 0; h < 2; h++)
        if (heroes & 1 << h)
            PoseHero(&Character[count++], h == 0 ? VROMP : PELLA, HERO_X[h], HERO_YAW[h], action);
    return DrawScene([count] { DrawCreatures(Character, count, 1, 0); });
}

// The picture's pixels the heroes cover, and of them those of hero 0's
// orange chest and blue legs, on the half of hero h.
struct HeroPixels {
    std::vector<bool> covered;
    int count = 0, own_colours = 0;
};

static HeroPixels PixelsOfHero(const FRAME &frame, int h)
{
    HeroPixels p;
    p.covered.assign(frame.size(), false);
    for (int y = 0; y < H; y++)
        for (int x = h == 0 ? 0 : W / 2; x < (h == 0 ? W / 2 : W); x++) {
            unsigned int pixel = frame[y * W + x];
            if (pixel == (unsigned int)BACKGROUND)
                continue;
            p.covered[y * W + x] = true;
            p.count++;
            p.own_colours += HeroColour(pixel & 0xff, pixel >> 8 & 0xff, pixel >> 16 & 0xff);
        }
    return p;
}

CONSOLE_TEST(DemoDiscHeroes, EveryMoveShowsAPoseOfItsOwn)
{
    InFreshProcess([] {
        static const signed char heroes[] = {VROMP, PELLA, SPINVROMP, SPINVROMPARMS, -1};
        StartCharactersFromDisc();
        int level = -1;
        HeroPixels standing[2];
        for (const HeroMove &move : hero_moves) {
            SCOPED_TRACE(move.name);
            if (move.level != level) {
                level = move.level;
                LoadFromDisc(level, heroes);
                KhRndrSwapStreamBuffers();
                const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
                KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
                KhRndrSetAmbientLight(&white);
                GameCam.pos = {0, 0, 0};
                FRAME idle = DrawHeroes(ACT_IDLE, BOTH_HEROES);
                for (int h = 0; h < 2; h++)
                    standing[h] = PixelsOfHero(idle, h);
            }
            FRAME frame = DrawHeroes(move.action, move.heroes);
            WritePng(std::string("demogame-hero-") + ActionName(move.action) + ".png", frame);
            for (int h = 0; h < 2; h++) {
                if (!(move.heroes & 1 << h))
                    continue;
                SCOPED_TRACE(h == 0 ? "hero 0" : "hero 1");
                HeroPixels posed = PixelsOfHero(frame, h);
                int moved = 0;
                for (size_t i = 0; i < frame.size(); i++)
                    moved += posed.covered[i] != standing[h].covered[i];
                EXPECT_GT(posed.count, standing[h].count / 3) << "the hero is drawn";
                if (move.action != ACT_IDLE) {
                    EXPECT_GT(moved, standing[h].count / 8) << "a pose apart from standing";
                }
                if (h == 0 && move.action == ACT_SPIN) {
                    EXPECT_GT(posed.own_colours, standing[0].own_colours / 2) << "his own figure whirling";
                }
            }
        }
        HostFileSetDiscRoot(nullptr);
    });
}

// Every death a level of the demo deals, through the game's kill and
// creature drawing, at four moments from the blow to the restart, left to
// right: the death keeps its kind (no fall back to being knocked flying for
// want of a model or clip), lasts as long as its clip says, and shows what
// killed him. A picture of each for a person: demogame-death-<death>.png.
enum DeathShows { PIECES_THROWN, PIECES_DOWN, ANGEL_RISES, BODY_FALLS };

struct DeathCase {
    const char *name;
    int level, hero, cause, action, model, model2;
    int vblanks; // from the blow to the restart
    DeathShows shows;
};

static const DeathCase deaths[] = {
    // TNT, nitro, the parrot's dive
    {"hero0-blown-up", 1, VROMP, KILL_BLOWN_UP, ACT_EXPLODE, BODY_PARTS, -1, 92, PIECES_THROWN},
    // the pit's deadly floor
    {"hero0-falls-apart", 1, VROMP, KILL_FALLS_APART, ACT_FALL, BODY_PARTS, -1, 92, PIECES_DOWN},
    // the crab, lizard, ninja and monkey; level 17's chaser
    {"hero0-on-foot", 17, VROMP, KILL_ON_FOOT, ACT_FLY, VROMP, ANGEL, 32, ANGEL_RISES},
    // level 0's ball on deadly ground
    {"hero0-ball", 0, VROMP, KILL_VEHICLE, ACT_DIE, VROMP, -1, 106, BODY_FALLS},
    // level 12's creatures and blasts alike
    {"hero1", 12, PELLA, KILL_ON_FOOT, ACT_DIE, PELLA, -1, 92, BODY_FALLS},
};

enum { MOMENTS = 4 };

// The box of the pixels drawn.
struct Extent {
    int left = W, right = -1, top = H, bottom = -1;
    int wings = 0; // white pixels: no part of the heroes is white
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

static Extent ExtentOf(const FRAME &frame)
{
    Extent e;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            unsigned int pixel = frame[y * W + x];
            if (pixel == (unsigned int)BACKGROUND)
                continue;
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
            int r = pixel & 0xff, g = pixel >> 8 & 0xff, b = pixel >> 16 & 0xff;
            e.wings += std::min({r, g, b}) > 150;
        }
    return e;
}

// The hero of moment m killed on his level's models, then played on to his
// moment: the blow, a third and two thirds of the way through the
// death's clip, and the restart. Seen a little from above, so that pieces
// on the ground show.
static void KillAndPlayOn(const DeathCase &death, int m)
{
    Creature *c = &Character[m];
    PoseHero(c, death.hero, 0, 0x1000, ACT_IDLE);
    c->obj.pos = c->obj.oldpos = {-3.3f + 2.2f * (float)m, -1.6f, 8.0f};
    c->obj.xrot = 0x0C00;
    ASSERT_EQ(KillGameObject(&c->obj, death.cause), 1);
    EXPECT_EQ(c->obj.dead, death.cause) << "not knocked flying for want of a model or clip";
    EXPECT_EQ(c->obj.death_action, death.action);
    EXPECT_EQ(c->obj.death_model, CRemap[death.model]);
    EXPECT_EQ(c->obj.death_model2, death.model2 == -1 ? -1 : CRemap[death.model2]);
    EXPECT_EQ((int)std::lround(c->obj.die_duration * 60.0f), death.vblanks);
    CharacterModel *shown = &CModel[(int)c->obj.death_model];
    const AnimList *clip = shown->animlist[death.action];
    int clip_steps = (int)((shown->anmdata[death.action]->end_time - 1.0f) / (0.5f * clip->speed));
    int steps = m == MOMENTS - 1 ? death.vblanks : clip_steps * m / (MOMENTS - 1);
    for (int s = 0; s < steps; s++)
        UpdateAnimPacket(shown, &c->obj.anim, 0.5f, 0.0f);
}

CONSOLE_TEST(DemoDiscHeroes, EveryDeathShowsWhatKilledHim)
{
    InFreshProcess([] {
        StartCharactersFromDisc();
        for (const DeathCase &death : deaths) {
            SCOPED_TRACE(death.name);
            UseLevel(death.level, LData[death.level].models);
            if (!LDATA->draw_distance)
                LDATA->draw_distance = 1000; // as the game's reset makes it
            LoadCharacterModels();
            KhRndrSwapStreamBuffers();
            const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
            KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
            KhRndrSetAmbientLight(&white);
            GameCam.pos = {0, 0, 0};
            GameCam.yaw = 0x8000; // a death that faces the camera turns to yaw 0, towards it
            ASSERT_NE(CRemap[death.model], -1);
            // each moment alone, to measure, then all four side by side
            Extent moment[MOMENTS];
            for (int m = 0; m < MOMENTS; m++) {
                KillAndPlayOn(death, m);
                moment[m] = ExtentOf(DrawScene([m] { DrawCreatures(&Character[m], 1, 1, 0); }));
                ASSERT_GT(moment[m].Height(), 0) << "drawn at moment " << m;
            }
            WritePng(std::string("demogame-death-") + death.name + ".png",
                     DrawScene([] { DrawCreatures(Character, MOMENTS, 1, 0); }));
            const Extent &blow = moment[0], &middle = moment[MOMENTS / 2], &end = moment[MOMENTS - 1];
            switch (death.shows) {
            case PIECES_THROWN:
                EXPECT_GT(end.Width(), 2 * blow.Width()) << "the pieces thrown wide";
                EXPECT_LT(end.Height(), blow.Height() / 2) << "and down on the ground";
                break;
            case PIECES_DOWN:
                EXPECT_LT(end.Height(), blow.Height() / 2) << "the pieces down on the ground";
                break;
            case ANGEL_RISES:
                EXPECT_GT(middle.wings, 20) << "white wings on his back";
                EXPECT_LT(end.bottom, blow.bottom - 5) << "rising";
                break;
            case BODY_FALLS:
                EXPECT_LT(end.Height(), blow.Height() * 3 / 4) << "fallen";
                break;
            }
        }
        HostFileSetDiscRoot(nullptr);
    });
}

// The farm level's blimp from the disc drawn as the game draws it, seen from
// the side and a little above: its pixels reach each edge of what brings the
// glider down and takes its bullets (the body's top and bottom, the rotor's
// rim either side), so nothing unseen does. A picture for a person:
// demogame-blimp.png.
CONSOLE_TEST(DemoDiscBlimp, ShowsAllThatBringsTheGliderDown)
{
    InFreshProcess([] {
        static const signed char blimp[] = {HOVABLIMP, -1};
        StartCharactersFromDisc();
        LoadFromDisc(13, blimp);
        KhRndrSwapStreamBuffers();
        const KHVEC none = {0, 1, 0}, black = {0, 0, 0}, white = {1, 1, 1};
        KhRndrSetDirectionalLights(&none, &black, &none, &black, &none, &black);
        KhRndrSetAmbientLight(&white);
        GameCam.pos = {0, 0, 0};
        memset(HovaBlimp, 0, sizeof HovaBlimp);
        memset(TornadoList, 0, sizeof TornadoList);
        const KHVEC at = {0, -6.0f, 60.0f};
        InitHova(&at, 0.0f);
        ASSERT_NE(HovaBlimp[0].body.obj.model, nullptr);
        HovaBlimp[0].pos = at;
        FRAME frame = DrawScene([] { DrawAllHovaBlimps(); });
        WritePng("demogame-blimp.png", frame);
        const float body = HovaRad * HovaY, inside = 0.9f;
        const struct {
            const char *edge;
            KHVEC offset;
        } edges[] = {
            {"the body's top", {0, body * inside, 0}},
            {"the body's bottom", {0, -body * inside, 0}},
            {"the rotor's left rim", {-PropRad * inside, PropYOff, 0}},
            {"the rotor's right rim", {PropRad * inside, PropYOff, 0}},
        };
        for (const auto &e : edges) {
            SCOPED_TRACE(e.edge);
            KHVEC p = {at.x + e.offset.x, at.y + e.offset.y, at.z + e.offset.z}, screen;
            KhVecMtxTransformH(&screen, &p, KhCameraGetVPCSMtx());
            int x = (int)(screen.x / 16.0f) - (2048 - W / 2), y = (int)(screen.y / 16.0f) - (2048 - H / 2);
            ASSERT_TRUE(x >= 2 && x < W - 2 && y >= 2 && y < H - 2) << x << ", " << y << ": in the picture";
            int drawn = 0;
            for (int dy = -2; dy <= 2; dy++)
                for (int dx = -2; dx <= 2; dx++)
                    drawn += frame[(y + dy) * W + x + dx] != (unsigned int)BACKGROUND;
            EXPECT_GT(drawn, 0) << "at " << x << ", " << y;
        }
        memset(HovaBlimp, 0, sizeof HovaBlimp);
        memset(TornadoList, 0, sizeof TornadoList);
        HostFileSetDiscRoot(nullptr);
    });
}
