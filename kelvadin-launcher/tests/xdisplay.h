// A private X display for tests and benchmarks that need windows: Xvfb on a
// free display number with openbox as its window manager, as a desktop has
// one; both stop when the fixture goes. Plus the few Xlib calls that window
// tests make. Xlib's macros (None, Bool, Status...) break other headers, so
// this one names its types without including Xlib.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;  // Xlib's Display

class XDisplay {
  public:
    enum class WindowManager { openbox, none };

    // serverArguments are added to Xvfb's command line.
    explicit XDisplay(WindowManager manager = WindowManager::openbox, int width = 1920, int height = 1080,
                      const std::vector<std::string> &serverArguments = {});
    ~XDisplay();

    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // False when Xvfb or openbox did not come up; failure() says why.
    bool ready() const { return failureText.empty(); }
    const std::string &failure() const { return failureText; }
    // ":N", for DISPLAY.
    const std::string &name() const { return displayName; }
    // A connection of the fixture's own, for the queries below.
    _XDisplay *connection() const { return xdisplay; }

  private:
    bool startServer(int width, int height, const std::vector<std::string> &serverArguments);
    bool startWindowManager();
    void stop();

    int serverPid = -1;
    int managerPid = -1;
    std::string displayName;
    std::string failureText;
    _XDisplay *xdisplay = nullptr;
};

namespace xquery {

using WindowId = unsigned long;

// A window's client area in root coordinates.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry &) const = default;
};

// The first viewable top-level client window with this title (_NET_WM_NAME
// or WM_NAME), 0 when none.
WindowId findWindow(_XDisplay *display, const std::string &title);
Geometry geometry(_XDisplay *display, WindowId window);
// The root window's size at (0, 0).
Geometry screen(_XDisplay *display);
// The atom names of the window's _NET_WM_STATE.
std::vector<std::string> states(_XDisplay *display, WindowId window);
// The minimum size of WM_NORMAL_HINTS; (0, 0) when none.
Geometry minimumSize(_XDisplay *display, WindowId window);
// The window-manager frame's left, right, top and bottom (_NET_FRAME_EXTENTS).
std::vector<long> frameExtents(_XDisplay *display, WindowId window);

// The root's children, bottom to top of the stacking order.
std::vector<WindowId> stacking(_XDisplay *display);
// The root's child that holds the window (a window manager's frame, or the
// window itself); 0 when the window is gone.
WindowId topLevel(_XDisplay *display, WindowId window);
// The viewable override-redirect children of the root that lie on the
// screen, bottom to top: windows that float outside the window manager.
std::vector<WindowId> floating(_XDisplay *display);
// Raises the window among its siblings; a window manager restacks the
// windows it manages as it sees fit.
void raise(_XDisplay *display, WindowId window);
// Asks the window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
void close(_XDisplay *display, WindowId window);
// The window that has the keyboard focus.
WindowId inputFocus(_XDisplay *display);
// The screen's pixels in the area as 8-bit red, green, blue, row by row;
// empty when the area cannot be read.
std::vector<uint8_t> screenPixels(_XDisplay *display, Geometry area);
// Moves the pointer to the screen point and clicks the first button, through
// XTest.
void click(_XDisplay *display, int x, int y);

// Maps a plain window filled with one colour (8-bit channels) and waits
// until the server has drawn it.
WindowId paint(_XDisplay *display, Geometry where, int red, int green, int blue);

// Polls until done() answers true or the time-out (ms) passes.
bool waitFor(int timeoutMs, const auto &done) {
    for (int waited = 0;; waited += 20) {
        if (done()) return true;
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace xquery
