// What the keyboard pad's tests share: a read of pad 0 as its buttons and
// sticks, and the game window on a private Xvfb with real keys sent into it.
#pragma once

#include "host/hostfile.h"
#include "host/hostpad.h"
#include "host/hostsettings.h"
#include "host/hostvideo.h"
#include "kelvadin-launcher/tests/xdisplay.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

enum { RIGHT_X = 4, RIGHT_Y = 5, LEFT_X = 6, LEFT_Y = 7 }; // stick bytes of the record

// What a read delivers of a record: its buttons, held as 1, and the sticks.
struct PadReading {
    unsigned int buttons;
    unsigned char right_x, right_y, left_x, left_y;
    bool operator==(const PadReading &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const PadReading &reading)
{
    return out << std::hex << "buttons " << reading.buttons << " right " << +reading.right_x << ","
               << +reading.right_y << " left " << +reading.left_x << "," << +reading.left_y;
}

inline PadReading Held(unsigned int buttons, int left_x = 0x80, int left_y = 0x80)
{
    return {buttons, 0x80, 0x80, (unsigned char)left_x, (unsigned char)left_y};
}

inline PadReading Reading(const unsigned char *data)
{
    return {(data[2] << 8 | data[3]) ^ 0xFFFFu, data[RIGHT_X], data[RIGHT_Y], data[LEFT_X], data[LEFT_Y]};
}

// A program on the PATH.
inline bool Installed(const char *program)
{
    const char *path = getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Sends real key events through XTest to whatever window has the keyboard.
inline void PressKey(Display *display, KeySym key, bool down)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down, CurrentTime);
    XSync(display, False);
}

// The game's settings (these and no other KH_ ones) with the display: the
// game window as the host opens it, mapped; 0 when it did not appear.
inline xquery::WindowId OpenGameWindow(XDisplay &x, const std::vector<std::pair<const char *, const char *>> &settings)
{
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("KH_DISC", HostFileHostRoot(), 1);
    for (const char *name : {"KH_WINDOW", "KH_PAD0", "KH_PAD1", "KH_PNG", "KH_BLANKS", "KH_CLOCK", "KH_FULLSCREEN",
                             "KH_KEYS"})
        unsetenv(name);
    for (const auto &[name, value] : settings)
        setenv(name, value, 1);
    HostApplySettings();
    xquery::WindowId window = 0;
    xquery::waitFor(10000, [&] {
        HostVideoBlankEnded();
        window = xquery::findWindow(x.connection(), "demogame");
        return window != 0;
    });
    return window;
}

// Gives the window the keyboard; false when it did not get it.
inline bool FocusGameWindow(Display *display, xquery::WindowId window)
{
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return xquery::waitFor(10000, [&] { return xquery::inputFocus(display) == window; });
}

// Pad 0 open in analog mode, so that the sticks come with each read.
inline bool OpenAnalogPadZero(void)
{
    alignas(PAD_DMA_AREA_ALIGN) static unsigned char dma_area[PAD_DMA_AREA_SIZE];
    return HostPadPortOpen(0, 0, dma_area) && HostPadSetMainMode(0, 0, PAD_MODE_ANALOG, PAD_MODE_LOCK) &&
           HostPadGetReqState(0, 0) == PAD_REQUEST_COMPLETE;
}

// Blanks, each reading the window's events, until pad 0 reads as wanted,
// within a bound; reading holds the last read.
inline bool BlanksUntil(const PadReading &wanted, PadReading *reading)
{
    return xquery::waitFor(10000, [&] {
        HostVideoBlankEnded();
        unsigned char data[PAD_READ_SIZE];
        HostPadRead(0, 0, data);
        *reading = Reading(data);
        return *reading == wanted;
    });
}
