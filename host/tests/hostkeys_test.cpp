// The window's key table from the emulator ini's [Pad1] section: the
// bindings taken and skipped, the line each reading writes, and the
// built-in keys when nothing is usable.
#include "host/hostfile.h"
#include "host/hostkeys.h"
#include "host/hostpad.h"
#include "kelvadin-launcher/tests/support/pad1_presets.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// The universal preset with Cross rebound to G and the stick's up removed,
// as the launcher writes an override and an emptied input.
static std::string OverriddenUniversal(void)
{
    // The edits are made on a copy, so the preset itself stays whole for the other cases.
    std::string text = universalPad1;
    // Searching with the newline attached keeps a short key name from matching the start of a
    // longer one, and size + 1 takes that newline out too. The line must be present: erasing at a
    // failed search's position throws.
    auto erase_line = [&](const std::string &line) { text.erase(text.find(line + "\n"), line.size() + 1); };
    // Six Cross lines and one stick line go and one line is added, so the preset's 27 bindings
    // become 27 - 7 + 1 = 21, the count the table below expects.
    for (const char *key : {"Return", "Space", "K", "X", "NumpadReturn", "NumpadEnter"})
        erase_line(std::string("Cross = Keyboard/") + key);
    erase_line("LUp = Keyboard/W");
    text.insert(text.find("Cross = SDL-0/FaceSouth"), "Cross = Keyboard/G\n");
    return text;
}

// The key table outlives a single test, so the fixture gives every test the same file path and
// drops the ini afterwards. Without that, one test's bindings would still answer the next test's
// lookups.
class IniKeys : public testing::Test
{
  protected:
    void TearDown() override { HostKeysUseIni(nullptr); }

    std::string path = std::string(HostFileHostRoot()) + "/engine.ini";
};

TEST_F(IniKeys, TheKeyboardBindingsOfPadOneReplaceTheBuiltInKeys)
{
    // The binding at the top is valid by itself, so G staying unbound shows that the size, just
    // over 1 MiB, made the whole file be refused.
    const std::string too_large = std::string("[Pad1]\nCross = Keyboard/G\n") + std::string(1 << 20, ';');
    // Each case pairs an ini with the line it should report and some keys to look up. Keys that
    // must stay unbound matter as much as bound ones: in the mixed case the mouse, controller,
    // unknown key, right-stick, unknown input, combined, empty and F25 bindings are all skipped,
    // leaving Triangle as the 1 binding. A key bound twice, such as Up in the arrows preset,
    // answers both controls ORed together.
    const struct {
        const char *name;
        std::string ini; // empty: no file
        // The end of the message, after the path and a colon.
        std::string line;
        // The controls expected for each key, with 0 for a key that holds nothing.
        std::vector<std::pair<KeySym, unsigned int>> keys;
    } cases[] = {
        {"universal preset", universalPad1, "27 bindings",
         {{XK_k, PAD_BUTTON_CROSS}, {XK_Return, PAD_BUTTON_CROSS}, {XK_space, PAD_BUTTON_CROSS},
          {XK_KP_Enter, PAD_BUTTON_CROSS}, {XK_BackSpace, PAD_BUTTON_CIRCLE}, {XK_Tab, PAD_BUTTON_START},
          {XK_p, PAD_BUTTON_START}, {XK_m, PAD_BUTTON_SELECT}, {XK_1, PAD_BUTTON_L2}, {XK_2, PAD_BUTTON_R2},
          {XK_b, PAD_BUTTON_L3}, {XK_n, PAD_BUTTON_R3}, {XK_w, PAD_STICK_UP}, {XK_d, PAD_STICK_RIGHT},
          {XK_Up, PAD_BUTTON_UP}, {XK_c, 0}, {XK_f, 0}}},
        {"arrows preset", arrowsPad1, "22 bindings",
         {{XK_Up, PAD_BUTTON_UP | +PAD_STICK_UP}, {XK_Left, PAD_BUTTON_LEFT | +PAD_STICK_LEFT},
          {XK_z, PAD_BUTTON_CROSS}, {XK_space, PAD_BUTTON_CROSS}, {XK_Shift_L, PAD_BUTTON_SELECT},
          {XK_Shift_R, PAD_BUTTON_SELECT}, {XK_Return, PAD_BUTTON_START}, {XK_s, PAD_BUTTON_TRIANGLE},
          {XK_w, PAD_BUTTON_R1}, {XK_v, PAD_BUTTON_R3}, {XK_k, 0}, {XK_d, 0}}},
        {"an override and an emptied input", OverriddenUniversal(), "21 bindings",
         {{XK_g, PAD_BUTTON_CROSS}, {XK_k, 0}, {XK_Return, 0}, {XK_w, 0}, {XK_s, PAD_STICK_DOWN}}},
        {"mouse, controller, unknown and right-stick bindings",
         "[Pad1]\nType = DualShock2\nCross = Pointer-0/LeftButton\nCircle = SDL-0/FaceEast\n"
         "Square = Keyboard/Nonsense\nRUp = Keyboard/T\nUnheard = Keyboard/Y\nTriangle = Keyboard/U\n"
         "L1 = Keyboard/Control & Keyboard/Q\nL2 = Keyboard/\nR1 = Keyboard/F25\n",
         "1 binding", {{XK_u, PAD_BUTTON_TRIANGLE}, {XK_t, 0}, {XK_y, 0}, {XK_q, 0}, {XK_k, 0}}},
        {"Control and Escape, kept for the window",
         "[Pad1]\nSelect = Keyboard/Control\nStart = Keyboard/Escape\nCross = Keyboard/F5\n", "1 binding",
         {{XK_Control_L, 0}, {XK_Escape, 0}, {XK_F5, PAD_BUTTON_CROSS}}},
        {"other sections, comments and spacing",
         "[Hotkeys]\nReloadInputBindings = Keyboard/Control & Keyboard/Shift & Keyboard/F1\nUp = Keyboard/O\n"
         "[Pad1]\r\n  Cross = Keyboard/F12 \r\n; Circle = Keyboard/O\nL2=Keyboard/9\nL1 = Keyboard/,\n"
         "[Pad2]\nCross = Keyboard/G\n",
         "3 bindings", {{XK_F12, PAD_BUTTON_CROSS}, {XK_9, PAD_BUTTON_L2}, {XK_comma, PAD_BUTTON_L1}, {XK_o, 0},
                        {XK_g, 0}, {XK_F1, 0}}},
        {"no usable binding", "[Pad1]\nCross = Pointer-0/LeftButton\n[Pad2]\nCross = Keyboard/G\n",
         "0 bindings, the built-in keys kept",
         {{XK_k, PAD_BUTTON_CROSS}, {XK_Return, PAD_BUTTON_START}, {XK_g, 0}}},
        {"no file", "", "0 bindings (cannot read it), the built-in keys kept", {{XK_k, PAD_BUTTON_CROSS}}},
        {"a file larger than any ini", too_large, "0 bindings (larger than 1 MiB), the built-in keys kept",
         {{XK_k, PAD_BUTTON_CROSS}, {XK_g, 0}}},
    };
    for (const auto &c : cases) {
        // Removes the previous case's file; otherwise the case with no file would read the one
        // before it.
        std::remove(path.c_str());
        if (!c.ini.empty())
            std::ofstream(path, std::ios::binary) << c.ini;
        // Capturing has to start before the ini is read, since the line is written during that
        // call.
        testing::internal::CaptureStderr();
        HostKeysUseIni(path.c_str());
        // The whole captured text is compared, so a second line or a warning for a skipped binding
        // would fail too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "host: keys from " + path + ": " + c.line + "\n") << c.name;
        for (const auto &[key, controls] : c.keys)
            EXPECT_EQ(HostKeysControls(key), controls) << c.name << ": " << key;
    }
}

TEST_F(IniKeys, TheFileIsReadAgainOnlyWhenAsked)
{
    std::ofstream(path, std::ios::binary) << arrowsPad1;
    // One capture covers all the readings up to the end of the test, so the last check also proves
    // how many there were.
    testing::internal::CaptureStderr();
    HostKeysUseIni(path.c_str());
    // The file changes on disk without a reload. Return tells the tables apart: it is Start in the
    // arrows preset and Cross in the universal one.
    std::ofstream(path, std::ios::binary) << universalPad1;
    EXPECT_EQ(HostKeysControls(XK_Return), (unsigned)PAD_BUTTON_START) << "the ini as it was read";
    // Reloading uses the path remembered from the earlier call and returns the number of bindings
    // taken.
    EXPECT_EQ(HostKeysReload(), 27);
    EXPECT_EQ(HostKeysControls(XK_Return), (unsigned)PAD_BUTTON_CROSS);
    std::remove(path.c_str());
    // A file that has disappeared counts as 0 bindings and brings the built-in keys back instead
    // of keeping the last table.
    EXPECT_EQ(HostKeysReload(), 0);
    EXPECT_EQ(HostKeysControls(XK_Return), (unsigned)PAD_BUTTON_START) << "back to the built-in keys";
    // A null path forgets the ini, so the reload after it has nothing to open.
    HostKeysUseIni(nullptr);
    EXPECT_EQ(HostKeysReload(), 0) << "no ini: nothing to read";
    // Three lines for three readings: the first use, the reload of the new file and the reload
    // after its removal. Dropping the ini and reloading without one write nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "host: keys from " + path + ": 22 bindings\nhost: keys from " + path + ": 27 bindings\nhost: keys from " +
                  path + ": 0 bindings (cannot read it), the built-in keys kept\n");
}
