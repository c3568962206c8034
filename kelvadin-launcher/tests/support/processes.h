// The processes a test starts, found again by what marks them: the folder
// their executable lies in, or the process group they were started in. A
// test ends them all, and a listener checks after each test that none is
// left.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Live processes (zombies aside) running an executable from inside the
// folder, which may have been removed since.
std::vector<pid_t> processesRunningFrom(const std::string &folder);
// Live processes of the process group.
std::vector<pid_t> processesInGroup(pid_t group);
// Whether the process runs (a zombie does not).
bool processLive(pid_t pid);
// Kills whatever find finds, again until it finds nothing, within the
// time-out (ms); false when something was left.
bool endProcesses(const std::function<std::vector<pid_t>()> &find, int timeoutMs = 10000);

// What a test made that its processes can be found by: its temporary
// folders (makeTempFolder) and its launchers' process groups
// (LauncherProcess).
void noteTestFolder(const std::string &folder);
void noteTestGroup(pid_t group);

// Installs the listener that fails a test, or a suite's set-up and
// tear-down, after which a process is left from a folder or group made
// during it, naming the process and ending it.
void checkNothingLeftBehind();
