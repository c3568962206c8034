// The X11 module (libkdx11.so): the permission probes, the screen capture
// and the search for the engine's window here, the keys into the emulator
// and the talk-key watch beside it, handed to the native front as one
// table. Each call opens its own display connection, so request threads
// never share Xlib state with the window thread; captures share one XCB
// connection under their lock.
#include "native.h"
#include "x11_module.h"
#include "x11_windows_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <png.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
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
    uint32_t mask;
    int shift;
    int bits;

    explicit Channel(uint32_t m) : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {}

    uint8_t of(uint32_t pixel) const {
        uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8) return uint8_t(value >> (bits - 8));
        return uint8_t(value * 255 / ((1u << bits) - 1));
    }
};

// The memory of screen captures, kept from one to the next: a capture moves
// about 8 MB of pixels, and on some machines touching fresh pages costs more
// than the copy itself. The X server writes the pixels into a segment shared
// with it, attached once on a connection kept for captures (the server maps
// it again for every new attachment).
class CaptureMemory {
  public:
    std::mutex lock;
    std::vector<uint8_t> rgb;

    ~CaptureMemory() { disconnect(); }

    // The capture connection to the display DISPLAY names, made again when
    // that changes or the connection fails; null when none answers.
    xcb_connection_t *connection(const xcb_screen_t *&screen) {
        const char *name = std::getenv("DISPLAY");
        if (c && (xcb_connection_has_error(c) || displayName != (name ? name : ""))) disconnect();
        if (!c) {
            int screenNumber = 0;
            c = xcb_connect(name, &screenNumber);
            displayName = name ? name : "";
            xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
            for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
            root = xcb_connection_has_error(c) || !screens.rem ? nullptr : screens.data;
            if (!root) disconnect();
        }
        screen = root;
        return c;
    }

    // The root window's pixels, bytes of them, in the shared segment; null
    // when the server offers no shared memory or cannot attach it (it runs
    // on another machine).
    const uint8_t *readShared(int width, int height, size_t bytes) {
        const xcb_query_extension_reply_t *shm = xcb_get_extension_data(c, &xcb_shm_id);
        if (!shm || !shm->present || !attach(bytes)) return nullptr;
        xcb_shm_get_image_reply_t *image = xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, root->root, 0, 0, uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                              attached, 0),
            nullptr);
        bool read = image != nullptr;
        free(image);
        return read ? segment : nullptr;
    }

    void disconnect() {
        if (c) xcb_disconnect(c);
        c = nullptr;
        root = nullptr;
        attached = 0;
    }

  private:
    bool attach(size_t bytes) {
        if (attached && segmentSize >= bytes) return true;
        if (segmentSize < bytes) {
            detach();
            if (segment) shmdt(segment);
            segment = nullptr;
            segmentSize = 0;
            segmentId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (segmentId < 0) return false;
            void *at = shmat(segmentId, nullptr, 0);
            // Removed at once: it lasts while attached and never outlives the launcher.
            shmctl(segmentId, IPC_RMID, nullptr);
            if (at == reinterpret_cast<void *>(-1)) return false;
            segment = static_cast<uint8_t *>(at);
            segmentSize = bytes;
        }
        xcb_shm_seg_t seg = xcb_generate_id(c);
        if (xcb_generic_error_t *error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, segmentId, 0))) {
            free(error);
            return false;
        }
        attached = seg;
        return true;
    }

    void detach() {
        if (attached) xcb_shm_detach(c, attached);
        attached = 0;
    }

    std::string displayName;
    xcb_connection_t *c = nullptr;
    const xcb_screen_t *root = nullptr;
    xcb_shm_seg_t attached = 0;
    int segmentId = -1;
    uint8_t *segment = nullptr;
    size_t segmentSize = 0;
};

CaptureMemory captureMemory;

const xcb_visualtype_t *visualOf(const xcb_screen_t *screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual) return visuals.data;
    return nullptr;
}

// Bits per pixel and per row padding of the screen's depth in Z format.
const xcb_format_t *formatOf(xcb_connection_t *c, uint8_t depth) {
    const xcb_setup_t *setup = xcb_get_setup(c);
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == depth) return formats.data;
    return nullptr;
}

// Reads the root window as 8-bit RGB rows into captureMemory.rgb; the
// caller holds its lock.
bool readRootRGB(int &width, int &height, std::string &err) {
    const xcb_screen_t *screen = nullptr;
    xcb_connection_t *c = nullptr;
    // The screen's size now: the connection may be older than a resize. A
    // kept connection may also lead to a server that has gone since (one
    // under the same name may have replaced it): then once more on a new one.
    xcb_get_geometry_reply_t *root = nullptr;
    for (int attempt = 0; attempt < 2 && !root; ++attempt) {
        if (attempt) captureMemory.disconnect();
        c = captureMemory.connection(screen);
        if (!c) {
            err = "cannot open the X display";
            return false;
        }
        root = xcb_get_geometry_reply(c, xcb_get_geometry(c, screen->root), nullptr);
    }
    width = root ? root->width : 0;
    height = root ? root->height : 0;
    free(root);
    const xcb_visualtype_t *visual = visualOf(screen);
    const xcb_format_t *format = formatOf(c, screen->root_depth);
    if (width == 0 || height == 0 || !visual || !format || format->bits_per_pixel % 8 != 0 ||
        (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
        err = "cannot read the screen";
        return false;
    }
    const int pixelBytes = format->bits_per_pixel / 8;
    const size_t rowBytes = (size_t(width) * format->bits_per_pixel + format->scanline_pad - 1) /
                            format->scanline_pad * format->scanline_pad / 8;
    const uint8_t *pixels = captureMemory.readShared(width, height, rowBytes * height);
    xcb_get_image_reply_t *copied = nullptr;
    if (!pixels) {
        copied = xcb_get_image_reply(c,
                                     xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, uint16_t(width),
                                                   uint16_t(height), ~0u),
                                     nullptr);
        if (copied && size_t(xcb_get_image_data_length(copied)) >= rowBytes * height)
            pixels = xcb_get_image_data(copied);
    }
    if (!pixels) {
        free(copied);
        err = "cannot read the screen";
        return false;
    }
    Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // 32-bit pixels in this machine's byte order, the usual screen, are read
    // as words.
    const bool direct = pixelBytes == 4 && lsbFirst == (std::endian::native == std::endian::little);
    captureMemory.rgb.resize(size_t(width) * height * 3);
    uint8_t *out = captureMemory.rgb.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = pixels + size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, in += pixelBytes) {
            uint32_t pixel = 0;
            if (direct)
                std::memcpy(&pixel, in, 4);
            else
                for (int i = 0; i < pixelBytes; ++i)
                    pixel |= uint32_t(in[i]) << 8 * (lsbFirst ? i : pixelBytes - 1 - i);
            *out++ = red.of(pixel);
            *out++ = green.of(pixel);
            *out++ = blue.of(pixel);
        }
    }
    free(copied);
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
    std::lock_guard lock(captureMemory.lock);
    int width = 0, height = 0;
    if (!readRootRGB(width, height, err)) return false;
    // Never through a name someone else prepared: no existing file, no link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    FILE *file = fdopen(fd, "wb");
    bool written = file && encodePNG(file, captureMemory.rgb.data(), width, height);
    bool closed = file ? std::fclose(file) == 0 : close(fd) == 0;
    if (!written || !closed) {
        unlink(path.c_str());
        err = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace native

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

extern "C" [[gnu::visibility("default")]] const native::X11Module *kdX11Module() {
    // The overlay, requests and the key watch each open connections of
    // their own, and the window's toolkit asks for Xlib's locks as it loads:
    // they must be set up before the first connection, which is why the
    // launcher loads this module before it starts any thread.
    [[maybe_unused]] static const bool threadsReady = XInitThreads();
    static const native::X11Module module{
        native::captureScreenPNG,
        displayOffersXTest,
        displayOpens,
        kdOvScreenW,
        kd_engine_window_up,
        ow_key,
        kdReloadBindings,
        kd_focus_engine,
        holdCover,
        ow_listen_granted,
        [](int code, void (*hook)(int down)) {
            ow_watch_hook(hook);
            ow_watch_start(code);
        },
        ow_watch_stop,
    };
    return &module;
}
