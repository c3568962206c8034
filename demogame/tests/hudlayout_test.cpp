// The HUD and the menus drawn with the disc's own letters, fruit, heads and
// crates through VU1 and the host GS. Each piece of the HUD is drawn alone
// and the boxes its pixels fill must stand apart at the values that make
// the texts widest; each menu's lines, whichever the cursor is on, must
// stand in bands of their own. The menus are kept as pictures for a person.
// The frame loop's FRAME counter and the drawn frame's type share a name.
#define FRAME DrawnFrame
#include "kh3d/tests/drawframe.h"
#undef FRAME

#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/startup.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "host/hostfile.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/tests/gobjtest.h"
#include "khcore/khmem.h"
#include "khcore/tests/firstreport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

enum { PANEL_CRATE_TYPE = 5 };

struct Box {
    int x0 = W, y0 = H, x1 = -1, y1 = -1; // inclusive; empty while x1 < x0
    bool Empty(void) const { return x1 < x0; }
    bool Meets(const Box &o) const // touching counts: a piece needs a pixel of air
    {
        return !Empty() && !o.Empty() && x0 <= o.x1 + 1 && o.x0 <= x1 + 1 && y0 <= o.y1 + 1 && o.y0 <= y1 + 1;
    }
};

static std::ostream &operator<<(std::ostream &out, const Box &b)
{
    return out << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

static Box LitBox(const DrawnFrame &frame)
{
    Box box;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (frame[y * W + x] != (unsigned int)BACKGROUND) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y);
                box.y1 = std::max(box.y1, y);
            }
    return box;
}

// The runs of rows that hold a lit pixel, top down.
static std::vector<Box> RowBands(const DrawnFrame &frame)
{
    std::vector<Box> bands;
    bool open = false;
    for (int y = 0; y < H; y++) {
        bool lit = false;
        for (int x = 0; x < W && !lit; x++)
            lit = frame[y * W + x] != (unsigned int)BACKGROUND;
        if (lit && !open)
            bands.push_back(Box{0, y, W - 1, y});
        if (lit)
            bands.back().y1 = y;
        open = lit;
    }
    return bands;
}

static KHGSCENE *ReadDiscScene(const char *name, int room)
{
    // DMA reaches console memory only, so the scene buffer comes from the heap.
    return KhGScnRead(name, KhMemAllocFn(room, "test", __LINE__), &room);
}

// The disc's shared scenes loaded as a level loads them, a play level of
// hub 0 with the first hero, the player with a glider and the HUD camera.
struct Hud {
    static inline LevelData level;
    static inline Glider glider;

    static void Start(void)
    {
        StartDrawing();
        KhGobjInit();
        MakeTheFirstReport();
        KhFntInit();
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        const KHVEC white = {1, 1, 1};
        KhRndrSetAmbientLight(&white);
        font3d_scene = ReadDiscScene("fonts\\font.gsc", FONT3D_BUFFER_BYTES);
        berrix_scene = ReadDiscScene("stuff\\berrix.gsc", BERRIX_BUFFER_BYTES);
        crate_scene = ReadDiscScene("stuff\\crates.gsc", CRATE_BUFFER_BYTES);
        ASSERT_TRUE(font3d_scene && berrix_scene && crate_scene);
        world_scene = nullptr;
        Level = 1;
        InitObjectTable();
        InitFont3DTable(font3d_scene);
        InitCrates();
        SWIDTH = 640;
        SHEIGHT = 448;
        level = {};
        level.flags = LEVEL_PLAYER;
        level.hub = 0;
        level.character = 0;
        LDATA = &level;
        PLAYERCOUNT = 1;
        player->used = 1;
        player->vehicle_data = &glider;
        pNuCam = KhCameraCreate();
        KhMtxSetIdentity(&GameCam.mtx);
        new_level = new_mode = -1;
        Cursor.menu = MENU_NONE;
    }

    static void HideCounters(void)
    {
        for (PanelItem *item : {&plr_berrixs, &plr_crates, &plr_lives, &plr_crystal, &plr_crategem, &plr_bonusgem})
            *item = {};
    }
    static void Show(PanelItem *item, int value) { *item = {(short)value, (short)value, 30, 0, 0}; }

    // The panel drawn with only its objects, or only its letters.
    static DrawnFrame DrawOnly(bool objects)
    {
        std::vector<KHSPECIALHANDLE> saved;
        for (ObjectTable &row : ObjTab)
            saved.push_back(row.handle);
        KHSPECIALHANDLE crate = crate_list[PANEL_CRATE_TYPE].handle;
        if (objects) {
            memset(Font3DRemap, -1, sizeof Font3DRemap);
        } else {
            for (ObjectTable &row : ObjTab)
                row.handle = {};
            crate_list[PANEL_CRATE_TYPE].handle = {};
        }
        DrawnFrame frame = DrawScene([] { DrawPanel(); });
        InitFont3DTable(font3d_scene);
        for (size_t i = 0; i < saved.size(); i++)
            ObjTab[i].handle = saved[i];
        crate_list[PANEL_CRATE_TYPE].handle = crate;
        return frame;
    }
};

struct Piece {
    std::string what;
    Box box;
    std::string counter; // a counter's numbers at its values take the same place
};

// Every two pieces stand apart, each piece having been seen.
static void ExpectApart(const std::vector<Piece> &pieces)
{
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_FALSE(pieces[i].box.Empty()) << pieces[i].what << " drawn";
        for (size_t j = i + 1; j < pieces.size(); j++)
            if (pieces[i].counter.empty() || pieces[i].counter != pieces[j].counter) {
                EXPECT_FALSE(pieces[i].box.Meets(pieces[j].box))
                    << pieces[i].what << " " << pieces[i].box << " meets " << pieces[j].what << " " << pieces[j].box;
            }
    }
}

CONSOLE_TEST(HudLayout, TopRowIconsAndNumbersStandApartAtTheirWidest)
{
    InFreshProcess([] {
        Hud::Start();
        // The largest fruit and lives counts the counters show, and crate
        // counts of two digits, as many as the demo's levels hold; each
        // icon once.
        const struct {
            const char *what;
            PanelItem *item;
            int value, crates;
            bool icon;
        } counters[] = {
            {"fruit", &plr_berrixs, 0, 0, true},  {"fruit", &plr_berrixs, 99, 0, false},
            {"crates", &plr_crates, 0, 7, true},  {"crates", &plr_crates, 99, 99, false},
            {"lives", &plr_lives, 1, 0, true},    {"lives", &plr_lives, 99, 0, false},
        };
        std::vector<Piece> pieces;
        for (const auto &c : counters) {
            Hud::HideCounters();
            Hud::Show(c.item, c.value);
            DESTRUCTIBLECRATECOUNT = c.crates;
            std::string what = std::string(c.what) + " at " + std::to_string(c.value);
            pieces.push_back({what + ", its number", LitBox(Hud::DrawOnly(false)), c.what});
            if (c.icon)
                pieces.push_back({std::string(c.what) + ", its icon", LitBox(Hud::DrawOnly(true)), ""});
        }
        ExpectApart(pieces);
        for (const auto &c : counters)
            if (!c.icon) {
                Hud::Show(c.item, c.value);
                DESTRUCTIBLECRATECOUNT = std::max(DESTRUCTIBLECRATECOUNT, c.crates);
            }
        WritePng("demogame-hud-widest.png", DrawScene([] { DrawPanel(); }));
    });
}

CONSOLE_TEST(HudLayout, GliderReadoutsStandApartFromTheHeadAtEveryWidth)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        Hud::level.flags |= LEVEL_FLYING;
        Box head = LitBox(Hud::DrawOnly(true));
        // The texts' boxes change only where a digit is added or removed.
        for (int health : {0, 9, 10, 99, 100})
            for (int left : {0, (int)HOVA_BLIMPS}) {
                Hud::glider.health = health;
                for (int i = 0; i < HOVA_BLIMPS; i++)
                    HovaBlimp[i].active = i < left;
                ExpectApart({{"the head", head, ""},
                             {"health " + std::to_string(health) + " and " + std::to_string(left) + " blimps left",
                              LitBox(Hud::DrawOnly(false)), ""}});
            }
        WritePng("demogame-hud-glider.png", DrawScene([] { DrawPanel(); }));
    });
}

CONSOLE_TEST(HudLayout, BonusRowIconsAndNumbersStandApart)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        Bonus = 3; // the tally after the bonus stage: each item shows while active
        bonus_panel_wait = bonus_berrix_wait = bonus_crates_wait = bonus_lives_wait = 0; // the row in place
        std::vector<Piece> pieces;
        const struct {
            const char *what;
            std::function<void(int)> set;
        } items[] = {
            {"bonus fruit",
             [](int n) {
                 plr_bonus_berrixs = {(short)n, (short)n, 30, 0, 0};
             }},
            {"bonus crates",
             [](int n) {
                 bonus_crates_destroyed = save_bonus_crates_destroyed = n;
                 DESTRUCTIBLEBONUSCRATECOUNT = n;
                 bonus_finish_frame = n ? 0 : 1000; // the tally long over
             }},
            {"bonus lives",
             [](int n) {
                 bonus_lives = n;
             }},
        };
        for (const auto &item : items) {
            for (const auto &other : items)
                other.set(0);
            item.set(99);
            pieces.push_back({std::string(item.what) + ", its number", LitBox(Hud::DrawOnly(false)), ""});
            pieces.push_back({std::string(item.what) + ", its icon", LitBox(Hud::DrawOnly(true)), ""});
        }
        Bonus = 0;
        ExpectApart(pieces);
    });
}

// The pixels above a row lit in one frame that the other leaves as the
// background.
static Box LitOnlyIn(const DrawnFrame &lit, const DrawnFrame &other, int above)
{
    Box box;
    for (int y = 0; y < above; y++)
        for (int x = 0; x < W; x++)
            if (lit[y * W + x] != (unsigned int)BACKGROUND && other[y * W + x] == (unsigned int)BACKGROUND) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y);
                box.y1 = std::max(box.y1, y);
            }
    return box;
}

// A time trial begins with the counters pulled into view (the player's
// reset) while "ENTERING TIME TRIAL" blinks: the words stand clear of the
// top row at its widest, of the clock and of the items won.
CONSOLE_TEST(HudLayout, TheTrialsWordsStandClearOfTheCounters)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        TimeTrial = 1;
        player->obj.frozen = 0;
        TimeTrialTimer.ticks = 59 * 300 + 299; // 0:59.99, the widest the demo's trials show
        auto words_and_clock = [](int frame) {
            timetrial_frame = frame;
            return Hud::DrawOnly(false);
        };
        // Frame 50 of the first second blinks the words off.
        timetrial_frame = 50;
        Box clock = LitBox(DrawScene([] { DrawPanel(); }));
        Box words = LitOnlyIn(words_and_clock(0), words_and_clock(50), clock.y0);
        const Piece trial[] = {{"the trial's words", words, ""}, {"the trial's clock", clock, ""}};
        TimeTrial = 0;
        const struct {
            const char *what;
            PanelItem *item;
        } counters[] = {{"fruit", &plr_berrixs}, {"crates", &plr_crates}, {"lives", &plr_lives},
                        {"crystal", &plr_crystal}, {"crate gem", &plr_crategem}, {"bonus gem", &plr_bonusgem}};
        DESTRUCTIBLECRATECOUNT = 99;
        for (const auto &c : counters) {
            Hud::HideCounters();
            Hud::Show(c.item, 99);
            for (const Piece &piece : trial)
                ExpectApart({piece, {c.what, LitBox(DrawScene([] { DrawPanel(); })), ""}});
        }
        TimeTrial = 1;
        timetrial_frame = 0;
        for (const auto &c : counters)
            Hud::Show(c.item, 99);
        WritePng("demogame-hud-trial.png", DrawScene([] { DrawPanel(); }));
        TimeTrial = 0;
    });
}

// The runs of columns that hold a lit pixel, left to right.
static std::vector<Box> ColumnBands(const DrawnFrame &frame)
{
    std::vector<Box> bands;
    bool open = false;
    for (int x = 0; x < W; x++) {
        bool lit = false;
        for (int y = 0; y < H && !lit; y++)
            lit = frame[y * W + x] != (unsigned int)BACKGROUND;
        if (lit && !open)
            bands.push_back(Box{x, 0, x, H - 1});
        if (lit)
            bands.back().x1 = x;
        open = lit;
    }
    return bands;
}

// "CHECK" standing over a checkpoint 6 ahead of the camera, every letter out
// in its place: the letters read as one word, no gap between two of them
// as wide as a letter, as the HUD's words are spaced.
CONSOLE_TEST(HudLayout, TheCheckpointsLettersStandCloseAsAWord)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        GameCam.yaw = 0;
        GameTimer.frames = 0;
        cpPOS = {0, -0.25f - CHECKPOINT3DHEIGHT, 6}; // the row at the camera's height
        nCheckLetters = (int)strlen(tCHECK[Language]);
        check_delay = CPLTIME * nCheckLetters + CPLDELAY;
        check_duration = 100;
        check_time = CHECKWAIT + CPLTIME * nCheckLetters + 0.05f; // the last just in place
        point_time = point_duration = 0;
        DrawnFrame frame = DrawScene([] { DrawPanel(); });
        std::vector<Box> letters = ColumnBands(frame);
        ASSERT_EQ(letters.size(), (size_t)nCheckLetters) << "the letters stand apart";
        for (size_t i = 0; i + 1 < letters.size(); i++) {
            int gap = letters[i + 1].x0 - letters[i].x1 - 1;
            int narrower = std::min(letters[i].x1 - letters[i].x0, letters[i + 1].x1 - letters[i + 1].x0) + 1;
            EXPECT_LT(gap, narrower) << "between letters " << i << " and " << i + 1;
        }
        WritePng("demogame-checkpoint-word.png", frame);
    });
}

// Fruit flying in from a blimp or crate close before the camera start large
// and sweep over the fruit count at the end of their way: the count stays
// whole in front of them, its digits as drawn alone.
CONSOLE_TEST(HudLayout, FlyingFruitPassBehindTheFruitCount)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        Hud::Show(&plr_berrixs, 88);
        DrawnFrame digits = Hud::DrawOnly(false);
        memset(WScr, 0, sizeof WScr);
        // From the top middle, as big as the counters' row is high and
        // more, some way along to the icon.
        const float start_scales[] = {0.6f, 1.0f, 1.5f};
        const float times_left[] = {0.1f, 0.05f, 0.03f, 0.015f};
        int slot = 0;
        for (float scale : start_scales)
            for (float time : times_left)
                WScr[slot++] = {0.0f, 0.95f, time, BERRIXOBJSX, PANELSY, scale, 0};
        ASSERT_LE(slot, SCREEN_BERRIXS);
        DrawnFrame whole = DrawScene([] { DrawPanel(); });
        // Two draws of the letters differ by a few pixels where their blocks
        // meet: nine in ten of the count's pixels is the count whole.
        int digit_pixels = 0, shown = 0;
        for (int i = 0; i < W * H; i++)
            if (digits[i] != (unsigned int)BACKGROUND) {
                digit_pixels++;
                shown += whole[i] == digits[i];
            }
        EXPECT_GT(digit_pixels, 0);
        EXPECT_GE(shown * 10, digit_pixels * 9) << shown << " of " << digit_pixels << " pixels of the count";
        WritePng("demogame-hud-fruit-flying.png", whole);
        memset(WScr, 0, sizeof WScr);
    });
}

// A level without crates shows no crate counter, even when the counters
// are pulled into view as a level starts.
CONSOLE_TEST(HudLayout, NoCrateCounterOnALevelWithoutCrates)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        Hud::Show(&plr_crates, 0);
        DESTRUCTIBLECRATECOUNT = 0;
        EXPECT_TRUE(LitBox(DrawScene([] { DrawPanel(); })).Empty());
        DESTRUCTIBLECRATECOUNT = 3;
        EXPECT_FALSE(LitBox(DrawScene([] { DrawPanel(); })).Empty());
    });
}

// Each menu of the demo with the cursor on each of its lines: every line in
// a band of rows of its own, the cursor's line clear of its neighbours.
CONSOLE_TEST(HudLayout, MenuLinesStandClearOfEachOtherWhicheverIsChosen)
{
    InFreshProcess([] {
        Hud::Start();
        Hud::HideCounters();
        const struct {
            const char *picture; // kept with the cursor on the line given
            int menu, pictured;
            int level;
            std::function<void()> before;
            int bands; // the lines, and a title or the pause word
        } menus[] = {
            {"pause", MENU_PAUSE, 2, 1, [] {}, 3 + 1},
            {"pause-hub", MENU_PAUSE, 2, LEVEL_HUB, [] {}, 3 + 1},
            {"pause-trial", MENU_PAUSE, 3, 17, [] { TimeTrial = 1; }, 4 + 1},
            {"options", MENU_OPTIONS, 0, 1, [] {}, 1 + 1},
            {"options-cheats", MENU_OPTIONS, 2, 1, [] { E3OPTIONSCHEAT = 1; }, 5 + 1},
            {"quit", MENU_QUIT, 1, LEVEL_HUB, [] {}, 2 + 1},
            // over the finish screen's three times and verdict
            {"trial-over", MENU_TRIAL_OVER, 1, 17,
             [] {
                 TimeTrial = 1;
                 player->obj.frozen = 1;
                 finish_frame = 0;
                 newleveltime_slot = -1;
                 for (int slot = 0; slot < BEST_TIMES; slot++)
                     Game.level[17].times[slot].time = 40.0f + 5 * slot;
             },
             2 + 4},
            {"gameover", MENU_GAME_OVER, 0, 21, [] {}, 2 + 1},
            {"titles", MENU_TITLES, 0, LEVEL_TITLES, [] {}, 1},
        };
        for (const auto &m : menus) {
            SCOPED_TRACE(m.picture);
            Level = m.level;
            Hud::level.flags = m.level == 21 || m.level == LEVEL_TITLES ? 0 : LEVEL_PLAYER;
            TimeTrial = E3OPTIONSCHEAT = 0;
            player->obj.frozen = 0;
            TempAnim = {};
            TempAnim.finished = 1;
            m.before();
            // The pause stands still, fully open, its word showing.
            bool paused = m.menu != MENU_TITLES && m.menu != MENU_GAME_OVER && m.menu != MENU_TRIAL_OVER;
            Paused = paused ? PAUSE_FULL : 0;
            pause_dir = 0;
            PauseTimer.frames = 0;
            NewMenu(m.menu, 0);
            for (int line = Cursor.ymin; line <= Cursor.ymax; line++) {
                if (m.menu == MENU_PAUSE && line == 3 && !TimeTrial)
                    continue;
                Cursor.y = (signed char)line;
                // Two moments of the letters' wobble.
                for (int frames : {0, 75}) {
                    GlobalTimer.frames = GameTimer.frames = frames;
                    DrawnFrame frame = DrawScene([] { DrawPanel(); });
                    EXPECT_EQ(RowBands(frame).size(), (size_t)m.bands)
                        << "cursor on line " << line << ", timer " << frames;
                    if (line == m.pictured && frames == 0)
                        WritePng(std::string("demogame-menu-") + m.picture + ".png", frame);
                }
            }
        }
        TimeTrial = E3OPTIONSCHEAT = 0;
        Paused = 0;
    });
}
