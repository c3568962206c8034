// The launcher window on Linux: a GTK 3 window holding a WebKitGTK web view,
// built as the module libkdwindow.so. Everything here runs on the window
// thread except dispatch, which queues to it.
#include "page_origin_linux.h"
#include "panels_linux.h"
#include "window_module.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// Stays null until kdWindowModule copies it from the host; logPrintf drops its lines while it is
// null.
native::LogLineFn logLineFn = nullptr;

// Lines are formatted into a fixed buffer, so text past 1023 bytes is cut off. The attribute has
// the compiler check the arguments against the format.
[[gnu::format(printf, 1, 2)]] void logPrintf(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (logLineFn) logLineFn(line);
}

// What the boot cover takes away and gives back.
struct SavedFrame {
    // True from the first cover-on until the cover comes off; the other fields mean something only
    // while it is set.
    bool saved = false;
    bool decorated = true;
    bool above = false;
    bool maximized = false;
    int x = 0, y = 0, width = 0, height = 0;
};

} // namespace

// The struct outlives its GTK widgets: onDestroyed clears toplevel and view together, while the
// memory stays until release deletes it. The window functions therefore test one of the two
// pointers before touching GTK.
struct native::Window {
    GtkWidget *toplevel = nullptr;  // null once GTK destroyed it
    WebKitWebView *view = nullptr;
    bool keptAbove = false;         // GTK can set keep-above but not read it back
    bool loadFailed = false;        // since the last navigate
    bool microphoneAttached = false;
    SavedFrame cover;

    // Guards queue, queueSource and closed, the members dispatch touches from other threads. The
    // remaining members belong to the window thread and take no lock.
    std::mutex queueLock;
    std::deque<std::function<void()>> queue;
    // Id of the pending idle source, 0 when there is none; one source serves however many
    // functions are waiting.
    guint queueSource = 0;
    bool closed = false;
};

namespace {

using native::Window;

// Media capture types as the launcher's log has always numbered them.
long captureType(WebKitUserMediaPermissionRequest *request) {
    // Gives 2 for microphone and camera together, 1 for microphone alone and 0 for the rest. The
    // value is only logged and does not affect the decision.
    bool audio = webkit_user_media_permission_is_for_audio_device(request);
    bool video = webkit_user_media_permission_is_for_video_device(request);
    if (audio && video) return 2;
    return audio ? 1 : 0;
}

gboolean onPermissionRequest(WebKitWebView *view, WebKitPermissionRequest *request, gpointer) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's default denies
    // The address is read at each request, so a grant to the launcher's page does not carry over
    // once the view has moved to another host. Returning TRUE tells WebKit the request has been
    // answered here.
    if (!isLauncherPage(webkit_web_view_get_uri(view))) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    logPrintf("[kdmic] WebKit asked for media capture (type %ld) -> granting",
              captureType(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)));
    webkit_permission_request_allow(request);
    return TRUE;
}

void onDialogResponse(GtkDialog *box, int response, gpointer data) {
    auto *dialog = static_cast<WebKitScriptDialog *>(data);
    // The answer has to be stored before the box is destroyed, because destroying it runs
    // onDialogDestroyed, which closes the dialog and lets the page continue. An alert has no
    // answer to store.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(box));
}

// Answered or torn down with the window: either way the page goes on.
void onDialogDestroyed(GtkWidget *, gpointer data) {
    auto *dialog = static_cast<WebKitScriptDialog *>(data);
    webkit_script_dialog_close(dialog);
    // Gives back the reference onScriptDialog took when it connected this handler.
    webkit_script_dialog_unref(dialog);
}

// WebKit's own dialogs are titled with the page's address; ours carry the
// system's name, as the rest of its messages do. They answer through their
// response signal rather than a nested main loop, so that nothing (the window
// closing included) runs under a dialog that WebKit is still waiting on.
gboolean onScriptDialog(WebKitWebView *, WebKitScriptDialog *dialog, gpointer data) {
    auto *window = static_cast<Window *>(data);
    WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // Other kinds, such as prompts, are left to WebKit's own handling by returning FALSE.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    GtkWidget *box = gtk_message_dialog_new(
        GTK_WINDOW(window->toplevel), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_OTHER, type == WEBKIT_SCRIPT_DIALOG_CONFIRM ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
        "The Orvane Project");
    gtk_window_set_title(GTK_WINDOW(box), "The Orvane Project");
    // The page's message goes in as an argument, so a percent sign in it is shown and not read as
    // a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                             webkit_script_dialog_get_message(dialog));
    g_signal_connect(box, "response", G_CALLBACK(onDialogResponse), dialog);
    // The extra reference keeps the dialog alive after this handler returns, which is what lets
    // the answer come later. The response handler borrows the same pointer, as it runs before the
    // box is destroyed.
    g_signal_connect(box, "destroy", G_CALLBACK(onDialogDestroyed), webkit_script_dialog_ref(dialog));
    gtk_widget_show(box);
    return TRUE;
}

void onLoadChanged(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
    // A failed load finishes too, on WebKit's error page.
    if (event == WEBKIT_LOAD_FINISHED && !static_cast<Window *>(data)->loadFailed)
        logPrintf("[window] page loaded: %s", webkit_web_view_get_uri(view));
}

gboolean onLoadFailed(WebKitWebView *, WebKitLoadEvent, gchar *uri, GError *error, gpointer data) {
    // WebKit reports the failure before the finished event, so onLoadChanged already sees the flag
    // and logs no success. Returning FALSE keeps WebKit's error page.
    static_cast<Window *>(data)->loadFailed = true;
    logPrintf("[window] could not load %s: %s", uri, error->message);
    return FALSE;
}

gboolean onWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data) {
    // This also follows the change the boot cover itself makes, so bootCover copies the value
    // before it sets keep-above.
    static_cast<Window *>(data)->keptAbove = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
    return FALSE;
}

void onDestroyed(GtkWidget *, gpointer data) {
    auto *window = static_cast<Window *>(data);
    window->toplevel = nullptr;
    window->view = nullptr;
    // Reached when the user closes the window and from destroy alike. The level check matters
    // because destroy can be called with no loop running, where there is nothing to quit.
    if (gtk_main_level() > 0) gtk_main_quit();
}

Window *create(const std::string &title, int width, int height, int minWidth, int minHeight) {
    // Unlike gtk_init, this reports failure instead of ending the process, so the caller gets null
    // without a display.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    auto *window = new Window;
    window->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow *toplevel = GTK_WINDOW(window->toplevel);
    gtk_window_set_title(toplevel, title.c_str());
    gtk_window_set_default_size(toplevel, width, height);
    GdkGeometry minimum{};
    minimum.min_width = minWidth;
    minimum.min_height = minHeight;
    gtk_window_set_geometry_hints(toplevel, nullptr, &minimum, GDK_HINT_MIN_SIZE);

    WebKitSettings *settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The page's voice rooms need the microphone and WebRTC, which a
    // WebKitGTK view leaves off unless asked.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    window->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_settings(settings));
    // The view holds its own reference to the settings, so the one from creation can go.
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(window->view));

    g_signal_connect(window->view, "load-changed", G_CALLBACK(onLoadChanged), window);
    g_signal_connect(window->view, "load-failed", G_CALLBACK(onLoadFailed), window);
    g_signal_connect(window->toplevel, "window-state-event", G_CALLBACK(onWindowState), window);
    g_signal_connect(window->toplevel, "destroy", G_CALLBACK(onDestroyed), window);
    return window;
}

void navigate(Window *window, const std::string &url) {
    // Cleared before the load starts; otherwise an earlier failure would suppress the log line for
    // this page.
    window->loadFailed = false;
    if (window->view) webkit_web_view_load_uri(window->view, url.c_str());
}

void run(Window *window) {
    // With the window already gone, no destroy signal would come to end gtk_main, and the call
    // would not return.
    if (!window->toplevel) return;
    gtk_widget_show_all(window->toplevel);
    gtk_main();
}

gboolean runQueued(gpointer data) {
    auto *window = static_cast<Window *>(data);
    std::deque<std::function<void()>> due;
    {
        std::lock_guard lock(window->queueLock);
        // The queue is emptied under the lock but run outside it, so a function may call dispatch
        // without deadlocking. If A and B are waiting and A dispatches C, this pass runs A and B,
        // and C gets a new source because queueSource is already 0.
        due.swap(window->queue);
        window->queueSource = 0;
    }
    for (auto &fn : due) fn();
    return G_SOURCE_REMOVE;
}

void dispatch(Window *window, std::function<void()> fn) {
    std::lock_guard lock(window->queueLock);
    if (window->closed) return;  // fn is dropped after the lock is released
    window->queue.push_back(std::move(fn));
    // The source joins the default main context, which GLib allows from any thread. Default
    // priority keeps it from waiting behind redraws, as an ordinary idle source would.
    if (!window->queueSource) window->queueSource = g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, window, nullptr);
}

void eval(Window *window, const std::string &script) {
    // Fire and forget: without a callback, the script's result and errors are not reported. The -1
    // means the text ends at its null byte.
    if (window->view)
        webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

void destroy(Window *window) {
    // Declared outside the locked block so that the dropped functions, and whatever they captured,
    // are destroyed after the lock is released.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(window->queueLock);
        window->closed = true;
        dropped.swap(window->queue);
        // A source left behind would call runQueued with a pointer that release may have freed.
        if (window->queueSource) g_source_remove(window->queueSource);
        window->queueSource = 0;
    }
    if (window->toplevel) gtk_widget_destroy(window->toplevel);
}

// Serves as the deleter of the shared_ptr made in windowCreate; it frees the struct only, as the
// widgets go in destroy.
void release(Window *window) { delete window; }

// Returns the X window id of the raised cover, which the caller passes on to be held above the
// game. It returns 0 when taking the cover off, when the window is gone or when it is not an X11
// window.
uint32_t bootCover(Window *window, bool on) {
    if (!window->toplevel) return 0;
    GtkWindow *toplevel = GTK_WINDOW(window->toplevel);
    SavedFrame &saved = window->cover;
    if (on) {
        // A repeated cover-on must not save the covered state as the original. For a window of
        // 1000 by 700, on, on, off still restores 1000 by 700, not the full-screen size.
        if (!saved.saved) {
            saved.saved = true;
            saved.decorated = gtk_window_get_decorated(toplevel);
            saved.above = window->keptAbove;
            saved.maximized = gtk_window_is_maximized(toplevel);
            gtk_window_get_position(toplevel, &saved.x, &saved.y);
            gtk_window_get_size(toplevel, &saved.width, &saved.height);
        }
        gtk_window_set_decorated(toplevel, FALSE);
        gtk_window_set_keep_above(toplevel, TRUE);
        gtk_window_fullscreen(toplevel);
        gtk_window_present(toplevel);
        GdkWindow *gdkWindow = gtk_widget_get_window(window->toplevel);
        return gdkWindow && GDK_IS_X11_WINDOW(gdkWindow) ? uint32_t(gdk_x11_window_get_xid(gdkWindow)) : 0;
    }
    // Taking off a cover that was never put on leaves the window as it is.
    if (!saved.saved) return 0;
    gtk_window_unfullscreen(toplevel);
    gtk_window_set_keep_above(toplevel, saved.above);
    gtk_window_set_decorated(toplevel, saved.decorated);
    if (saved.maximized) {
        gtk_window_maximize(toplevel);
    } else {
        gtk_window_move(toplevel, saved.x, saved.y);
        gtk_window_resize(toplevel, saved.width, saved.height);
    }
    // Lowered last, so that the restored window drops behind the others instead of covering the
    // game.
    if (GdkWindow *gdkWindow = gtk_widget_get_window(window->toplevel)) gdk_window_lower(gdkWindow);
    saved.saved = false;
    return 0;
}

int allowMicrophone(Window *window) {
    if (!window->view) return 0;
    // Connecting twice would run each handler twice, so a repeated call only reports success.
    if (window->microphoneAttached) return 1;
    g_signal_connect(window->view, "permission-request", G_CALLBACK(onPermissionRequest), window);
    // Alerts and confirms get the launcher's own boxes only from this call on, as the handler is
    // attached here and not in create.
    g_signal_connect(window->view, "script-dialog", G_CALLBACK(onScriptDialog), window);
    window->microphoneAttached = true;
    logPrintf("[kdmic] attached to web view %p (previous handler: WebKit's default, which denies)",
              static_cast<void *>(window->view));
    return 1;
}

// The entries are matched by position, so their order has to follow the members of WindowModule.
const native::WindowModule module{create,           navigate,         run,
                                  dispatch,         eval,             destroy,
                                  release,          bootCover,        allowMicrophone,
                                  panels::showStrip, panels::showChip, panels::hideStrip,
                                  panels::hideChip};

} // namespace

// C linkage and default visibility let the launcher find this symbol by its plain name with dlsym.
// The host's three callbacks are copied out, and the returned table is static, so it stays valid
// while the module is loaded.
extern "C" [[gnu::visibility("default")]] const native::WindowModule *kdWindowModule(const native::ModuleHost *host) {
    logLineFn = host->log;
    panels::onPresses(host->stripPressed, host->chipPressed);
    return &module;
}
