// The emulator's network section for online games: the game server's
// address, the adapter the emulated one goes through, the warning when the
// section could not be written, and the translation-layer route.
#pragma once

#include "web.h"

#include <functional>
#include <string>
#include <vector>

// One network interface of the machine; addresses are raw bytes, 4 for
// IPv4 and 16 for IPv6.
struct NetInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<std::string> addresses;
};

struct InterfaceListing {
    std::vector<NetInterface> interfaces;  // grouped by name, in system order
    std::string err;                       // the listing failed
};
// The machine's interfaces; tests put a made-up list in its place.
extern std::function<InterfaceListing()> listInterfaces;
// The raw addresses (4 or 16 bytes) a host name resolves to, empty when the
// look-up fails; tests put their own answers in its place.
extern std::function<std::vector<std::string>(const std::string &host)> lookupHost;

// The online server setting as an address: as written when it is one, else
// the first IPv4 address it resolves to, else the built-in fallback.
std::string resolveServerIP();

// The adapter among the interfaces: the first qualified "en..." one, else
// the first qualified one, else empty.
std::string primaryEthDevice(const std::vector<NetInterface> &interfaces);
struct EthDevice {
    std::string name;  // empty when none qualifies
    std::string err;   // the interfaces could not be listed
};
EthDevice primaryEthDevice();

struct NetConfig {
    std::string device;  // the network adapter used
    std::string err;
};
// Writes the emulator's "DEV9/Eth" section, with the override as the DNS
// server when it is an IP address, then repairs the memory card.
NetConfig configurePCSX2Online(const std::string &dns);

// The warning that the last live launch could not write the section.
void netConfigWarn(bool on);
bool netConfigWarned();

struct RosettaResult {
    bool ok = false;
    std::string reason;  // why not, when not ok
};
// Nothing to install on this platform: success with no reason.
RosettaResult installRosetta();

// Routes.
void apiNetConfigState(const Request &req, Response &res);
void apiInstallRosetta(const Request &req, Response &res);
