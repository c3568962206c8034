// The talk-key watch: XInput2 raw key events of the whole display, read on a
// thread of its own over a connection of its own, so it sees the key
// whichever window has the focus and never touches the window's Xlib state.
#include "native.h"
#include "keysyms_linux.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Written by the launcher's threads, read by the watch thread.
std::atomic<int> watchedCode{-1};
std::atomic<bool> watchRunning{false};
std::atomic<void (*)(int)> talkKeyHook{nullptr};

// Start and stop, one at a time.
std::mutex watchLock;
std::thread watchThread;
int wakeFd = -1;  // ends the watch thread's wait

// The connection's XInput opcode; -1 when the display offers no XInput 2.
int xinput2Opcode(Display *display) {
    int opcode, firstEvent, firstError;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) return -1;
    // From 2.1 on raw events reach every client that selects them, not only
    // a grabbing one; the server answers with what it offers.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return -1;
    return opcode;
}

// Raw events carry no modifier state, so the held ones are followed from
// the raw events themselves. Shift is not among them: it does not matter.
bool blocksTheKey(KeySym sym) {
    switch (sym) {
    case XK_Control_L: case XK_Control_R:
    case XK_Alt_L: case XK_Alt_R:
    case XK_Meta_L: case XK_Meta_R:
    case XK_Super_L: case XK_Super_R:
        return true;
    default:
        return false;
    }
}

void onRawKey(Display *display, int keycode, bool press, std::set<int> &heldModifiers) {
    KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    if (blocksTheKey(sym)) {
        if (press) heldModifiers.insert(keycode);
        else heldModifiers.erase(keycode);
        return;
    }
    auto wanted = keysymOfCode.find(watchedCode.load());
    if (wanted == keysymOfCode.end() || wanted->second != sym) return;
    // A release always counts, so a modifier pressed while talking cannot
    // leave the microphone open.
    if (press && !heldModifiers.empty()) return;
    if (auto hook = talkKeyHook.load()) hook(press ? 1 : 0);
}

void follow(Display *display, int opcode, int wake) {
    std::set<int> heldModifiers;
    pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                continue;
            }
            XGenericEventCookie *cookie = &event.xcookie;
            if (event.type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                auto *raw = static_cast<XIRawEvent *>(cookie->data);
                onRawKey(display, raw->detail, cookie->evtype == XI_RawKeyPress, heldModifiers);
            }
            XFreeEventData(display, cookie);
        }
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        if (waits[0].revents & (POLLERR | POLLHUP)) return;
    }
}

void watch(int wake, std::promise<void> selected) {
    Display *display = XOpenDisplay(nullptr);
    int opcode = display ? xinput2Opcode(display) : -1;
    if (opcode >= 0) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XSync(display, False);
        selected.set_value();
        follow(display, opcode, wake);
    } else {
        selected.set_value();
    }
    if (display) XCloseDisplay(display);
    watchRunning = false;
}

// Under watchLock.
void endWatchThread() {
    if (!watchThread.joinable()) return;
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd, &one, sizeof one);
    (void)ignored;
    watchThread.join();
    ::close(wakeFd);
    wakeFd = -1;
}

} // namespace

int ow_listen_granted() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int granted = xinput2Opcode(display) >= 0 ? 1 : 0;
    XCloseDisplay(display);
    return granted;
}

void ow_watch_hook(void (*goMacTalkKey)(int down)) { talkKeyHook = goMacTalkKey; }

void ow_watch_start(int code) {
    std::lock_guard lock(watchLock);
    watchedCode = code;
    if (watchRunning) return;
    endWatchThread();  // one that ended by itself
    wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) return;
    watchRunning = true;
    std::promise<void> selected;
    std::future<void> ready = selected.get_future();
    watchThread = std::thread(watch, wakeFd, std::move(selected));
    // Keys pressed after the start are seen: the thread has chosen its events
    // (or given up) before this returns, unless the display is slow to answer.
    ready.wait_for(std::chrono::seconds(2));
}

void ow_watch_stop() {
    std::lock_guard lock(watchLock);
    watchedCode = -1;
    endWatchThread();
}
