// The request guard: only the launcher's own page, its window and local
// command-line clients get past it.
#include "guard.h"

namespace {

bool allowedFetchSite(const std::string &site) { return site.empty() || site == "same-origin" || site == "none"; }

// A header that must not be sent twice: a second copy could disagree with
// the first, so the request is refused instead of trusting either.
bool singleHeader(const Request &req, const char *name, std::string &value) {
    size_t count = req.get_header_value_count(name);
    value = count ? req.get_header_value(name) : "";
    return count <= 1;
}

} // namespace

bool localGuardAllows(const Request &req, const std::string &port) {
    std::string host, site, origin;
    if (!singleHeader(req, "Host", host) || !singleHeader(req, "Sec-Fetch-Site", site) ||
        !singleHeader(req, "Origin", origin))
        return false;
    const std::string hosts[2] = {"127.0.0.1:" + port, "localhost:" + port};
    if (host != hosts[0] && host != hosts[1]) return false;
    if (!allowedFetchSite(site)) return false;
    return origin.empty() || origin == "http://" + hosts[0] || origin == "http://" + hosts[1];
}
