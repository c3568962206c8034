// The yardstick of bench_window: a plain GTK window with a WebKitGTK view of
// default settings, the launcher's window size, loading the page given as
// its argument. Writes "loaded" to the file named second once the load
// finishes, and goes on showing it until killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void onLoadChanged(WebKitWebView *, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (FILE *mark = std::fopen(static_cast<const char *>(data), "w")) {
        std::fputs("loaded\n", mark);
        std::fclose(mark);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_window URL MARK-FILE\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare_window: no display\n");
        return 1;
    }
    GtkWidget *toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(toplevel), 1280, 800);
    GtkWidget *view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(toplevel), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), argv[2]);
    g_signal_connect(toplevel, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(toplevel);
    gtk_main();
}
