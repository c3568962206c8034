#include "support/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

struct Process {
    pid_t pid;
    pid_t group;
    std::string executable;
};

// Reads "pid (name) state ppid pgrp ..."; false for a zombie or a process
// gone meanwhile. The name may hold spaces and parentheses: the fields
// after it count from its last ')'.
bool readStat(pid_t pid, pid_t &group) {
    // Plain reads: a process that ends between the open and the read fails
    // the read with ESRCH, which a file stream's buffer throws for.
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[1024];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) return false;
    std::string stat(buffer, static_cast<size_t>(got));
    size_t end = stat.rfind(')');
    if (end == std::string::npos) return false;
    std::istringstream fields(stat.substr(end + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(fields >> state >> parent >> group)) return false;
    return state != 'Z' && state != 'X';
}

// Empty when it cannot be read (another user's process).
std::string executableOf(pid_t pid) {
    char link[4096];
    ssize_t size = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link);
    return size > 0 ? std::string(link, static_cast<size_t>(size)) : "";
}

std::vector<Process> liveProcesses() {
    std::vector<Process> found;
    DIR *proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        Process p{static_cast<pid_t>(pid), 0, {}};
        if (!readStat(p.pid, p.group)) continue;
        p.executable = executableOf(p.pid);
        found.push_back(std::move(p));
    }
    ::closedir(proc);
    return found;
}

// The kernel names an executable by its real path.
std::string realFolder(const std::string &folder) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    return ec || real.empty() ? folder : real.string();
}

// What a test's processes are known by: a folder their executable lies in,
// or a process group.
struct Mark {
    std::string folder;
    pid_t group = 0;

    bool holds(const Process &p) const {
        if (p.pid == ::getpid()) return false;
        if (group) return p.group == group;
        return !folder.empty() && p.executable.compare(0, folder.size() + 1, folder + "/") == 0;
    }
    std::vector<pid_t> find(const std::vector<Process> &live) const {
        std::vector<pid_t> pids;
        for (const Process &p : live)
            if (holds(p)) pids.push_back(p.pid);
        return pids;
    }
    std::vector<pid_t> find() const { return find(liveProcesses()); }
};

// The marks made while a test or suite ran.
std::mutex marksLock;
std::vector<Mark> marks;

class LeftBehindCheck : public ::testing::EmptyTestEventListener {
  private:
    void OnTestSuiteStart(const ::testing::TestSuite &) override { open(); }
    void OnTestStart(const ::testing::TestInfo &) override { open(); }
    void OnTestEnd(const ::testing::TestInfo &) override { close("the test"); }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override { close("the suite's set-up"); }

    void open() {
        std::lock_guard lock(marksLock);
        scopes.push_back(marks.size());
    }
    // Checks the marks made since the scope opened, then forgets them.
    void close(const std::string &what) {
        std::vector<Mark> made;
        {
            std::lock_guard lock(marksLock);
            made.assign(marks.begin() + static_cast<long>(scopes.back()), marks.end());
            marks.resize(scopes.back());
        }
        scopes.pop_back();
        std::vector<Process> live = liveProcesses();
        for (const Mark &mark : made) {
            std::vector<pid_t> left = mark.find(live);
            if (left.empty()) continue;
            std::string named;
            for (pid_t pid : left) named += " " + std::to_string(pid) + " (" + executableOf(pid) + ")";
            endProcesses([&] { return mark.find(); });
            ADD_FAILURE() << what << " left processes behind"
                          << (mark.group ? " in launcher group " + std::to_string(mark.group) : " from " + mark.folder)
                          << ":" << named;
        }
    }

    std::vector<size_t> scopes;  // where each open scope's marks begin
};

} // namespace

std::vector<pid_t> processesRunningFrom(const std::string &folder) { return Mark{realFolder(folder), 0}.find(); }

std::vector<pid_t> processesInGroup(pid_t group) { return Mark{{}, group}.find(); }

bool processLive(pid_t pid) {
    pid_t group = 0;
    return pid > 0 && readStat(pid, group);
}

bool endProcesses(const std::function<std::vector<pid_t>()> &find, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<pid_t> found = find();
        if (found.empty()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        for (pid_t pid : found) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void noteTestFolder(const std::string &folder) {
    std::lock_guard lock(marksLock);
    marks.push_back({realFolder(folder), 0});
}

void noteTestGroup(pid_t group) {
    std::lock_guard lock(marksLock);
    marks.push_back({{}, group});
}

void checkNothingLeftBehind() { ::testing::UnitTest::GetInstance()->listeners().Append(new LeftBehindCheck); }
