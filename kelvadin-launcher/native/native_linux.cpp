// The native front linked into the launcher: it loads the window module (and
// with it the overlay's panels) only when a window is made, the X11 module
// on the first call that needs the display, and keeps the states that need
// no window system (keep-awake, microphone authorisation).
#include "native.h"
#include "window_module.h"
#include "x11_module.h"
#include "../logging.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace {

bool hasGPURenderNode() {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

// Runs before main, while the process has one thread (setenv beside another
// thread's getenv is unsafe). WebKit's helper processes inherit these.
bool prepareWebViewEnvironment() {
    // Without a session bus GLib would launch one tied to the X display that
    // outlives the launcher; the accessibility bridge cannot work without it.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
    }
    // Without a GPU, WebKit's DMA-BUF renderer probes for one at length
    // before it falls back to shared memory, and GTK would load the software
    // GL driver at start for nothing: WebKit loads its own later, beside its
    // helper processes starting, instead of before them.
    if (!hasGPURenderNode()) {
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
        setenv("GDK_GL", "disable", 0);
    }
    return true;
}

[[maybe_unused]] const bool webViewEnvironmentPrepared = prepareWebViewEnvironment();

// Every display connection asks libXau for the authority file's name, which
// it builds from HOME in one static buffer that it frees and writes again:
// two threads opening their first connections at once (the overlay's and a
// request's) freed each other's and corrupted the heap. With XAUTHORITY set
// it answers that instead; the file is the one it would have named.
bool nameXAuthorityFile() {
    const char *home = std::getenv("HOME");
    if (std::getenv("XAUTHORITY") || !home || !*home) return true;
    std::string file = std::string(home) + (std::string_view(home) == "/" ? "" : "/") + ".Xauthority";
    setenv("XAUTHORITY", file.c_str(), 0);
    return true;
}

[[maybe_unused]] const bool xAuthorityFileNamed = nameXAuthorityFile();

std::atomic<void (*)(int32_t, int32_t)> stripClickHook{nullptr};
std::atomic<void (*)()> chipClickHook{nullptr};

void stripPressed(int x, int y) {
    if (auto hook = stripClickHook.load()) hook(x, y);
}

void chipPressed() {
    if (auto hook = chipClickHook.load()) hook();
}

const native::WindowModule *loadWindowModule() {
    static const native::ModuleHost host{&logLine, stripPressed, chipPressed};
    auto *entry = reinterpret_cast<decltype(&kdWindowModule)>(
        native::moduleEntry(kdWindowModuleFile, kdWindowModuleEntry));
    return entry ? entry(&host) : nullptr;
}

// Loaded once, by the first window; every other window call follows one.
const native::WindowModule *windowModule() {
    static const native::WindowModule *module = loadWindowModule();
    return module;
}

// The module once a window is up: the panels need its event loop, and a
// launcher without a window shows none.
std::atomic<const native::WindowModule *> panelModule{nullptr};

std::mutex keepAwakeLock;
bool keepAwakeHeld = false;

std::atomic<int> microphoneStatus{0};

std::atomic<const native::X11Module *> x11Loaded{nullptr};

// Loaded once, at start by prepareThreads (in tests by the first call that
// needs the display); null, logged, when it cannot be, and then every call
// answers as without a display.
const native::X11Module *x11() {
    static const native::X11Module *module = x11Loaded = [] {
        auto *entry = reinterpret_cast<decltype(&kdX11Module)>(native::moduleEntry(kdX11ModuleFile, kdX11ModuleEntry));
        return entry ? entry() : nullptr;
    }();
    return module;
}

// Nothing is held, and no watch runs, before the module is loaded: letting
// go loads nothing.
void holdCover(uint32_t cover) {
    if (const auto *module = cover ? x11() : x11Loaded.load()) module->holdCover(cover);
}

std::atomic<void (*)(int)> talkKeyHook{nullptr};

void talkKeyPressed(int down) {
    if (auto hook = talkKeyHook.load()) hook(down);
}

} // namespace

namespace native {

void *moduleEntry(const char *file, const char *entry) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / file;
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        logErrorf("[app] could not load %s: %s", file, dlerror());
        return nullptr;
    }
    void *symbol = dlsym(handle, entry);
    if (!symbol) logErrorf("[app] %s has no %s", path.string(), entry);
    return symbol;
}

std::shared_ptr<Window> windowCreate(const std::string &title, int width, int height,
                                     int minWidth, int minHeight) {
    // Without a display the window system is not worth loading.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return nullptr;
    const WindowModule *module = windowModule();
    if (!module) return nullptr;
    Window *window = module->create(title, width, height, minWidth, minHeight);
    if (!window) return nullptr;
    panelModule = module;
    return std::shared_ptr<Window>(window, module->release);
}

void windowNavigate(Window *window, const std::string &url) { windowModule()->navigate(window, url); }
void windowRun(Window *window) { windowModule()->run(window); }
void windowDispatch(Window *window, std::function<void()> fn) { windowModule()->dispatch(window, std::move(fn)); }
void windowEval(Window *window, const std::string &script) { windowModule()->eval(window, script); }
void windowDestroy(Window *window) { windowModule()->destroy(window); }

void prepareThreads() { x11(); }

bool captureScreenPNG(const std::string &path, std::string &err) {
    if (const auto *module = x11()) return module->captureScreenPNG(path, err);
    err = "no X11 module";
    return false;
}

} // namespace native

void kd_bootfs(native::Window *window, int on) {
    // The cover lets go of the game before it changes back.
    if (!on) holdCover(0);
    uint32_t cover = windowModule()->bootCover(window, on != 0);
    if (on) holdCover(cover);
}

int kd_allow_microphone(native::Window *window) { return windowModule()->allowMicrophone(window); }

void kd_ask_microphone() { microphoneStatus = 1; }

int kd_microphone_status() { return microphoneStatus; }

// Nothing on this platform naps or throttles a background process, so only
// the state and its log lines remain.
void kd_keep_awake(int on) {
    std::lock_guard lock(keepAwakeLock);
    if (on && !keepAwakeHeld) {
        keepAwakeHeld = true;
        logf("[kdawake] holding an activity assertion for the duration of the game");
    } else if (!on && keepAwakeHeld) {
        keepAwakeHeld = false;
        logf("[kdawake] released");
    }
}

void kdOvShow(const uint8_t *rgba, int w, int h, int top) {
    if (auto *module = panelModule.load()) module->showStrip(rgba, w, h, top);
}

void kdOvShowChip(const uint8_t *rgba, int w, int h) {
    if (auto *module = panelModule.load()) module->showChip(rgba, w, h);
}

void kdOvHide() {
    if (auto *module = panelModule.load()) module->hideStrip();
}

void kdOvHideChip() {
    if (auto *module = panelModule.load()) module->hideChip();
}

void kdOvClickHooks(void (*goOvClickedAt)(int32_t x, int32_t y), void (*goOvChipClicked)()) {
    stripClickHook = goOvClickedAt;
    chipClickHook = goOvChipClicked;
}

int ow_ax_trusted(int) { return kdInputTrusted(); }

int kdInputTrusted() {
    const auto *module = x11();
    return module ? module->displayOffersXTest() : 0;
}

int ow_screen_preflight() {
    const auto *module = x11();
    return module ? module->displayOpens() : 0;
}

int ow_screen_request() { return ow_screen_preflight(); }

int kdOvScreenW() {
    const auto *module = x11();
    return module ? module->primaryScreenWidth() : 0;
}

int kd_engine_window_up(long long pid) {
    const auto *module = x11();
    return module ? module->engineWindowUp(pid) : 0;
}

void ow_key(int code, int down) {
    if (const auto *module = x11()) module->key(code, down);
}

void kdReloadBindings() {
    if (const auto *module = x11()) module->reloadBindings();
}

int kd_focus_engine(long long pid) {
    const auto *module = x11();
    return module ? module->focusEngine(pid) : 0;
}

int ow_listen_granted() {
    const auto *module = x11();
    return module ? module->listenGranted() : 0;
}

int ow_listen_request() { return ow_listen_granted(); }

void ow_watch_hook(void (*goMacTalkKey)(int down)) { talkKeyHook = goMacTalkKey; }

void ow_watch_start(int code) {
    if (const auto *module = x11()) module->watchStart(code, talkKeyPressed);
}

void ow_watch_stop() {
    if (const auto *module = x11Loaded.load()) module->watchStop();
}
