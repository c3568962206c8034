// Keys into the running emulator: find its window among the windows of the
// processes this launcher started, focus it (and raise it for the reload
// chord, giving the focus back after), then press keys with XTest.
// Control+Alt+F-keys switch virtual terminals here, so no chord of this file
// holds both.
// Pad presses under the boot cover also keep the cover above the game.
#include "native.h"
#include "keysyms_linux.h"
#include "x11_windows_linux.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

const std::map<int, KeySym> keysymOfCode = {
    {0x00, XK_a},         {0x01, XK_s},          {0x02, XK_d},          {0x03, XK_f},
    {0x04, XK_h},         {0x05, XK_g},          {0x06, XK_z},          {0x07, XK_x},
    {0x08, XK_c},         {0x09, XK_v},          {0x0B, XK_b},          {0x0C, XK_q},
    {0x0D, XK_w},         {0x0E, XK_e},          {0x0F, XK_r},          {0x10, XK_y},
    {0x11, XK_t},         {0x12, XK_1},          {0x13, XK_2},          {0x14, XK_3},
    {0x15, XK_4},         {0x16, XK_6},          {0x17, XK_5},          {0x18, XK_equal},
    {0x19, XK_9},         {0x1A, XK_7},          {0x1B, XK_minus},      {0x1C, XK_8},
    {0x1D, XK_0},         {0x1E, XK_bracketright}, {0x1F, XK_o},        {0x20, XK_u},
    {0x21, XK_bracketleft}, {0x22, XK_i},        {0x23, XK_p},          {0x24, XK_Return},
    {0x25, XK_l},         {0x26, XK_j},          {0x27, XK_apostrophe}, {0x28, XK_k},
    {0x29, XK_semicolon}, {0x2A, XK_backslash},  {0x2B, XK_comma},      {0x2C, XK_slash},
    {0x2D, XK_n},         {0x2E, XK_m},          {0x2F, XK_period},     {0x30, XK_Tab},
    {0x31, XK_space},     {0x32, XK_grave},      {0x33, XK_BackSpace},  {0x35, XK_Escape},
    {0x37, XK_Super_L},   {0x38, XK_Shift_L},    {0x39, XK_Caps_Lock},  {0x3A, XK_Alt_L},
    {0x3B, XK_Control_L}, {0x3C, XK_Shift_R},    {0x3D, XK_Alt_R},      {0x3E, XK_Control_R},
    {0x4C, XK_KP_Enter},  {0x60, XK_F5},         {0x61, XK_F6},         {0x62, XK_F7},
    {0x63, XK_F3},        {0x64, XK_F8},         {0x65, XK_F9},         {0x67, XK_F11},
    {0x6D, XK_F10},       {0x6F, XK_F12},        {0x73, XK_Home},       {0x74, XK_Page_Up},
    {0x75, XK_Delete},    {0x76, XK_F4},         {0x77, XK_End},        {0x78, XK_F2},
    {0x79, XK_Page_Down}, {0x7A, XK_F1},         {0x7B, XK_Left},       {0x7C, XK_Right},
    {0x7D, XK_Down},      {0x7E, XK_Up},
};

namespace {

pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 4 > line.size()) return 0;
    // After the name: " state ppid ...".
    return static_cast<pid_t>(std::atol(line.c_str() + nameEnd + 4));
}

// The emulator is a child of the launcher (or a child of one of its
// children); the launcher's own window is not.
bool startedByUs(pid_t pid) {
    const pid_t self = getpid();
    if (pid <= 1 || pid == self) return false;
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        pid = parentOf(pid);
        if (pid == self) return true;
    }
    return false;
}

bool holdsFocus(const XcbDisplay &display, xcb_window_t window) {
    xcb_connection_t *c = display.connection;
    xcb_get_input_focus_reply_t *focusReply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = focusReply ? focusReply->focus : 0;
    free(focusReply);
    // The focus may sit on a child of the window.
    for (int depth = 0; depth < 16 && focus > 1 && focus != display.screen->root; ++depth) {
        if (focus == window) return true;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, focus), nullptr);
        if (!tree) return false;
        focus = tree->parent;
        free(tree);
    }
    return false;
}

bool waitForFocus(const XcbDisplay &display, xcb_window_t window) {
    for (int tries = 0; tries < 100; ++tries) {
        if (holdsFocus(display, window)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Asks the window manager (when there is one) and the server to raise and
// focus the window, and waits a moment for the focus to arrive.
bool raiseAndFocus(const XcbDisplay &display, xcb_window_t window) {
    if (holdsFocus(display, window)) return true;
    xcb_connection_t *c = display.connection;
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    if (atom) {
        xcb_client_message_event_t activate{};
        activate.response_type = XCB_CLIENT_MESSAGE;
        activate.format = 32;
        activate.window = window;
        activate.type = atom->atom;
        activate.data.data32[0] = 2;  // a direct request, as from a pager
        activate.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, display.screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&activate));
        free(atom);
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
    return waitForFocus(display, window);
}

// Only the input focus, stacking left alone, so that nothing here lifts the
// game over a cover kept above it. A window manager may still lift a focused
// window that holds the full-screen state into its full-screen layer.
bool focusOnly(const XcbDisplay &display, xcb_window_t window) {
    if (holdsFocus(display, window)) return true;
    xcb_set_input_focus(display.connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(display.connection);
    return waitForFocus(display, window);
}

// The boot cover while it is up. A window manager lifts a focused window in
// the full-screen state into its full-screen layer, above windows kept
// above, but keeps a transient window above its parent in any layer: so pad
// presses make the cover transient for the game's window until it goes.
std::mutex coverLock;
xcb_window_t coverWindow = 0;
xcb_window_t coverParent = 0;

// Ends with a round trip, so the change is in place before anything the
// window's own connection sends next.
void setCoverParent(const XcbDisplay &display, xcb_window_t parent) {
    xcb_connection_t *c = display.connection;
    if (parent)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, coverWindow, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &parent);
    else
        xcb_delete_property(c, coverWindow, XCB_ATOM_WM_TRANSIENT_FOR);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    coverParent = parent;
}

bool focusUnderCover(const XcbDisplay &display, xcb_window_t window) {
    {
        std::lock_guard lock(coverLock);
        if (coverWindow && coverParent != window) setCoverParent(display, window);
    }
    return focusOnly(display, window);
}

void pressKeysym(Display *display, KeySym keysym, bool down) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code != 0) XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

// The window holding the keyboard focus; 0 for none, the pointer's or the root.
xcb_window_t focusedWindow(const XcbDisplay &display) {
    xcb_connection_t *c = display.connection;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = reply ? reply->focus : 0;
    free(reply);
    return focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == display.screen->root ? 0 : focus;
}

enum class FocusAfter { emulator, givenBack };

// Runs send with the emulator's window focused by `focus`; nothing without
// one. Xlib only presses the keys, which raises no X errors. With
// FocusAfter::givenBack a window that had the focus before gets it back
// once the server has taken the keys.
template <typename Focus, typename Send>
void intoEmulator(Focus focus, Send send, FocusAfter after = FocusAfter::emulator) {
    XcbDisplay windows;
    if (!windows.answers()) return;
    auto ours = [](uint32_t pid, uint32_t, uint32_t) { return startedByUs(static_cast<pid_t>(pid)); };
    xcb_window_t window = findViewableWindow(windows, ours);
    if (!window) return;
    xcb_window_t before =
        after == FocusAfter::givenBack && !holdsFocus(windows, window) ? focusedWindow(windows) : 0;
    // Asked of the window manager, the focus may still reach the emulator
    // after a wait that gave up: the window that had it gets it back anyway.
    if (focus(windows, window)) {
        if (Display *keys = XOpenDisplay(nullptr)) {
            int eventBase, errorBase, major, minor;
            if (XTestQueryExtension(keys, &eventBase, &errorBase, &major, &minor)) {
                send(keys);
                // The server has routed the keys to the emulator's window
                // before the focus moves on.
                XSync(keys, False);
            }
            XCloseDisplay(keys);
        }
    }
    if (before) raiseAndFocus(windows, before);
}

} // namespace

void ow_key(int code, int down) {
    auto keysym = keysymOfCode.find(code);
    if (keysym == keysymOfCode.end()) return;
    intoEmulator(focusUnderCover, [&](Display *display) { pressKeysym(display, keysym->second, down != 0); });
}

// The chord is for the game, not a move of the user's: a change made in the
// launcher's window leaves the keyboard there.
void kdReloadBindings() {
    intoEmulator(
        raiseAndFocus,
        [](Display *display) {
            for (KeySym held : {XK_Control_L, XK_Shift_L}) pressKeysym(display, held, true);
            pressKeysym(display, XK_F1, true);
            pressKeysym(display, XK_F1, false);
            for (KeySym held : {XK_Shift_L, XK_Control_L}) pressKeysym(display, held, false);
        },
        FocusAfter::givenBack);
}

void holdCover(xcb_window_t cover) {
    std::lock_guard lock(coverLock);
    if (cover == coverWindow) return;
    if (coverParent) {
        XcbDisplay display;
        if (display.answers()) setCoverParent(display, 0);
    }
    coverWindow = cover;
    coverParent = 0;
}

int kd_focus_engine(long long pid) {
    if (pid <= 0 || pid > UINT32_MAX) return 0;
    XcbDisplay display;
    if (!display.answers()) return 0;
    auto engines = [pid](uint32_t owner, uint32_t, uint32_t) { return owner == uint32_t(pid); };
    xcb_window_t window = findViewableWindow(display, engines);
    return window && raiseAndFocus(display, window) ? 1 : 0;
}
