// The route table: exact paths to handlers, every other path to the
// embedded page; and the small routes that belong to no other area.
#include "routes.h"
#include "account.h"
#include "captest.h"
#include "controlsedit.h"
#include "coplay.h"
#include "covers.h"
#include "descriptions.h"
#include "downloads.h"
#include "duck.h"
#include "embedded.h"
#include "gfxprofile.h"
#include "hub.h"
#include "launch.h"
#include "library.h"
#include "logging.h"
#include "netconfig.h"
#include "online.h"
#include "shortcuts.h"
#include "support.h"
#include "track.h"
#include "update.h"
#include "voice.h"
#include "window.h"

#include <map>

namespace {

const char *const whoamiAnswer = "kelvadin-launcher-v1";

void apiWhoami(const Request &, Response &res) { res.set_content(whoamiAnswer, "text/plain; charset=utf-8"); }

void apiClientLog(const Request &req, Response &res) {
    std::string msg = queryValue(req, "msg");
    // A line break in the message would let one call write several lines to the log, so each
    // becomes a blank. The message is passed below as an argument, not as the format, so percent
    // signs in it are not read as directives.
    for (char &c : msg)
        if (c == '\n' || c == '\r') c = ' ';
    logf("[guest-ui] %s", msg);
    res.set_content("ok", "text/plain; charset=utf-8");
}

// What a route takes: a reading route GET (and HEAD), a route that changes
// state only POST, so that a link or an image of another site cannot reach
// it; the one route that does both tells them apart itself.
enum class Method { Get, Post, GetOrPost };

// Bodies a route reads: the account routes take small JSON records.
const size_t defaultBodyLimit = 1024 * 1024;
// An account route must name this limit in its row of the table; a row that leaves it out gets the
// default of 1 MiB.
const size_t accountBodyLimit = 4 * 1024;

// The rows of the table fill these members by position, so their order matters. A new member
// belongs at the end with a default value, or the existing rows would fill the wrong ones or leave
// it unset.
struct Route {
    Method method;
    Handler handler;
    size_t bodyLimit = defaultBodyLimit;
};

// Exact paths; every other path falls to the static page.
const std::map<std::string, Route, std::less<>> routeTable = {
    {"/whoami", {Method::Get, apiWhoami}},
    {"/api/clientlog", {Method::Get, apiClientLog}},
    {"/api/host/perms", {Method::Get, apiHostPerms}},
    {"/api/host/captest", {Method::Get, apiCapTest}},
    {"/api/voice/micsettings", {Method::Post, apiVoiceMicSettings}},
    {"/api/controls", {Method::Get, apiControls}},
    {"/api/controls/config", {Method::Get, apiControlsConfig}},
    {"/api/controls/set", {Method::Post, apiControlsSet}},
    {"/api/controls/permission", {Method::Post, apiControlsPermission}},
    {"/api/mousespeed", {Method::GetOrPost, apiMouseSpeed}},
    {"/api/hide", {Method::Get, apiHide}},
    {"/api/shot", {Method::Get, apiShot}},
    {"/api/shotwin", {Method::Get, apiShotWin}},
    {"/api/bootfs", {Method::Post, apiBootFS}},
    {"/api/account/status", {Method::Get, apiAccountStatus, accountBodyLimit}},
    {"/api/account/login", {Method::Post, apiAccountLogin, accountBodyLimit}},
    {"/api/account/register", {Method::Post, apiAccountLogin, accountBodyLimit}},
    {"/api/account/logout", {Method::Post, apiAccountLogout, accountBodyLimit}},
    {"/api/account/claim", {Method::Post, apiAccountClaim, accountBodyLimit}},
    {"/api/library", {Method::Get, apiLibrary}},
    {"/api/download", {Method::Post, apiDownload}},
    {"/api/cancel", {Method::Post, apiCancel}},
    {"/api/delete", {Method::Post, apiDelete}},
    {"/api/status", {Method::Get, apiStatus}},
    {"/api/cover", {Method::Get, apiCover}},
    {"/api/info", {Method::Get, apiInfo}},
    {"/api/track", {Method::Post, apiTrack}},
    {"/api/update", {Method::Get, apiUpdate}},
    {"/api/update/apply", {Method::Post, apiUpdateApply}},
    {"/api/update/problem", {Method::Get, apiUpdateProblem}},
    {"/api/online", {Method::Get, apiOnline}},
    {"/api/prepare", {Method::Post, apiPrepare}},
    {"/api/play", {Method::Post, apiPlay}},
    {"/api/engineup", {Method::Get, apiEngineUp}},
    {"/api/online/prepare", {Method::Post, apiOnlinePrepare}},
    {"/api/netconfig", {Method::Get, apiNetConfigState}},
    {"/api/rosetta", {Method::Post, apiInstallRosetta}},
    {"/api/overlay", {Method::Post, apiOverlayDebug}},
    {"/api/picture", {Method::Get, apiPicture}},
    {"/api/picture/set", {Method::Post, apiPictureSet}},
    {"/api/picture/seen", {Method::Post, apiPictureSeen}},
    {"/api/voice/token", {Method::Post, apiVoiceToken}},
    {"/api/voice/here", {Method::Post, apiVoiceHere}},
    {"/api/voice/gone", {Method::Post, apiVoiceGone}},
    {"/api/voice/speaking", {Method::Post, apiVoiceSpeaking}},
    {"/api/voice/openmic", {Method::Post, apiVoiceOpenMic}},
    {"/api/voice/mic", {Method::Post, apiVoiceMic}},
    {"/api/voice/state", {Method::Get, apiVoiceState}},
    {"/api/voice/prefs", {Method::Get, apiVoicePrefs}},
    {"/api/voice/prefs/set", {Method::Post, apiVoicePrefsSet}},
    {"/api/voice/diag", {Method::Get, apiVoiceDiag}},
    {"/api/voice/duck", {Method::Post, apiVoiceDuck}},
    {"/api/shortcuts", {Method::Get, apiShortcuts}},
    {"/api/shortcuts/set", {Method::Post, apiShortcutsSet}},
    {"/api/hub/state", {Method::Get, apiHubState}},
    {"/api/hub/register", {Method::Post, apiHubRegister}},
    {"/api/hub/add", {Method::Post, apiHubAdd}},
    {"/api/hub/respond", {Method::Post, apiHubRespond}},
    {"/api/hub/invite", {Method::Post, apiHubInvite}},
    {"/api/hub/invite_respond", {Method::Post, apiHubInviteRespond}},
    {"/api/session/signal", {Method::Post, apiSessionSignal}},
    {"/api/session/poll", {Method::Post, apiSessionPoll}},
    {"/api/session/end", {Method::Post, apiSessionEnd}},
    {"/api/support", {Method::Post, apiSupport}},
    {"/api/coplay/drive", {Method::Post, apiCoplayDrive}},
    {"/api/coplay/stop", {Method::Post, apiCoplayStop}},
    {"/api/coplay/drivestate", {Method::Get, apiCoplayDriveState}},
    {"/api/coplay/options", {Method::Get, apiCoplayOptions}},
    {"/api/coplay/conns", {Method::Get, apiCoplayConns}},
    {"/api/coplay/press", {Method::Post, apiCoplayPress}},
    {"/api/coplay/rowsig", {Method::Get, apiCoplayRowSig}},
    {"/api/coplay/screen", {Method::Get, apiCoplayScreen}},
    {"/api/coplay/testnav", {Method::Post, apiCoplayTestNav}},
    // Reading empties the slot; the page polls it with GET.
    {"/api/coplay/pending", {Method::Get, apiCoplayPending}},
    {"/api/coplay/testconnect", {Method::Post, apiCoplayTestConnect}},
};

// HEAD counts as GET. The comparison is exact, so "get" in lower case, PUT and OPTIONS fit no
// route and lead to a 405. A new Method value needs a case here and in allowHeader, since in both
// an unknown one falls through to the last branch.
bool takesMethod(Method method, const std::string &requested) {
    bool get = requested == "GET" || requested == "HEAD", post = requested == "POST";
    return method == Method::Get ? get : method == Method::Post ? post : get || post;
}

// HTTP requires a 405 to name the methods the path does take. The lists must agree with what
// takesMethod accepts.
const char *allowHeader(Method method) {
    return method == Method::Get ? "GET, HEAD" : method == Method::Post ? "POST" : "GET, HEAD, POST";
}

// Goes by the text from the last dot on, the dot included: "app.min.js" is looked up as ".js".
// Case counts, so ".PNG" is not found; like a name without a dot, it gets the general binary type.
std::string contentTypeFor(std::string_view name) {
    // Built at the first call and kept for later ones. The comparator lets find take the
    // string_view directly, without making a string for each lookup.
    static const std::map<std::string, std::string, std::less<>> types = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".svg", "image/svg+xml"},
        {".mp4", "video/mp4"},                 {".ttf", "font/ttf"},
        {".woff2", "font/woff2"},              {".txt", "text/plain; charset=utf-8"},
    };
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        auto it = types.find(name.substr(dot));
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

// Serves whatever the table does not name, whatever the request's method. A mistyped API path
// therefore ends in the 404 below and not in a 405.
void serveStatic(const Request &req, Response &res) {
    // Tells the browser to keep no copy, so each load of the page asks the launcher again.
    res.set_header("Cache-Control", "no-store, must-revalidate");
    std::string_view path = req.path;
    if (path.empty() || path == "/") path = "/index.html";
    // The embedded names are looked up without the leading slash: "/js/app.js" is searched as
    // "js/app.js". The path cannot be empty here, since the line above replaced an empty one, so
    // substr(1) stays in range.
    const EmbeddedFile *file = webFolder.find(path.substr(1));
    if (!file) {
        writeError(res, 404, "404 page not found");
        return;
    }
    std::string_view bytes = file->bytes();
    // The length is given explicitly, so zero bytes inside an image or a font do not end the
    // content early. The type comes from the name of the file found and not from the request, so
    // "/" needs no case of its own.
    res.set_content(bytes.data(), bytes.size(), contentTypeFor(file->name).c_str());
}

} // namespace

// True means the response has been filled in, with a file, a 404 or a 405, and the caller must not
// run a handler. False means the path is in the table and the method fits; the response is then
// untouched.
bool answerOutsideRoutes(const Request &req, Response &res) {
    auto route = routeTable.find(req.path);
    if (route == routeTable.end()) {
        serveStatic(req, res);
        return true;
    }
    // Checked before any handler runs, so a handler for one kind of method need not look at it.
    // Those marked GetOrPost get both kinds and must tell them apart.
    if (!takesMethod(route->second.method, req.method)) {
        res.set_header("Allow", allowHeader(route->second.method));
        writeError(res, 405, "method not allowed");
        return true;
    }
    return false;
}

void dispatchRoute(const Request &req, Response &res) {
    if (answerOutsideRoutes(req, res)) return;
    // The lookup cannot fail: answerOutsideRoutes returns false only for a path it found, and the
    // table is constant. Without that call first, an unknown path would dereference the end
    // iterator.
    routeTable.find(req.path)->second.handler(req, res);
}

// Expects the path decoded and without its query, as targetPath gives it, because the table
// matches exactly. "/api/account/login" gives 4096 bytes, while "/api/account/login/" is not in
// the table and gives the default of 1048576. This runs before the method is checked, so a request
// with the wrong method is held to the route's limit too.
size_t bodyLimitFor(const std::string &path) {
    auto route = routeTable.find(path);
    return route == routeTable.end() ? defaultBodyLimit : route->second.bodyLimit;
}
