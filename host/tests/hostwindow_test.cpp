// The game window under Xvfb: full screen with and without a window
// manager and the pointer hidden over it then, the program's pid on it, and the keys of the emulator ini played
// through real key presses, read again at the reload chord and not before.
#include "host/hostbus.h"
#include "host/hostgs.h"
#include "host/hostkeys.h"
#include "host/hostvram.h"
#include "host/testsupport/consoletest.h"
#include "host/tests/keyboardpad.h"
#include "kelvadin-launcher/tests/support/pad1_presets.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <fstream>

// Runs the game window on an X display of its own and checks it from outside, through X queries
// and real key presses. The window cases fill the picture with one colour and keep calling
// HostVideoBlankEnded until the screen shows it, then look at the pointer and the window's state.
// The key tests write an ini, press keys and wait with BlanksUntil for pad 0 to read as expected.
// Each test body runs in a fresh process, so window, key bindings and pad state do not carry over,
// and a test is skipped where a program it needs is not installed.
enum { SCREEN_WIDTH = 800, SCREEN_HEIGHT = 600, PICTURE_WIDTH = 160, PICTURE_HEIGHT = 60 };
// The three channels differ, so a picture with red and blue swapped does not match.
static const unsigned char picture_rgb[3] = {0xC0, 0x40, 0x80};

// A PICTURE_WIDTH x PICTURE_HEIGHT picture of one colour through circuit 1.
static void ShowOneColour(void)
{
    // Rounds up to whole units of 64 pixels: (160 + 63) / 64 = 3, a buffer 192 pixels wide. The
    // writes below must use the same width as the register.
    const unsigned int fbw = (PICTURE_WIDTH + 63) / 64;
    HostBusWrite64(GS_PMODE, 1);
    HostBusWrite64(GS_DISPFB1, fbw << 9 | (uint64_t)PSMCT32 << 15);
    // The register takes the size less one: 159 across and 59 down.
    HostBusWrite64(GS_DISPLAY1, (uint64_t)(PICTURE_WIDTH - 1) << 32 | (uint64_t)(PICTURE_HEIGHT - 1) << 44);
    // Red goes into the low byte, so the word written is 0x8040C0.
    for (unsigned int y = 0; y < PICTURE_HEIGHT; y++)
        for (unsigned int x = 0; x < PICTURE_WIDTH; x++)
            HostVramWrite(0, fbw, PSMCT32, x, y, picture_rgb[2] << 16 | picture_rgb[1] << 8 | picture_rgb[0]);
}

// The screen's colour at a point, as "r,g,b".
static std::string ScreenColour(Display *display, int x, int y)
{
    // One pixel gives three bytes. With any other count the answer is a word that equals no
    // expected colour, so a failed read cannot pass.
    std::vector<uint8_t> rgb = xquery::screenPixels(display, {x, y, 1, 1});
    if (rgb.size() != 3)
        return "unreadable";
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// Whether the pointer, moved to (x, y), shows a cursor with a pixel that is
// not clear.
static bool PointerShown(Display *display, int x, int y)
{
    // XWarpPointer only queues its request; XSync waits until the server has handled it, so the
    // cursor asked for is the one at the new place.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
    XFixesCursorImage *cursor = XFixesGetCursorImage(display);
    // A failed query counts as a pointer that shows, so the full-screen cases cannot pass because
    // of it.
    if (!cursor)
        return true;
    bool shown = false;
    // Each entry holds one ARGB pixel in its low 32 bits, with the opacity in bits 24 to 31. A
    // cursor counts as hidden when that is 0 in every pixel.
    for (int i = 0; i < cursor->width * cursor->height; i++)
        shown = shown || (cursor->pixels[i] >> 24 & 0xFF) != 0;
    XFree(cursor);
    return shown;
}

// Answers 0 when the property is absent or is not a single 32-bit number, which matches no real
// process.
static long WindowPid(Display *display, xquery::WindowId window)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    long pid = 0;
    // Xlib hands over items of format 32 as longs, also where a long has 64 bits, hence the read
    // through a long pointer.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        pid = *(long *)data;
    if (data)
        XFree(data);
    return pid;
}

struct WindowCase {
    const char *name;
    XDisplay::WindowManager manager;
    bool full_screen;
};

// GoogleTest finds this by its name and uses it to print the parameter; without it a failure would
// show the struct's raw bytes.
static void PrintTo(const WindowCase &c, std::ostream *out) { *out << c.name; }

class GameWindow : public testing::TestWithParam<WindowCase>
{
};

TEST_P(GameWindow, CoversTheScreenOrFollowsThePictureAndCarriesThePid)
{
    const WindowCase c = GetParam();
    // Openbox is asked for only in the cases that run it, so the others still run where just Xvfb
    // is installed.
    if (!Installed("Xvfb") || (c.manager == XDisplay::WindowManager::openbox && !Installed("openbox")))
        GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs them)";
    InFreshProcess([&] {
        XDisplay x(c.manager, SCREEN_WIDTH, SCREEN_HEIGHT);
        ASSERT_TRUE(x.ready()) << x.failure();
        Display *display = x.connection();
        xquery::WindowId window = OpenGameWindow(x, {{"KH_FULLSCREEN", c.full_screen ? "1" : "0"}});
        ASSERT_NE(window, 0u) << "the game window was not mapped";
        EXPECT_EQ(WindowPid(display, window), (long)getpid());

        ShowOneColour();
        const std::string colour = std::to_string(picture_rgb[0]) + "," + std::to_string(picture_rgb[1]) + "," +
                                   std::to_string(picture_rgb[2]);
        xquery::Geometry wanted = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
        xquery::Geometry got;
        // Scaled to the screen's width, the picture fills the middle half
        // of its height; black above and below.
        const struct {
            // 160 x 60 scaled by 5 is 800 x 300, which covers rows 150 to 449. The points at 151
            // and 448 are one row inside that, those at 146 and 453 four rows outside.
            int x, y;
            std::string colour;
        } full_screen_points[] = {
            {0, 300, colour}, {SCREEN_WIDTH - 1, 300, colour}, {400, 151, colour}, {400, 448, colour},
            {400, 146, "0,0,0"}, {400, 453, "0,0,0"}, {0, 0, "0,0,0"}, {SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, "0,0,0"},
        };
        // Each poll ends one more V-blank and looks again, because the X server acts on the
        // window's requests in its own time. got lives outside the lambda so that the failure
        // message can tell the last size seen.
        auto shown = [&] {
            HostVideoBlankEnded();
            got = xquery::geometry(display, window);
            // Where a window goes is not fixed, so only its size and the colour at its middle are
            // compared, the latter relative to the place found.
            if (!c.full_screen)
                return got.width == PICTURE_WIDTH && got.height == PICTURE_HEIGHT &&
                       ScreenColour(display, got.x + PICTURE_WIDTH / 2, got.y + PICTURE_HEIGHT / 2) == colour;
            if (got != wanted)
                return false;
            for (const auto &point : full_screen_points)
                if (ScreenColour(display, point.x, point.y) != point.colour)
                    return false;
            return true;
        };
        ASSERT_TRUE(xquery::waitFor(10000, shown))
            << "window at " << got.x << "," << got.y << " " << got.width << "x" << got.height;
        if (c.full_screen) {
            // Looks once more after the wait succeeded, so a picture that was right for a single
            // poll can be caught, with the wrong point named.
            for (const auto &point : full_screen_points)
                EXPECT_EQ(ScreenColour(display, point.x, point.y), point.colour) << point.x << "," << point.y;
        }

        // Over a full-screen picture the pointer hides; a window shows it.
        const int middle_x = c.full_screen ? SCREEN_WIDTH / 2 : got.x + PICTURE_WIDTH / 2;
        const int middle_y = c.full_screen ? SCREEN_HEIGHT / 2 : got.y + PICTURE_HEIGHT / 2;
        // The pointer should show exactly when the game is not full screen, so the wait ends once
        // the two values differ.
        EXPECT_TRUE(xquery::waitFor(10000, [&] { return PointerShown(display, middle_x, middle_y) != c.full_screen; }))
            << (c.full_screen ? "the pointer shows over the full-screen game" : "the pointer hides over the window");

        // The state is expected on a full-screen window without a window manager too, and must be
        // absent from a picture-sized one.
        std::vector<std::string> states = xquery::states(display, window);
        bool full_screen_state =
            std::find(states.begin(), states.end(), "_NET_WM_STATE_FULLSCREEN") != states.end();
        EXPECT_EQ(full_screen_state, c.full_screen);
    });
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GameWindow,
                         testing::Values(WindowCase{"FullScreenWithAWindowManager", XDisplay::WindowManager::openbox, true},
                                         WindowCase{"FullScreenWithoutOne", XDisplay::WindowManager::none, true},
                                         WindowCase{"PictureSizedWithAWindowManager", XDisplay::WindowManager::openbox, false},
                                         WindowCase{"PictureSizedWithoutOne", XDisplay::WindowManager::none, false}),
                         [](const testing::TestParamInfo<WindowCase> &info) { return info.param.name; });

// The game window, mapped, with the keyboard, and pad 0 open in analog mode.
static testing::AssertionResult OpenKeyboardWindow(XDisplay &x,
                                                   const std::vector<std::pair<const char *, const char *>> &settings)
{
    // The steps build on each other: the window needs the display, the keyboard needs a mapped
    // window, and key presses need both before they can reach the pad. The first step that fails
    // is the one reported.
    if (!x.ready())
        return testing::AssertionFailure() << x.failure();
    xquery::WindowId window = OpenGameWindow(x, settings);
    if (!window)
        return testing::AssertionFailure() << "the game window was not mapped";
    if (!FocusGameWindow(x.connection(), window))
        return testing::AssertionFailure() << "the game window did not get the keyboard";
    if (!OpenAnalogPadZero())
        return testing::AssertionFailure() << "the keyboard pad did not open in analog mode";
    return testing::AssertionSuccess();
}

static void WriteIni(const std::string &path, const std::string &text)
{
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before anything reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Keys go down in order and the pad must read as held once the last one is
// in: keys listed before a bound one that hold nothing are seen to hold
// nothing.
TEST(KeysFromTheIni, KeyPressesHoldTheControlsThePadSectionBinds)
{
    if (!Installed("Xvfb") || !Installed("openbox"))
        GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs them)";
    InFreshProcess([] {
        XDisplay x;
        ASSERT_TRUE(OpenKeyboardWindow(x, {}));
        Display *display = x.connection();
        // 19 and 17 are the lengths of the two lines replaced, newline included. If the preset
        // lost one of them, find would answer npos and replace would throw.
        std::string override_ini = universalPad1;
        override_ini.replace(override_ini.find("Cross = Keyboard/K\n"), 19, "Cross = Keyboard/G\n");
        override_ini.replace(override_ini.find("LUp = Keyboard/W\n"), 17, "LUp = Keyboard/T\n");
        const std::string mixed = "[Pad1]\nCross = Pointer-0/LeftButton\nSquare = Keyboard/Nonsense\n"
                                  "RUp = Keyboard/T\nTriangle = Keyboard/U\nCircle = SDL-0/FaceEast\n";
        // Nothing in this section can be used, and K is still expected to press Cross. In the
        // mixed ini, where Triangle has a usable key, K must do nothing.
        const std::string unusable = "[Pad1]\nCross = Pointer-0/LeftButton\nRUp = Keyboard/T\n";
        const struct {
            const char *name;
            std::string ini;
            std::vector<KeySym> keys;
            // After the buttons, Held takes the left stick's x and y: 0x80 is the middle, x 0x00
            // is full left and y 0x00 is full up.
            PadReading held;
        } cases[] = {
            {"universal", universalPad1, {XK_k}, Held(PAD_BUTTON_CROSS)},
            {"universal", universalPad1, {XK_c, XK_x}, Held(PAD_BUTTON_CROSS)},
            {"universal", universalPad1, {XK_KP_Enter}, Held(PAD_BUTTON_CROSS)},
            {"universal", universalPad1, {XK_Return}, Held(PAD_BUTTON_CROSS)},
            {"universal", universalPad1, {XK_Tab}, Held(PAD_BUTTON_START)},
            {"universal", universalPad1, {XK_BackSpace}, Held(PAD_BUTTON_CIRCLE)},
            {"universal", universalPad1, {XK_1, XK_m}, Held(PAD_BUTTON_L2 | PAD_BUTTON_SELECT)},
            {"universal", universalPad1, {XK_Up, XK_w}, Held(PAD_BUTTON_UP, 0x80, 0x00)},
            {"arrows", arrowsPad1, {XK_Up}, Held(PAD_BUTTON_UP, 0x80, 0x00)},
            {"arrows", arrowsPad1, {XK_Left}, Held(PAD_BUTTON_LEFT, 0x00, 0x80)},
            {"arrows", arrowsPad1, {XK_k, XK_z}, Held(PAD_BUTTON_CROSS)},
            {"arrows", arrowsPad1, {XK_Shift_L}, Held(PAD_BUTTON_SELECT)},
            {"arrows", arrowsPad1, {XK_Return, XK_w}, Held(PAD_BUTTON_START | PAD_BUTTON_R1)},
            {"override", override_ini, {XK_k, XK_g}, Held(PAD_BUTTON_CROSS)},
            {"override", override_ini, {XK_w, XK_t}, Held(0, 0x80, 0x00)},
            {"mouse and unknown bindings", mixed, {XK_t, XK_k, XK_u}, Held(PAD_BUTTON_TRIANGLE)},
            {"no usable binding", unusable, {XK_t, XK_k}, Held(PAD_BUTTON_CROSS)},
        };
        const std::string path = std::string(HostFileHostRoot()) + "/engine.ini";
        PadReading reading{};
        for (const auto &c : cases) {
            WriteIni(path, c.ini);
            HostKeysUseIni(path.c_str());
            for (KeySym key : c.keys)
                PressKey(display, key, true);
            EXPECT_TRUE(BlanksUntil(c.held, &reading)) << c.name << " " << XKeysymToString(c.keys.back()) << ": " << reading;
            for (KeySym key : c.keys)
                PressKey(display, key, false);
            // The pad must read empty before the next ini comes in. The test stops here otherwise,
            // as a control still held would spoil each case after it.
            ASSERT_TRUE(BlanksUntil(Held(0), &reading)) << c.name << " let go: " << reading;
        }

        // A control bound to several keys stays held while any of them is.
        WriteIni(path, universalPad1);
        HostKeysUseIni(path.c_str());
        PressKey(display, XK_k, true);
        PressKey(display, XK_space, true);
        PressKey(display, XK_k, false);
        // W goes down last to mark the point: once the stick reads up, the release of K before it
        // has been taken in too, so Cross can only come from Space.
        PressKey(display, XK_w, true);
        EXPECT_TRUE(BlanksUntil(Held(PAD_BUTTON_CROSS, 0x80, 0x00), &reading)) << "K let go, Space held: " << reading;
        for (KeySym key : {XK_space, XK_w})
            PressKey(display, key, false);
        HostPadPortClose(0, 0);
    });
}

// The launcher's reload: Control, Shift, F1 down and up, Shift and Control up.
TEST(KeysFromTheIni, AnIniChangedDuringARunTakesEffectAtTheChordWhichPressesNothing)
{
    if (!Installed("Xvfb") || !Installed("openbox"))
        GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs them)";
    InFreshProcess([] {
        const std::string path = std::string(HostFileHostRoot()) + "/engine.ini";
        WriteIni(path, arrowsPad1);
        // Starts before the window opens, since the ini named by KH_KEYS is read then and its line
        // has to be caught.
        testing::internal::CaptureStderr();
        XDisplay x;
        ASSERT_TRUE(OpenKeyboardWindow(x, {{"KH_KEYS", path.c_str()}}));
        Display *display = x.connection();
        PadReading reading{};
        // Up and Return: the stick too and Start with arrows, the D-pad
        // alone and Cross with universal.
        auto press_up_and_return = [&](const PadReading &held, const char *when) {
            for (KeySym key : {XK_Up, XK_Return})
                PressKey(display, key, true);
            EXPECT_TRUE(BlanksUntil(held, &reading)) << when << ": " << reading;
            for (KeySym key : {XK_Up, XK_Return})
                PressKey(display, key, false);
            ASSERT_TRUE(BlanksUntil(Held(0), &reading)) << when << ", let go: " << reading;
        };
        press_up_and_return(Held(PAD_BUTTON_UP | PAD_BUTTON_START, 0x80, 0x00), "arrows from the start");

        WriteIni(path, universalPad1);
        // Ten blanks pass with the new file in place. Reading it again by itself would change what
        // the keys do next and add a line to the log.
        for (int blank = 0; blank < 10; blank++)
            HostVideoBlankEnded();
        press_up_and_return(Held(PAD_BUTTON_UP | PAD_BUTTON_START, 0x80, 0x00), "the ini changed, no chord yet");

        // Shift (Select with arrows) and Up (bound either way) go down
        // inside the chord and stay down past the reload.
        PressKey(display, XK_Control_L, true);
        PressKey(display, XK_Shift_L, true);
        PressKey(display, XK_Up, true);
        PressKey(display, XK_F1, true);
        PressKey(display, XK_F1, false);
        // Return presses Start with arrows and Cross with universal, so the answer Cross shows
        // that the new bindings are in force.
        ASSERT_TRUE(xquery::waitFor(10000, [] {
            HostVideoBlankEnded();
            return HostKeysControls(XK_Return) == PAD_BUTTON_CROSS;
        })) << "the chord did not read the ini again";
        unsigned char data[PAD_READ_SIZE];
        // Up is still down here and is bound in both inis, yet the pad must read empty because the
        // key went down with Control held.
        HostPadRead(0, 0, data);
        EXPECT_EQ(Reading(data), Held(0)) << "keys pressed with Control held";
        for (KeySym key : {XK_Up, XK_Shift_L, XK_Control_L})
            PressKey(display, key, false);
        press_up_and_return(Held(PAD_BUTTON_UP | PAD_BUTTON_CROSS), "universal after the chord");

        std::string line = "host: keys from " + path + ": ";
        // One line for each reading of the file: 22 bindings from arrows at the start, 27 from
        // universal at the chord. A reading at any other time would add a third line.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line + "22 bindings\n" + line + "27 bindings\n");
        HostPadPortClose(0, 0);
    });
}
