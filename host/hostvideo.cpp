// The read circuit's picture, the window that shows it (X11) and whose keys
// play the keyboard pad, the PNG dumps and the program's end on request. A
// picture is taken only when something may have changed it: other display
// registers, or drawing since the last.
#include "host/hostvideo.h"

#include "host/hostbus.h"
#include "host/hostconsole.h"
#include "host/hostdraw.h"
#include "host/hostgs.h"
#include "host/hostpad.h"
#include "host/hostpng.h"
#include "host/hosttimes.h"
#include "host/hostvram.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

enum { PMODE_EN1 = 1, PMODE_EN2 = 2 };

static struct {
    Display *display;
    Window window;
    Atom delete_window;
    GC gc;
    unsigned int width, height;
} view;

static std::string png_folder;
static unsigned long long blank_limit;
static unsigned long long blanks;
static HOSTBLANKHOOK blank_hook;
static volatile sig_atomic_t end_asked;

// What the last picture was taken from.
static uint64_t shown_pmode, shown_dispfb, shown_display;
static unsigned long long shown_draws = ~0ull;

static uint64_t Privileged(unsigned int address)
{
    uint64_t value = 0;
    HostGsPrivilegedRead(address, &value);
    return value;
}

static unsigned int Bits(uint64_t value, int shift, int bits)
{
    return (unsigned int)(value >> shift) & ((1u << bits) - 1);
}

// Circuit 1 when it is on, else circuit 2.
static void ReadCircuit(uint64_t *pmode, uint64_t *dispfb, uint64_t *display)
{
    *pmode = Privileged(GS_PMODE);
    bool first = *pmode & PMODE_EN1;
    *dispfb = Privileged(first ? GS_DISPFB1 : GS_DISPFB2);
    *display = Privileged(first ? GS_DISPLAY1 : GS_DISPLAY2);
}

static void PutRgb(unsigned char *rgb, unsigned int psm, unsigned int pixel)
{
    if (psm == PSMCT16 || psm == PSMCT16S) {
        rgb[0] = (pixel & 0x1F) << 3;
        rgb[1] = (pixel >> 5 & 0x1F) << 3;
        rgb[2] = (pixel >> 10 & 0x1F) << 3;
    } else {
        rgb[0] = pixel;
        rgb[1] = pixel >> 8;
        rgb[2] = pixel >> 16;
    }
}

// DISPLAY gives the picture in output units: DW+1 clocks of which MAGH+1
// make a pixel, DH+1 lines of which MAGV+1 show one frame-buffer row.
HOSTPICTURE HostVideoPicture(void)
{
    HOSTPICTURE picture = {0, 0, {}};
    uint64_t pmode, dispfb, display;
    ReadCircuit(&pmode, &dispfb, &display);
    if (!(pmode & (PMODE_EN1 | PMODE_EN2)))
        return picture;
    unsigned int fbp = Bits(dispfb, 0, 9) * 32, fbw = Bits(dispfb, 9, 6), psm = Bits(dispfb, 15, 5);
    unsigned int dbx = Bits(dispfb, 32, 11), dby = Bits(dispfb, 43, 11);
    unsigned int magh = Bits(display, 23, 4) + 1, magv = Bits(display, 27, 2) + 1;
    picture.width = (Bits(display, 32, 12) + 1) / magh;
    picture.height = Bits(display, 44, 11) + 1;
    picture.rgb.resize((size_t)picture.width * picture.height * 3);
    unsigned char *rgb = picture.rgb.data();
    for (unsigned int line = 0; line < picture.height; line++)
        for (unsigned int x = 0; x < picture.width; x++, rgb += 3)
            PutRgb(rgb, psm, HostVramRead(fbp, fbw, psm, dbx + x, dby + line / magv));
    return picture;
}

int HostVideoOpenWindow(void)
{
    if (view.display)
        return 1;
    view.display = XOpenDisplay(nullptr);
    if (!view.display)
        return 0;
    int screen = DefaultScreen(view.display);
    view.width = 640;
    view.height = 448;
    view.window = XCreateSimpleWindow(view.display, RootWindow(view.display, screen), 0, 0, view.width,
                                      view.height, 0, 0, BlackPixel(view.display, screen));
    XStoreName(view.display, view.window, "demogame");
    view.delete_window = XInternAtom(view.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(view.display, view.window, &view.delete_window, 1);
    XSelectInput(view.display, view.window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    // A held key then repeats as presses alone, without releases between
    // them that a read could fall on.
    XkbSetDetectableAutoRepeat(view.display, True, nullptr);
    view.gc = XCreateGC(view.display, view.window, 0, nullptr);
    XMapWindow(view.display, view.window);
    XFlush(view.display);
    return 1;
}

static void Show(const HOSTPICTURE &picture)
{
    if (picture.width == 0 || picture.height == 0)
        return;
    if (picture.width != view.width || picture.height != view.height) {
        view.width = picture.width;
        view.height = picture.height;
        XResizeWindow(view.display, view.window, view.width, view.height);
    }
    // The default visual of a true-colour display takes 32-bit pixels with
    // red in bits 16-23; XDestroyImage frees them.
    uint32_t *pixels = (uint32_t *)malloc((size_t)view.width * view.height * 4);
    if (!pixels)
        return;
    for (size_t i = 0; i < (size_t)view.width * view.height; i++)
        pixels[i] = picture.rgb[3 * i] << 16 | picture.rgb[3 * i + 1] << 8 | picture.rgb[3 * i + 2];
    int screen = DefaultScreen(view.display);
    XImage *image = XCreateImage(view.display, DefaultVisual(view.display, screen),
                                 DefaultDepth(view.display, screen), ZPixmap, 0, (char *)pixels,
                                 view.width, view.height, 32, 0);
    XPutImage(view.display, view.window, view.gc, image, 0, 0, 0, 0, view.width, view.height);
    XDestroyImage(image);
    XFlush(view.display);
}

// The keyboard pad's keys, one per control; letters by their unshifted
// keysym. Escape is not among them: it ends the program.
static const struct {
    KeySym key;
    unsigned int control;
} pad_keys[] = {
    {XK_Up, PAD_BUTTON_UP}, {XK_Down, PAD_BUTTON_DOWN}, {XK_Left, PAD_BUTTON_LEFT}, {XK_Right, PAD_BUTTON_RIGHT},
    {XK_i, PAD_BUTTON_TRIANGLE}, {XK_l, PAD_BUTTON_CIRCLE}, {XK_k, PAD_BUTTON_CROSS}, {XK_j, PAD_BUTTON_SQUARE},
    {XK_Return, PAD_BUTTON_START}, {XK_BackSpace, PAD_BUTTON_SELECT},
    {XK_q, PAD_BUTTON_L1}, {XK_e, PAD_BUTTON_R1}, {XK_z, PAD_BUTTON_L2}, {XK_c, PAD_BUTTON_R2},
    {XK_f, PAD_BUTTON_L3}, {XK_h, PAD_BUTTON_R3},
    {XK_w, PAD_STICK_UP}, {XK_a, PAD_STICK_LEFT}, {XK_s, PAD_STICK_DOWN}, {XK_d, PAD_STICK_RIGHT},
};

unsigned int HostVideoPadControl(unsigned long keysym)
{
    for (const auto &pad_key : pad_keys)
        if (pad_key.key == keysym)
            return pad_key.control;
    return 0;
}

static void ReadWindowEvents(void)
{
    while (XPending(view.display)) {
        XEvent event;
        XNextEvent(view.display, &event);
        if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == view.delete_window) {
            end_asked = 1;
        } else if (event.type == KeyPress || event.type == KeyRelease) {
            KeySym key = XLookupKeysym(&event.xkey, 0);
            if (event.type == KeyPress && key == XK_Escape)
                end_asked = 1;
            HostPadKeyboardHold(HostVideoPadControl(key), event.type == KeyPress);
        } else if (event.type == FocusOut) {
            // The keys let go of elsewhere would never come back up here.
            HostPadKeyboardLetGo();
        }
    }
}

void HostVideoSetPngFolder(const char *folder) { png_folder = folder ? folder : ""; }

void HostVideoSetBlankLimit(unsigned long long limit) { blank_limit = limit; }

static void AskEnd(int) { end_asked = 1; }

// A second signal ends the program at once, as if none were caught.
void HostVideoCatchSignals(void)
{
    struct sigaction action = {};
    action.sa_handler = AskEnd;
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A new picture when the circuit reads elsewhere or video memory was drawn.
static bool PictureChanged(void)
{
    uint64_t pmode, dispfb, display;
    ReadCircuit(&pmode, &dispfb, &display);
    unsigned long long draws = HostDrawCount();
    bool changed = pmode != shown_pmode || dispfb != shown_dispfb || display != shown_display ||
                   draws != shown_draws;
    shown_pmode = pmode;
    shown_dispfb = dispfb;
    shown_display = display;
    shown_draws = draws;
    return changed;
}

static void End(void)
{
    if (view.display)
        XCloseDisplay(view.display);
    view.display = nullptr;
    fflush(nullptr);
    HostExit(0);
}

unsigned long long HostVideoBlanks(void) { return blanks; }

void HostVideoSetBlankHook(HOSTBLANKHOOK hook) { blank_hook = hook; }

void HostVideoBlankEnded(void)
{
    blanks++;
    HostTimesDeviceStart();
    if ((view.display || !png_folder.empty()) && PictureChanged()) {
        HOSTPICTURE picture = HostVideoPicture();
        if (view.display)
            Show(picture);
        if (!png_folder.empty() && picture.width) {
            char name[32];
            snprintf(name, sizeof name, "/v%06llu.png", blanks);
            HostPngWrite((png_folder + name).c_str(), picture.rgb.data(), picture.width, picture.height);
        }
    }
    HostTimesDeviceEnd();
    HostTimesBlank(blanks);
    if (view.display)
        ReadWindowEvents();
    if (blank_hook)
        blank_hook(blanks);
    if (end_asked || (blank_limit && blanks >= blank_limit))
        End();
}
