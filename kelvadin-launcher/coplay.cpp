// Co-play drives: gates, room checks, the LAN address, the drive state and
// the "/api/coplay/" routes.
#include "coplay.h"
#include "accountsrv.h"
#include "gsidentity.h"
#include "launch.h"
#include "logging.h"
#include "session.h"
#include "settings.h"
#include "telemetry.h"
#include "text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// The drive the page started and polls.
struct driveRecord {
    // running and done are switched together when a drive's thread ends. ok starts true and is
    // only lowered during a drive, by markDriveFailed or by a script that did not finish.
    bool running = false;
    bool done = false;
    bool ok = true;
    std::string phase;
};
// Guards drive and driveStop together, so a stop request sees the pair that belongs to one drive.
std::mutex driveLock;
driveRecord drive;
// The stop of the drive the page started last; kept after its script ended,
// for its login poller may run on.
std::shared_ptr<navStop> driveStop;

// The host a guest waits for, and its room's player count when first seen.
struct awaitedRoom {
    // Empty means no particular host: waitForRoom is then content with any room the server
    // reports.
    std::string host;
    // Stays 0 until waitForRoom has found a host's room; joinHostRoom measures its success against
    // it.
    int baseline = 0;
};
std::mutex roomLock;
awaitedRoom awaited;

// One waiting request, put there by apiCoplayTestConnect and taken away by apiCoplayPending.
struct pendingConnect {
    std::string role, game, peer, hostgs;
};
std::mutex pendingLock;
std::optional<pendingConnect> pending;

std::string ownProfile() { return gsLoad().profileid; }

// Returns a copy, since currentGame may change as soon as hubLock is released.
std::string lastGameId() {
    std::lock_guard lock(hubLock);
    return currentGame.id;
}

// A number cut to an integer; values beyond int saturate.
int cutToInt(const json &value) {
    // Unsigned values are handled apart because one above the int64_t range would turn negative if
    // read as signed. 3000000000 becomes 2147483647.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) return static_cast<int>(std::min<uint64_t>(value.get<uint64_t>(), INT_MAX));
        return static_cast<int>(std::clamp<int64_t>(value.get<int64_t>(), INT_MIN, INT_MAX));
    }
    // Clamped before the cast, as converting a double outside int's range is undefined. trunc cuts
    // towards zero: 2.9 gives 2 and -2.9 gives -2. The callers check is_number first, for
    // get<double> throws on other types.
    return static_cast<int>(std::clamp(std::trunc(value.get<double>()), double(INT_MIN), double(INT_MAX)));
}

// A failed answer, a missing member and one that is not a boolean all count as false.
bool trueMember(const SrvAnswer &answer, const char *key) {
    auto member = answer.fields.find(key);
    return answer.ok() && member != answer.fields.end() && member->is_boolean() && member->get<bool>();
}

int numberMember(const SrvAnswer &answer, const char *key) {
    auto member = answer.fields.find(key);
    return member != answer.fields.end() && member->is_number() ? cutToInt(*member) : 0;
}

} // namespace

// Gates.

void gateWaiter::fire(const std::string &name) {
    {
        // A gate is a latch: true once reached, and nothing here sets it back. Firing it again
        // returns before the notify and the log line. The flag changes under the lock, so a waiter
        // cannot miss it between testing it and going to sleep.
        std::lock_guard guard(lock);
        bool &closed = gates[name];
        if (closed) return;
        closed = true;
    }
    fired.notify_all();
    logf("[nav] gate reached: %s", name);
}

// Since the flag stays set, a gate fired before the wait began answers true at once. False means
// the timeout passed first. An unknown name is added as not reached.
bool gateWaiter::wait(const std::string &name, PacedClock::duration timeout) {
    std::unique_lock guard(lock);
    return pacedWait(fired, guard, timeout, [&] { return gates[name]; });
}

// Asks the server about every 1.2 s, for up to 460 s, whether the profile has logged in, and fires
// "login_ok" when it has. sinceMs goes along with each query. It runs on its own thread beside the
// script, and gates is their only link.
void pollLoginGate(gateWaiter &gates, int64_t sinceMs, navStop &stop) {
    const std::string profile = ownProfile();
    PacedDeadline deadline(460s);
    while (!deadline.passed()) {
        if (trueMember(srvGate(profile, sinceMs), "logged_in")) {
            logf("[nav] box gate: login_ok (profileid=%s)", profile);
            gates.fire("login_ok");
            return;
        }
        // A stopped drive's login is no longer looked for, nor its absence reported.
        if (!stop.pause(1200ms)) {
            logf("[nav] box gate: no longer watched, the drive stopped (%s)", stop.reason());
            return;
        }
    }
    // The gate is not fired here: a script waiting for it goes on when its own limit runs out.
    logf("[nav] box gate: login_ok not seen before deadline — fallback timing");
    sendEventRich("error", lastGameId(), "no GameSpy login seen for profile " + profile,
                  {{"code", "login_not_seen"}});
}

namespace {

// A gate wait that a stopped drive leaves within a second.
bool waitGateUnlessStopped(gateWaiter &gates, const std::string &gate, std::chrono::milliseconds limit) {
    // The wait is cut into slices of at most 1 s, with a navPause(0ms) after each that takes no
    // time and is there for its stop check. A limit of 2500 ms is waited as 1000, 1000 and 500.
    const std::chrono::milliseconds slice = 1s;
    for (std::chrono::milliseconds left = limit; left > 0ms; left -= slice) {
        if (gates.wait(gate, std::min(left, slice))) return true;
        navPause(0ms);
    }
    return false;
}

} // namespace

// Ties a script to this area's room, gate and state functions. The hooks hold gates and stop by
// reference, so both must outlive the call.
bool runNav(const navScript &script, gateWaiter &gates, const navOpts &opts, navStop &stop) {
    navDrive drive = {
        .waitGate = [&gates](const std::string &gate, std::chrono::milliseconds limit) {
            return waitGateUnlessStopped(gates, gate, limit);
        },
        .describe = setDriveDesc,
        .markFailed = markDriveFailed,
        .hosting = iAmHosting,
        .waitForRoom = waitForRoom,
        .joinHostRoom = joinHostRoom,
        .leaveOwnLobby = leaveOwnLobby,
        .publishLANAddress = publishLANAddress,
        .stop = &stop,
    };
    return runNav(script, drive, opts);
}

bool driveWithGate(const navScript &script, const navOpts &opts, std::shared_ptr<navStop> stop) {
    // The poller may outlive the script: it runs until the gate, its deadline
    // or the drive's stop.
    auto gates = std::make_shared<gateWaiter>();
    // Wall-clock milliseconds since 1970, taken before the poller and the script start, so that a
    // login during the script lies after it.
    int64_t since = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // The thread copies both shared pointers, which keeps the gates and the stop alive after this
    // function has returned.
    std::thread([gates, since, stop] { pollLoginGate(*gates, since, *stop); }).detach();
    return runNav(script, *gates, opts, *stop);
}

// Rooms.

roomRecord hostRoomActive(const std::string &profileid) {
    // An empty profile, a failed query and a room that does not exist all return the record as it
    // was made, without found set.
    roomRecord room;
    if (profileid.empty()) return room;
    SrvAnswer answer = srvGateRoom(profileid);
    if (!answer.ok()) return room;
    auto players = answer.fields.find("numplayers");
    // Passed on before found is tested, so the session's player count is updated whenever the
    // server gives a number.
    if (players != answer.fields.end() && players->is_number()) noteSessionPlayers(cutToInt(*players));
    if (!trueMember(answer, "found")) return room;
    room.found = true;
    room.server = answer.text("server");
    room.hostname = answer.text("hostname");
    room.numplayers = numberMember(answer, "numplayers");
    room.age_s = numberMember(answer, "age_s");
    return room;
}

bool iAmHosting() { return hostRoomActive(ownProfile()).found; }

void setAwaitedHost(const std::string &profileid) {
    std::lock_guard lock(roomLock);
    awaited.host = profileid;
}

// Looks first and tests the deadline afterwards, so even a zero timeout gets one check. The host
// is read afresh in each round, and roomLock is not held during the server query, which could
// otherwise block setAwaitedHost.
bool waitForRoom(PacedClock::duration timeout) {
    PacedDeadline deadline(timeout);
    for (;;) {
        std::string host;
        {
            std::lock_guard lock(roomLock);
            host = awaited.host;
        }
        if (!host.empty()) {
            roomRecord room = hostRoomActive(host);
            if (room.found) {
                {
                    std::lock_guard lock(roomLock);
                    // Remembered as the count before our own join; joinHostRoom later looks for a
                    // higher one.
                    awaited.baseline = room.numplayers;
                }
                logf("[nav] host %s room is up: %s (host %q, %d in it) — baseline %d", host, room.server,
                     room.hostname, room.numplayers, room.numplayers);
                return true;
            }
        } else if (trueMember(srvGateHosting(), "hosting")) {
            logf("[nav] a room is up (untargeted wait: no host profileid supplied)");
            return true;
        }
        if (deadline.passed()) return false;
        navPause(3s);
    }
}

// A button press gives no answer, so the join is read from the server: the host's room must hold
// more players than the baseline. Seen with 2 in it, the room must reach 3. Without an awaited
// host the room is never found and the join cannot be confirmed.
bool joinHostRoom(const std::string &method, int tries) {
    std::string host;
    int baseline;
    {
        std::lock_guard lock(roomLock);
        host = awaited.host;
        // At least 1, for the host: with a baseline still at 0, the host alone in the room would
        // pass for our join.
        baseline = std::max(awaited.baseline, 1);
    }
    auto joined = [&] {
        roomRecord room = hostRoomActive(host);
        return room.found && room.numplayers > baseline;
    };
    // Checked before any press, because a further CRO in a lobby already joined could do something
    // else there.
    if (joined()) {
        logf("[nav] already in the host's room (joined during navigation)");
        return true;
    }
    // Zero or a negative count asks for the default of 5 attempts.
    if (tries < 1) tries = 5;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        setDriveDesc("joining the lobby");
        pressBtn("CRO", method);
        // Each attempt has 45 s to show up in the server's count, looked at every 3 s, before the
        // press is judged to have failed.
        PacedDeadline window(45s);
        while (!window.passed()) {
            navPause(3s);
            if (joined()) {
                logf("[nav] joined the host's room on attempt %d", attempt);
                return true;
            }
        }
        logf("[nav] join attempt %d did not take, retrying", attempt);
        setDriveDesc("still connecting, trying again");
        pressBtn("CRO", method);
        navPause(2500ms);
    }
    logf("[nav] could not confirm the join after %d attempts", tries);
    sendEventRich("error", lastGameId(), kdformat("pressed join %d times, never appeared in host %s's room", tries, host),
                  {{"code", "join_unconfirmed"}});
    return false;
}

// Up to three rounds of the same presses, TRI, DU and CRO, with pauses for the game's menu to
// follow. As with joining, the server's room record decides whether it worked.
bool leaveOwnLobby(const std::string &method) {
    const std::string own = ownProfile();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        pressBtn("TRI", method);
        navPause(2200ms);
        pressBtn("DU", method);
        navPause(1200ms);
        pressBtn("CRO", method);
        navPause(3500ms);
        // Each round allows 25 s for the record to vanish or go stale. The deadline is tested
        // after the look, so there is at least one look per round.
        PacedDeadline deadline(25s);
        for (;;) {
            // A record older than 15 s is one the server no longer refreshes.
            roomRecord room = hostRoomActive(own);
            if (!room.found || room.age_s > 15) {
                logf("[nav] left our own room after %d attempt(s)", attempt);
                return true;
            }
            if (deadline.passed()) break;
            navPause(3s);
        }
    }
    logf("[nav] could not leave our own room");
    return false;
}

// The LAN address.

std::string localLANIP() {
    // AI_NUMERICHOST rules out a name lookup: lanProbeAddr must be a numeric address, and anything
    // else gives an empty result. The family is left open, so IPv4 and IPv6 both work.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *target = nullptr;
    if (getaddrinfo(settings.lanProbeAddr.c_str(), "80", &hints, &target) != 0 || !target) return "";
    std::string address;
    int fd = socket(target->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting a datagram socket only picks the route; nothing is sent.
    if (fd >= 0 && connect(fd, target->ai_addr, target->ai_addrlen) == 0) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        char text[INET6_ADDRSTRLEN] = {};
        // After the connect, the socket's own end holds the local address the system chose for
        // that route; NI_NUMERICHOST writes it as digits.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 &&
            getnameinfo(reinterpret_cast<sockaddr *>(&local), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
                0)
            address = text;
    }
    // Success and failure both come through here; the descriptor is closed only if the socket was
    // opened.
    if (fd >= 0) close(fd);
    freeaddrinfo(target);
    return address;
}

void publishLANAddress() {
    std::string lan = localLANIP();
    if (lan.empty()) return;
    SrvAnswer answer = srvGateRoomLAN(ownProfile(), lan);
    if (!answer.ok()) logf("[nav] could not publish LAN address %s: %v (code %d)", lan, answer.error, answer.status);
    else logf("[nav] published LAN address %s for same-network guests", lan);
}

// Never returns, so it needs a thread of its own. It sleeps first: the first publication comes
// after 30 s at the earliest, and rounds without a running emulator are skipped.
void keepLANAddressPublished() {
    for (;;) {
        pacedSleep(30s);
        if (engineRunning()) publishLANAddress();
    }
}

// The drive state.

void setDriveDesc(const std::string &text) {
    std::lock_guard lock(driveLock);
    drive.phase = text;
}

void markDriveFailed() {
    std::lock_guard lock(driveLock);
    drive.ok = false;
}

// Routes.

namespace {

const char *const badDriveRole = "role must be login, watch, host or guest";
const char *const noOnlineGame = "no online game is running";
const char *const otherGameRunning = "another game is running";

// The script of a role other than host; empty for an unknown role.
std::optional<navScript> fixedScript(const std::string &role) {
    // Returns a copy, which the caller may cut or move. The host is left out because
    // apiCoplayDrive builds that script from the chosen city and mode.
    if (role == "login") return loginScript;
    if (role == "watch") return watchScript;
    if (role == "guest") return guestScript;
    return std::nullopt;
}

// A missing or malformed number gives 0, and one beyond int is clamped to its limits.
int integerParam(const Request &req, const char *name) {
    long long value;
    if (!parseInteger(queryValue(req, name), value)) return 0;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A key left down for minutes would keep the game's input stuck: values
// beyond 10 s take the default, as anything that is no non-negative integer.
std::chrono::milliseconds pressTiming(const Request &req, const char *name, std::chrono::milliseconds fallback) {
    long long value;
    if (!parseInteger(queryValue(req, name), value) || value < 0 || value > 10000) return fallback;
    return std::chrono::milliseconds(value);
}

std::vector<std::string> keyList(const std::string &text) {
    std::vector<std::string> keys;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // Without a further comma, comma is npos and the count reaches past the end, which substr
        // cuts to the rest of the text. Blank parts are dropped: "CRO, ,DU" gives CRO and DU.
        std::string key = trimSpace(std::string_view(text).substr(start, comma - start));
        if (!key.empty()) keys.push_back(key);
        if (comma == std::string::npos) return keys;
        start = comma + 1;
    }
}

} // namespace

// The role and the game are checked before any shared state changes, so a refused request leaves a
// running drive, its stop and the awaited host alone. The script itself runs on a detached thread,
// and the page follows it through apiCoplayDriveState.
void apiCoplayDrive(const Request &req, Response &res) {
    std::string role = queryValue(req, "role");
    logf("[nav] drive requested: role=%q", role);
    navScript script;
    std::string hostgs = queryValue(req, "hostgs");
    if (role == "host") {
        script = hostNavWith(integerParam(req, "city"), integerParam(req, "mode"));
        if (queryValue(req, "stop") == "setup") {
            // Keeps the script up to and including its first untilSetup step and drops the rest.
            // Without such a step it stays whole.
            auto setup = std::find_if(script.begin(), script.end(), [](const navStep &s) { return s.untilSetup; });
            if (setup != script.end()) script.erase(setup + 1, script.end());
        }
    } else if (std::optional<navScript> fixed = fixedScript(role)) {
        if (role == "guest") logf("[nav] guest drive: host profileid = %q", hostgs);
        script = std::move(*fixed);
    } else {
        logf("[nav] refusing drive: unknown role %q", role);
        writeError(res, 400, badDriveRole);
        return;
    }
    // Keys go only into an online game, and only into the one the drive was
    // asked for: the drive stops when that game ends.
    std::optional<RunningGame> game = runningGame();
    if (!game || !game->online) {
        logf("[nav] refusing drive: no online game is running");
        writeError(res, 409, noOnlineGame);
        return;
    }
    if (std::string wanted = queryValue(req, "game"); !wanted.empty() && wanted != lastGameId()) {
        logf("[nav] refusing drive: %q is not the running game", wanted);
        writeError(res, 409, otherGameRunning);
        return;
    }
    // The start value tells one run from the next: if the same game is quit and launched again,
    // the values differ and the old drive stops instead of pressing keys in the new run.
    auto stop = std::make_shared<navStop>([start = game->start] {
        std::optional<RunningGame> now = runningGame();
        return !now || now->start != start;
    });
    {
        std::lock_guard lock(driveLock);
        // Tested and set under one lock, so two requests at once cannot both start a drive. The
        // second is answered with "already", and driveStop still belongs to the first.
        if (drive.running) {
            logf("[nav] drive already running, ignoring role=%q", role);
            writeJSON(res, json{{"ok", true}, {"already", true}});
            return;
        }
        drive.running = true;
        drive.done = false;
        drive.ok = true;
        driveStop = stop;
    }
    // Only a drive that starts replaces the awaited host.
    if (role == "guest") setAwaitedHost(hostgs);
    // Started after the awaited host is set, so a guest script finds it. driveLock is taken only
    // once the script has ended, because setDriveDesc and markDriveFailed need it meanwhile.
    std::thread([script = std::move(script), stop] {
        bool ended = driveWithGate(script, navPost, stop);
        std::lock_guard lock(driveLock);
        drive.running = false;
        drive.done = true;
        // Only ever lowered: a failure noted by markDriveFailed stands even if the script ran to
        // its end.
        if (!ended) drive.ok = false;
    }).detach();
    writeJSON(res, json{{"ok", true}, {"started", true}});
}

void apiCoplayStop(const Request &, Response &res) {
    std::shared_ptr<navStop> stop;
    bool running;
    {
        std::lock_guard lock(driveLock);
        stop = driveStop;
        running = drive.running;
    }
    logf("[nav] drive stop requested%s", running ? "" : " (no drive running)");
    // Null until a first drive has started. It is called on a copy, after driveLock is released.
    if (stop) stop->stop("cancelled");
    writeJSON(res, json{{"ok", true}, {"stopped", running}});
}

void apiCoplayDriveState(const Request &, Response &res) {
    // Held so that the four values come from one moment, never running from before a drive's end
    // with done from after it.
    std::lock_guard lock(driveLock);
    writeJSON(res, json{{"running", drive.running}, {"done", drive.done}, {"phase", drive.phase}, {"ok", drive.ok}});
}

void apiCoplayOptions(const Request &, Response &res) {
    writeJSON(res, json{{"cities", navCities}, {"modes", navModes}});
}

void apiCoplayConns(const Request &, Response &res) { writeJSON(res, json{{"ports", nullptr}}); }

namespace {
std::atomic<int> pressesRunning{0};
} // namespace

int pressesInFlight() { return pressesRunning.load(); }

void apiCoplayPress(const Request &req, Response &res) {
    std::vector<std::string> keys = keyList(queryValue(req, "keys"));
    std::chrono::milliseconds hold = pressTiming(req, "hold", 190ms), gap = pressTiming(req, "gap", 460ms),
                              focus = pressTiming(req, "focus", 700ms);
    std::string method = queryValue(req, "method");
    bool nofocus = queryValue(req, "nofocus") == "1";
    // Counted before the thread exists, so pressesInFlight already includes it when the route
    // answers.
    ++pressesRunning;
    std::thread([=] {
        // The destructor takes the press off the count when the thread's function ends, after the
        // last key is up again.
        struct Done {
            ~Done() { --pressesRunning; }
        } done;
        if (!nofocus) {
            focusEngine();
            pacedSleep(focus);
        }
        // Keys go down and up one after another and never overlap. With the default timings, two
        // keys take 700 + 2 × (190 + 460) = 2000 ms.
        for (const std::string &key : keys) {
            injectPad(key, true);
            pacedSleep(hold);
            injectPad(key, false);
            pacedSleep(gap);
        }
        logf("[nav] probe pressed %v (method=%q nofocus=%v hold=%s gap=%s focus=%s)", keys, method, nofocus, hold, gap,
             focus);
    }).detach();
    writeJSON(res, json{{"ok", true}, {"keys", keys}, {"method", method}, {"nofocus", nofocus}});
}

void apiCoplayRowSig(const Request &req, Response &res) {
    // Any row other than "mode" reads rowRect. When no signature can be had, ok is false and sig
    // is null.
    std::optional<std::vector<int>> signature = rowSignature(queryValue(req, "row") == "mode" ? modeRect : rowRect);
    writeJSON(res, json{{"ok", signature.has_value()}, {"sig", signature ? json(*signature) : json(nullptr)}});
}

void apiCoplayScreen(const Request &, Response &res) {
    writeJSON(res, json{{"race_setup", onRaceSetupScreen()}});
}

// Runs a script without asking for an online game and without touching running or done, though its
// hooks still write phase and ok. The host role takes the ready hostScript instead of one built
// from a city and mode.
void apiCoplayTestNav(const Request &req, Response &res) {
    std::string role = queryValue(req, "role");
    std::optional<navScript> script = role == "host" ? std::optional(hostScript) : fixedScript(role);
    if (!script) {
        writeError(res, 400, badDriveRole);
        return;
    }
    if (role == "guest") setAwaitedHost(queryValue(req, "hostgs"));
    bool hidden = queryValue(req, "hidden") == "1";
    // Read before the script is moved into the thread, after which its size could not be relied
    // on.
    size_t steps = script->size();
    std::thread([script = std::move(*script), hidden] {
        driveWithGate(script, hidden ? navPost : navExt, std::make_shared<navStop>());
    }).detach();
    writeJSON(res, json{{"ok", true}, {"steps", steps}, {"hidden", hidden}});
}

void apiCoplayPending(const Request &, Response &res) {
    std::optional<pendingConnect> taken;
    {
        std::lock_guard lock(pendingLock);
        // Swapping with an empty optional reads and clears in one step under the lock, so a
        // request is handed out once even if two polls arrive together.
        taken.swap(pending);
    }
    if (!taken) {
        writeJSON(res, json::object());
        return;
    }
    writeJSON(res, json{{"role", taken->role}, {"game", taken->game}, {"peer", taken->peer}, {"hostgs", taken->hostgs}});
}

void apiCoplayTestConnect(const Request &req, Response &res) {
    std::string role = queryValue(req, "role");
    if (role != "host" && role != "guest") {
        writeError(res, 400, "role must be host or guest");
        return;
    }
    std::string peer = queryValue(req, "peer");
    {
        std::lock_guard lock(pendingLock);
        // A request not yet fetched is replaced, not queued.
        pending = pendingConnect{role, queryValue(req, "game"), peer.empty() ? "your friend" : peer, ""};
    }
    writeJSON(res, json{{"ok", true}, {"role", role}});
}
