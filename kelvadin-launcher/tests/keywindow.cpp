// A stand-in for the emulator's window in key tests: a plain X11 window
// that names its process (_NET_WM_PID) and appends every key it receives
// to a file, one line each: "press F1 state=0x5". "mapped" comes first.
// Ends on SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    FILE *record = std::fopen(argv[1], "a");
    Display *display = XOpenDisplay(nullptr);
    if (!record || !display) return 1;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XStoreName(display, window, "key window");
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::fprintf(record, "mapped\n");
        } else if (event.type == KeyPress || event.type == KeyRelease) {
            KeySym keysym = XLookupKeysym(&event.xkey, 0);
            const char *name = XKeysymToString(keysym);
            std::fprintf(record, "%s %s state=0x%x\n", event.type == KeyPress ? "press" : "release",
                         name ? name : "?", event.xkey.state);
        }
        std::fflush(record);
    }
}
