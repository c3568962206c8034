// The keyboard pad: the window's keys as raw pad records, and real key
// presses into the game window under Xvfb.
#include "host/hostkeys.h"
#include "host/testsupport/consoletest.h"
#include "host/tests/keyboardpad.h"

// Port 0 played from the keyboard and open, in analog mode so that the
// sticks come with each read.
class KeyboardPad : public testing::Test
{
  protected:
    alignas(PAD_DMA_AREA_ALIGN) static unsigned char dma_area[PAD_DMA_AREA_SIZE];

    void SetUp() override
    {
        HostPadUseKeyboard(0);
        HostPadKeyboardLetGo();
        ASSERT_EQ(HostPadPortOpen(0, 0, dma_area), 1);
        ASSERT_EQ(HostPadSetMainMode(0, 0, PAD_MODE_ANALOG, PAD_MODE_LOCK), 1);
        ASSERT_EQ(HostPadGetReqState(0, 0), PAD_REQUEST_COMPLETE);
    }

    void TearDown() override
    {
        HostPadKeyboardLetGo();
        HostPadPortClose(0, 0);
        HostPadConnect(0, HOST_PAD_PRESSURE);
        HostPadSetScript(0, nullptr, 0);
    }

    static void Key(KeySym key, int down)
    {
        unsigned int control = HostKeysControls(key);
        ASSERT_NE(control, 0u) << XKeysymToString(key) << " is not on the pad";
        HostPadKeyboardHold(control, down);
    }

    static PadReading Read(void)
    {
        unsigned char data[PAD_READ_SIZE];
        EXPECT_EQ(HostPadRead(0, 0, data), PAD_READ_SIZE);
        EXPECT_EQ(data[1], 0x73) << "an analog controller's record";
        return Reading(data);
    }
};

alignas(PAD_DMA_AREA_ALIGN) unsigned char KeyboardPad::dma_area[PAD_DMA_AREA_SIZE];

TEST_F(KeyboardPad, EachKeyHoldsItsButtonOrPushesTheLeftStick)
{
    const struct {
        KeySym key;
        PadReading held;
    } cases[] = {
        {XK_Up, Held(PAD_BUTTON_UP)},
        {XK_Down, Held(PAD_BUTTON_DOWN)},
        {XK_Left, Held(PAD_BUTTON_LEFT)},
        {XK_Right, Held(PAD_BUTTON_RIGHT)},
        {XK_i, Held(PAD_BUTTON_TRIANGLE)},
        {XK_j, Held(PAD_BUTTON_SQUARE)},
        {XK_k, Held(PAD_BUTTON_CROSS)},
        {XK_l, Held(PAD_BUTTON_CIRCLE)},
        {XK_Return, Held(PAD_BUTTON_START)},
        {XK_BackSpace, Held(PAD_BUTTON_SELECT)},
        {XK_q, Held(PAD_BUTTON_L1)},
        {XK_e, Held(PAD_BUTTON_R1)},
        {XK_z, Held(PAD_BUTTON_L2)},
        {XK_c, Held(PAD_BUTTON_R2)},
        {XK_f, Held(PAD_BUTTON_L3)},
        {XK_h, Held(PAD_BUTTON_R3)},
        // Up is the low end of the stick's y byte.
        {XK_w, Held(0, 0x80, 0x00)},
        {XK_s, Held(0, 0x80, 0xFF)},
        {XK_a, Held(0, 0x00, 0x80)},
        {XK_d, Held(0, 0xFF, 0x80)},
    };
    ASSERT_EQ(Read(), Held(0)) << "nothing held at first";
    for (const auto &c : cases) {
        Key(c.key, 1);
        EXPECT_EQ(Read(), c.held) << XKeysymToString(c.key);
        EXPECT_EQ(Read(), c.held) << XKeysymToString(c.key) << " stays held";
        Key(c.key, 0);
        EXPECT_EQ(Read(), Held(0)) << XKeysymToString(c.key) << " let go";
    }
}

TEST_F(KeyboardPad, EscapeAndKeysOffThePadHoldNothing)
{
    for (KeySym key : {XK_Escape, XK_x, XK_space, XK_Shift_L, XK_F1})
        EXPECT_EQ(HostKeysControls(key), 0u) << XKeysymToString(key);
}

TEST_F(KeyboardPad, KeysHeldTogetherAllCountUntilEachIsLetGo)
{
    Key(XK_Up, 1);
    Key(XK_k, 1);
    Key(XK_w, 1);
    Key(XK_d, 1);
    EXPECT_EQ(Read(), Held(PAD_BUTTON_UP | PAD_BUTTON_CROSS, 0xFF, 0x00));
    Key(XK_Up, 0);
    Key(XK_w, 0);
    EXPECT_EQ(Read(), Held(PAD_BUTTON_CROSS, 0xFF, 0x80));
    Key(XK_a, 1);
    EXPECT_EQ(Read(), Held(PAD_BUTTON_CROSS, 0x80, 0x80)) << "left and right together: at rest";
    Key(XK_d, 0);
    EXPECT_EQ(Read(), Held(PAD_BUTTON_CROSS, 0x00, 0x80));
}

TEST_F(KeyboardPad, LosingTheKeyboardLetsGoOfEverything)
{
    for (KeySym key : {XK_Return, XK_l, XK_q, XK_s, XK_a})
        Key(key, 1);
    ASSERT_EQ(Read(), Held(PAD_BUTTON_START | PAD_BUTTON_CIRCLE | PAD_BUTTON_L1, 0x00, 0xFF));
    HostPadKeyboardLetGo();
    EXPECT_EQ(Read(), Held(0));
}

// Keys go down and up between reads, as when the game reads its pad a few
// times a second: each change shows at a read of its own, so that a tap is
// seen down once and up again however short it was; but not a tap left
// unread half a second, while a level loads.
TEST_F(KeyboardPad, ChangesBetweenReadsShowOneARead)
{
    enum { DOWN, UP, READ, BLANKS };
    struct Step {
        int what;
        KeySym key;       // DOWN, UP
        PadReading shown; // READ
        int blanks;       // BLANKS: the V-blanks that pass
    };
    auto down = [](KeySym key) { return Step{DOWN, key, {}, 0}; };
    auto up = [](KeySym key) { return Step{UP, key, {}, 0}; };
    auto read = [](PadReading shown) { return Step{READ, 0, shown, 0}; };
    auto blanks = [](int count) { return Step{BLANKS, 0, {}, count}; };
    const PadReading cross = Held(PAD_BUTTON_CROSS), none = Held(0);
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"a tap", {down(XK_k), up(XK_k), read(cross), read(none), read(none)}},
        {"a tap of the stick", {down(XK_w), up(XK_w), read(Held(0, 0x80, 0x00)), read(none)}},
        {"a held key let go and pressed again",
         {down(XK_k), read(cross), up(XK_k), down(XK_k), read(none), read(cross), read(cross), up(XK_k), read(none)}},
        {"a tap just after a read showed the last one down",
         {down(XK_k), up(XK_k), read(cross), down(XK_k), up(XK_k), read(none), read(cross), read(none)}},
        {"two taps between reads show as one",
         {down(XK_k), up(XK_k), down(XK_k), up(XK_k), read(cross), read(none)}},
        {"a tap while another key stays held",
         {down(XK_Up), read(Held(PAD_BUTTON_UP)), down(XK_k), up(XK_k), read(Held(PAD_BUTTON_UP | PAD_BUTTON_CROSS)),
          read(Held(PAD_BUTTON_UP)), up(XK_Up), read(none)}},
        // The game reads nothing while a level loads.
        {"a tap half a second before the next read", {down(XK_k), up(XK_k), blanks(31), read(none)}},
        {"a key held through it", {down(XK_k), blanks(31), read(cross), up(XK_k), read(none)}},
        {"a tap as it ends", {blanks(31), down(XK_k), up(XK_k), blanks(30), read(cross), read(none)}},
    };
    for (const auto &c : cases) {
        int n = 0;
        for (const Step &step : c.steps) {
            if (step.what == READ)
                EXPECT_EQ(Read(), step.shown) << c.name << ", read " << ++n;
            else if (step.what == BLANKS)
                for (int blank = 0; blank < step.blanks; blank++)
                    HostVideoBlankEnded();
            else
                Key(step.key, step.what == DOWN);
        }
    }
    // Focus lost just after a press: down at one read, then let go.
    Key(XK_k, 1);
    HostPadKeyboardLetGo();
    EXPECT_EQ(Read(), cross) << "pressed, then the keyboard lost";
    EXPECT_EQ(Read(), none) << "pressed, then the keyboard lost";
}

TEST_F(KeyboardPad, TheKeyboardIsAnAnalogControllerWithMotorsAndNoPressure)
{
    EXPECT_EQ(HostPadInfoMode(0, 0, PAD_INFO_CURRENT_ID, 0), PAD_ID_ANALOG);
    EXPECT_EQ(HostPadInfoAct(0, 0, -1, 0), 2);
    EXPECT_EQ(HostPadInfoPressMode(0, 0), 0);
}

TEST_F(KeyboardPad, AScriptReplacesTheKeyboard)
{
    unsigned char record[PAD_RECORD_SIZE] = {0, 0, 0xFF, (unsigned char)~PAD_BUTTON_R2, 0x80, 0x80, 0x80, 0x80};
    Key(XK_Up, 1);
    HostPadSetScript(0, record, 1);
    EXPECT_EQ(Read(), Held(PAD_BUTTON_R2));
    EXPECT_EQ(Read(), Held(0)) << "past the script's end the player lets go";
}

// The game's settings with a display and no pad script: pad 0 plays from the
// window, whose events the blanks read.
TEST(KeyboardPadWindow, KeysPressedInTheGameWindowAreHeldOnPadZero)
{
    if (!Installed("Xvfb") || !Installed("openbox"))
        GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs them)";
    InFreshProcess([] {
        XDisplay x;
        ASSERT_TRUE(x.ready()) << x.failure();
        Display *display = x.connection();
        xquery::WindowId window = OpenGameWindow(x, {});
        ASSERT_NE(window, 0u) << "the game window was not mapped";
        ASSERT_TRUE(FocusGameWindow(display, window)) << "the game window did not get the keyboard";
        ASSERT_TRUE(OpenAnalogPadZero()) << "the keyboard pad is analog";
        PadReading reading{};
        auto blanks_until = [&](const PadReading &wanted) { return BlanksUntil(wanted, &reading); };

        for (KeySym key : {XK_Up, XK_k, XK_w})
            PressKey(display, key, true);
        EXPECT_TRUE(blanks_until(Held(PAD_BUTTON_UP | PAD_BUTTON_CROSS, 0x80, 0x00))) << reading;
        PressKey(display, XK_Up, false);
        EXPECT_TRUE(blanks_until(Held(PAD_BUTTON_CROSS, 0x80, 0x00))) << "Up let go: " << reading;

        // Another window takes the keyboard while Cross and W are still down.
        xquery::WindowId other = xquery::paint(display, {0, 0, 64, 64}, 0, 0, 255);
        ASSERT_TRUE(xquery::waitFor(10000, [&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display, other, &attributes) && attributes.map_state == IsViewable;
        })) << "the window manager did not map the other window";
        XSetInputFocus(display, other, RevertToParent, CurrentTime);
        XSync(display, False);
        EXPECT_TRUE(blanks_until(Held(0))) << "focus lost: " << reading;
        for (KeySym key : {XK_k, XK_w})
            PressKey(display, key, false);
        HostPadPortClose(0, 0);
    });
}

// A key pressed and let go before the window's events are read again: one
// pass reads both, and the pad still sees the key down once.
TEST(KeyboardPadWindow, ATapReadInOnePassReachesThePad)
{
    if (!Installed("Xvfb") || !Installed("openbox"))
        GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs them)";
    InFreshProcess([] {
        XDisplay x;
        ASSERT_TRUE(x.ready()) << x.failure();
        Display *display = x.connection();
        xquery::WindowId window = OpenGameWindow(x, {});
        ASSERT_NE(window, 0u) << "the game window was not mapped";
        ASSERT_TRUE(FocusGameWindow(display, window)) << "the game window did not get the keyboard";
        ASSERT_TRUE(OpenAnalogPadZero()) << "the keyboard pad is analog";
        PadReading reading{};
        const struct {
            KeySym key;
            PadReading held;
        } taps[] = {{XK_k, Held(PAD_BUTTON_CROSS)}, {XK_Return, Held(PAD_BUTTON_START)}, {XK_w, Held(0, 0x80, 0x00)}};
        for (const auto &tap : taps) {
            PressKey(display, tap.key, true);
            PressKey(display, tap.key, false);
            // A round trip more: the server has written both events to the
            // game's connection before this one's answer.
            XSync(display, False);
            HostVideoBlankEnded();
            unsigned char data[PAD_READ_SIZE];
            HostPadRead(0, 0, data);
            EXPECT_EQ(Reading(data), tap.held) << XKeysymToString(tap.key) << " tapped";
            EXPECT_TRUE(BlanksUntil(Held(0), &reading)) << XKeysymToString(tap.key) << " let go: " << reading;
        }
        HostPadPortClose(0, 0);
    });
}
