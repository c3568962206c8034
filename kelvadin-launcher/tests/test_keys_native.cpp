// Keys into the emulator's window: the reload chord and single pad keys
// reach a window of a process the launcher started, through XTest.
#include "controls.h"
#include "native/native.h"
#include "support/launcher_process.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

extern char **environ;

namespace {

std::string recorded(const std::string &path) { return readFile(path); }

} // namespace

// Each case runs its own display: with a window manager, as on a desktop,
// and without one, where the window is found by walking the window tree.
class EmulatorKeys : public ::testing::TestWithParam<XDisplay::WindowManager> {
  protected:
    void SetUp() override {
        x = std::make_unique<XDisplay>(GetParam());
        ASSERT_TRUE(x->ready()) << x->failure();
        const char *previous = std::getenv("DISPLAY");
        if (previous) savedDisplay = previous;
        setenv("DISPLAY", x->name().c_str(), 1);
        folder = makeTempFolder();
        record = folder + "/keys.txt";
        startOwnWindow();
    }
    void TearDown() override {
        stopOwnWindow();
        if (savedDisplay.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", savedDisplay.c_str(), 1);
        x.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // The emulator's stand-in, a child of this test as the emulator is of
    // the launcher.
    void startOwnWindow() {
        std::string program = KD_KEYWINDOW_BIN;
        char *const argv[] = {program.data(), record.data(), nullptr};
        ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
        ASSERT_TRUE(xquery::waitFor(10000, [&] { return recorded(record).find("mapped") != std::string::npos; }));
    }
    void stopOwnWindow() {
        if (child <= 0) return;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        child = -1;
        std::error_code ec;
        std::filesystem::remove(record, ec);
    }

    bool waitForLine(const std::string &line) {
        return xquery::waitFor(10000, [&] { return recorded(record).find(line + "\n") != std::string::npos; });
    }

    std::unique_ptr<XDisplay> x;
    std::string savedDisplay, folder, record;
    pid_t child = -1;
};

TEST_P(EmulatorKeys, TheReloadChordIsControlShiftF1) {
    ASSERT_EQ(kdInputTrusted(), 1);
    reloadEngineBindings();
    ASSERT_TRUE(waitForLine("release F1 state=0x5")) << recorded(record);
    std::string keys = recorded(record);
    // Control and Shift held (state 0x5), never Alt: Control+Alt+F1 would
    // switch the virtual terminal.
    size_t control = keys.find("press Control_L"), shift = keys.find("press Shift_L"), f1 = keys.find("press F1 state=0x5");
    ASSERT_NE(f1, std::string::npos) << keys;
    EXPECT_LT(control, f1) << keys;
    EXPECT_LT(shift, f1) << keys;
    EXPECT_EQ(keys.find("Alt"), std::string::npos) << keys;
    EXPECT_TRUE(waitForLine("release Control_L state=0x4")) << recorded(record);
}

TEST_P(EmulatorKeys, PadCodesPressTheirKeys) {
    struct Case {
        const char *pad, *keysym;
    } cases[] = {{"CRO", "Return"}, {"TRI", "i"}, {"CIR", "BackSpace"}, {"DU", "Up"}, {"L2", "1"}, {"F5", "F5"}};
    for (const Case &c : cases) {
        ow_key(padKeyCodes.at(c.pad), 1);
        ow_key(padKeyCodes.at(c.pad), 0);
        EXPECT_TRUE(waitForLine(std::string("press ") + c.keysym + " state=0x0")) << c.pad << ": " << recorded(record);
        EXPECT_TRUE(waitForLine(std::string("release ") + c.keysym + " state=0x0")) << c.pad;
    }
    // A code outside the table sends nothing: the next line is the next known key.
    ow_key(0x7F, 1);
    ow_key(padKeyCodes.at("SQU"), 1);
    ASSERT_TRUE(waitForLine("press j state=0x0"));
    std::string keys = recorded(record);
    EXPECT_NE(keys.find("release F5 state=0x0\npress j state=0x0\n"), std::string::npos) << keys;
    ow_key(padKeyCodes.at("SQU"), 0);
}

TEST_P(EmulatorKeys, OnlyAWindowOfAProcessWeStartedGetsKeys) {
    // A window of a process that is not ours, older than ours: a shell
    // starts it and ends, so it is nobody's child here.
    stopOwnWindow();
    std::string strangerRecord = folder + "/stranger.txt", strangerPid = folder + "/stranger.pid";
    std::string command = "'" + std::string(KD_KEYWINDOW_BIN) + "' '" + strangerRecord + "' >/dev/null 2>&1 & echo $! >'" +
                          strangerPid + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    pid_t stranger = std::atoi(recorded(strangerPid).c_str());
    ASSERT_GT(stranger, 1) << recorded(strangerPid);
    ASSERT_TRUE(xquery::waitFor(10000, [&] { return recorded(strangerRecord).find("mapped") != std::string::npos; }));
    startOwnWindow();

    reloadEngineBindings();
    EXPECT_TRUE(waitForLine("release F1 state=0x5")) << recorded(record);
    EXPECT_EQ(recorded(strangerRecord), "mapped\n");
    kill(stranger, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Desktops, EmulatorKeys,
                         ::testing::Values(XDisplay::WindowManager::openbox, XDisplay::WindowManager::none),
                         [](const auto &info) {
                             return info.param == XDisplay::WindowManager::openbox ? "WithWindowManager"
                                                                                    : "WithoutWindowManager";
                         });
