// The window search shared by the engine-window probe and the keys into the
// emulator, and the boot cover the keys keep above the emulator. It speaks
// XCB: Xlib reports errors through one handler for the whole process, which
// the window's toolkit owns, while XCB hands each error to the request that
// caused it, and windows come and go during a search.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

// A connection of one call to the default display and its screen.
class XcbDisplay {
  public:
    XcbDisplay();
    ~XcbDisplay();
    XcbDisplay(const XcbDisplay &) = delete;
    XcbDisplay &operator=(const XcbDisplay &) = delete;

    // False when no display answers; then neither member may be used.
    bool answers() const { return screen != nullptr; }

    xcb_connection_t *connection = nullptr;
    const xcb_screen_t *screen = nullptr;
};

// The first viewable window whose _NET_WM_PID and size `wanted` accepts,
// looking through the viewable children of the root and of theirs, so a
// client inside a window manager's frame is found as well as one without;
// 0 when none.
xcb_window_t findViewableWindow(const XcbDisplay &display,
                                const std::function<bool(uint32_t pid, uint32_t width, uint32_t height)> &wanted);

// The boot cover's X window while it is up, 0 once it goes. Pad presses
// keep it above the emulator's window (see keys_linux.cpp).
void holdCover(xcb_window_t cover);
