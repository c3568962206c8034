// Relay latency probes: the round-trip time to each relay of the account
// server's list, measured with a small UDP echo and reported back per region
// so that the server can prefer the nearest relay for this player.
#pragma once

#include "pacing.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One row of the server's relay list.
struct relayInfo {
    std::string region;
    std::string host;  // an IP address or a host name
    long long probe_port = 0;
};

// Runs probeRelays at once and then every two hours, for the life of the
// process.
void keepRelaysMeasured();

// One pass: the list, then each relay in list order, probed and reported.
void probeRelays();

struct RelayList {
    std::string error;  // non-empty when the list could not be had
    std::vector<relayInfo> relays;
};
// The list from an answer's body; the error when the body is damaged.
RelayList decodeRelayList(std::string_view body);
// GET /v1/relays, without the device headers; 10 s.
RelayList fetchRelays();

// POST /v1/relay/ping {"region", "rtt_ms"}, without the device headers; 8 s.
// The answer and every error are ignored.
void reportPing(const std::string &region, long long milliseconds);

// The smallest round trip of five echo probes in whole milliseconds, rounded
// down; nothing when the relay has no usable address or answered no probe.
std::optional<long long> probeOne(const std::string &host, long long port);

// The time from a probe's start to its answer; tests put fixed figures in
// its place.
extern std::function<std::chrono::nanoseconds(PacedClock::time_point start)> measureRoundTrip;
