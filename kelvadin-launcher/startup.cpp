// The launcher's entry and exit: start-up in order, the second-instance
// probe, the port choice, the signal watcher and the end of the process.
#include "startup.h"
#include "account.h"
#include "coplay.h"
#include "downloads.h"
#include "files.h"
#include "hub.h"
#include "launch.h"
#include "logging.h"
#include "native/native.h"
#include "gsidentity.h"
#include "relayprobe.h"
#include "playable.h"
#include "settings.h"
#include "shortcuts.h"
#include "telemetry.h"
#include "update.h"
#include "voice.h"
#include "web.h"
#include "window.h"

#include <arpa/inet.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void startTask(void (*task)()) { std::thread(task).detach(); }

// Ends the process at once: background tasks and the server are still
// running, so static destructors must not run under them.
[[noreturn]] void endProcess() {
    std::fflush(nullptr);
    _exit(0);
}

int millisLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket to be ready for the given events until the deadline.
bool waitReady(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        int left = millisLeft(deadline);
        if (left == 0) return false;
        int n = ::poll(&p, 1, left);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

int connectWithin(const std::string &hostPort, Clock::time_point deadline) {
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    int port = std::atoi(hostPort.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return -1;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &addr.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) return fd;
    int err = 0;
    socklen_t len = sizeof err;
    if (errno == EINPROGRESS && waitReady(fd, POLLOUT, deadline) &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Decodes a chunked body as far as it has arrived.
std::string dechunk(const std::string &raw) {
    std::string out;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t eol = raw.find("\r\n", pos);
        if (eol == std::string::npos) break;
        size_t size = std::strtoul(raw.c_str() + pos, nullptr, 16);
        if (size == 0) break;
        out += raw.substr(eol + 2, size);
        pos = eol + 2 + size + 2;
    }
    return out;
}

// The signal watcher learns of SIGINT and SIGTERM through this pipe; until
// it is installed the signals keep their default action.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    char byte = 1;
    ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    (void)ignored;
}

void voiceStopOnSignal() {
    char byte;
    while (::read(signalPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    voiceStopForSession("app closing");
    voiceStopOnExit();
    endProcess();
}

void startSignalWatcher() {
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    startTask(voiceStopOnSignal);
}

// Each connection holds a file; the usual soft limit of 1,024 is below what
// the connection bound and the launcher's own files need together.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::vector<std::string> candidatePorts() {
    if (settings.portSet) return {settings.port};
    return {"8777", "8778", "8799", "8850", "9137"};
}

} // namespace

bool isOurServer(const std::string &hostPort) {
    const size_t bodyLimit = 64;
    auto deadline = Clock::now() + std::chrono::milliseconds(900);
    int fd = connectWithin(hostPort, deadline);
    if (fd < 0) return false;
    std::string request = "GET /whoami HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
    size_t sent = 0;
    while (sent < request.size()) {
        if (!waitReady(fd, POLLOUT, deadline)) break;
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    // Enough of the body to hold the limit even with chunk framing.
    const size_t enoughBody = 2 * bodyLimit;
    std::string raw;
    size_t headerEnd = std::string::npos;
    while (sent == request.size()) {
        if (headerEnd != std::string::npos && raw.size() - (headerEnd + 4) >= enoughBody) break;
        if (!waitReady(fd, POLLIN, deadline)) break;
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
        if (headerEnd == std::string::npos) {
            headerEnd = raw.find("\r\n\r\n");
            if (headerEnd == std::string::npos && raw.size() > 64 * 1024) break;
        }
    }
    ::close(fd);
    if (headerEnd == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) return false;
    std::string headers = raw.substr(0, headerEnd);
    for (char &c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string body = raw.substr(headerEnd + 4);
    if (headers.find("\r\ntransfer-encoding: chunked") != std::string::npos) body = dechunk(body);
    if (body.size() > bodyLimit) body.resize(bodyLimit);
    size_t first = body.find_first_not_of(" \t\r\n\v\f");
    size_t last = body.find_last_not_of(" \t\r\n\v\f");
    std::string trimmed = first == std::string::npos ? "" : body.substr(first, last - first + 1);
    return trimmed == "kelvadin-launcher-v1";
}

void voiceStopOnExit() {
    std::string secret = hubSecret();
    if (secret.empty()) return;
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    std::thread([wait, secret] {
        hubPost("/voice/gone", nullptr, secret);
        std::lock_guard lock(wait->mutex);
        wait->finished = true;
        wait->done.notify_all();
    }).detach();
    std::unique_lock lock(wait->mutex);
    wait->done.wait_for(lock, std::chrono::seconds(2), [&] { return wait->finished; });
}

namespace {

// The background tasks start once the service has answered its first
// request: their requests, threads and the HTTP client's set-up would
// otherwise delay that answer.
void startBackgroundTasks() {
    startTask(ensureAnonToken);
    startTask(keepRelaysMeasured);
    startTask(reportStartup);

    startTask(importBundledDemo);
    startTask(gsEnsureProvisioned);
    startTask(keepLANAddressPublished);
    startTask(updateLoop);

    startTask(hubHeartbeatLoop);

    startDownloadWorker();
}

// A start while a launcher already runs only shows that launcher's page. It
// runs none of the start-up's work: the running launcher owns the log's
// past lines, the files, the downloads and the hub, and a second demo
// import, heartbeat or download worker would compete with its own.
[[noreturn]] void showRunningLauncher(const std::string &url) {
    joinRunningLog();
    logf("[app] second start: launcher already running on %s", url);
    // A start that shows a window is counted like any other, but only under
    // the running launcher's device identity: making one here could race
    // the running launcher making its own.
    devFile stored;
    if (!settings.noBrowser && readDeviceFile(stored)) sendEventRich("open", "", "");
    showWindow(url);
    endProcess();
}

} // namespace

void runLauncher() {
#if defined(__GLIBC__)
    // Blocks of a megabyte and more (the overlay's pictures, drawn at three
    // times their size, are several) get pages of their own, returned when
    // freed. Left to itself the allocator raises that bound to the largest
    // block freed and then keeps such blocks, freed, in the arena of the
    // thread that drew them; each game's overlay is a new thread, so every
    // game left megabytes behind in one more arena.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // A closed peer must end a write with an error, not the process.
    signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();

    loadSettings();
    // Before anything that writes in the config folder: the log, the sweep
    // of temporaries and the state files may be the running launcher's.
    std::vector<std::string> ports = candidatePorts();
    for (const std::string &port : ports)
        if (isOurServer("127.0.0.1:" + port)) showRunningLauncher("http://127.0.0.1:" + port);

    setupLogging();
    native::prepareThreads();
    removeLeftoverTemporaries(configDir());

    loadAccount();
    loadHubCreds();
    adoptRunningGame();

    static WebService service;
    std::string bound;
    for (const std::string &port : ports) {
        if (service.bind(port)) {
            bound = port;
            break;
        }
    }
    if (bound.empty()) {
        logErrorf("could not bind any port");
        endProcess();
    }
    std::string address = "127.0.0.1:" + bound;
    logf("%s launcher on http://%s  (bench=%s games=%s)", settings.appName, address, settings.benchBase,
         settings.gamesDir);

    // A signal that comes with the first answer already ends the process cleanly.
    startSignalWatcher();
    std::thread([] { service.serve(); }).detach();
    // With push-to-talk on, the key watch loads the X11 layer: not before the
    // first answer.
    keyWatchApply();
    // Their threads, requests and libraries would compete with the first
    // answer; the window's page or a second launch asks for it soon.
    startTask([] {
        service.waitFirstAnswer(std::chrono::milliseconds(500));
        startBackgroundTasks();
    });

    runUI("http://" + address);
    voiceStopOnExit();
    endProcess();
}
