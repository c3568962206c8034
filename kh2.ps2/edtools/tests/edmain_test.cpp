// The editor shell: the registry, the main menu and its actions driven by a
// scripted pad, the hand-over to a module and back, the level editor file
// written and read by blocks, and a frame of the menu for review.
#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "edtools/edui/eduipick.h"
#include "edtools/tests/edtest.h"
#include "kh3d/tests/drawframe.h"
#include "khcore/tests/filetest.h"

#include <cstring>
#include <string>
#include <vector>

// Test modules: every call they get goes into the log, with their name.
static std::vector<std::string> calls;
// The value Proc returns for all test modules. Zero keeps the module in control and non-zero hands
// control back to the menu; Shell's constructor sets it to 0 again.
static int proc_result;

// An EDDESC holds plain function pointers with no user data, so each N gives a separate set of
// static functions. That is how the log can tell which module was called.
template <int N> struct Module {
    static const char *Name() { return N == 0 ? "first" : N == 1 ? "second" : "third"; }
    static void Log(const std::string &what) { calls.push_back(std::string(Name()) + " " + what); }
    static void Init() { Log("init"); }
    static void Close() { Log("close"); }
    static void Enter(EDUIMENU *, EDUIITEM *item, unsigned int) { Log(std::string("enter ") + item->text); }
    // Leaves no log entry; the value itself is the trace. Module 0 writes 100, which the save test
    // finds in the file and then gets back as "first read 100".
    static void Write(KHFILE file) { KhFileWriteInt(file, 100 + N); }
    static void Read(KHFILE file) { Log("read " + std::to_string(KhFileReadInt(file))); }
    static int Proc(KHPAD *, float)
    {
        Log("proc");
        return proc_result;
    }
    static void Render() { Log("render"); }
    // The initializer is positional, so it must follow the field order of EDDESC. The id is copied
    // as exactly four characters without a terminator, so `id` must have at least four. The
    // registry links the descriptor itself (ed_list points at it), so it has to outlive its
    // registration.
    static EDDESC Desc(const char *id)
    {
        EDDESC desc = {nullptr, nullptr, Name(), Init, Close, Enter, nullptr, Write, Read, {}, Proc, Render};
        memcpy(desc.id, id, 4);
        return desc;
    }
};

static std::vector<std::string> Labels(const EDUIMENU *menu)
{
    std::vector<std::string> labels;
    for (const EDUIITEM *item = menu->first; item; item = item->next)
        labels.push_back(item->text);
    return labels;
}

// Drives the shell through its globals, so edmainInit must have run before Frame or Choose is
// called. It does not close the shell: each test calls edmainClose itself where it needs to.
struct Shell {
    KHPAD *pad;
    Shell()
    {
        StartDrawing();
        pad = OpenPad();
        calls.clear();
        proc_result = 0;
    }
    // Input comes before drawing, so a module chosen in this frame is already the one rendered in
    // it. The result is edmainProcess's own: 1 in the frame that crosses "Return To App".
    int Frame(unsigned int buttons)
    {
        int result = edmainProcess(Read(pad, Record(buttons)), FRAME_TIME);
        edmainRender();
        NextFrame();
        return result;
    }
    // Moves the menu's cursor to the item with the pad, then crosses it.
    int Choose(const char *text)
    {
        // The deepest child takes the input, so the label is looked up there. With a pop-up open,
        // "Okay" is found but the main menu's items are not, which is why tests close a pop-up
        // before choosing further.
        EDUIMENU *menu = ed_main_menu;
        while (menu->child)
            menu = menu->child;
        // A menu that has had no input yet has no current item; `at` then stays 0, which matches
        // the toolkit, where the first press of down lands on index 1.
        int target = -1, at = 0, index = 0;
        for (EDUIITEM *item = menu->first; item; item = item->next, index++) {
            if (strcmp(item->text, text) == 0)
                target = index;
            if (item == menu->current)
                at = index;
        }
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function returning int.
        EXPECT_GE(target, 0) << text;
        for (; at < target; at++) {
            // Down is released after each step, since a held button moves again only after its
            // repeat delay. Going from index 0 to 3 therefore takes six frames.
            Frame(KHPAD_DOWN);
            Frame(0);
        }
        for (; at > target; at--) {
            Frame(KHPAD_UP);
            Frame(0);
        }
        // The result of the crossing frame is kept and that of the release frame dropped. A module
        // that has just been entered gets its first proc call in that release frame.
        int result = Frame(KHPAD_CROSS);
        Frame(0);
        return result;
    }
};

// In menu order. Registered modules come before these, so a test with modules puts their names in
// front.
static const std::vector<std::string> fixed_items = {"Reload All", "Reload Current", "Save All", "Editor Config",
                                                     "Return To App"};

CONSOLE_TEST(EdmainShell, WithoutModulesTheMenuHasTheFiveFixedItemsAndReloadCurrentDoesNothing)
{
    InFreshProcess([] {
        Shell shell;
        ASSERT_EQ(edmainInit(system_font, nullptr), 1);
        EXPECT_EQ(ed_init, 1);
        EXPECT_EQ(ed_fnt, system_font);
        ASSERT_NE(ed_main_menu, nullptr);
        EXPECT_STREQ(ed_main_menu->title, "Editor Options");
        EXPECT_EQ(ed_main_menu->x, 220);
        EXPECT_EQ(ed_main_menu->w, 180);
        EXPECT_EQ(Labels(ed_main_menu), fixed_items);
        shell.Choose("Reload Current");
        EXPECT_EQ(ed_main_menu->child, nullptr) << "no module, no pop-up";
        shell.Choose("Reload All");
        ASSERT_NE(ed_main_menu->child, nullptr);
        EXPECT_STREQ(ed_main_menu->child->title, "Loaded all");
        // A pop-up is placed relative to the item that opened it, 10 to the right, and not
        // relative to the menu.
        EXPECT_EQ(ed_main_menu->child->x, FindItem(ed_main_menu, "Reload All")->x + 10);
        shell.Choose("Okay");
        EXPECT_EQ(ed_main_menu->child, nullptr) << "Okay closes the pop-up";
        EXPECT_EQ(shell.Choose("Return To App"), 1);
        // Choose has already run the release frame, so this is the second frame after the cross;
        // the request to leave must not linger.
        EXPECT_EQ(shell.Frame(0), 0) << "asked once";
        edmainClose();
        EXPECT_EQ(ed_init, 0);
        EXPECT_EQ(ed_main_menu, nullptr);
    });
}

CONSOLE_TEST(EdmainShell, CameraSpeedSetsTheFlyCameraFromItsFirstValue)
{
    InFreshProcess([] {
        Shell shell;
        edmainInit(system_font, nullptr);
        // The slider starts at 1.0. The distance speed is that value over 512, and the other three
        // are a fifth of it, 0.2 / 512.
        EXPECT_FLOAT_EQ(gp_cam.rise_speed, 0.2f / 512.0f);
        EXPECT_FLOAT_EQ(gp_cam.move_speed, 0.2f / 512.0f);
        EXPECT_FLOAT_EQ(gp_cam.sink_speed, 0.2f / 512.0f);
        EXPECT_FLOAT_EQ(gp_cam.distance_speed, 1.0f / 512.0f);
        ASSERT_NE(ed_cfg_menu, nullptr);
        EXPECT_STREQ(ed_cfg_menu->title, "Editor Config");
        EXPECT_STREQ(ed_cfg_menu->first->text, "Camera Speed");
        shell.Choose("Editor Config");
        ASSERT_EQ(ed_main_menu->child, ed_cfg_menu);
        EXPECT_EQ(ed_cfg_menu->y, FindItem(ed_main_menu, "Editor Config")->y + 10);
        // The slider is the first item and so takes R1 without any cursor movement. One frame adds
        // 0.001, from 1.0 to 1.001.
        shell.Frame(KHPAD_R1);
        shell.Frame(0);
        EXPECT_FLOAT_EQ(gp_cam.distance_speed, 1.001f / 512.0f) << "a step of the slider";
        shell.Frame(KHPAD_TRIANGLE);
        EXPECT_EQ(ed_main_menu->child, nullptr) << "triangle detaches it";
        shell.Frame(0);
        // Comparing with ed_cfg_menu itself shows that the same menu object is attached a second
        // time, so triangle must detach it without destroying it.
        shell.Choose("Editor Config");
        EXPECT_EQ(ed_main_menu->child, ed_cfg_menu) << "and it can come again";
        edmainClose();
    });
}

CONSOLE_TEST(EdmainShell, AChosenModuleHasControlUntilItsProcReturnsNonZero)
{
    InFreshProcess([] {
        Shell shell;
        EDDESC first = Module<0>::Desc("frst"), second = Module<1>::Desc("secd");
        edmainRegister(&first);
        edmainRegister(&second);
        edmainInit(system_font, nullptr);
        // Registration puts a module at the head of the list, so the one registered last is
        // initialised first and stands first in the menu.
        EXPECT_EQ(calls, (std::vector<std::string>{"second init", "first init"})) << "from the head";
        std::vector<std::string> expected = {"second", "first"};
        expected.insert(expected.end(), fixed_items.begin(), fixed_items.end());
        EXPECT_EQ(Labels(ed_main_menu), expected);

        calls.clear();
        shell.Frame(0);
        EXPECT_EQ(ed_curr, &second) << "the head becomes current";
        shell.Choose("first");
        EXPECT_EQ(ed_module_active, 1);
        EXPECT_EQ(ed_curr, &first);
        EXPECT_EQ(FindItem(ed_main_menu, "first")->state, 1) << "highlighted in its group";
        // The crossing frame gives enter and render, the release frame proc and render. The frames
        // before the cross log nothing, although "second" was current: being current does not make
        // a module active.
        EXPECT_EQ(calls, (std::vector<std::string>{"first enter first", "first render", "first proc", "first render"}));

        calls.clear();
        proc_result = 1;
        // Proc's non-zero result takes effect within the same frame, so no render call follows the
        // proc call.
        shell.Frame(0);
        EXPECT_EQ(ed_module_active, 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"first proc"})) << "the menu is drawn again";

        // Without proc or render a module cannot keep control.
        proc_result = 0;
        first.proc = nullptr;
        shell.Choose("first");
        EXPECT_EQ(ed_module_active, 0);
        // With Proc back in place and returning 0, the missing render is the one thing left that
        // can take control away.
        first.proc = Module<0>::Proc;
        first.render = nullptr;
        shell.Choose("first");
        EXPECT_EQ(ed_module_active, 0) << "lost when drawn";

        calls.clear();
        edmainClose();
        EXPECT_EQ(calls, (std::vector<std::string>{"second close", "first close"}));
        EXPECT_EQ(ed_list, nullptr);
        EXPECT_EQ(ed_curr, nullptr);
    });
}

CONSOLE_TEST(EdmainShell, RegisteringWhileRunningClosesTheShellAndStartsAFreshRegistry)
{
    InFreshProcess([] {
        Shell shell;
        EDDESC first = Module<0>::Desc("frst"), second = Module<1>::Desc("secd");
        edmainRegister(&first);
        // A descriptor linked twice would point to itself and make a walk of the list endless, so
        // the second call must leave `next` null.
        edmainRegister(&first);
        EXPECT_EQ(first.next, nullptr) << "registered once";
        edmainInit(system_font, nullptr);
        calls.clear();
        // Closing also cuts the links between descriptors: first.next is null afterwards, so the
        // same descriptor can be registered again later.
        edmainRegister(&second);
        EXPECT_EQ(calls, (std::vector<std::string>{"first close"}));
        EXPECT_EQ(ed_init, 0);
        EXPECT_EQ(ed_list, &second);
        EXPECT_EQ(second.next, nullptr);
        EXPECT_EQ(first.next, nullptr);
    });
}

// Bytes of a little-endian int in the file.
static int IntAt(const std::string &bytes, size_t at)
{
    // Copied rather than read through a cast pointer, because the string's bytes carry no
    // alignment promise for an int. The caller must make sure that four bytes exist from `at` on.
    int value;
    memcpy(&value, bytes.data() + at, 4);
    return value;
}

CONSOLE_TEST(EdmainLevelFile, SaveAllWritesARootWithOneBlockPerWritingModule)
{
    InFreshProcess([] {
        Shell shell;
        // The host file device has to be ready before edmainInit, which already reads the level
        // file it is given.
        KhFileInitEx(KHFILE_HOST, 0);
        EDDESC writer = Module<0>::Desc("ptlp"), silent = Module<1>::Desc("objt");
        // A module without a write routine gets no block at all, not even an empty one, so the
        // file below holds just "ptlp".
        silent.write = nullptr;
        edmainRegister(&writer);
        edmainRegister(&silent);
        edmainInit(system_font, "level.edt");
        shell.Choose("Save All");
        ASSERT_NE(ed_main_menu->child, nullptr);
        EXPECT_STREQ(ed_main_menu->child->title, "Written all");
        std::string bytes = HostFileBytes("LEVEL.EDT");
        // 8 bytes of root header, 16 for the one block and 8 at the end. The offsets below rely on
        // this size, hence the ASSERT.
        ASSERT_EQ(bytes.size(), 32u);
        EXPECT_EQ(bytes.substr(0, 4), "KH20");
        EXPECT_EQ(IntAt(bytes, 4), -32) << "the root's size stored negated";
        EXPECT_EQ(bytes.substr(8, 4), "ptlp");
        // The block's size counts its own 8-byte header and its padding: id 4, size 4, value 4 and
        // 4 more make 16.
        EXPECT_EQ(IntAt(bytes, 12), 16);
        EXPECT_EQ(IntAt(bytes, 16), 100);

        // Reading it back: the writer's block goes to it.
        calls.clear();
        shell.Choose("Okay");
        shell.Choose("Reload All");
        EXPECT_EQ(calls.front(), "first read 100");
        edmainClose();
    });
}

CONSOLE_TEST(EdmainLevelFile, SaveAllThatCannotOpenItsFileSaysSo)
{
    InFreshProcess([] {
        Shell shell;
        KhFileInitEx(KHFILE_HOST, 0);
        const std::string too_long(256, 'a');
        // The shell has to start with each of these names, since the failure is to show up in the
        // pop-up of Save All and not in edmainInit.
        for (const char *name : {"nofolder/level.edt", "", too_long.c_str()}) {
            edmainInit(system_font, name);
            shell.Choose("Save All");
            ASSERT_NE(ed_main_menu->child, nullptr) << name;
            EXPECT_STREQ(ed_main_menu->child->title, "File Save Error") << name;
            edmainClose();
        }
    });
}

// The counterpart of IntAt: the four bytes in memory order. The length is passed because the value
// may contain zero bytes, which would end a C string early.
static std::string Int(int value) { return std::string((const char *)&value, 4); }

// A file of one root block, holding blocks of a 4-byte value each.
static std::string LevelFile(const std::vector<std::pair<std::string, int>> &blocks, const char *root = "KH20")
{
    std::string inner;
    for (const auto &[id, value] : blocks)
        inner += id + Int(16) + Int(value) + std::string(4, 0);
    // For two blocks, inner is 32 bytes and padded is 8 + 32 + 8 = 48, stored as -48. One block
    // gives -32, the same as the file Save All writes.
    int padded = 8 + (int)inner.size() + 8;
    return root + Int(-padded) + inner + std::string(8, 0);
}

CONSOLE_TEST(EdmainLevelFile, EachBlockGoesToTheFirstModuleOfItsIdAndUnclaimedOnesAreSkipped)
{
    InFreshProcess([] {
        Shell shell;
        KhFileInitEx(KHFILE_HOST, 0);
        PutHostFile("TWO.EDT", LevelFile({{"same", 1}, {"none", 2}, {"same", 3}, {"othr", 4}}));
        PutHostFile("STRAY.EDT", LevelFile({{"same", 5}}, "XXXX"));
        // Registered in the order far, near, other, they stand in the list as other, near, far.
        // Both "same" blocks therefore reach near, which logs as "second".
        EDDESC far = Module<0>::Desc("same"), near = Module<1>::Desc("same"), other = Module<2>::Desc("othr");
        // Block "none" has no taker and is stepped over by its size, so value 4 still reaches
        // "third". A root of another id or a missing file gives no reads.
        const struct {
            const char *file;
            std::vector<std::string> reads;
        } cases[] = {
            {"two.edt", {"second read 1", "second read 3", "third read 4"}},
            {"stray.edt", {}},
            {"missing.edt", {}},
        };
        for (const auto &k : cases) {
            // edmainClose empties the registry, so each pass has to register its modules anew.
            edmainRegister(&far);
            edmainRegister(&near);
            edmainRegister(&other);
            calls.clear();
            edmainInit(system_font, k.file);
            // Initialising logs "init" entries too; these are filtered out so that only the reads
            // and their order are compared.
            std::vector<std::string> reads;
            for (const std::string &call : calls)
                if (call.find("read") != std::string::npos)
                    reads.push_back(call);
            EXPECT_EQ(reads, k.reads) << k.file;
            edmainClose();
        }

        // Reload Current reads every block of the current module's id, also
        // when another module of that id is nearer the head.
        edmainRegister(&far);
        edmainRegister(&near);
        edmainInit(system_font, "two.edt");
        // Set by hand so that far is current without being entered. The frames Choose runs leave
        // it alone, as they take the head only when nothing is current.
        ed_curr = &far;
        calls.clear();
        shell.Choose("Reload Current");
        EXPECT_EQ(calls, (std::vector<std::string>{"first read 1", "first read 3"}));
        ASSERT_NE(ed_main_menu->child, nullptr);
        EXPECT_STREQ(ed_main_menu->child->title, "Loaded current");
        edmainClose();
    });
}

CONSOLE_TEST(EdmainReview, DrawsTheMainMenuWithItsConfigurationAndAPopUp)
{
    InFreshProcess([] {
        Shell shell;
        EDDESC first = Module<0>::Desc("frst");
        edmainRegister(&first);
        edmainInit(system_font, nullptr);
        shell.Choose("Reload All");
        shell.Choose("Okay");
        shell.Choose("Editor Config");
        // The last NextFrame left a scene open; it is ended here before DrawScene draws its own.
        KhRndrEndScene();
        FRAME pixels = DrawScene([] { edmainRender(); });
        WritePng("editor-main-menu.png", pixels);
        // The title row is black and the items grey, at half the y of the
        // 448-line toolkit.
        EXPECT_EQ(pixels[(50 / 2 + 2) * W + 396] & 0xFFFFFF, 0u) << "the title row";
        // Item row: 70 / 2 + 2 = 37. Column 396 lies 4 pixels inside the menu's right edge at 220
        // + 180 = 400. The mask drops the alpha byte.
        EXPECT_EQ(pixels[(70 / 2 + 2) * W + 396] & 0xFFFFFF, 0x808080u) << "an item";
        edmainClose();
    });
}

static void Add(EDUIMENU *menu, EDUIITEM *item) { eduiMenuAddItem(menu, item); }

CONSOLE_TEST(EdmainReview, DrawsEveryKindOfItem)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        KhRndrEndScene();
        const unsigned int *c = edui_standard_colours;
        EDUIMENU *menu = eduiMenuCreate(40, 20, 220, 420, system_font, nullptr, "Every kind");
        Add(menu, eduiItemSelCreate(0, c, 1, 0, nullptr, "Select"));
        Add(menu, eduiItemCheckCreate(0, c, 1, 0, nullptr, "Check"));
        Add(menu, eduiItemToggleCreate(0, c, 0, 0, nullptr, "Toggle"));
        EDUIITEM *text = eduiItemTextPickCreate(0, c, nullptr, "Name");
        // The cast holds because an EDUITEXTPICK starts with its EDUIITEM, named `base`. The
        // buffer is filled directly, which spares the test the pop-up keyboard.
        strcpy(((EDUITEXTPICK *)text)->buffer, "crates");
        Add(menu, text);
        Add(menu, eduiItemSliderCreate(0, c, 0, nullptr, "Slider", 0.0f, 1.0f, 0.3f));
        ((EDUISLIDER *)menu->last)->display_counter = 0;
        Add(menu, eduiItemColourSliderCreate(0, c, 0, nullptr, 255, 128, 0, "Orange", 0.0f, 255.0f, 200.0f));
        EDUIITEM *gradient = eduiItemGradPickCreate(0, c, nullptr, "Gradient");
        // The arguments after the item are the position and then red, green and blue from 0 to 1:
        // yellow at the start, red halfway and blue at the end.
        eduiGradStageAddRGB(gradient, 0.0f, 1.0f, 1.0f, 0.0f);
        eduiGradStageAddRGB(gradient, 0.5f, 1.0f, 0.0f, 0.0f);
        eduiGradStageAddRGB(gradient, 1.0f, 0.0f, 0.0f, 1.0f);
        Add(menu, gradient);
        Add(menu, eduiItemGreyPickCreate(0, c, nullptr, "Grey"));
        Add(menu, eduiItemColourPickCreate(0, c, nullptr, "Colour"));
        // The texture pick has a menu of its own at x 300, clear of the first one, which ends at
        // 40 + 220 = 260.
        EDUIMENU *side = eduiMenuCreate(300, 20, 200, 400, system_font, nullptr, "Texture");
        Add(side, eduiItemTexturePickCreate(0, c, nullptr, "Texture"));
        FRAME pixels = DrawScene([&] {
            eduiMenuRender(menu);
            eduiMenuRender(side);
        });
        WritePng("editor-items.png", pixels);
        // Row 12, column 250 is inside the first menu. This only proves that something was drawn
        // there; the picture itself is for the eye.
        EXPECT_NE(pixels[(20 / 2 + 2) * W + 250] & 0xFFFFFF, BACKGROUND & 0xFFFFFFu) << "the title row";
    });
}
