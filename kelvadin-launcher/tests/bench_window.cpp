// The time from starting the launcher until its window shows the page (the
// page's load finished), against a bare WebKitGTK window loading a one-line
// page (bare_window), on the same Xvfb display with openbox. The two take
// turns, so that load from elsewhere on the machine weighs on both alike;
// the ratios (of the medians, and the median of each turn's) are the figures
// to read. Usage: bench_window [runs]
#include "support/launcher_process.h"
#include "support/net.h"
#include "xdisplay.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const auto giveUpAfter = std::chrono::seconds(20);

// Polls until shown() holds; the milliseconds since begin, or -1 when the
// program ended or the time ran out first.
double waitShown(Clock::time_point begin, const std::function<bool()> &shown,
                 const std::function<bool()> &running) {
    while (!shown()) {
        if (!running() || Clock::now() - begin > giveUpAfter) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

double launcherRun(const XDisplay &x) {
    int port = testnet::freePort();
    std::string shown = "[window] page loaded: http://127.0.0.1:" + std::to_string(port) + "/";
    auto begin = Clock::now();
    LauncherProcess launcher({{"DISPLAY", x.name()}, {"KD_PORT", std::to_string(port)}, {"KD_NO_BROWSER", ""}});
    double ms = waitShown(
        begin, [&] { return launcher.appLog().find(shown) != std::string::npos; },
        [&] { return launcher.running(); });
    if (ms < 0) std::fprintf(stderr, "bench_window: the launcher showed no page:\n%s\n", launcher.standardError().c_str());
    launcher.signal(SIGTERM);
    launcher.waitExit();
    return ms;
}

double bareRun(const XDisplay &x, const std::string &folder) {
    std::string page = "file://" + folder + "/page.html";
    std::string mark = folder + "/loaded";
    std::filesystem::remove(mark);
    std::string display = x.name();
    auto begin = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("DISPLAY", display.c_str(), 1);
        execl(KD_BARE_WINDOW_BIN, KD_BARE_WINDOW_BIN, page.c_str(), mark.c_str(), nullptr);
        _exit(127);
    }
    bool ended = false;
    double ms = waitShown(
        begin, [&] { return std::filesystem::exists(mark); },
        [&] { return !(ended = waitpid(pid, nullptr, WNOHANG) == pid); });
    if (ms < 0) std::fprintf(stderr, "bench_window: the bare window showed no page\n");
    if (!ended) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    XDisplay x;
    if (!x.ready()) {
        std::fprintf(stderr, "bench_window: %s\n", x.failure().c_str());
        return 1;
    }
    std::string folder = makeTempFolder();
    std::ofstream(folder + "/page.html") << "<!doctype html><title>bare</title><p>ready</p>\n";

    std::vector<double> launcherMs, bareMs, pairRatios;
    for (int i = 0; i < runs; ++i) {
        // Alternate who goes first, so that neither always follows the other.
        double first = i % 2 ? bareRun(x, folder) : launcherRun(x);
        double second = i % 2 ? launcherRun(x) : bareRun(x, folder);
        double launcher = i % 2 ? second : first;
        double bare = i % 2 ? first : second;
        if (launcher < 0 || bare < 0) return 1;
        launcherMs.push_back(launcher);
        bareMs.push_back(bare);
        pairRatios.push_back(launcher / bare);
        std::printf("run %d: launcher %.0f ms, bare window %.0f ms\n", i + 1, launcher, bare);
    }
    std::filesystem::remove_all(folder);

    double launcher = median(launcherMs), bare = median(bareMs);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("start to the page loaded in its window over %d runs (machine load %.1f): launcher median %.0f ms, "
                "bare WebKitGTK window median %.0f ms, ratio %.2fx; median of the ratios of each turn %.2fx "
                "(target <= 1.25x)\n",
                runs, load[0], launcher, bare, launcher / bare, median(pairRatios));
}
