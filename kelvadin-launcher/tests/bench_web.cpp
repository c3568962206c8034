// "/whoami" latency while 1,000 idle connections are held open against the
// launcher. The launcher keeps at most its bound of them and closes the
// oldest idle ones; the benchmark opens each closed one again before every
// request, so the service stays full of idle connections throughout.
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

// Opens again every held connection the launcher has closed; the count
// reopened.
int topUp(std::vector<pollfd> &held, int port) {
    if (::poll(held.data(), held.size(), 0) <= 0) return 0;
    int reopened = 0;
    for (pollfd &p : held) {
        if (!p.revents) continue;
        ::close(p.fd);
        p.fd = connectTo(port);
        p.revents = 0;
        ++reopened;
    }
    return reopened;
}

} // namespace

int main(int argc, char **argv) {
    int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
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
    std::vector<pollfd> held;
    for (size_t i = 0; i < idle; ++i) held.push_back({connectTo(port), POLLIN, 0});

    std::vector<double> ms;
    long reopened = 0;
    for (int i = 0; i < requests; ++i) {
        reopened += topUp(held, port);
        auto begin = std::chrono::steady_clock::now();
        std::string answer = testnet::get(port, "/whoami");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (testnet::bodyOf(answer) != "kelvadin-launcher-v1") {
            std::fprintf(stderr, "request %d was not answered\n", i);
            return 1;
        }
    }
    for (pollfd &p : held) ::close(p.fd);
    std::sort(ms.begin(), ms.end());
    std::printf("/whoami with %zu idle connections held open, %d requests on new connections: p50 %.2f ms, p99 %.2f ms, "
                "worst %.2f ms (target p99 < 100 ms); %ld idle connections closed by the launcher and reopened\n",
                idle, requests, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), reopened);
}
