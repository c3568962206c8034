// The launch road: the claim that keeps one emulator at a time, the road
// from a game id to a running emulator, the watcher that sees it end, and
// the routes that start and report a game.
#include "launch.h"
#include "controls.h"
#include "diskcheck.h"
#include "duck.h"
#include "enginedata.h"
#include "files.h"
#include "gamefiles.h"
#include "gfxprofile.h"
#include "gsidentity.h"
#include "hub.h"
#include "logging.h"
#include "native/native.h"
#include "netconfig.h"
#include "online.h"
#include "overlay.h"
#include "playable.h"
#include "session.h"
#include "settings.h"
#include "telemetry.h"
#include "titles.h"
#include "voice.h"
#include "window.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

extern char **environ;

std::mutex hubLock;
CurrentGame currentGame;
void (*gameLoadSink)(double cpuSeconds, double wallSeconds) = gfxRecordSession;

namespace {

using Clock = std::chrono::steady_clock;

struct LaunchState {
    pid_t pid = 0;        // the last started emulator; 0 when none or exited
    uint64_t began = 0;   // its process start time, which no later holder of its pid shares
    bool died = false;    // it exited within bootGrace of its start
    bool online = false;  // the last start asked for online play
    bool launching = false;
    uint64_t start = 0;   // number of the last start
};

std::mutex engineLock;
LaunchState launchState;

// A game outlives the launcher that started it (closing the window leaves it
// running): this record of it in the config folder lets the launcher opened
// next hold Play for it. The lock makes each look-and-change of the file one
// step.
const char *const runningGameFile = "running-game.json";
std::mutex runningGameLock;

const char *const alreadyRunningBody = R"({"ok":false,"error":"already running"})";
const char *const biosMissingAnswer =
    "A file the console needs is missing and the app could not restore it. This is our problem to fix, not "
    "something you need to find yourself. Please get in touch and we will sort it out.";
const char *const overlayTestGame = "Midnight Club 3 - DUB Edition Remix (USA).iso";
const uint64_t lowDiskBytes = 1ull << 30;

// Whether the emulator is still the process under its pid.
bool stillRunning(pid_t pid, uint64_t began) {
    return processAlive(pid) && (began == 0 || processStartTime(pid) == began);
}

void recordRunningGame(pid_t pid, const std::string &id, bool online) {
    nlohmann::ordered_json record = {{"pid", pid}, {"began", processStartTime(pid)}, {"id", id}, {"online", online}};
    std::lock_guard lock(runningGameLock);
    if (!writeConfigFile(runningGameFile, record.dump(), 0644))
        logErrorf("[play] could not note the running game in %s", configFilePath(runningGameFile));
}

// Removes the record when it is the one of that emulator.
void forgetRunningGame(pid_t pid) {
    std::lock_guard lock(runningGameLock);
    std::string path = configFilePath(runningGameFile), bytes;
    if (!readFileBytes(path, bytes)) return;
    nlohmann::json record = nlohmann::json::parse(bytes, nullptr, false);
    if (record.is_object() && record.value("pid", nlohmann::json()) == pid) ::unlink(path.c_str());
}

// The game an earlier run left running is no child of this one: its end is
// seen by looking.
void watchAdoptedGame(pid_t pid, uint64_t began, uint64_t start) {
    while (stillRunning(pid, began)) std::this_thread::sleep_for(std::chrono::seconds(1));
    noteEngineExited(start, false);
    forgetRunningGame(pid);
    logf("[play] the game left running by an earlier run has ended (pid %d)", pid);
    hubBeatOnce();
}

bool pathExists(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::string biosFolder() { return (std::filesystem::path(engineDataDir()) / "bios").string(); }

// "online", "state" and "on" are set only by exactly "1".
bool flagSet(const Request &req, const char *name) { return queryValue(req, name) == "1"; }

std::string seconds1(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string waitOutcome(int waitError, int status) {
    if (waitError) return std::strerror(waitError);
    if (WIFSIGNALED(status)) return std::string("signal: ") + strsignal(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

void sendError(const std::string &code, const std::string &game, const std::string &message) {
    sendEventRich("error", game, message, {{"code", code}});
}

// A Play that started nothing, logged with its reason for a user's report.
void logNotStarted(const std::string &id, const std::string &why) {
    logErrorf("[play] did not start %s: %v", id, why);
}

// One started emulator, as its watcher knows it.
struct Watched {
    pid_t pid;
    uint64_t start;
    Clock::time_point startedAt;
    std::string id;
    std::function<void()> cleanup;
};

std::atomic<int> watchersRunning{0};

void watchEngine(Watched game) {
    struct Done {
        ~Done() { --watchersRunning; }
    } done;
    int status = 0;
    struct rusage usage {};
    int waitError = 0;
    while (::wait4(game.pid, &status, 0, &usage) < 0) {
        if (errno == EINTR) continue;
        waitError = errno;
        break;
    }
    std::chrono::duration<double> lived = Clock::now() - game.startedAt;
    overlayStop();
    voiceStopForSession("game ended");
    if (!waitError) gameLoadSink(processorSeconds(usage), lived.count());

    nlohmann::json extra = {{"secs", static_cast<int64_t>(lived.count())}};
    SessionSummary session = sessionSummary();
    if (session.online) {
        extra["online"] = 1;
        if (session.peakPeers > 0) extra["peers"] = session.peakPeers;
    }
    sendEventRich("playend", game.id, "", extra);

    if (auto keepAwake = keepAwakeHook.get()) keepAwake(false);
    duckRelease();
    game.cleanup();

    bool atBoot = diedAtBoot(lived);
    noteEngineExited(game.start, atBoot);
    forgetRunningGame(game.pid);
    // Friends see the game end now, not at the next beat.
    hubBeatOnce();
    if (!atBoot) return;
    std::string message = "exited after " + seconds1(lived.count()) + "s";
    std::string why = whyEngineWontStart();
    if (!why.empty()) message += " | " + why;
    sendError("engine_died_on_boot", game.id, message);
    logErrorf("[play] engine exited immediately after %ss: %v", seconds1(lived.count()),
              waitOutcome(waitError, status));
}

// Writes the network section for a live game; the outcome sets the warning.
void configureOnline(const std::string &id, const std::string &dns) {
    NetConfig net = configurePCSX2Online(dns);
    if (net.err.empty()) {
        netConfigWarn(false);
        return;
    }
    logErrorf("[online] auto-config failed for %s at %s: %v", id, pcsx2IniPath(), net.err);
    sendError("net_config_failed", id, net.err);
    netConfigWarn(true);
}

std::vector<std::string> engineArguments(const std::string &id, bool online, bool fromState,
                                         const std::string &image) {
    std::vector<std::string> args = {"-nogui", "-fastboot", "-fullscreen"};
    if (online && fromState) {
        LoginState login = gsEnsureLoginState();
        if (login.slot >= 1) {
            args.push_back("-state");
            args.push_back(std::to_string(login.slot));
            logf("[play] online: booting from the sign-in savestate (slot %d)", login.slot);
        } else {
            logf("[play] online: no sign-in savestate available (%v); cold booting", login.err);
            sendError("no_login_state", id, login.err);
        }
    }
    args.push_back("--");
    args.push_back(image);
    return args;
}

// The road from a granted claim to a started emulator. Every answer but the
// last is a failure, after which the caller releases the claim.
bool launchGame(const Request &req, Response &res, const std::string &id, bool online) {
    ResolvedGame game = resolveGameFile(id);
    if (!game.err.empty()) {
        if (game.err == "file does not exist") {
            logNotStarted(id, "not downloaded");
            writeError(res, 404, "not downloaded");
            return false;
        }
        logNotStarted(id, game.err);
        sendError("prepare_failed", id, game.err);
        writeError(res, 500, "couldn't prepare this game — you may be low on disk space");
        return false;
    }
    const std::string engine = settings.enginePath;
    if (!pathExists(engine)) {
        game.cleanup();
        logNotStarted(id, "no game engine at " + engine);
        sendError("engine_missing", id, engine);
        writeError(res, 500, "Game engine not found at " + engine);
        return false;
    }
    seedEngineData();
    ensureBiosSelected(pcsx2IniPath());
    if (!biosUsable(biosFolder())) {
        game.cleanup();
        logNotStarted(id, "the console file is missing and could not be restored");
        sendError("bios_missing", id, "the console file is missing and could not be restored");
        writeError(res, 500, biosMissingAnswer);
        return false;
    }
    if (online || onlineLive(id)) configureOnline(id, queryValue(req, "dns"));
    if (std::string err = ensureEngineUIConfig(); !err.empty()) logErrorf("[play] ui config: %v", err);
    if (std::string err = applyControls(id); !err.empty()) logErrorf("[play] controls: %v", err);
    std::vector<std::string> args = engineArguments(id, online, flagSet(req, "state"), game.path);
    if (std::string err = applyPictureSettings(); !err.empty())
        logErrorf("[picture] could not apply the picture setting: %v", err);

    EngineStart started = startEngine(engine, args);
    if (started.pid <= 0) {
        game.cleanup();
        logNotStarted(id, "launch failed: " + started.err);
        sendError("launch_failed", id, started.err);
        writeError(res, 500, "launch failed: " + started.err);
        return false;
    }
    Clock::time_point startedAt = Clock::now();
    logf("[play] started %s%s from %s (pid %d)", id, online ? " online" : "",
         std::filesystem::path(game.path).filename().string(), started.pid);

    if (auto keepAwake = keepAwakeHook.get()) keepAwake(true);
    sessionBegin(online);
    {
        std::lock_guard lock(hubLock);
        currentGame.id = id;
    }
    sendEventRich("play", id, "");
    uint64_t start = noteEngineStarted(started.pid, online);
    recordRunningGame(started.pid, id, online);

    // Started before the watcher, so an emulator that exits at once still
    // finds an overlay to stop.
    overlayStart(id);
    ++watchersRunning;
    std::thread(watchEngine, Watched{started.pid, start, startedAt, id, game.cleanup}).detach();
    std::thread([id] {
        {
            std::lock_guard lock(hubLock);
            currentGame.title = displayTitle(withoutISO(id));
        }
        hubBeatOnce();
    }).detach();
    writeJSON(res, nlohmann::json{{"ok", true}});
    return true;
}

} // namespace

int watchersInFlight() { return watchersRunning.load(); }

bool claimLaunch() {
    std::lock_guard lock(engineLock);
    if (launchState.launching) return false;
    if (launchState.pid != 0 && !launchState.died && stillRunning(launchState.pid, launchState.began)) return false;
    launchState.launching = true;
    return true;
}

void releaseLaunch() {
    std::lock_guard lock(engineLock);
    launchState.launching = false;
}

bool engineRunning() {
    pid_t pid;
    uint64_t began;
    {
        std::lock_guard lock(engineLock);
        if (launchState.pid == 0 || launchState.died) return false;
        pid = launchState.pid;
        began = launchState.began;
    }
    if (stillRunning(pid, began)) return true;
    std::lock_guard lock(engineLock);
    if (launchState.pid == pid) launchState.pid = 0;
    return false;
}

pid_t runningEnginePid() {
    if (!engineRunning()) return 0;
    std::lock_guard lock(engineLock);
    return launchState.pid;
}

std::optional<RunningGame> runningGame() {
    if (!engineRunning()) return std::nullopt;
    std::lock_guard lock(engineLock);
    if (launchState.pid == 0) return std::nullopt;
    return RunningGame{launchState.start, launchState.online};
}

uint64_t noteEngineStarted(pid_t pid, bool online) {
    uint64_t began = processStartTime(pid);
    std::lock_guard lock(engineLock);
    launchState.pid = pid;
    launchState.began = began;
    launchState.died = false;
    launchState.online = online;
    launchState.launching = false;
    return ++launchState.start;
}

void noteEngineExited(uint64_t start, bool atBoot) {
    std::lock_guard lock(engineLock);
    if (launchState.start != start) return;  // a newer emulator was started meanwhile
    launchState.pid = 0;
    if (atBoot) launchState.died = true;
}

void adoptRunningGame() {
    std::string path = configFilePath(runningGameFile), bytes;
    pid_t pid = 0;
    uint64_t began = 0;
    std::string id;
    bool online = false;
    {
        std::lock_guard lock(runningGameLock);
        if (!readFileBytes(path, bytes)) return;
        nlohmann::json record = nlohmann::json::parse(bytes, nullptr, false);
        if (record.is_object()) {
            nlohmann::json number = record.value("pid", nlohmann::json()), time = record.value("began", nlohmann::json());
            if (number.is_number_integer() && number.get<int64_t>() > 1 && number.get<int64_t>() <= INT_MAX)
                pid = number.get<pid_t>();
            if (time.is_number_unsigned()) began = time.get<uint64_t>();
            id = record.value("id", nlohmann::json()).is_string() ? record["id"].get<std::string>() : "";
            online = record.value("online", nlohmann::json()) == true;
        }
        // A record whose game has ended, or whose pid another program has
        // taken since, holds nothing back.
        if (pid == 0 || began == 0 || !stillRunning(pid, began)) {
            ::unlink(path.c_str());
            logf("[play] the game noted by an earlier run is no longer running");
            return;
        }
    }
    uint64_t start;
    {
        std::lock_guard lock(engineLock);
        launchState.pid = pid;
        launchState.began = began;
        launchState.died = false;
        launchState.online = online;
        start = ++launchState.start;
    }
    {
        std::lock_guard lock(hubLock);
        currentGame.id = id;
        currentGame.title = displayTitle(withoutISO(id));
    }
    logf("[play] %s, started by an earlier run, is still running (pid %d)", id, pid);
    std::thread(watchAdoptedGame, pid, began, start).detach();
}

bool diedAtBoot(std::chrono::duration<double> lived) { return lived < bootGrace; }

double processorSeconds(const struct rusage &usage) {
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string whyEngineWontStart() {
    if (!pathExists(settings.enginePath))
        return "The game engine is missing from this installation. Reinstalling the app will put it back.";
    if (!biosUsable(biosFolder()))
        return "A file the console needs is missing or damaged, usually because this computer was low on space "
               "when the app was installed. Free up some space and press Play again and it will repair itself.";
    std::optional<uint64_t> free = diskFree(settings.gamesDir);
    if (free && *free < lowDiskBytes)
        return "This computer has almost no disk space left, which stops games from starting. Free up a few "
               "gigabytes and try again.";
    return "";
}

EngineStart startEngine(const std::string &program, const std::vector<std::string> &args) {
    // The child starts in the program's folder, so a relative path would
    // no longer lead to it.
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::absolute(program, ec);
    if (ec) return {0, ec.message()};
    std::string path = executable.string();
    std::string folder = executable.parent_path().string();

    std::vector<char *> argv;
    argv.push_back(path.data());
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Not the listening socket nor any other file of the launcher: most are
    // opened by libraries without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The launcher ignores SIGPIPE and an ignored signal survives exec.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) return {0, std::strerror(failed)};
    return {pid, ""};
}

void apiPrepare(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (!id.empty()) {
        if (badGameID(res, id)) return;
        prepareGame(id);
    }
    writeNoContent(res);
}

void apiPlay(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (badGameID(res, id)) return;
    bool online = flagSet(req, "online");
    if (online) {
        auto micStatus = micStatusHook.get();
        if (micStatus && micStatus() == "ask")
            if (auto askMic = askMicHook.get()) askMic();
    }
    if (!claimLaunch()) {
        // Play while a game runs brings that game back to the front with the
        // keys, so that it does not stay hidden behind the launcher.
        logNotStarted(id, "a game is already running");
        if (pid_t running = runningEnginePid()) std::thread([running] { kd_focus_engine(running); }).detach();
        res.status = 409;
        res.set_content(alreadyRunningBody, "application/json");
        return;
    }
    if (!launchGame(req, res, id, online)) releaseLaunch();
}

void apiEngineUp(const Request &, Response &res) {
    LaunchState state;
    {
        std::lock_guard lock(engineLock);
        state = launchState;
    }
    nlohmann::ordered_json answer = {
        {"up", state.pid != 0 && kd_engine_window_up(state.pid) == 1},
        {"died", state.died},
        {"online", state.online},
        // Up or not yet, so that the page can tell a Play at once that it
        // would be refused.
        {"running", engineRunning()},
    };
    if (state.died) answer["why"] = whyEngineWontStart();
    writeJSON(res, answer);
}

void apiOnlinePrepare(const Request &req, Response &res) {
    std::string ini = pcsx2IniPath();
    // The running emulator owns its settings and its memory card: writing
    // them now would race its own writes.
    if (engineRunning()) {
        logf("[online] prepare skipped: a game is running");
        writeJSON(res, nlohmann::ordered_json{
                           {"ok", false}, {"err", "a game is running"}, {"device", ""}, {"ini", ini}});
        return;
    }
    NetConfig net = configurePCSX2Online(queryValue(req, "dns"));
    writeJSON(res, nlohmann::ordered_json{
                       {"ok", net.err.empty()}, {"err", net.err}, {"device", net.device}, {"ini", ini}});
}

void apiOverlayDebug(const Request &req, Response &res) {
    if (flagSet(req, "on")) {
        std::string id = queryValue(req, "id");
        if (id.empty()) id = overlayTestGame;
        else if (badGameID(res, id)) return;
        overlayStart(id);
    } else overlayStop();
    writeJSON(res, nlohmann::json{{"ok", true}});
}
