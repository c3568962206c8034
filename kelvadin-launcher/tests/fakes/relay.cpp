/*
 * Binds a loopback UDP socket and answers probes from one worker thread. serve() logs each
 * datagram, shapes the answer by mode, waits out its delay and sends it back, until the destructor
 * raises the stop flag.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

FakeRelay::FakeRelay(Mode mode, std::vector<std::chrono::milliseconds> delays)
    : mode(mode), delays(std::move(delays)) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Port 0 from the zeroed address lets the kernel choose a free port, which getsockname() reads
    // back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        throw std::runtime_error("the fake relay could not bind a port");
    boundPort = ntohs(addr.sin_port);
    worker = std::thread([this] { serve(); });
}

FakeRelay::~FakeRelay() {
    // The loop sees the flag after its 20 ms poll at the latest, unless a delay is running;
    // closing after the join keeps the descriptor valid for serve().
    stopping = true;
    worker.join();
    ::close(fd);
}

std::vector<std::string> FakeRelay::received() const {
    std::lock_guard hold(lock);
    return log;
}

void FakeRelay::serve() {
    while (!stopping) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        char buffer[256];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0) continue;
        std::string probe(buffer, static_cast<size_t>(got));
        size_t index;
        {
            std::lock_guard hold(lock);
            // Taken before the push, so the first probe is 0 and pairs with delays[0]; unanswered
            // probes count too.
            index = log.size();
            log.push_back(probe);
        }
        std::string answer = probe;
        switch (mode) {
        case Mode::echoAll: break;
        case Mode::echoSecondAndFourth:
            if (index != 1 && index != 3) continue;
            break;
        case Mode::answerLonger: answer += '\0'; break;
        case Mode::answerAltered: answer.back() ^= 1; break;
        case Mode::silent: continue;
        }
        // Sleeps on the only worker, so a long delay also holds back later probes.
        if (index < delays.size()) std::this_thread::sleep_for(delays[index]);
        ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
    }
}
