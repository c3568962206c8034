// The editors in the running game: with KH_EDITOR set, the fixture level
// with a player opens the editor's main menu, "Save All" writes the level
// editor file into the host's folder, and "Return To App" gives the pad back
// to the game, whose START then pauses; the positioner places an emitter.
#include "demogame/crate.h"
#include "demogame/edcrate.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/startup.h"
#include "demogame/tests/cratefile.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "gamelib/edanim/edanim.h"
#include "gamelib/edanim/edanimedit.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/edobj/edobjedit.h"
#include "gamelib/edobj/tests/levelfixture.h"
#include "gamelib/edptl/edptl.h"
#include "host/hostclock.h"
#include "host/hostdraw.h"
#include "host/hostfile.h"
#include "host/hostpad.h"
#include "host/hostsettings.h"
#include "host/hostvideo.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/tests/gscntest.h"
#include "khps2/ps2ctl.h"
#include "khps2/ps2video.h"
#include "writers/terwrite.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The host's folder: a copy of the demo disc's folders with the fixture
// level beside them, one per test, as tests run side by side.
static std::string HostFolder(const char *test)
{
    fs::path root = fs::path(LOOP_DISCS) / test;
    fs::remove_all(root);
    fs::create_directories(root);
    // The demo disc's own levels would hide the case's level folder.
    for (const fs::directory_entry &entry : fs::directory_iterator(DEMO_DISC))
        if (entry.path().filename() != "LEVELS")
            fs::create_directory_symlink(entry.path(), root / entry.path().filename());
    const std::pair<const char *, std::string> files[] = {
        {"levels/b/test/test.gsc", GameScene("")},
        {"levels/b/test/test.ter", TerFileBytes({TerPiece({TerFloorQuad(-10, -10, 10, 10, 0)})})},
    };
    for (const auto &[path, bytes] : files) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << bytes;
    }
    return root.string();
}

// The game's settings for the editors over the test's host folder, which
// it gives. The cases watch the editors, not the pictures: the primitives
// leave video memory alone.
static std::string EditorSettings(const char *test, const char *modules)
{
    std::string host = HostFolder(test);
    HostDrawSkipPixels(true);
    setenv("KH_EDITOR", modules, 1);
    setenv("KH_EDITOR_FILE", "level.edt", 1);
    setenv("KH_HOST", host.c_str(), 1);
    setenv("KH_DISC", DEMO_DISC, 1);
    setenv("KH_WINDOW", "0", 1);
    setenv("KH_CLOCK", "stepped", 1);
    return host;
}

static int IntAt(const std::string &bytes, size_t at)
{
    int value = 0;
    if (at + 4 <= bytes.size())
        memcpy(&value, bytes.data() + at, 4);
    return value;
}

static int left_stick_x = 0x80; // centred

static void Press(unsigned int buttons)
{
    std::string record(PAD_RECORD_SIZE, 0);
    record[2] = (char)~(buttons >> 8);
    record[3] = (char)~buttons;
    record[4] = record[5] = record[7] = (char)0x80;
    record[6] = (char)left_stick_x;
    HostPadSetScript(0, (const unsigned char *)record.data(), 1);
}

struct Finished {
};

static int last_swap, stage, saw_editor, paused_by_start;

// Each shown frame: with the editor running, walks its main menu to "Save
// All", closes the pop-up and walks to "Return To App"; then presses START.
static void AtBlank(unsigned long long)
{
    if (frame == last_swap)
        return;
    last_swap = frame;
    if (frame % 2) // every other frame lets go, so each press is new
        return;
    if (!editor_active) {
        if (stage == 2 && Paused)
            paused_by_start = 1;
        if (stage == 2 && paused_by_start)
            throw Finished{};
        if (stage == 2)
            Press(KHPAD_START);
        return;
    }
    saw_editor = 1;
    if (ed_main_menu->child) {
        if (strcmp(ed_main_menu->child->title, "Written all") == 0)
            stage = 1;
        Press(KHPAD_CROSS);
        return;
    }
    const char *target = stage == 0 ? "Save All" : "Return To App";
    const EDUIITEM *current = ed_main_menu->current ? ed_main_menu->current : ed_main_menu->first;
    if (strcmp(current->text, target) != 0) {
        Press(KHPAD_DOWN);
        return;
    }
    if (stage == 1)
        stage = 2;
    Press(KHPAD_CROSS);
}

// Runs the level loop with the hook called at each V-blank until the hook
// throws Finished (a test fails if it never does within the limit).
static void PlayUntilFinished(void (*at_blank)(unsigned long long))
{
    last_swap = frame;
    HostVideoSetBlankHook(at_blank);
    HostVideoSetBlankLimit(HostVideoBlanks() + 20000);
    EXPECT_THROW(LevelLoop(), Finished);
    HostVideoSetBlankHook(nullptr);
}

TEST(EditorInGame, OpensOnALevelWithAPlayerSavesAndGivesThePadBack)
{
    InFreshProcess([] {
        std::string host = EditorSettings("editor", "all");
        setenv("KH_FILELOG", (host + ".log").c_str(), 1);
        HostApplySettings();
        ASSERT_STREQ(HostEditorModules(), "all");
        StartUp();
        Level = LEVEL_TEST;
        PlayUntilFinished(AtBlank);
        EXPECT_EQ(saw_editor, 1);
        EXPECT_EQ(stage, 2);
        EXPECT_EQ(editor_active, 0) << "Return To App ended it";
        EXPECT_EQ(paused_by_start, 1) << "the game has the pad again";
        std::ifstream file(fs::path(host) / "LEVEL.EDT", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.substr(0, 4), "KH20");
        EXPECT_EQ(bytes.substr(8, 4), "ptlp") << "the positioner's block first";
        EXPECT_EQ(IntAt(bytes, 16), 0) << "with no emitters placed";

        // The level came from the host's folder, not the disc.
        std::ifstream log(host + ".log");
        std::string blank, device, name;
        std::vector<std::string> level_files;
        while (log >> blank >> device >> name)
            if (name.find("TEST.GSC") != std::string::npos || name.find("test.gsc") != std::string::npos)
                level_files.push_back(device);
        EXPECT_EQ(level_files, std::vector<std::string>{"host"});
    });
}

// A scripted step: the buttons to press at this shown frame (none while it
// waits), DONE once done.
enum { DONE = -1 };
typedef std::function<int()> Step;

static std::vector<Step> steps;
static size_t step_at;

static EDUIMENU *Deepest(EDUIMENU *menu)
{
    while (menu && menu->child)
        menu = menu->child;
    return menu;
}

// Up or down to the item of the deepest menu, then cross, until `done`.
static Step Choose(EDUIMENU **chain, const char *text, std::function<bool()> done)
{
    return [=] {
        if (done())
            return (int)DONE;
        const EDUIMENU *menu = Deepest(*chain);
        const EDUIITEM *current = !menu ? nullptr : menu->current ? menu->current : menu->first;
        int at = 0, target = -1, index = 0;
        for (const EDUIITEM *item = menu ? menu->first : nullptr; item; item = item->next, index++) {
            at = item == current ? index : at;
            target = strcmp(item->text, text) == 0 ? index : target;
        }
        if (target == -1)
            return 0;
        return target == at ? (int)KHPAD_CROSS : target > at ? (int)KHPAD_DOWN : (int)KHPAD_UP;
    };
}

static Step PressUntil(int buttons, std::function<bool()> done)
{
    return [=] { return done() ? (int)DONE : buttons; };
}

static void FollowSteps(unsigned long long)
{
    if (frame == last_swap)
        return;
    last_swap = frame;
    if (frame % 2)
        return;
    for (; step_at < steps.size(); step_at++)
        if (int buttons = steps[step_at](); buttons != DONE) {
            Press((unsigned int)buttons);
            return;
        }
    throw Finished{};
}

static bool InModule(const EDDESC *desc) { return editor_active && ed_module_active && ed_curr == desc; }

static int ObjectsOf(int special)
{
    int count = 0;
    for (int slot = 0; slot < EDOBJ_OBJECTS; slot++)
        count += ObjectInstance[slot].obj_index != -1 && ObjectPath[slot].special == special;
    return count;
}

// The object and anim editors in the running game: an object of the fixture
// level's special placed with Cross and saved with the level's name into
// the host's folder, the special given a parameter slot.
// The modules in registration order.
static const char game_library_editors[] = "objt,anim";

static std::string last_message; // the text of the toolkit's last message box

static bool MessageShown(void)
{
    if (!edui_messagemenu || !edui_messagemenu->first)
        return false;
    last_message = edui_messagemenu->first->text;
    return true;
}

TEST(EditorInGame, TheGameLibrarysEditorsPlaceOnTheFixtureLevelsSpecials)
{
    InFreshProcess([] {
        std::string host = EditorSettings("gamelib", game_library_editors);
        HostApplySettings();
        StartUp();
        // The fixture level's world scene with one special, "pillar", off
        // the player's start.
        std::ofstream(fs::path(host) / "FIXTURE.SCN", std::ios::binary)
            << FixtureSourceScene({{"pillar", {3, 0, 3}}});
        ASSERT_EQ(KhGScnConvertScene("levels\\b\\test\\test.gsc", "fixture.scn"), 1);
        Level = LEVEL_TEST;

        steps = {
            Choose(&ed_main_menu, "Object Editor", [] { return InModule(&edobjdesc); }),
            PressUntil(KHPAD_SQUARE, [] { return edobj_active_menu != nullptr; }),
            Choose(&edobj_active_menu, "Instance Select", [] { return edobj_instance_menu != nullptr; }),
            Choose(&edobj_active_menu, "pillar", [] { return edobj_instance_type == 0; }),
            PressUntil(KHPAD_CROSS, [] { return ObjectsOf(0) == 1; }),
            PressUntil(KHPAD_SQUARE, [] { return edobj_active_menu != nullptr; }),
            Choose(&edobj_active_menu, "Save Objects", MessageShown),
            PressUntil(KHPAD_TRIANGLE, [] { return edobj_active_menu == nullptr; }),
            PressUntil(KHPAD_START, [] { return !ed_module_active; }),
            Choose(&ed_main_menu, "Anim Editor", [] { return InModule(&edanimdesc); }),
            PressUntil(KHPAD_SELECT, [] { return edanim_nearest == 0; }),
            PressUntil(KHPAD_CROSS, [] { return edanim_nearest_param_id != -1; }),
            PressUntil(KHPAD_START, [] { return !ed_module_active; }),
            Choose(&ed_main_menu, "Return To App", [] { return !editor_active; }),
        };
        step_at = 0;
        PlayUntilFinished(FollowSteps);
        EXPECT_EQ(step_at, steps.size());
        EXPECT_EQ(ObjectsOf(0), 1) << "the object editor placed one pillar";
        EXPECT_EQ(last_message, "Saved OK");
        EXPECT_EQ(edanimFindParam(0), edanim_nearest_param_id) << "the anim editor gave the pillar a slot";
        EXPECT_EQ(editor_active, 0);

        // The saved file is the level's, read back as the level start reads it.
        EXPECT_FALSE(FoundFile(fs::path(host) / "levels", "test.obj").empty());
        edobjObjectReset();
        ASSERT_EQ(edobjFileLoadObjects("levels\\b\\test\\test.obj"), 1);
        EXPECT_EQ(ObjectsOf(0), 1);
    });
}

// The particle positioner in the running game: chosen from the main menu, a
// type added through Options and Particle Type, an emitter placed with
// Cross, Start back to the main menu, and "Save All".
static const unsigned int positioner_presses[] = {KHPAD_SQUARE, KHPAD_DOWN,     KHPAD_CROSS, KHPAD_CROSS,
                                                  KHPAD_TRIANGLE, KHPAD_CROSS, KHPAD_START};
static int presses_done, placed;

static int UsedEmitters(void)
{
    int n = 0;
    for (const PlacedEmitter &slot : edpp_ptls)
        n += slot.key != -1;
    return n;
}

// Walks the main menu to the item, then crosses it.
static void WalkTo(const char *target)
{
    const EDUIITEM *current = ed_main_menu->current ? ed_main_menu->current : ed_main_menu->first;
    Press(strcmp(current->text, target) != 0 ? KHPAD_DOWN : KHPAD_CROSS);
}

static void PositionerAtBlank(unsigned long long)
{
    if (frame == last_swap)
        return;
    last_swap = frame;
    if (frame % 2 || !editor_active)
        return;
    if (ed_module_active) {
        if (presses_done < (int)(sizeof positioner_presses / sizeof positioner_presses[0]))
            Press(positioner_presses[presses_done++]);
        return;
    }
    if (presses_done == 0) {
        WalkTo("Particle Positioner");
        return;
    }
    placed = UsedEmitters();
    if (ed_main_menu->child && strcmp(ed_main_menu->child->title, "Written all") == 0)
        throw Finished{};
    WalkTo("Save All");
}

TEST(EditorInGame, ThePositionerPlacesAndSavesAnEmitter)
{
    InFreshProcess([] {
        std::string host = EditorSettings("positioner", "ptlp,objt,anim");
        HostApplySettings();
        StartUp();
        Level = LEVEL_TEST;
        PlayUntilFinished(PositionerAtBlank);
        EXPECT_EQ(placed, 1);
        std::ifstream file(fs::path(host) / "LEVEL.EDT", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t block = bytes.find("ptlp");
        ASSERT_NE(block, std::string::npos);
        EXPECT_EQ(IntAt(bytes, block + 8), 1) << "one emitter in the positioner's block";
    });
}

// The left stick pushed right, nothing pressed, until `done`.
static Step SteerRight(std::function<bool()> done)
{
    return [=] {
        left_stick_x = done() ? 0x80 : 0xFF;
        return left_stick_x == 0x80 ? (int)DONE : 0;
    };
}

static std::string FileBytes(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The crate editor in the running game: two crates placed apart with the
// pad, "Save Crate Data" writing the level's crate file into the host's
// folder and the card save writing "CrateData/Save1.crt".
TEST(EditorInGame, TheCrateEditorPlacesTwoCratesAndSavesThemToTheLevelAndTheCard)
{
    InFreshProcess([] {
        std::string host = EditorSettings("crates", "crat");
        HostApplySettings();
        StartUp();
        Level = LEVEL_TEST;
        static float first_x;
        auto message_is = [](const char *text) {
            return edui_messagemenu && edui_messagemenu->first && strcmp(edui_messagemenu->first->text, text) == 0;
        };
        steps = {
            Choose(&ed_main_menu, "Crate Editor", [] { return InModule(&edcrtdesc); }),
            PressUntil(KHPAD_CROSS, [] { return num_crates_used == 1; }),
            [] {
                first_x = edcrt_cam_pos.x;
                return (int)DONE;
            },
            SteerRight([] { return edcrt_cam_pos.x > first_x + 1.0f; }),
            PressUntil(KHPAD_CROSS, [] { return num_crates_used == 2; }),
            PressUntil(KHPAD_SQUARE, [] { return edcrt_active_menu != nullptr; }),
            Choose(&edcrt_active_menu, "Save Crate Data", [=] { return message_is("Saved OK"); }),
            PressUntil(KHPAD_TRIANGLE, [] { return edcrt_options_menu->child == nullptr; }),
            Choose(&edcrt_active_menu, "Mem Card...", [] { return edcrt_memcard_menu != nullptr; }),
            Choose(&edcrt_active_menu, "Save Crates", [=] { return message_is("Saved OK"); }),
            PressUntil(KHPAD_TRIANGLE, [] { return edcrt_active_menu == nullptr; }),
            PressUntil(KHPAD_START, [] { return !ed_module_active; }),
            Choose(&ed_main_menu, "Return To App", [] { return !editor_active; }),
        };
        step_at = 0;
        PlayUntilFinished(FollowSteps);
        EXPECT_EQ(step_at, steps.size());

        // Two lone crates, the newer first, each at its centre less half a crate.
        std::vector<FileGroup> groups;
        for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
            FileCrate crate = {{item->pos.x - CRATE_HALF, item->pos.y - CRATE_HALF, item->pos.z - CRATE_HALF},
                               0.0f,
                               {0, 0, 0},
                               {(signed char)edcrt_currentselcrate, 0, 0, 0},
                               {-1, -1, -1, -1, -1, -1},
                               -1};
            groups.push_back({crate.pos, (short)groups.size(), 0, {crate}});
        }
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_GT(groups[0].pos.x, groups[1].pos.x + 1.0f) << "placed apart";
        fs::path level_file = FoundFile(fs::path(host) / "levels", "test.crt");
        ASSERT_FALSE(level_file.empty());
        std::string level_bytes = FileBytes(level_file);
        EXPECT_EQ(level_bytes, CrateFile(4, groups));
        EXPECT_EQ(FileBytes(fs::path(HostMcCardFolder(0, 0)) / "CrateData" / "Save1.crt"), level_bytes);
    });
}
