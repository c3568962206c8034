// The seam between the native front (linked into the launcher) and the GTK
// window module (libkdwindow.so, loaded only when a window is made): GTK and
// WebKit cost about 100 ms and 50 MB just to link, which a launcher without a
// window must not pay.
#pragma once

#include "native.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace native {

struct WindowModule {
    Window *(*create)(const std::string &title, int width, int height, int minWidth, int minHeight);
    void (*navigate)(Window *window, const std::string &url);
    void (*run)(Window *window);
    void (*dispatch)(Window *window, std::function<void()> fn);
    void (*eval)(Window *window, const std::string &script);
    void (*destroy)(Window *window);
    void (*release)(Window *window);
    // The cover's X window while it is up; 0 when it goes, or off X11.
    uint32_t (*bootCover)(Window *window, bool on);
    int (*allowMicrophone)(Window *window);
    // The overlay's panels. Callable from any thread: the pixels are copied
    // before the call returns, the panels change on the window thread in
    // call order.
    void (*showStrip)(const uint8_t *rgba, int w, int h, int top);
    void (*showChip)(const uint8_t *rgba, int w, int h);
    void (*hideStrip)();
    void (*hideChip)();
};

using LogLineFn = void (*)(std::string_view line);

// What the module calls back into the front: finished log lines, and
// presses on the overlay's panels (on the window thread; x and y from the
// strip's top-left corner).
struct ModuleHost {
    LogLineFn log;
    void (*stripPressed)(int x, int y);
    void (*chipPressed)();
};

} // namespace native

// The module's one exported symbol; host outlives the module.
extern "C" const native::WindowModule *kdWindowModule(const native::ModuleHost *host);

inline constexpr const char *kdWindowModuleFile = "libkdwindow.so";
inline constexpr const char *kdWindowModuleEntry = "kdWindowModule";
