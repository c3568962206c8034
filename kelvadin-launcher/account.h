// The device identity and the account on the account server: "device.json",
// "account.json", the download manifest, and the page's account routes.
#pragma once

#include "web.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "device.json": {"ID", "Name"}.
struct devFile {
    std::string ID;
    std::string Name;
};

// "account.json": {"email", "token", "hasPassword"}; files without
// "hasPassword" load as without a password.
struct persistedAccount {
    std::string email;
    std::string token;
    bool hasPassword = false;
};

// The identity stored in "device.json"; false when the file is missing,
// broken or has no ID.
bool readDeviceFile(devFile &stored);
// Makes the device identity on the first call; concurrent first callers
// wait for it. Read-only afterwards.
void initDevice();
// The device identity, made first when needed.
const devFile &deviceIdentity();

// The machine's hardware id ("/etc/machine-id"), empty when there is none.
std::string hardwareUUID();
// The platform UUID in the output of `ioreg -rd1 -c IOPlatformExpertDevice`,
// empty when no line holds it.
std::string ioregPlatformUUID(std::string_view output);
// The device id derived from a seed: 24 lowercase hexadecimal digits; empty
// when libcrypto is missing.
std::string deviceIDFromSeed(std::string_view seed);
// The device name from the host name: a final ".local" removed, "Unnamed PC"
// when nothing is left.
std::string deviceNameFromHost(std::string_view host);

// Reads "account.json" at start; a missing or broken file leaves it empty.
// Whether the account has a password comes from the file too, so that a
// start without the server still offers signing out.
void loadAccount();
std::string acctToken();
// Sets email and token, forgets the last status time and whether the account
// has a password (until the server's next status), writes "account.json";
// false when the file could not be written (the state is set all the same).
bool saveAccount(const std::string &email, const std::string &token);
// Asks the server for the account's status, at most once a minute unless
// forced; a 401 signs the account out and deletes "account.json".
void refreshStatus(bool force);
// Gets an anonymous token when the account has none.
void ensureAnonToken();

// The ids the server offers for download now, fetched at most once a minute
// unless forced; a failed request counts, so a failing server is not asked
// again within the minute either.
void refreshManifest(bool force);
// The same on a task of its own when due and none runs: page requests never
// wait on the account server.
void refreshManifestInBackground();
// Counts the manifests received: an answer built on the manifest is current
// while this stays the same.
uint64_t manifestVersion();
// Whether the manifest holds the id; nothing when it is unknown or empty.
std::optional<bool> onR2(const std::string &id);
// True when the manifest is known and lacks the id, unless the id is the
// demo or the game is ready, downloading or queued.
bool comingSoon(const std::string &id, const std::string &state);
// 403 {"error":"coming","message":"This game is coming soon"}.
void denyComing(Response &res);

struct r2Download {
    std::string url;  // empty when the server gave none
    int64_t size = 0;
    bool compressed = false;  // a CHD image
    bool outOfReach = false;  // the account server could not be reached
};
// A signed download address for the id.
r2Download r2DownloadURL(const std::string &id);

// Routes.
// {"email", "password"} from a sign-in body's first 4 KiB, the names
// matched without regard to case; false when the body does not decode or
// either value is empty.
bool decodeCredentials(std::string_view body, std::string &email, std::string &password);
void apiAccountStatus(const Request &req, Response &res);
// Login and register: the path's last element tells them apart.
void apiAccountLogin(const Request &req, Response &res);
void apiAccountClaim(const Request &req, Response &res);
void apiAccountLogout(const Request &req, Response &res);
