// The launcher's page is served on the loopback interface only; a parsed
// host, not a text prefix, tells it apart ("127.0.0.1.example" is not it).
#include "page_origin_linux.h"

#include <glib.h>

#include <cstring>

bool isLauncherPage(const char *uri) {
    if (!uri) return false;
    GUri *parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const char *host = g_uri_get_host(parsed);
    bool local = host && (std::strcmp(host, "127.0.0.1") == 0 || std::strcmp(host, "localhost") == 0);
    g_uri_unref(parsed);
    return local;
}
