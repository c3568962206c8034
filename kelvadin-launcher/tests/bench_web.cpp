// "/whoami" latency while 1,000 idle connections are held open against the
// launcher, and right after bursts of 1,000 new connections. The launcher
// keeps its bound of them and closes the oldest idle ones past it; the rest
// stay open and idle while the requests run.
#include "support/launcher_process.h"
#include "support/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// How many held connections the launcher has closed so far.
size_t closedByLauncher(std::vector<pollfd> &held) {
    ::poll(held.data(), held.size(), 0);
    return static_cast<size_t>(std::count_if(held.begin(), held.end(), [](const pollfd &p) { return p.revents != 0; }));
}

double millisOfWhoami(int port, int timeoutMs = 3000) {
    auto begin = std::chrono::steady_clock::now();
    std::string answer = testnet::exchange(
        port, "GET /whoami HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n",
        timeoutMs);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    return testnet::bodyOf(answer) == "kelvadin-launcher-v1" ? ms : -1;
}

// Requests a second on one kept-alive connection: each answer must go out
// at once, not after the peer's delayed acknowledgement.
double keptAliveRate(int port, int requests) {
    int fd = connectTo(port);
    std::string request = "GET /whoami HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buf[4096];
        while (answer.size() < 20 || answer.compare(answer.size() - 20, 20, "kelvadin-launcher-v1") != 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return -1;
            }
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return requests / std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double percentile(std::vector<double> ms, size_t percent) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() * percent / 100];
}

// Opens a burst of connections and, right after, times requests on new
// ones; the burst is closed before the next round.
bool timeAfterBursts(int port, size_t burst, int rounds, int requests, std::vector<double> &first,
                     std::vector<double> &all) {
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> held;
        for (size_t i = 0; i < burst; ++i) held.push_back(connectTo(port));
        for (int i = 0; i < requests; ++i) {
            double ms = millisOfWhoami(port, 30000);
            if (ms < 0) return false;
            if (i == 0) first.push_back(ms);
            all.push_back(ms);
        }
        for (int fd : held) ::close(fd);
        // The launcher's threads see the closes before the next burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    // Few enough to finish within the launcher's 5 s idle limit, so the idle
    // connections it keeps stay open throughout.
    int requests = argc > 1 ? std::atoi(argv[1]) : 500;
    const size_t idle = 1000;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    int port = testnet::freePort();
    LauncherProcess launcher({{"KD_PORT", std::to_string(port)}});
    if (!launcher.waitServing(port)) {
        std::fprintf(stderr, "launcher did not serve: %s\n", launcher.standardError().c_str());
        return 1;
    }
    std::printf("/whoami on one kept-alive connection: %.0f requests a second\n", keptAliveRate(port, 1000));

    std::vector<pollfd> held;
    for (size_t i = 0; i < idle; ++i) held.push_back({connectTo(port), POLLIN, 0});

    // The launcher accepts in order, so this first answer comes once it has
    // taken every held connection.
    double first = millisOfWhoami(port, 30000);
    size_t closed = closedByLauncher(held);
    std::vector<double> ms;
    for (int i = 0; i < requests; ++i) {
        ms.push_back(millisOfWhoami(port));
        if (ms.back() < 0) {
            std::fprintf(stderr, "request %d was not answered\n", i);
            return 1;
        }
    }
    size_t stillOpen = idle - closedByLauncher(held);
    for (pollfd &p : held) ::close(p.fd);
    std::printf("/whoami with %zu idle connections held open, %d requests on new connections: p50 %.2f ms, p99 %.2f ms, "
                "worst %.2f ms (target p99 < 100 ms)\n",
                idle, requests, percentile(ms, 50), percentile(ms, 99), *std::max_element(ms.begin(), ms.end()));
    std::printf("  the first answer after opening them: %.1f ms; the launcher closed %zu of them (its bound), "
                "%zu were still open at the end\n",
                first, closed, stillOpen);

    const int rounds = 10, afterEach = 20;
    std::vector<double> firsts, afterBursts;
    if (!timeAfterBursts(port, idle, rounds, afterEach, firsts, afterBursts)) {
        std::fprintf(stderr, "a request after a burst was not answered\n");
        return 1;
    }
    std::printf("/whoami on new connections right after a burst of %zu new connections, %d bursts, %d requests each: "
                "p50 %.2f ms, p99 %.2f ms (target p99 < 100 ms); the first after each burst: median %.1f ms, worst "
                "%.1f ms\n",
                idle, rounds, afterEach, percentile(afterBursts, 50), percentile(afterBursts, 99),
                percentile(firsts, 50), *std::max_element(firsts.begin(), firsts.end()));
}
