// The overlay's panels: GTK popup windows, which X keeps out of the window
// manager's hands (no frame, no focus, no place in its stacking), made on
// first use on the window thread and kept for the process.
#include "panels_linux.h"

#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace {

// Where a panel's edge goes: this far below the primary monitor's top, or
// above its bottom; always 24 from its left.
struct Anchor {
    bool bottom;
    int offset;
};

struct Panel {
    GtkWidget *window = nullptr;
    cairo_surface_t *image = nullptr;
};

// Window thread only.
Panel strip, chip;

std::atomic<void (*)(int, int)> stripPressed{nullptr};
std::atomic<void (*)()> chipPressed{nullptr};

// One queue and one idle source, so the panels change in call order.
std::mutex queueLock;
std::deque<std::function<void()>> queue;
guint queueSource = 0;

gboolean runQueued(gpointer) {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard lock(queueLock);
        due.swap(queue);
        queueSource = 0;
    }
    for (auto &fn : due) fn();
    return G_SOURCE_REMOVE;
}

void onWindowThread(std::function<void()> fn) {
    std::lock_guard lock(queueLock);
    queue.push_back(std::move(fn));
    if (!queueSource) queueSource = g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, nullptr, nullptr);
}

// Premultiplied RGBA bytes as cairo's premultiplied ARGB in native order.
cairo_surface_t *surfaceOf(const uint8_t *rgba, int w, int h) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
        const uint8_t *from = rgba + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, from += 4)
            row[x] = uint32_t(from[3]) << 24 | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

gboolean onDraw(GtkWidget *, cairo_t *cr, gpointer data) {
    // Shown only once it has an image, which replaces what is there, its
    // alpha included.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, static_cast<Panel *>(data)->image, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

gboolean onPress(GtkWidget *, GdkEventButton *event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS) return TRUE;  // the double and triple clicks GTK adds
    if (data == &strip) {
        if (auto hook = stripPressed.load()) hook(int(event->x), int(event->y));
    } else if (auto hook = chipPressed.load()) {
        hook();
    }
    return TRUE;
}

GtkWidget *makePanel(Panel &panel) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_widget_set_app_paintable(window, TRUE);
    // With a compositor the image's transparent corners show the game.
    if (GdkVisual *visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(onDraw), &panel);
    g_signal_connect(window, "button-press-event", G_CALLBACK(onPress), &panel);
    return window;
}

GdkRectangle primaryMonitor() {
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay *display = gdk_display_get_default();
    if (!display) return area;
    GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    return area;
}

void present(Panel &panel, cairo_surface_t *image, int w, int h, Anchor anchor) {
    if (!panel.window) panel.window = makePanel(panel);
    if (panel.image) cairo_surface_destroy(panel.image);
    panel.image = image;
    GdkRectangle monitor = primaryMonitor();
    int x = monitor.x + 24;
    int y = anchor.bottom ? monitor.y + monitor.height - anchor.offset - h : monitor.y + anchor.offset;
    GtkWindow *window = GTK_WINDOW(panel.window);
    gtk_widget_set_size_request(panel.window, w, h);
    gtk_window_resize(window, w, h);
    gtk_window_move(window, x, y);
    gtk_widget_show(panel.window);
    gtk_widget_queue_draw(panel.window);
    // Mapping does not restack: raised on every show to stay above the game.
    gdk_window_raise(gtk_widget_get_window(panel.window));
}

void show(Panel &panel, const uint8_t *rgba, int w, int h, Anchor anchor) {
    if (w <= 0 || h <= 0) return;
    // Converted before the call returns: the caller may reuse its buffer.
    cairo_surface_t *image = surfaceOf(rgba, w, h);
    if (!image) return;
    onWindowThread([&panel, image, w, h, anchor] { present(panel, image, w, h, anchor); });
}

void hide(Panel &panel) {
    onWindowThread([&panel] {
        if (panel.window) gtk_widget_hide(panel.window);
    });
}

} // namespace

namespace panels {

void onPresses(void (*strip)(int x, int y), void (*chip)()) {
    stripPressed = strip;
    chipPressed = chip;
}

void showStrip(const uint8_t *rgba, int w, int h, int top) { show(strip, rgba, w, h, {false, top}); }
void showChip(const uint8_t *rgba, int w, int h) { show(chip, rgba, w, h, {true, 70}); }

void hideStrip() { hide(strip); }
void hideChip() { hide(chip); }

} // namespace panels
