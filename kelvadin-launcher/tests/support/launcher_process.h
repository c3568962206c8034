// The launcher program as a child process of a test, in a private games
// folder, with its standard error captured.
#pragma once

#include <functional>
#include <map>
#include <string>

class LauncherProcess {
  public:
    // env is added to the test's environment; KD_GAMES_DIR defaults to a
    // fresh folder, KD_NO_BROWSER to "1" and KD_PCSX2 to a missing engine in
    // the test's folder unless env names them. program is the launcher to
    // start, the build's by default.
    explicit LauncherProcess(std::map<std::string, std::string> env = {},
                             const std::string &program = KD_LAUNCHER_BIN);
    ~LauncherProcess();

    LauncherProcess(const LauncherProcess &) = delete;
    LauncherProcess &operator=(const LauncherProcess &) = delete;

    // True once "/whoami" answers on the port, within the time-out.
    bool waitServing(int port, int timeoutMs = 5000);
    // True when the process ended within the time-out; exitStatus() then
    // holds its status (or -signal when a signal ended it).
    bool waitExit(int timeoutMs = 5000);
    bool running();
    void signal(int sig);

    int pid() const { return childPid; }
    int exitStatus() const { return status; }
    // The folder that holds the games folder: the launcher's config folder.
    const std::string &configFolder() const { return folder; }
    std::string appLog() const;
    std::string standardError() const;

  private:
    int childPid = -1;
    int status = 0;
    bool ended = false;
    std::string folder;
};

// A fresh temporary folder, removed by the caller.
std::string makeTempFolder();
std::string readFile(const std::string &path);
// Writes the bytes, making the folders above the file.
void writeFile(const std::string &path, const std::string &bytes);
// Whether anything is at the path, a dangling link included.
bool pathExists(const std::string &path);
// Polls until the condition holds; false when the time-out (ms) passed first.
bool eventually(const std::function<bool()> &condition, int timeoutMs = 5000);
