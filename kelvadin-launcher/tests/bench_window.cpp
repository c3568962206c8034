// The time from starting the launcher until its window shows the page (the
// page's load finished), under Xvfb with openbox. Usage: bench_window [runs]
#include "support/launcher_process.h"
#include "support/net.h"
#include "xdisplay.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    XDisplay x;
    if (!x.ready()) {
        std::fprintf(stderr, "bench_window: %s\n", x.failure().c_str());
        return 1;
    }
    std::vector<double> shownMs;
    for (int i = 0; i < runs; ++i) {
        int port = testnet::freePort();
        std::string shown = "[window] page loaded: http://127.0.0.1:" + std::to_string(port) + "/";
        auto begin = std::chrono::steady_clock::now();
        LauncherProcess launcher({{"DISPLAY", x.name()}, {"KD_PORT", std::to_string(port)}, {"KD_NO_BROWSER", ""}});
        while (launcher.appLog().find(shown) == std::string::npos) {
            if (!launcher.running() || std::chrono::steady_clock::now() - begin > std::chrono::seconds(20)) {
                std::fprintf(stderr, "bench_window: no page shown:\n%s\n", launcher.standardError().c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shownMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        std::printf("run %d: page shown after %.0f ms\n", i + 1, shownMs.back());
        launcher.signal(SIGTERM);
        launcher.waitExit();
    }
    std::sort(shownMs.begin(), shownMs.end());
    std::printf("launcher start to the page shown in its window over %d runs: median %.0f ms, best %.0f ms, "
                "worst %.0f ms (target < 400 ms)\n",
                runs, shownMs[shownMs.size() / 2], shownMs.front(), shownMs.back());
}
