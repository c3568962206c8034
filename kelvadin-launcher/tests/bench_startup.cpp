// Start-up figures of the launcher without a window: the time from process
// start to the first "/whoami" answer, and the resident memory once idle.
#include "support/launcher_process.h"
#include "support/net.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    // bench_startup [runs] [program]: another build of the launcher may be
    // measured in turns with this one.
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    std::string program = argc > 2 ? argv[2] : KD_LAUNCHER_BIN;
    std::vector<double> startMs;
    std::vector<long> rss;
    for (int i = 0; i < runs; ++i) {
        int port = testnet::freePort();
        auto begin = std::chrono::steady_clock::now();
        LauncherProcess launcher({{"KD_PORT", std::to_string(port)}}, program);
        // Poll as fast as the socket allows: the figure is the first answer.
        while (testnet::bodyOf(testnet::get(port, "/whoami")) != "kelvadin-launcher-v1") {
            if (!launcher.running()) {
                std::fprintf(stderr, "launcher ended: %s\n", launcher.standardError().c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        rss.push_back(residentKiB(launcher.pid()));
    }
    std::sort(startMs.begin(), startMs.end());
    std::sort(rss.begin(), rss.end());
    // On a loaded machine the fastest run is the nearest to a quiet one.
    std::printf("launcher start to first /whoami answer over %d runs: median %.1f ms, fastest %.1f ms, worst %.1f ms "
                "(target < 20 ms)\n",
                runs, startMs[startMs.size() / 2], startMs.front(), startMs.back());
    std::printf("idle launcher resident memory: median %.1f MB, worst %.1f MB (target < 20 MB)\n",
                rss[rss.size() / 2] / 1024.0, rss.back() / 1024.0);
}
