// The launcher's window: the page in a native web view that owns the main
// thread, the hooks through which the rest of the launcher reaches it, the
// screen capture, and the openers of system settings and web pages.
#pragma once

#include "web.h"

#include <functional>
#include <mutex>
#include <string>

// A process-wide slot for one window hook, read from any thread. Empty until
// runUI fills it; an empty slot means there is no window, and callers then
// do nothing.
template <typename Signature>
class WindowHook {
  public:
    void set(std::function<Signature> fn) {
        std::lock_guard lock(mutex);
        hook = std::move(fn);
    }
    // A copy, so that the hook runs without the slot's lock held.
    std::function<Signature> get() const {
        std::lock_guard lock(mutex);
        return hook;
    }

  private:
    mutable std::mutex mutex;
    std::function<Signature> hook;
};

// Cover the screen with the window (true) or give it back; queued to the
// window thread.
extern WindowHook<void(bool on)> bootFSHook;
// Evaluate a script in the page; queued to the window thread.
extern WindowHook<void(const std::string &script)> evalHook;
// Ask for microphone access; queued to the window thread.
extern WindowHook<void()> askMicHook;
// Hold (true) or release keep-awake; queued to the window thread.
extern WindowHook<void(bool on)> keepAwakeHook;
// "granted", "refused" or "ask"; runs on the caller's thread.
extern WindowHook<std::string()> micStatusHook;
// Attach the microphone permission handler; waits for the window thread, so
// never call it from there. True when attached.
extern WindowHook<bool()> allowMicHook;

// Shows url in the window until the user closes it; false at once when no
// window can be made (KD_NO_BROWSER, or no display).
bool showWindow(const std::string &url);
// showWindow, but without a window it blocks forever: the process then runs
// until a signal.
void runUI(const std::string &url);

// A PNG of the whole screen, in png; false with the reason in error.
bool captureScreen(std::string &png, std::string &error);

// Asks for input trust at most once per run, and only when not trusted.
void askInputTrustOnce();
// The system settings panes of input and microphone access; this platform
// has none to open, so they only log.
void openInputSettings();
void openMicSettings();
// Opens a web page in the user's browser without waiting for it; false with
// the reason in error when the opener cannot be started.
bool openURL(const std::string &url, std::string &error);

// Routes.
void apiBootFS(const Request &req, Response &res);
void apiShot(const Request &req, Response &res);
void apiShotWin(const Request &req, Response &res);
void apiHide(const Request &req, Response &res);
void apiHostPerms(const Request &req, Response &res);
void apiVoiceMicSettings(const Request &req, Response &res);
void apiControlsPermission(const Request &req, Response &res);
