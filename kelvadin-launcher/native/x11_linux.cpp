// The X11 side of the native layer: the permission probes, the screen
// capture and the search for the engine's window. Each call opens its own
// display connection, so request threads never share Xlib state with the
// window thread.
#include "native.h"
#include "x11_windows_linux.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Nothing on X11 asks the user for a grant: screen reading works whenever the
// display answers, key injection when it also offers XTest.
int displayOpens() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 0;
    XCloseDisplay(display);
    return 1;
}

int displayOffersXTest() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int eventBase, errorBase, major, minor;
    bool offered = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    XCloseDisplay(display);
    return offered ? 1 : 0;
}

// One colour channel of a TrueColor pixel, scaled to 8 bits.
struct Channel {
    unsigned long mask;
    int shift;
    int bits;

    explicit Channel(unsigned long m) : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {}

    uint8_t of(unsigned long pixel) const {
        unsigned long value = (pixel & mask) >> shift;
        if (bits >= 8) return uint8_t(value >> (bits - 8));
        return uint8_t(value * 255 / ((1ul << bits) - 1));
    }
};

// Reads the root window as 8-bit RGB rows.
bool readRootRGB(std::vector<uint8_t> &rgb, int &width, int &height, std::string &err) {
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        err = "cannot open the X display";
        return false;
    }
    int screen = DefaultScreen(display);
    Visual *visual = DefaultVisual(display, screen);
    width = DisplayWidth(display, screen);
    height = DisplayHeight(display, screen);
    XImage *image = nullptr;
    if (visual->c_class == TrueColor || visual->c_class == DirectColor)
        image = XGetImage(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height),
                          AllPlanes, ZPixmap);
    if (!image) {
        err = "cannot read the screen";
        XCloseDisplay(display);
        return false;
    }
    Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    rgb.resize(size_t(width) * height * 3);
    uint8_t *out = rgb.data();
    // 32-bit pixels in this machine's byte order, the usual screen, are read
    // in place: XGetPixel per pixel costs most of a capture.
    const bool direct = image->bits_per_pixel == 32 &&
                        image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    for (int y = 0; y < height; ++y) {
        const char *row = image->data + size_t(y) * image->bytes_per_line;
        for (int x = 0; x < width; ++x) {
            unsigned long pixel;
            if (direct) {
                uint32_t word;
                std::memcpy(&word, row + size_t(x) * 4, 4);
                pixel = word;
            } else
                pixel = XGetPixel(image, x, y);
            *out++ = red.of(pixel);
            *out++ = green.of(pixel);
            *out++ = blue.of(pixel);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return true;
}

// libpng reports errors by longjmp, so nothing here owns C++ objects.
bool encodePNG(FILE *file, const uint8_t *rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Screen probes take many captures; speed matters more than size here.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Asks about one level of the tree at a time: every question out before the
// first answer is read.
class WindowSearch {
  public:
    WindowSearch(xcb_connection_t *connection, const std::function<bool(uint32_t, uint32_t, uint32_t)> &wanted)
        : connection(connection), wanted(wanted) {
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 11, "_NET_WM_PID"), nullptr);
        pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
    }

    xcb_window_t under(xcb_window_t window) {
        if (pidAtom == XCB_ATOM_NONE) return 0;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree) return 0;
        int count = xcb_query_tree_children_length(tree);
        xcb_window_t *children = xcb_query_tree_children(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
        std::vector<xcb_get_property_cookie_t> pids(count);
        std::vector<xcb_get_geometry_cookie_t> geometries(count);
        for (int i = 0; i < count; ++i) {
            attributes[i] = xcb_get_window_attributes(connection, children[i]);
            pids[i] = xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1);
            geometries[i] = xcb_get_geometry(connection, children[i]);
        }
        std::vector<xcb_window_t> viewable;
        xcb_window_t found = 0;
        for (int i = 0; i < count; ++i) {
            xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(connection, attributes[i], nullptr);
            xcb_get_property_reply_t *p = xcb_get_property_reply(connection, pids[i], nullptr);
            xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(connection, geometries[i], nullptr);
            if (!found && a && a->map_state == XCB_MAP_STATE_VIEWABLE) {
                viewable.push_back(children[i]);
                if (p && g && p->format == 32 && xcb_get_property_value_length(p) == 4 &&
                    wanted(*static_cast<uint32_t *>(xcb_get_property_value(p)), g->width, g->height))
                    found = children[i];
            }
            free(a);
            free(p);
            free(g);
        }
        free(tree);
        for (size_t i = 0; i < viewable.size() && !found; ++i) found = under(viewable[i]);
        return found;
    }

  private:
    xcb_connection_t *connection;
    const std::function<bool(uint32_t, uint32_t, uint32_t)> &wanted;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
};

} // namespace

namespace native {

bool captureScreenPNG(const std::string &path, std::string &err) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!readRootRGB(rgb, width, height, err)) return false;
    // Never through a name someone else prepared: no existing file, no link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    FILE *file = fdopen(fd, "wb");
    bool written = file && encodePNG(file, rgb.data(), width, height);
    bool closed = file ? std::fclose(file) == 0 : close(fd) == 0;
    if (!written || !closed) {
        unlink(path.c_str());
        err = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace native

int ow_ax_trusted(int) { return displayOffersXTest(); }
int kdInputTrusted() { return displayOffersXTest(); }
int ow_screen_preflight() { return displayOpens(); }
int ow_screen_request() { return displayOpens(); }

XcbDisplay::XcbDisplay() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) screen = screens.data;
}

XcbDisplay::~XcbDisplay() { xcb_disconnect(connection); }

xcb_window_t findViewableWindow(const XcbDisplay &display,
                                const std::function<bool(uint32_t pid, uint32_t width, uint32_t height)> &wanted) {
    return WindowSearch(display.connection, wanted).under(display.screen->root);
}

int kd_engine_window_up(long long pid) {
    if (pid <= 0 || pid > UINT32_MAX) return 0;
    XcbDisplay display;
    if (!display.answers()) return 0;
    // Whole pixels at or above 90 % and 80 %, without rounding down.
    uint32_t minWidth = (uint32_t(display.screen->width_in_pixels) * 9 + 9) / 10;
    uint32_t minHeight = (uint32_t(display.screen->height_in_pixels) * 8 + 9) / 10;
    auto engineSized = [&](uint32_t owner, uint32_t width, uint32_t height) {
        return owner == uint32_t(pid) && width >= minWidth && height >= minHeight;
    };
    return findViewableWindow(display, engineSized) ? 1 : 0;
}

int kdOvScreenW() {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int width = DisplayWidth(display, DefaultScreen(display));
    int count = 0;
    XRRMonitorInfo *monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary || i == 0) width = monitors[i].width;
    if (monitors) XRRFreeMonitors(monitors);
    XCloseDisplay(display);
    return width;
}
