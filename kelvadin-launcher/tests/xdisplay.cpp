/*
 * Runs Xvfb, and openbox when asked, as child processes and gives tests one Xlib connection to
 * that server, plus helpers that look at windows and act on them. The constructor brings up the
 * server first, because the window manager needs its display name and the readiness checks need
 * the connection; a step that fails records the text that ready() and failure() go by. stop()
 * takes everything down in the reverse order. The xquery functions keep no state of their own:
 * they work on whichever connection they are handed, and those that take a window id run under
 * IgnoreXErrors.
 */
#include "xdisplay.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char **environ;

namespace {

// Starts a program with its output discarded and DISPLAY set to display
// (left as it is when empty). keepFd stays open across exec.
int spawn(const std::vector<std::string> &args, const std::string &display, int keepFd = -1) {
    // The environment and both pointer arrays are built before fork: in a program with several
    // threads the child must not allocate, since another thread may have held the heap lock at
    // that moment.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    // These pointers borrow from args and env, so neither may change before exec. Both arrays must
    // end in a null pointer.
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pid = fork();
    if (pid == 0) {
        // Goes with the test program, even when a time-out kills it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // Clears close-on-exec in the child's own descriptor table only; the parent's copy keeps
        // the flag, so programs started later do not inherit it.
        if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when exec fails. _exit skips the exit handlers and the flushing of stdio
        // buffers that the child copied from the test program.
        _exit(127);
    }
    return pid;
}

// Reaps the program when it has ended.
bool exited(int pid) {
    // With WNOHANG the answer is 0 while the program runs. An error, such as a child already
    // reaped, counts as ended so that polling callers do not wait for it.
    int result = waitpid(pid, nullptr, WNOHANG);
    return result == pid || result < 0;
}

// Asks with SIGTERM, polls for up to 3 seconds, then kills and waits, so no zombie is left either
// way. The check for pid <= 0 matters: kill() takes 0 and -1 as whole groups of processes.
void stopProcess(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!xquery::waitFor(3000, [&] { return exited(pid); })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Windows come and go while tests look at them; an X error must fail a
// query, not end the test program (Xlib's default handler exits).
class IgnoreXErrors {
  public:
    // Xlib has one error handler for the whole process. Guards may nest, as when floating() calls
    // stacking(), because each puts back the handler it found.
    explicit IgnoreXErrors(Display *d) : display(d), previous(XSetErrorHandler(ignore)) {}
    ~IgnoreXErrors() {
        // Errors arrive later than the requests that caused them. The round trip brings in the
        // outstanding ones while they are still ignored; without it they would reach the previous
        // handler.
        XSync(display, False);
        XSetErrorHandler(previous);
    }

  private:
    static int ignore(Display *, XErrorEvent *) { return 0; }
    Display *display;
    int (*previous)(Display *, XErrorEvent *);
};

// The items of a window property of the given type and item size (8 or 32
// bits; Xlib hands 32-bit items over as longs), empty when absent.
template <typename Item>
std::vector<Item> property(Display *display, ::Window window, const char *name, Atom type, int format) {
    Atom actualType;
    int actualFormat;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::vector<Item> items;
    // The length of 1024 counts 32-bit units, so at most 1024 longs or 4096 characters are read
    // and the rest is cut off. A property of another type comes back with a count of 0 and so
    // gives an empty list.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actualType,
                           &actualFormat, &count, &after, &data) == Success &&
        data && actualFormat == format) {
        auto *values = reinterpret_cast<Item *>(data);
        items.assign(values, values + count);
    }
    if (data) XFree(data);
    return items;
}

std::vector<unsigned long> longs(Display *display, ::Window window, const char *name, Atom type) {
    return property<unsigned long>(display, window, name, type, 32);
}

std::string title(Display *display, ::Window window) {
    auto utf8 = property<char>(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 8);
    std::string text(utf8.begin(), utf8.end());
    char *name = nullptr;
    // WM_NAME is asked for only when _NET_WM_NAME gave nothing.
    if (text.empty() && XFetchName(display, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

::Window searchTree(Display *display, ::Window window, const std::string &wanted) {
    // Searches depth first, a window before its children, since a window manager may have put the
    // client inside a frame. Children come bottom to top, so of two siblings with the same title
    // the lower one is found.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        title(display, window) == wanted)
        return window;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A window that vanished during the walk counts as having no match, and the search goes on
    // with its siblings.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = searchTree(display, children[i], wanted);
    if (children) XFree(children);
    return found;
}

} // namespace

XDisplay::XDisplay(WindowManager manager, int width, int height, const std::vector<std::string> &serverArguments) {
    if (startServer(width, height, serverArguments) && manager == WindowManager::openbox) startWindowManager();
}

XDisplay::~XDisplay() { stop(); }

bool XDisplay::startServer(int width, int height, const std::vector<std::string> &serverArguments) {
    int ready[2];
    // Close-on-exec keeps both ends out of other programs; spawn() lifts it for the write end in
    // Xvfb alone.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        failureText = "no pipe for Xvfb";
        return false;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Injected presses are held for a set time, which a loaded machine can
    // stretch past the usual autorepeat delay into presses nobody sent.
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp", "-ardelay", "30000"};
    args.insert(args.end(), serverArguments.begin(), serverArguments.end());
    serverPid = spawn(args, "", ready[1]);
    // With the parent's write end closed, Xvfb holds the last one. If it dies, read() reports end
    // of file at once instead of poll() running to its time-out.
    close(ready[1]);
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    char c;
    // Each byte may take up to 10 seconds. "99" and a newline give number "99" and the display
    // ":99"; a time-out or end of file before the first digit leaves number empty.
    pollfd wait{ready[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        failureText = "Xvfb did not report a display";
        return false;
    }
    displayName = ":" + number;
    xdisplay = XOpenDisplay(displayName.c_str());
    if (!xdisplay) failureText = "cannot connect to Xvfb on " + displayName;
    return xdisplay != nullptr;
}

// openbox names its check window on the root (EWMH) before it handles map
// requests, and drops those that come in between: it is ready once it has
// mapped a window of ours. The probe is gone from its client list again
// before the tests begin.
bool XDisplay::startWindowManager() {
    managerPid = spawn({"openbox", "--sm-disable"}, displayName);
    ::Window root = DefaultRootWindow(xdisplay);
    bool ended = false, managing = false;
    // Watches for the process ending as well as for the check window, so an openbox that cannot
    // start fails at once rather than after 10 seconds.
    xquery::waitFor(10000, [&] {
        ended = exited(managerPid);
        managing = !ended && !longs(xdisplay, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
        return ended || managing;
    });
    // exited() has already reaped it, and the system may reuse the pid, so stop() must not signal
    // it.
    if (ended) managerPid = -1;
    ::Window probe = XCreateSimpleWindow(xdisplay, root, 0, 0, 1, 1, 0, 0, 0);
    bool mapped = false;
    // Asks again because a dropped map request is never answered: up to 20 tries of 500 ms each,
    // about 10 seconds in all. When openbox is not managing, the loop is skipped and mapped stays
    // false.
    for (int asked = 0; managing && !mapped && asked < 20; ++asked) {
        XMapWindow(xdisplay, probe);
        XSync(xdisplay, False);
        mapped = xquery::waitFor(500, [&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(xdisplay, probe, &attributes) && attributes.map_state == IsViewable;
        });
    }
    XDestroyWindow(xdisplay, probe);
    XSync(xdisplay, False);
    if (!mapped || !xquery::waitFor(10000, [&] {
            auto clients = longs(xdisplay, root, "_NET_CLIENT_LIST", XA_WINDOW);
            return std::find(clients.begin(), clients.end(), probe) == clients.end();
        })) {
        failureText = "openbox did not start on " + displayName;
        return false;
    }
    return true;
}

void XDisplay::stop() {
    // The connection goes before the server: Xlib ends the whole process when it finds its
    // connection broken. Resetting the pointer and the pids makes a second call harmless.
    if (xdisplay) XCloseDisplay(xdisplay);
    xdisplay = nullptr;
    stopProcess(managerPid);
    stopProcess(serverPid);
    managerPid = serverPid = -1;
}

namespace xquery {

WindowId findWindow(Display *display, const std::string &wanted) {
    IgnoreXErrors guard(display);
    return searchTree(display, DefaultRootWindow(display), wanted);
}

Geometry geometry(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    Geometry g;
    XWindowAttributes attributes;
    ::Window child;
    if (XGetWindowAttributes(display, window, &attributes)) {
        g.width = attributes.width;
        g.height = attributes.height;
        // The attributes give a position relative to the parent, which may be a frame, so the
        // window's own origin is translated instead. A borderless client at (1, 20) in a
        // borderless frame at (100, 50) yields (101, 70). A window that is gone leaves all four
        // values 0.
        XTranslateCoordinates(display, window, attributes.root, 0, 0, &g.x, &g.y, &child);
    }
    return g;
}

std::vector<WindowId> stacking(Display *display) {
    IgnoreXErrors guard(display);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<WindowId> order;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        order.assign(children, children + count);
    if (children) XFree(children);
    return order;
}

WindowId topLevel(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    // Climbs one parent at a time: for a client in a frame, the first round moves to the frame and
    // the second returns it, its parent being the root.
    for (;;) {
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
}

std::vector<WindowId> floating(Display *display) {
    Geometry whole = screen(display);
    std::vector<WindowId> found;
    IgnoreXErrors guard(display);
    for (WindowId window : stacking(display)) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable || !a.override_redirect) continue;
        // The window must lie wholly on the screen: at a width of 1920, a window 200 wide passes
        // at x = 1720 and fails at 1721.
        if (a.x >= 0 && a.y >= 0 && a.x + a.width <= whole.width && a.y + a.height <= whole.height)
            found.push_back(window);
    }
    return found;
}

void raise(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    XRaiseWindow(display, window);
}

void close(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. That client decides what to do, so the window may still exist on return.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

WindowId inputFocus(Display *display) {
    ::Window focus = 0;
    int revert = 0;
    // The answer can also be 0 (None) or 1 (PointerRoot), which are not windows.
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

std::vector<uint8_t> screenPixels(Display *display, Geometry area) {
    IgnoreXErrors guard(display);
    // An area reaching beyond the root is an X error; under the guard it becomes a null image and
    // an empty result.
    XImage *image = XGetImage(display, DefaultRootWindow(display), area.x, area.y, unsigned(area.width),
                              unsigned(area.height), AllPlanes, ZPixmap);
    if (!image) return {};
    // The channel of a pixel under one of the visual's masks, as 8 bits.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        // Shifts the channel down and scales it to 0..255: the five-bit mask 0xF800 has shift 11,
        // so 31 becomes 31 * 255 / 31 = 255. The mask needs at least one set bit.
        int shift = __builtin_ctzl(mask);
        return uint8_t(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(area.width) * area.height * 3);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            rgb.push_back(channel(pixel, image->red_mask));
            rgb.push_back(channel(pixel, image->green_mask));
            rgb.push_back(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

void click(Display *display, int x, int y) {
    // The motion comes first because the press goes to whatever is under the pointer. XSync waits
    // for the server to take the events, not for the clicked program to handle them.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

WindowId paint(Display *display, Geometry where, int red, int green, int blue) {
    XColor colour{};
    // Multiplying by 257 spreads 8 bits over X's 16: 255 becomes 65535 and 128 becomes 32896.
    colour.red = uint16_t(red * 257);
    colour.green = uint16_t(green * 257);
    colour.blue = uint16_t(blue * 257);
    XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
    ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), where.x, where.y,
                                          unsigned(where.width), unsigned(where.height), 0, 0, colour.pixel);
    XMapWindow(display, window);
    XSync(display, False);
    // The caller owns the window; it stays until destroyed or until the connection closes.
    return window;
}

Geometry screen(Display *display) {
    // Both sizes come from what the connection already holds, so no request is sent.
    return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
}

std::vector<std::string> states(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    std::vector<std::string> names;
    for (unsigned long atom : longs(display, window, "_NET_WM_STATE", XA_ATOM)) {
        char *name = XGetAtomName(display, atom);
        if (!name) continue;
        names.push_back(name);
        XFree(name);
    }
    return names;
}

Geometry minimumSize(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    XSizeHints hints{};
    long supplied = 0;
    // The minimum fields mean something only when PMinSize is set.
    if (!XGetWMNormalHints(display, window, &hints, &supplied) || !(hints.flags & PMinSize)) return {};
    return {0, 0, hints.min_width, hints.min_height};
}

std::vector<long> frameExtents(Display *display, WindowId window) {
    IgnoreXErrors guard(display);
    std::vector<long> extents;
    for (unsigned long v : longs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL)) extents.push_back(long(v));
    return extents;
}

} // namespace xquery
