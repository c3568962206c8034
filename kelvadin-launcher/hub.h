// The friends hub: the registration in "hub.json", the one way to the hub,
// the presence heartbeat with its desktop notices, and the routes that relay
// the page's friend, invitation, session and support calls.
#pragma once

#include "launch.h"
#include "web.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The hub registration as "hub.json" holds it. hubLock (launch.h) guards the
// current one, the last heartbeat reply and the notified keys.
struct HubCreds {
    std::string username;
    std::string secret;  // sent as X-OW-Token; never logged
    std::string friend_code;
};

struct HubReply {
    std::string error;  // non-empty on a transport failure, and then nothing else is set
    long status = 0;
    std::optional<nlohmann::json> object;  // the body when it decoded as one JSON object
};

// POSTs the body (null when absent) to hubBase + path, with the token as
// X-OW-Token when it is not empty. 15 s in all, no retry; at most 1 MiB of
// the answer is read. The status comes back whatever it is.
HubReply hubPost(const std::string &path, const nlohmann::json &body, const std::string &token);

// Relays one page call to the hub with the registration's secret: 401 "not
// registered", 502 "hub unreachable", else the hub's status with its reply
// object as JSON (null when there was none). Calls outside "/session/"
// start a heartbeat.
void hubProxy(Response &res, const std::string &path, const nlohmann::json &body);

// The registration's secret, empty when not registered.
std::string hubSecret();
// The registered hub name, empty when not registered.
std::string hubUsername();

// Truth of a hub value: a boolean as it is, "1" or "true" in any case, a
// non-zero number; anything else false.
bool hubTrue(const nlohmann::json &value);
// A hub value as plain text: text unchanged, numbers in their shortest
// decimal form, true or false; null is empty text.
std::string hubText(const nlohmann::json &value);

struct Notice {
    std::string text;
    std::string requester;  // set for a friend request, which is also logged
};
// How many announced notices are remembered; the oldest go first.
inline constexpr size_t noticeKeysKept = 4096;
// The friend requests and invitations of a heartbeat reply not announced
// yet in this run, marked announced. Called with hubLock held.
std::vector<Notice> newNotices(const nlohmann::json &beat);

// Reads "hub.json"; a missing or unreadable file, or one without a secret,
// leaves the launcher unregistered.
void loadHubCreds();
// One heartbeat now, then one every 8 s, for the life of the process.
void hubHeartbeatLoop();
// One heartbeat: presence and game, then notices for new friend requests
// and invitations. Does nothing when not registered.
void hubBeatOnce();
// Heartbeats started in the background that have not yet ended.
int beatsInFlight();

// Routes.
void apiHubState(const Request &req, Response &res);
void apiHubRegister(const Request &req, Response &res);
void apiHubAdd(const Request &req, Response &res);
void apiHubRespond(const Request &req, Response &res);
void apiHubInvite(const Request &req, Response &res);
void apiHubInviteRespond(const Request &req, Response &res);
void apiSessionSignal(const Request &req, Response &res);
void apiSessionPoll(const Request &req, Response &res);
void apiSessionEnd(const Request &req, Response &res);
