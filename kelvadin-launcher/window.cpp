// The launcher window: runUI and its hooks, the screen capture, the openers
// and the window routes. Window work happens only on the window thread; the
// hooks queue to it.
#include "window.h"
#include "logging.h"
#include "native/native.h"
#include "settings.h"
#include "hostfacts.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

extern char **environ;

WindowHook<void(bool on)> bootFSHook;
WindowHook<void(const std::string &script)> evalHook;
WindowHook<void()> askMicHook;
WindowHook<void(bool on)> keepAwakeHook;
WindowHook<std::string()> micStatusHook;
WindowHook<bool()> allowMicHook;

namespace {

[[noreturn]] void blockForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

std::string microphoneStatusText() {
    switch (kd_microphone_status()) {
    case 1: return "granted";
    case 2: return "refused";
    default: return "ask";
    }
}

void installHooks(const std::shared_ptr<native::Window> &window) {
    bootFSHook.set([window](bool on) {
        native::windowDispatch(window.get(), [window, on] { kd_bootfs(window.get(), on); });
    });
    evalHook.set([window](const std::string &script) {
        native::windowDispatch(window.get(), [window, script] { native::windowEval(window.get(), script); });
    });
    askMicHook.set([window] { native::windowDispatch(window.get(), kd_ask_microphone); });
    keepAwakeHook.set([window](bool on) { native::windowDispatch(window.get(), [on] { kd_keep_awake(on); }); });
    micStatusHook.set(microphoneStatusText);
    allowMicHook.set([window] {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> attached = answer->get_future();
        // The queued work holds the only reference: when the window drops it
        // unrun, the promise breaks and the wait below ends.
        native::windowDispatch(window.get(), [window, answer = std::move(answer)] {
            answer->set_value(kd_allow_microphone(window.get()) == 1);
        });
        try {
            return attached.get();
        } catch (const std::future_error &) {
            return false;  // the window closed before it ran
        }
    });
}

// Makes the microphone usable in the page as early as possible; the first
// tries wait until the event loop runs.
void attachMicrophoneHandler() {
    const int tries = 60;
    const int pauseMs = 150;
    for (int attempt = 0; attempt < tries; ++attempt) {
        auto allow = allowMicHook.get();
        if (allow && allow()) {
            if (attempt > 0) logf("[voice] microphone permission handler attached after %dms", attempt * pauseMs);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    logErrorf("[voice] could not attach the microphone permission handler; voice will not be able to open the "
         "microphone in this window");
}

std::mutex inputPromptLock;
bool inputPromptAsked = false;

bool readWholeFile(const std::string &path, std::string &bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // Read at its size into the caller's string, whose memory may be reused.
    std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(size_t(size));
    return in.seekg(0).read(bytes.data(), size).gcount() == size;
}

} // namespace

bool showWindow(const std::string &url) {
    if (settings.noBrowser) return false;
    std::shared_ptr<native::Window> window = native::windowCreate(settings.appName, 1280, 800, 900, 620);
    if (!window) {
        logf("[window] no display to open a window on; the page is at %s", url);
        return false;
    }
    installHooks(window);
    std::thread(attachMicrophoneHandler).detach();
    native::windowNavigate(window.get(), url);
    native::windowRun(window.get());
    native::windowDestroy(window.get());
    return true;
}

void runUI(const std::string &url) {
    if (!showWindow(url)) blockForever();
}

// Each capture gets a fresh private folder: nobody else can plant or read the
// file, and no earlier picture can ever be returned.
bool captureScreen(std::string &png, std::string &error) {
    std::string tempDir = envValue("TMPDIR");
    if (tempDir.empty()) tempDir = "/tmp";
    std::string pattern = tempDir + "/ow-shot-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        error = "cannot create a capture folder in " + tempDir + ": " + std::strerror(errno);
        return false;
    }
    std::string path = std::string(folder.data()) + "/ow-shot.png";
    bool captured = native::captureScreenPNG(path, error);
    if (captured && !readWholeFile(path, png)) {
        error = "cannot read " + path;
        captured = false;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder.data(), ec);
    return captured;
}

void askInputTrustOnce() {
    if (ow_ax_trusted(0) == 1) return;
    {
        std::lock_guard lock(inputPromptLock);
        if (inputPromptAsked) return;
        inputPromptAsked = true;
    }
    std::thread([] { ow_ax_trusted(1); }).detach();
}

void openInputSettings() { logf("[window] input access has no settings pane to open on this platform"); }

void openMicSettings() { logf("[window] microphone access has no settings pane to open on this platform"); }

bool openURL(const std::string &url, std::string &error) {
    // One argument and no shell: the address reaches the opener as it is.
    char *const argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url.c_str()), nullptr};
    pid_t pid;
    int failed = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    if (failed) {
        error = std::string("could not start xdg-open: ") + std::strerror(failed);
        logErrorf("[window] %s for %q", error, url);
        return false;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reaped, never waited for
    return true;
}

void apiBootFS(const Request &req, Response &res) {
    if (auto hook = bootFSHook.get()) hook(queryValue(req, "on") == "1");
    writeNoContent(res);
}

void apiShot(const Request &, Response &res) {
    std::string png, error;
    if (!captureScreen(png, error) || png.empty()) {
        writeError(res, 500, "capture failed");
        return;
    }
    res.status = 200;
    res.set_content(png, "image/png");
}

void apiShotWin(const Request &, Response &res) {
    writeError(res, 500, "window capture failed: not supported on this platform");
}

void apiHide(const Request &, Response &res) { writeNoContent(res); }

void apiHostPerms(const Request &req, Response &res) {
    if (queryValue(req, "request") == "1") {
        if (ow_screen_preflight() != 1) ow_screen_request();
        if (ow_ax_trusted(0) != 1) ow_ax_trusted(1);
    }
    writeJSON(res, nlohmann::json{{"needs", true},
                                  {"screen", ow_screen_preflight() == 1},
                                  {"input", ow_ax_trusted(0) == 1},
                                  {"os", hostOS}});
}

void apiVoiceMicSettings(const Request &, Response &res) {
    openMicSettings();
    writeJSON(res, nlohmann::json{{"ok", true}});
}

void apiControlsPermission(const Request &, Response &res) {
    openInputSettings();
    writeJSON(res, nlohmann::json{{"ok", true}});
}
