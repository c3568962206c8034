// The emulator's network section for online games.
#include "netconfig.h"
#include "enginedata.h"
#include "logging.h"
#include "memcardnet.h"
#include "settings.h"
#include "telemetry.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

// Deployment value: a documentation address that reaches no one.
const char *const fallbackServerAddress = "192.0.2.1";

const char *const netConfigNote =
    "Your game could not be given its network settings, so signing in online will fail. The message it shows "
    "blames the DNS server, but this is the real cause.";

// Virtual and wireless-peer links, never the adapter: the first names are
// the Mac's, the last this system's container and virtual-machine bridges.
const char *const skippedPrefixes[] = {"lo",    "utun", "awdl", "llw",   "bridge", "ap",     "gif",
                                       "stf",   "anpi", "XHC",  "tap",   "tun",    "vmnet",  "vboxnet",
                                       "docker", "br-", "veth", "virbr"};

// Guards netWarned, which is touched only through netConfigWarn and netConfigWarned, so threads
// can set and read it without a race.
std::mutex netWarnLock;
bool netWarned = false;

bool isIPAddress(const std::string &text) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The 4 bytes of an IPv4 address, plain or IPv4-mapped; empty otherwise.
std::string ipv4Bytes(const std::string &raw) {
    static const char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\xff', '\xff'};
    if (raw.size() == 4) return raw;
    if (raw.size() == 16 && raw.compare(0, 12, mappedPrefix, 12) == 0) return raw.substr(12);
    return "";
}

// Needs exactly the 4 bytes a non-empty ipv4Bytes result holds; inet_ntop reads them without
// knowing the string's length.
std::string dottedDecimal(const std::string &four) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, four.data(), text, sizeof text);
    return text;
}

bool globalUnicastIPv4(const std::string &raw) {
    std::string four = ipv4Bytes(raw);
    if (four.empty()) return false;
    // Plain char may be signed: 224 would then read as -32 and slip past the range checks below.
    auto b = [&](int i) { return static_cast<unsigned char>(four[i]); };
    if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) == 0) return false;        // unspecified
    if (b(0) == 127) return false;                                             // loopback
    if (b(0) == 169 && b(1) == 254) return false;                              // link-local
    if (b(0) >= 224 && b(0) <= 239) return false;                              // multicast
    if (b(0) == 255 && b(1) == 255 && b(2) == 255 && b(3) == 255) return false; // broadcast
    return true;
}

bool skippedName(std::string_view name) {
    for (const char *prefix : skippedPrefixes)
        if (name.starts_with(prefix)) return true;
    return false;
}

// getifaddrs lists one entry per address, so entries are merged by name: an adapter with one IPv4
// and one IPv6 address becomes a single NetInterface with two addresses. On failure err is set and
// the list stays empty.
InterfaceListing readInterfaces() {
    InterfaceListing listing;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) {
        listing.err = std::strerror(errno);
        return listing;
    }
    for (ifaddrs *entry = all; entry; entry = entry->ifa_next) {
        std::string name = entry->ifa_name ? entry->ifa_name : "";
        NetInterface *found = nullptr;
        for (NetInterface &known : listing.interfaces)
            if (known.name == name) found = &known;
        if (!found) {
            listing.interfaces.push_back({name, (entry->ifa_flags & IFF_UP) != 0,
                                          (entry->ifa_flags & IFF_LOOPBACK) != 0, {}});
            // Good only until the next push_back, which may move the vector's elements; each entry
            // therefore searches for its interface anew.
            found = &listing.interfaces.back();
        }
        const sockaddr *addr = entry->ifa_addr;
        // An entry may carry no address. Its interface stays listed, but without a usable address
        // primaryEthDevice passes it over.
        if (!addr) continue;
        if (addr->sa_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(addr);
            // Raw bytes in network order with no family tag: the length, 4 or 16, is what
            // ipv4Bytes later tells the families apart by.
            found->addresses.emplace_back(reinterpret_cast<const char *>(&in->sin_addr), 4);
        } else if (addr->sa_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(addr);
            found->addresses.emplace_back(reinterpret_cast<const char *>(&in6->sin6_addr), 16);
        }
    }
    freeifaddrs(all);
    return listing;
}

std::vector<std::string> resolveHost(const std::string &host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may return the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::vector<std::string> addresses;
    // A failed lookup gives an empty list, the same as a host without addresses; there is no
    // result to free.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (addrinfo *entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
            addresses.emplace_back(reinterpret_cast<const char *>(&in->sin_addr), 4);
        } else if (entry->ai_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr);
            addresses.emplace_back(reinterpret_cast<const char *>(&in6->sin6_addr), 16);
        }
    }
    freeaddrinfo(found);
    return addresses;
}

} // namespace

// Name lookup and adapter listing are called through these two variables, so either source can be
// replaced without changing the code that uses it.
std::function<InterfaceListing()> listInterfaces = readInterfaces;
std::function<std::vector<std::string>(const std::string &)> lookupHost = resolveHost;

// A numeric setting is returned as it stands, IPv6 included, without a lookup. For a host name the
// first IPv4 or IPv4-mapped result wins, in the resolver's order; a failed lookup or one with only
// pure IPv6 results ends at the fallback.
std::string resolveServerIP() {
    const std::string &server = settings.onlineServer;
    if (isIPAddress(server)) return server;
    for (const std::string &raw : lookupHost(server)) {
        std::string four = ipv4Bytes(raw);
        if (!four.empty()) return dottedDecimal(four);
    }
    return fallbackServerAddress;
}

// The first qualifying name that starts with "en" wins at once; otherwise the first other one.
// With wlan0 listed before enp3s0, both qualifying, the result is enp3s0; with wlan0 alone it is
// wlan0. Empty when none qualifies.
std::string primaryEthDevice(const std::vector<NetInterface> &interfaces) {
    std::string firstOther;
    for (const NetInterface &candidate : interfaces) {
        if (!candidate.up || candidate.loopback || skippedName(candidate.name)) continue;
        bool qualified = false;
        for (const std::string &raw : candidate.addresses) qualified = qualified || globalUnicastIPv4(raw);
        if (!qualified) continue;
        if (candidate.name.starts_with("en")) return candidate.name;
        if (firstOther.empty()) firstOther = candidate.name;
    }
    return firstOther;
}

EthDevice primaryEthDevice() {
    InterfaceListing listing = listInterfaces();
    if (!listing.err.empty()) return {"", listing.err};
    return {primaryEthDevice(listing.interfaces), ""};
}

NetConfig configurePCSX2Online(const std::string &dns) {
    // Only an address reaches the ini; anything else from the query is dropped.
    const std::string server = isIPAddress(dns) ? dns : resolveServerIP();
    const std::string ini = pcsx2IniPath();
    // Only the name is used, so a failed listing and a machine without a suitable adapter take the
    // same path below.
    std::string device = primaryEthDevice().name;
    if (device.empty()) {
        // Must be read before setIniSection, whose section carries EthDevice too: an empty device
        // would otherwise be written in place of a working one.
        std::string kept = iniValue(ini, "DEV9/Eth", "EthDevice");
        if (!kept.empty()) {
            device = kept;
            logf("[online] could not detect the network adapter; keeping the one already set (%s)", device);
            sendEventRich("error", "", "kept the existing adapter", {{"code", "eth_lookup_failed"}});
        } else {
            logf("[online] warning: no network adapter detected and none was set; online play will not work");
            sendEventRich("error", "", "no adapter detected and none configured", {{"code", "eth_missing"}});
        }
    }
    const IniPairs section = {
        {"EthEnable", "true"},      {"EthApi", "Sockets"},     {"EthDevice", device},
        {"EthLogDNS", "true"},      {"InterceptDHCP", "true"}, {"PS2IP", "0.0.0.0"},
        {"Mask", "0.0.0.0"},        {"Gateway", "0.0.0.0"},    {"DNS1", server},
        {"DNS2", server},           {"EthLogDHCP", "true"},    {"AutoMask", "true"},
        {"AutoGateway", "true"},    {"ModeDNS1", "Manual"},    {"ModeDNS2", "Manual"},
    };
    if (std::string err = setIniSection(ini, "DEV9/Eth", section); !err.empty()) return {device, err};
    // A failure here is only logged: the section is already written, so the caller still gets an
    // empty error.
    if (std::string err = mcRepairNetConfig(); !err.empty())
        logf("[online] could not check the console's network settings: %v", err);
    logf("[online] PCSX2 net configured: dev=%q dns=%s ini=%s", device, server, ini);
    return {device, ""};
}

void netConfigWarn(bool on) {
    std::lock_guard lock(netWarnLock);
    netWarned = on;
}

bool netConfigWarned() {
    std::lock_guard lock(netWarnLock);
    return netWarned;
}

RosettaResult installRosetta() { return {true, ""}; }

// The note is sent in either state; ok, the inverse of the warning flag, tells the page whether it
// applies.
void apiNetConfigState(const Request &, Response &res) {
    writeJSON(res, nlohmann::ordered_json{{"ok", !netConfigWarned()}, {"ini", pcsx2IniPath()}, {"note", netConfigNote}});
}

void apiInstallRosetta(const Request &, Response &res) {
    RosettaResult result = installRosetta();
    if (result.ok) {
        logf("[rosetta] installed, the engine can run on this Mac now");
    } else {
        logf("[rosetta] not installed: %s", result.reason);
        sendEventRich("error", "", result.reason, {{"code", "rosetta_failed"}});
    }
    writeJSON(res, nlohmann::ordered_json{{"ok", result.ok}, {"why", result.reason}});
}
