// The read circuit's picture, the window that shows it (X11) and whose keys
// play the keyboard pad, the PNG dumps and the program's end on request. A
// picture is taken only when something may have changed it: other display
// registers, or drawing since the last.
#include "host/hostvideo.h"

#include "host/hostbus.h"
#include "host/hostconsole.h"
#include "host/hostdraw.h"
#include "host/hostgs.h"
#include "host/hostgsframe.h"
#include "host/hostkeys.h"
#include "host/hostpad.h"
#include "host/hostpng.h"
#include "host/hosttimes.h"
#include "host/hostvram.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

enum { PMODE_EN1 = 1, PMODE_EN2 = 2 };

static struct {
    Display *display;
    Window window;
    Atom delete_window;
    GC gc;
    int full_screen;
    unsigned int width, height;               // the window's, as last configured
    unsigned int asked_width, asked_height;   // the size last asked for the picture
    unsigned int placed_x, placed_y, placed_width, placed_height; // where the picture went
    KeySym held_keys[256];                    // by key code; 0 when up
} view;

static std::string png_folder;
// The pictures kept when only some go to PNG files (HostVideoKeepPngBlanks):
// the blanks asked for, in order, and the next of them; while the GS draws
// pixels for them alone, the display's flips to another buffer seen since
// it began.
static std::vector<unsigned long long> kept_blanks;
static size_t next_kept;
static bool pixels_for_kept_only, drawing_for_kept;
static int flips_while_drawing;
static uint64_t flipped_dispfb;
// A frame takes a blank or two: drawing begins this many blanks before a
// kept picture, so that it is mostly ready at its blank. The frame shown
// after the second flip was begun after drawing did. A display that never
// flips (a still picture, sent rather than drawn) is taken this late.
enum { KEPT_DRAWING_LEAD = 8, FLIPS_TO_A_WHOLE_FRAME = 2, KEPT_LATEST = 60 };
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
    // A frame buffer of 32-, 24- or 16-bit pixels that does not wrap at the
    // memory's 2048th column or row is read by its layout, a row's start
    // worked out once: a pixel at a time, a run that dumps every frame spent
    // a fifth of its time here under emulation.
    unsigned int bits = HostVramTransferBits(psm);
    HOSTVRAMLAYOUT layout;
    if ((bits == 32 || bits == 24 || bits == 16) && dbx + picture.width <= 2048 &&
        dby + (picture.height - 1) / magv < 2048 && HostVramLayoutOf(fbp, fbw, psm, &layout)) {
        const unsigned char *vram = HostVram();
        for (unsigned int line = 0; line < picture.height; line++) {
            HOSTVRAMROW row = HostVramRow(&layout, dby + line / magv);
            for (unsigned int x = 0; x < picture.width; x++, rgb += 3) {
                const unsigned char *at = vram + HostVramAddress(&row, dbx + x);
                PutRgb(rgb, psm, bits == 16 ? *(const uint16_t *)at : *(const uint32_t *)at);
            }
        }
        return picture;
    }
    for (unsigned int line = 0; line < picture.height; line++)
        for (unsigned int x = 0; x < picture.width; x++, rgb += 3)
            PutRgb(rgb, psm, HostVramRead(fbp, fbw, psm, dbx + x, dby + line / magv));
    return picture;
}

static void SetWindowProperty(const char *name, Atom type, long value)
{
    XChangeProperty(view.display, view.window, XInternAtom(view.display, name, False), type, 32, PropModeReplace,
                    (const unsigned char *)&value, 1);
}

// A full-screen game shows no mouse pointer over its picture: the window
// takes a cursor of one clear pixel.
static void HidePointer(void)
{
    static const char clear[1] = {0};
    Pixmap blank = XCreateBitmapFromData(view.display, view.window, clear, 1, 1);
    XColor black = {};
    Cursor cursor = XCreatePixmapCursor(view.display, blank, blank, &black, &black, 0, 0);
    XDefineCursor(view.display, view.window, cursor);
    XFreeCursor(view.display, cursor);
    XFreePixmap(view.display, blank);
}

int HostVideoOpenWindow(int full_screen)
{
    if (view.display)
        return 1;
    view.display = XOpenDisplay(nullptr);
    if (!view.display)
        return 0;
    int screen = DefaultScreen(view.display);
    view.full_screen = full_screen;
    view.width = full_screen ? DisplayWidth(view.display, screen) : 640;
    view.height = full_screen ? DisplayHeight(view.display, screen) : 448;
    view.window = XCreateSimpleWindow(view.display, RootWindow(view.display, screen), 0, 0, view.width,
                                      view.height, 0, 0, BlackPixel(view.display, screen));
    XStoreName(view.display, view.window, "demogame");
    view.delete_window = XInternAtom(view.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(view.display, view.window, &view.delete_window, 1);
    // What finds the program's window by its process.
    SetWindowProperty("_NET_WM_PID", XA_CARDINAL, (long)getpid());
    // Set before mapping, a window manager takes the state as the window
    // appears; without one the window already covers the screen.
    if (full_screen)
        SetWindowProperty("_NET_WM_STATE", XA_ATOM, (long)XInternAtom(view.display, "_NET_WM_STATE_FULLSCREEN", False));
    XSelectInput(view.display, view.window,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | ExposureMask);
    // A held key then repeats as presses alone, without releases between
    // them that a read could fall on.
    XkbSetDetectableAutoRepeat(view.display, True, nullptr);
    view.gc = XCreateGC(view.display, view.window, 0, nullptr);
    if (full_screen)
        HidePointer();
    XMapWindow(view.display, view.window);
    XFlush(view.display);
    return 1;
}

// The picture scaled to fit the window with its proportions, centred; the
// rest of the window keeps its black background.
static void Place(const HOSTPICTURE &picture, unsigned int *x, unsigned int *y, unsigned int *width,
                  unsigned int *height)
{
    if ((unsigned long long)view.width * picture.height <= (unsigned long long)view.height * picture.width) {
        *width = view.width;
        *height = (unsigned int)((unsigned long long)picture.height * view.width / picture.width);
    } else {
        *height = view.height;
        *width = (unsigned int)((unsigned long long)picture.width * view.height / picture.height);
    }
    *x = (view.width - *width) / 2;
    *y = (view.height - *height) / 2;
}

// The default visual of a true-colour display takes 32-bit pixels with red
// in bits 16-23. Nearest-pixel scaling; a screen row repeats the one above
// when both come from the same picture row.
static uint32_t *ScaledPixels(const HOSTPICTURE &picture, unsigned int width, unsigned int height)
{
    uint32_t *pixels = (uint32_t *)malloc((size_t)width * height * 4);
    if (!pixels)
        return nullptr;
    std::vector<unsigned int> columns(width);
    for (unsigned int x = 0; x < width; x++)
        columns[x] = (unsigned int)((unsigned long long)x * picture.width / width);
    unsigned int previous_row = ~0u;
    for (unsigned int y = 0; y < height; y++) {
        uint32_t *out = pixels + (size_t)y * width;
        unsigned int row = (unsigned int)((unsigned long long)y * picture.height / height);
        if (row == previous_row) {
            memcpy(out, out - width, (size_t)width * 4);
            continue;
        }
        const unsigned char *rgb = &picture.rgb[(size_t)row * picture.width * 3];
        for (unsigned int x = 0; x < width; x++) {
            const unsigned char *pixel = rgb + 3 * columns[x];
            out[x] = pixel[0] << 16 | pixel[1] << 8 | pixel[2];
        }
        previous_row = row;
    }
    return pixels;
}

static void Show(const HOSTPICTURE &picture)
{
    if (picture.width == 0 || picture.height == 0)
        return;
    if (!view.full_screen && (picture.width != view.asked_width || picture.height != view.asked_height)) {
        view.asked_width = view.width = picture.width;
        view.asked_height = view.height = picture.height;
        XResizeWindow(view.display, view.window, view.width, view.height);
    }
    unsigned int x, y, width, height;
    Place(picture, &x, &y, &width, &height);
    if (width == 0 || height == 0)
        return;
    if (x != view.placed_x || y != view.placed_y || width != view.placed_width || height != view.placed_height) {
        XClearWindow(view.display, view.window);
        view.placed_x = x;
        view.placed_y = y;
        view.placed_width = width;
        view.placed_height = height;
    }
    uint32_t *pixels = ScaledPixels(picture, width, height);
    if (!pixels)
        return;
    int screen = DefaultScreen(view.display);
    // XDestroyImage frees the pixels.
    XImage *image = XCreateImage(view.display, DefaultVisual(view.display, screen),
                                 DefaultDepth(view.display, screen), ZPixmap, 0, (char *)pixels, width, height, 32, 0);
    XPutImage(view.display, view.window, view.gc, image, 0, 0, x, y, width, height);
    XDestroyImage(image);
    XFlush(view.display);
}

// The pad holds what the keys down now hold, so that a control bound to
// several keys stays held while any of them is.
static void HoldPadKeys(void)
{
    unsigned int controls = 0;
    for (KeySym key : view.held_keys)
        if (key)
            controls |= HostKeysControls(key);
    HostPadKeyboardHoldOnly(controls);
}

static void ReadKey(const XKeyEvent &event, bool pressed)
{
    KeySym key = XLookupKeysym((XKeyEvent *)&event, 0);
    if (pressed && key == XK_Escape) {
        end_asked = 1;
        return;
    }
    // Keys pressed with Control make the window's chords, never pad input.
    if (pressed && event.state & ControlMask) {
        if (key == XK_F1 && event.state & ShiftMask)
            HostKeysReload();
    } else {
        view.held_keys[event.keycode & 0xFF] = pressed ? key : 0;
    }
    HoldPadKeys();
}

static void ReadWindowEvents(void)
{
    while (XPending(view.display)) {
        XEvent event;
        XNextEvent(view.display, &event);
        if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == view.delete_window) {
            end_asked = 1;
        } else if (event.type == KeyPress || event.type == KeyRelease) {
            ReadKey(event.xkey, event.type == KeyPress);
        } else if (event.type == FocusOut) {
            // The keys let go of elsewhere would never come back up here.
            memset(view.held_keys, 0, sizeof view.held_keys);
            HostPadKeyboardLetGo();
        } else if (event.type == ConfigureNotify) {
            view.width = event.xconfigure.width;
            view.height = event.xconfigure.height;
            shown_draws = ~0ull; // shown again at the new size
        } else if (event.type == Expose) {
            shown_draws = ~0ull;
        }
    }
}

void HostVideoSetPngFolder(const char *folder) { png_folder = folder ? folder : ""; }

void HostVideoKeepPngBlanks(std::vector<unsigned long long> blanks, bool pixels_for_them_only)
{
    std::sort(blanks.begin(), blanks.end());
    kept_blanks = blanks;
    next_kept = 0;
    pixels_for_kept_only = pixels_for_them_only;
    drawing_for_kept = false;
}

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

// Whether this blank's picture is the next one kept; when the GS draws
// pixels for the kept pictures alone, turns them on and off around it.
static bool KeptPictureDue(void)
{
    if (next_kept == kept_blanks.size())
        return false;
    unsigned long long due = kept_blanks[next_kept];
    if (pixels_for_kept_only) {
        uint64_t pmode, dispfb, display;
        ReadCircuit(&pmode, &dispfb, &display);
        if (drawing_for_kept && dispfb != flipped_dispfb)
            flips_while_drawing++;
        flipped_dispfb = dispfb;
        if (!drawing_for_kept && blanks + KEPT_DRAWING_LEAD >= due) {
            HostDrawSkipPixels(false);
            drawing_for_kept = true;
            flips_while_drawing = 0;
        }
        if (flips_while_drawing < FLIPS_TO_A_WHOLE_FRAME && blanks < due + KEPT_LATEST)
            return false;
    }
    if (blanks < due)
        return false;
    while (next_kept < kept_blanks.size() && kept_blanks[next_kept] <= blanks)
        next_kept++;
    if (drawing_for_kept && (next_kept == kept_blanks.size() || kept_blanks[next_kept] > blanks + KEPT_DRAWING_LEAD)) {
        HostDrawSkipPixels(true);
        drawing_for_kept = false;
    }
    return true;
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
    bool every_png = !png_folder.empty() && kept_blanks.empty();
    bool changed = (view.display || every_png) && PictureChanged();
    bool kept = !png_folder.empty() && KeptPictureDue();
    if (changed || kept) {
        HOSTPICTURE picture = HostVideoPicture();
        if (view.display && changed)
            Show(picture);
        if ((every_png || kept) && picture.width) {
            char name[32];
            snprintf(name, sizeof name, "/v%06llu.png", blanks);
            HostPngWrite((png_folder + name).c_str(), picture.rgb.data(), picture.width, picture.height);
        }
    }
    HostGsFrameBlankEnded(blanks);
    HostTimesDeviceEnd();
    HostTimesBlank(blanks);
    if (view.display)
        ReadWindowEvents();
    if (blank_hook)
        blank_hook(blanks);
    if (end_asked || (blank_limit && blanks >= blank_limit))
        End();
}
