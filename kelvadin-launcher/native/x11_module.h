// The seam between the native front (linked into the launcher) and the X11
// module (libkdx11.so, loaded by the first call that needs the display):
// Xlib, XCB, their extensions and libpng are a dozen libraries that a
// launcher would otherwise link before its service can listen, though
// serving the page needs none of them.
#pragma once

#include <cstdint>
#include <string>

namespace native {

// The X11 side of the functions in native.h, under the same meanings.
struct X11Module {
    bool (*captureScreenPNG)(const std::string &path, std::string &err);
    int (*displayOffersXTest)();
    int (*displayOpens)();
    int (*primaryScreenWidth)();
    int (*engineWindowUp)(long long pid);
    void (*key)(int code, int down);
    void (*reloadBindings)();
    int (*focusEngine)(long long pid);
    void (*holdCover)(uint32_t cover);
    int (*listenGranted)();
    // hook is called on the watch thread.
    void (*watchStart)(int code, void (*hook)(int down));
    void (*watchStop)();
};

} // namespace native

// The module's one exported symbol.
extern "C" const native::X11Module *kdX11Module();

inline constexpr const char *kdX11ModuleFile = "libkdx11.so";
inline constexpr const char *kdX11ModuleEntry = "kdX11Module";
