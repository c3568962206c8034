#include "launcher_process.h"
#include "net.h"
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char **environ;

namespace {

bool until(int timeoutMs, const auto &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

} // namespace

std::string makeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kdtest-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    std::string folder = mkdtemp(buf.data());
    noteTestFolder(folder);
    return folder;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

bool pathExists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool eventually(const std::function<bool()> &condition, int timeoutMs) {
    return until(timeoutMs, condition);
}

LauncherProcess::LauncherProcess(std::map<std::string, std::string> env, const std::string &program) {
    folder = makeTempFolder();
    env.try_emplace("KD_GAMES_DIR", folder + "/games");
    env.try_emplace("KD_NO_BROWSER", "1");
    // The build's player is the default engine, and its inis/ would make its
    // folder the data folder of every test that plays.
    env.try_emplace("KD_PCSX2", folder + "/engine/OrvanePlayer");
    std::map<std::string, std::string> all;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto &[name, value] : env) all[name] = value;
    std::vector<std::string> entries;
    for (auto &[name, value] : all) entries.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (auto &entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string stderrPath = folder + "/stderr.txt";

    childPid = fork();
    if (childPid == 0) {
        // A test that dies or times out must not leave the launcher behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A group of its own, which the emulators and helpers it starts
        // join: the test ends them all with it, even one that is only
        // starting as the launcher ends.
        setpgid(0, 0);
        int fd = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    // Set on both sides, so the group is there before either goes on.
    setpgid(childPid, childPid);
    noteTestGroup(childPid);
}

LauncherProcess::~LauncherProcess() {
    // The launcher is not reaped until its group is empty, so the group's id
    // can be no one else's.
    if (childPid > 0) {
        ::kill(-childPid, SIGKILL);
        endProcesses([&] { return processesInGroup(childPid); });
        if (waitExit(10000)) waitpid(childPid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Sees the end without reaping (WNOWAIT): the destructor reaps.
bool LauncherProcess::running() {
    if (ended) return false;
    siginfo_t info{};
    if (waitid(P_PID, childPid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != childPid) return true;
    ended = true;
    status = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
    return false;
}

bool LauncherProcess::waitExit(int timeoutMs) {
    return until(timeoutMs, [&] { return !running(); });
}

bool LauncherProcess::waitServing(int port, int timeoutMs) {
    return until(timeoutMs, [&] {
        return running() && testnet::bodyOf(testnet::get(port, "/whoami")) == "kelvadin-launcher-v1";
    });
}

void LauncherProcess::signal(int sig) { ::kill(childPid, sig); }

std::string LauncherProcess::appLog() const { return readFile(folder + "/app.log"); }

std::string LauncherProcess::standardError() const { return readFile(folder + "/stderr.txt"); }
