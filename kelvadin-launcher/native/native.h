// The narrow native interface: the web-view window, the boot cover, the
// microphone permission, keep-awake and the input/screen permission probes.
// The launcher above it never includes a platform header; the Linux
// implementation (GTK 3 + WebKitGTK 4.1, X11) lives beside this file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace native {

// One web-view window. Every call except windowDispatch runs on the thread
// that created the window (the window thread).
struct Window;

// Creates the window hosting a web view: no developer tools, no parent.
// Returns null when no display can be opened. The handle stays usable for
// windowDispatch after windowDestroy, as long as anyone holds it.
std::shared_ptr<Window> windowCreate(const std::string &title, int width, int height,
                                     int minWidth, int minHeight);
void windowNavigate(Window *window, const std::string &url);
// Runs the event loop until the window is closed.
void windowRun(Window *window);
// Queues a function to the window thread; callable from any thread. Once the
// window is destroyed the function is dropped without running.
void windowDispatch(Window *window, std::function<void()> fn);
void windowEval(Window *window, const std::string &script);
void windowDestroy(Window *window);

// Writes a PNG of the whole screen to path, which must not exist yet. False
// with a reason in err.
bool captureScreenPNG(const std::string &path, std::string &err);

// Sets the display libraries up for use from several threads. Called on
// the main thread before any other thread starts.
void prepareThreads();

// The entry symbol of a module that lies beside the program (bin/): parts
// too heavy to link into a launcher that may not need them. Null, logged,
// when the module cannot be loaded.
void *moduleEntry(const char *file, const char *entry);

} // namespace native

// Window-thread native functions; integers are results 1 (yes) or 0 (no).
void kd_bootfs(native::Window *window, int on);
int kd_allow_microphone(native::Window *window);
void kd_ask_microphone();
// 0 not asked yet, 1 allowed, 2 refused. Nothing outside the launcher
// guards capture on this platform: the microphone counts as allowed once the
// launcher has asked for it.
int kd_microphone_status();
void kd_keep_awake(int on);

// Permission probes: on this platform the input probes answer whether the X
// display answers and offers the XTest extension, the screen probes whether
// it answers; no prompt exists to show.
int ow_ax_trusted(int prompt);
int kdInputTrusted();
int ow_screen_preflight();
int ow_screen_request();

// The overlay's two panels over the game: the strip, top left at the given
// offset from the top, and the voice chip, bottom left. Pixels are
// premultiplied RGBA, copied before the call returns. They float above every
// window and never take the focus; without the launcher's window (none made,
// or KD_NO_BROWSER) nothing is shown.
void kdOvShow(const uint8_t *rgba, int w, int h, int top);
void kdOvShowChip(const uint8_t *rgba, int w, int h);
void kdOvHide();
void kdOvHideChip();
// Installed by the launcher; called on the window thread for a press on the
// strip (x, y from its top-left corner, in points) and on the chip.
void kdOvClickHooks(void (*goOvClickedAt)(int32_t x, int32_t y), void (*goOvChipClicked)());
// The primary monitor's width in points; 0 without a display.
int kdOvScreenW();

// 1 when a viewable window whose _NET_WM_PID is pid covers at least 90 % of
// the screen's width and 80 % of its height, with or without a window
// manager; 0 otherwise and when no display answers. Callable from any
// thread.
int kd_engine_window_up(long long pid);

// Keys into the running emulator: its window (a window of a process this
// launcher started) takes the input focus, then the keys go through XTest.
// Nothing is sent when there is no such window or it does not take the
// focus. ow_key takes a macOS virtual key code; an unknown code sends
// nothing. It leaves the game's stacking alone, and while the boot cover is
// up makes the cover transient for the game's window, so that the window
// manager keeps the cover above the game even when the game is full-screen.
void ow_key(int code, int down);
// Control+Shift+F1, the emulator's reload-input-bindings hotkey; the window
// is raised as well as focused.
void kdReloadBindings();
// Raises and focuses the viewable window whose _NET_WM_PID is pid, the
// running emulator's, and waits for the focus: 1 when it has it.
int kd_focus_engine(long long pid);

// Input monitoring: 1 when the X display answers and offers XInput 2.0 or
// later; nothing on this platform asks the user for it.
int ow_listen_granted();
int ow_listen_request();
// The talk-key watch follows raw key events of the whole display on a thread
// of its own. code is a macOS virtual key code; starting while running only
// changes the key, and a start returns once the watch sees keys. A press of
// the key with none of Control, Alt and Super held calls the hook with 1; a
// release calls it with 0 whatever is held. Stopping ends the thread before
// it returns.
void ow_watch_start(int code);
void ow_watch_stop();
// Installed by the launcher; called on the watch thread.
void ow_watch_hook(void (*goMacTalkKey)(int down));
