// The seam between the native front (linked into the launcher) and the GTK
// window module (libkdwindow.so, loaded only when a window is made): GTK and
// WebKit cost about 100 ms and 50 MB just to link, which a launcher without a
// window must not pay.
#pragma once

#include "native.h"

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
    void (*bootCover)(Window *window, bool on);
    int (*allowMicrophone)(Window *window);
};

using LogLineFn = void (*)(std::string_view line);

} // namespace native

// The module's one exported symbol. log receives finished log lines.
extern "C" const native::WindowModule *kdWindowModule(native::LogLineFn log);

inline constexpr const char *kdWindowModuleFile = "libkdwindow.so";
inline constexpr const char *kdWindowModuleEntry = "kdWindowModule";
