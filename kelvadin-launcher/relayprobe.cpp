// Relay latency probes.
#include "relayprobe.h"
#include "httpclient.h"
#include "logging.h"
#include "netconfig.h"
#include "pacing.h"
#include "settings.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The wait starts when a pass has ended, so the time from one start to the next is two hours plus
// the length of the pass.
const auto passInterval = 2h;
const long listTimeoutSeconds = 10;
const long pingTimeoutSeconds = 8;
// A relay that stays silent costs up to five deadlines, 5 × 1500 ms = 7.5 s of waiting, before the
// pass moves on to the next one.
const int probesPerRelay = 5;
const auto probeDeadline = 1500ms;
const auto pauseAfterAnswer = 120ms;

const size_t packetSize = 16;
using Packet = std::array<unsigned char, packetSize>;

// "OWPROBE1" and the send time in nanoseconds since the epoch, big-endian.
Packet probePacket() {
    Packet packet;
    std::memcpy(packet.data(), "OWPROBE1", 8);
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    uint64_t nanoseconds = static_cast<uint64_t>(now.count());
    // i = 0 puts the lowest byte in packet[15] and i = 7 the highest in packet[8], so the order
    // does not depend on the machine's own: a count of 0x0102 would end in the bytes 01 02.
    for (int i = 0; i < 8; ++i) packet[15 - i] = static_cast<unsigned char>(nanoseconds >> (8 * i));
    return packet;
}

// A UDP socket connected to the address (4 or 16 raw bytes) and port; -1
// when it cannot be had.
int connectedSocket(const std::string &address, uint16_t port) {
    // Large enough for either family, and zeroed so that fields not set below, such as the IPv6
    // scope, stay 0.
    sockaddr_storage peer{};
    socklen_t length = 0;
    if (address.size() == 4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&peer);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, address.data(), 4);
        length = sizeof(sockaddr_in);
    } else if (address.size() == 16) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&peer);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, address.data(), 16);
        length = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    // Non-blocking, so that send and recv return at once and all waiting is left to readyBy with
    // its deadline.
    int fd = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // For UDP this sends nothing. It fixes the peer, so that send needs no address and recv takes
    // only datagrams from that address and port.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&peer), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the socket is ready for the events; false when the deadline
// passed first.
bool readyBy(int fd, short events, const PacedDeadline &deadline) {
    for (;;) {
        // Rounded up: 0.4 ms cut down to 0 would make poll return at once and the loop spin until
        // the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.left());
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        // An error on the socket also counts as ready; the caller's send or recv then reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (ready == 0 && deadline.passed()) return false;
    }
}

// One probe: its round trip when the relay echoed exactly the bytes sent.
std::optional<std::chrono::nanoseconds> probeOnce(int fd) {
    Packet packet = probePacket();
    // Taken before the wait for a writable socket, so that wait is part of the measured time. The
    // one deadline below covers sending and receiving together.
    PacedClock::time_point start = PacedClock::now();
    PacedDeadline deadline(probeDeadline);
    if (!readyBy(fd, POLLOUT, deadline)) return std::nullopt;
    if (::send(fd, packet.data(), packet.size(), 0) != static_cast<ssize_t>(packet.size())) return std::nullopt;
    // A longer answer is cut at the buffer's end and then fails the length check.
    unsigned char answer[64];
    ssize_t got = -1;
    while (got < 0) {
        if (!readyBy(fd, POLLIN, deadline)) return std::nullopt;
        got = ::recv(fd, answer, sizeof answer, 0);
        // recv can find nothing even after poll said ready, for instance when the kernel drops a
        // datagram with a bad checksum; the loop then waits again within the same deadline. Other
        // errors, such as a refused port, end the probe.
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    }
    // The packet carries its own send time, so the echo of a probe sent at another time does not
    // match.
    if (static_cast<size_t>(got) != packet.size() || std::memcmp(answer, packet.data(), packet.size()) != 0)
        return std::nullopt;
    return measureRoundTrip(start);
}

// Bytes that are not valid UTF-8 are written as U+FFFD; with the library's default handler dump
// would throw on them.
std::string encode(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The rows of {"relays": [...]}; throws on a member of the wrong kind.
std::vector<relayInfo> decodeRelays(const nlohmann::json &body) {
    if (!body.is_object()) throw std::runtime_error("the relay list is not a JSON object");
    std::vector<relayInfo> relays;
    auto list = body.find("relays");
    // A missing "relays" member is an empty list, not an error.
    if (list == body.end()) return relays;
    if (!list->is_array()) throw std::runtime_error("the relays are not a list");
    for (const nlohmann::json &row : *list) {
        if (!row.is_object()) throw std::runtime_error("a relay row is not a JSON object");
        relayInfo relay;
        relay.region = row.value("region", "");
        relay.host = row.value("host", "");
        auto port = row.find("probe_port");
        // Checked by hand because value() would turn 9000.5 into 9000 without complaint. A region
        // or host that is not a string makes value() throw by itself. Either way one bad row
        // rejects the whole list.
        if (port != row.end() && !port->is_number_integer())
            throw std::runtime_error("a relay's probe_port is not an integer");
        relay.probe_port = row.value("probe_port", 0LL);
        relays.push_back(std::move(relay));
    }
    return relays;
}

} // namespace

std::function<std::chrono::nanoseconds(PacedClock::time_point)> measureRoundTrip = [](PacedClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(PacedClock::now() - start);
};

std::optional<long long> probeOne(const std::string &host, long long port) {
    // The range must be checked before the cast to 16 bits, which would turn 65537 into port 1.
    if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
    std::vector<std::string> addresses = lookupHost(host);
    if (addresses.empty()) return std::nullopt;
    int fd = connectedSocket(addresses.front(), static_cast<uint16_t>(port));
    if (fd < 0) return std::nullopt;
    std::optional<std::chrono::nanoseconds> best;
    for (int i = 0; i < probesPerRelay; ++i) {
        std::optional<std::chrono::nanoseconds> roundTrip = probeOnce(fd);
        // A lost probe does not end the series, and it takes no pause.
        if (!roundTrip) continue;
        if (!best || *roundTrip < *best) best = roundTrip;
        if (i + 1 < probesPerRelay) pacedSleep(pauseAfterAnswer);
    }
    ::close(fd);
    if (!best) return std::nullopt;
    // A best of 12.9 ms gives 12, and one below a millisecond gives 0. That 0 is still an answer,
    // so callers must test the optional and not the number.
    return std::chrono::floor<std::chrono::milliseconds>(*best).count();
}

RelayList decodeRelayList(std::string_view body) {
    try {
        return {"", decodeRelays(nlohmann::json::parse(body))};
    } catch (const std::exception &e) {
        // Catches the parser's errors as well as those thrown in decodeRelays, so a damaged body
        // comes back as text with no rows.
        return {e.what(), {}};
    }
}

RelayList fetchRelays() {
    std::string received;
    HttpRequest request{"GET", settings.accountsBase + "/v1/relays", {}, std::nullopt, listTimeoutSeconds,
                        [&received](std::string_view bytes) {
                            received.append(bytes);
                            return true;
                        }};
    HttpResult result = httpRequest(request);
    if (!result.error.empty()) return {result.error, {}};
    if (result.status != 200) return {kdformat("relay list returned %d", result.status), {}};
    return decodeRelayList(received);
}

void reportPing(const std::string &region, long long milliseconds) {
    nlohmann::json body = {{"region", region}, {"rtt_ms", milliseconds}};
    httpRequest({"POST", settings.accountsBase + "/v1/relay/ping", {"Content-Type: application/json"}, encode(body),
                 pingTimeoutSeconds, [](std::string_view) { return true; }});
}

void probeRelays() {
    RelayList list = fetchRelays();
    if (!list.error.empty()) {
        logf("[relay] could not fetch the relay list: %v", list.error);
        // There is no retry here; keepRelaysMeasured tries again after its usual wait.
        return;
    }
    for (const relayInfo &relay : list.relays) {
        std::optional<long long> milliseconds = probeOne(relay.host, relay.probe_port);
        if (!milliseconds) {
            logf("[relay] %s did not answer probes", relay.region);
            continue;
        }
        logf("[relay] %s is %dms away", relay.region, *milliseconds);
        reportPing(relay.region, *milliseconds);
    }
}

void keepRelaysMeasured() {
    for (;;) {
        probeRelays();
        pacedSleep(passInterval);
    }
}
