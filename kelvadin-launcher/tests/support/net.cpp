#include "net.h"

#include <random>
#include <mutex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testnet {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// True once the answer holds its headers and the body its Content-Length
// announces, so a peer that keeps the connection open is not waited for.
bool complete(const std::string &answer) {
    size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string headers = answer.substr(0, end);
    for (char &c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The names were lower-cased above, so the header matches in whatever case the peer writes it.
    // The search text is 17 characters long, hence the offset below; strtoul skips the blank after
    // the colon.
    size_t at = headers.find("\r\ncontent-length:");
    // Without an announced length the end cannot be known, so exchange reads on until the peer
    // closes or the time runs out.
    if (at == std::string::npos) return false;
    size_t length = std::strtoul(headers.c_str() + at + 17, nullptr, 10);
    return answer.size() - (end + 4) >= length;
}

} // namespace

int freePort() {
    // Below the kernel's ephemeral range (32768 on), so that no outgoing
    // connection of a test running beside this one takes the port before
    // its server binds it.
    static std::mutex pickLock;
    static std::mt19937 pick(std::random_device{}());
    std::lock_guard<std::mutex> hold(pickLock);
    for (;;) {
        // Gives 20000 to 31999. A port already in use fails the bind below, and the loop draws
        // another.
        int port = 20000 + static_cast<int>(pick() % 12000);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(port);
        bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free) return port;
    }
}

std::string closedURL() { return "http://127.0.0.1:" + std::to_string(freePort()); }

int listenLoopback(int &port, int socketFlags, bool sharePort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | socketFlags, 0);
    int yes = 1;
    if (sharePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    // Port 0 lets the kernel choose; getsockname then reads the chosen port back for the caller,
    // who also has to close the returned descriptor.
    sockaddr_in addr = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(fd, 16);
    return fd;
}

std::string exchange(int port, const std::string &request, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Worked out anew each round, so a peer that trickles its bytes cannot stretch the total
        // wait past timeoutMs.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
        if (complete(answer)) break;
    }
    ::close(fd);
    return answer;
}

int statusOf(const std::string &answer) {
    // "HTTP/1.1 404 Not Found" gives 404: atoi starts after the first space and stops at the next.
    if (answer.compare(0, 5, "HTTP/") != 0) return 0;
    size_t space = answer.find(' ');
    return space == std::string::npos ? 0 : std::atoi(answer.c_str() + space + 1);
}

std::string bodyOf(const std::string &answer) {
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string get(int port, const std::string &path, const std::string &extraHeaders, const std::string &host) {
    std::string hostValue = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
    return testnet::exchange(port, "GET " + path + " HTTP/1.1\r\nHost: " + hostValue + "\r\n" + extraHeaders +
                                       "Connection: close\r\n\r\n");
}

std::string post(int port, const std::string &path, const std::string &body) {
    return testnet::exchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                       body);
}

} // namespace testnet
