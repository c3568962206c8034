// No test leaves a process behind: a launcher's group ends with it, an
// engine folder's clean-up ends a stand-in whatever its record says, and a
// stand-in whose folder is gone ends by itself.
#include "support/engine_folder.h"
#include "support/launcher_process.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

extern char **environ;

namespace {

// Starts the folder's stand-in as a launcher would, with the test as its
// parent.
pid_t startStandInAsItsParent(const EngineFolder &engine) {
    std::string program = engine.executable();
    std::vector<std::string> args = {program, "-nogui", "-fastboot", "-fullscreen", "--", "game.iso"};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Reaps the child within the time-out; its status, or -1 when it still runs.
int reapWithin(pid_t pid, int timeoutMs = 10000) {
    int status = -1;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs)) return -1;
    return status;
}

} // namespace

TEST(NothingLeftBehind, WhatALauncherStartedEndsWithIt) {
    // A "launcher" that starts a helper of its own and stays.
    std::string folder = makeTempFolder();
    std::string script = folder + "/launcher.sh", pidFile = folder + "/helper.pid";
    writeFile(script, "#!/bin/sh\nsleep 300 &\necho $! > \"$KD_TEST_HELPER_PID\"\nexec sleep 300\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto launcher = std::make_unique<LauncherProcess>(std::map<std::string, std::string>{{"KD_TEST_HELPER_PID", pidFile}},
                                                      script);
    ASSERT_TRUE(eventually([&] { return readFile(pidFile).find('\n') != std::string::npos; }));
    pid_t helper = std::stoi(readFile(pidFile));
    EXPECT_TRUE(processLive(helper));

    launcher.reset();
    EXPECT_FALSE(processLive(helper));
    std::filesystem::remove_all(folder);
}

TEST(NothingLeftBehind, AnEngineFoldersCleanUpEndsAStandInThatHasNotRecordedItsStart) {
    auto engine = std::make_unique<EngineFolder>();
    engine->behave("run hang");
    pid_t standIn = startStandInAsItsParent(*engine);
    ASSERT_GT(standIn, 0);
    ASSERT_TRUE(engine->waitForStarts(1));
    // As if its record were still to come when the test ends.
    std::filesystem::remove(engine->folder() + "/stand-in-record.jsonl");

    engine.reset();
    EXPECT_FALSE(processLive(standIn));
    EXPECT_NE(reapWithin(standIn), -1);
}

TEST(NothingLeftBehind, AStandInEndsByItselfOnceItsExecutableIsRemoved) {
    EngineFolder engine;
    engine.behave("run hang");
    pid_t standIn = startStandInAsItsParent(engine);
    ASSERT_GT(standIn, 0);
    ASSERT_TRUE(engine.waitForStarts(1));

    std::filesystem::remove(engine.executable());
    int status = reapWithin(standIn);
    ASSERT_NE(status, -1) << "the stand-in still runs";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
