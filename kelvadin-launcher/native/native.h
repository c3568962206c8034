// The narrow native interface: the web-view window, the boot cover, the
// microphone permission, keep-awake and the input/screen permission probes.
// The launcher above it never includes a platform header; the Linux
// implementation (GTK 3 + WebKitGTK 4.1, X11) lives beside this file.
#pragma once

#include <functional>
#include <string>

namespace native {

// One web-view window. Every call except windowDispatch runs on the thread
// that created the window (the window thread).
struct Window;

// Creates the window hosting a web view: no developer tools, no parent.
// Returns null when no display can be opened.
Window *windowCreate(const std::string &title, int width, int height, int minWidth, int minHeight);
void windowNavigate(Window *window, const std::string &url);
// Runs the event loop until the window is closed.
void windowRun(Window *window);
// Queues a function to the window thread; callable from any thread.
void windowDispatch(Window *window, std::function<void()> fn);
void windowEval(Window *window, const std::string &script);
void windowDestroy(Window *window);

// Writes a PNG of the whole screen to path. False with a reason in err.
bool captureScreenPNG(const std::string &path, std::string &err);

} // namespace native

// Window-thread native functions; integers are results 1 (yes) or 0 (no).
int kd_bootfs(native::Window *window, int on);
int kd_allow_microphone(native::Window *window);
void kd_ask_microphone();
int kd_microphone_status();
void kd_keep_awake(int on);

// Permission probes: on this platform they answer whether the X display
// answers and offers the XTest extension; no prompt exists to show.
int ow_ax_trusted(int prompt);
int kdInputTrusted();
int ow_screen_preflight();
int ow_screen_request();
