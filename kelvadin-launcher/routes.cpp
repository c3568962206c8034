// The route table: exact paths to handlers, every other path to the
// embedded page; and the small routes that belong to no other area.
#include "routes.h"
#include "account.h"
#include "captest.h"
#include "controlsedit.h"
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
    for (char &c : msg)
        if (c == '\n' || c == '\r') c = ' ';
    logf("[guest-ui] %s", msg);
    res.set_content("ok", "text/plain; charset=utf-8");
}

// Exact paths; every other path falls to the static page.
const std::map<std::string, Handler, std::less<>> routeTable = {
    {"/whoami", apiWhoami},
    {"/api/clientlog", apiClientLog},
    {"/api/host/perms", apiHostPerms},
    {"/api/host/captest", apiCapTest},
    {"/api/voice/micsettings", apiVoiceMicSettings},
    {"/api/controls", apiControls},
    {"/api/controls/config", apiControlsConfig},
    {"/api/controls/set", apiControlsSet},
    {"/api/controls/permission", apiControlsPermission},
    {"/api/mousespeed", apiMouseSpeed},
    {"/api/hide", apiHide},
    {"/api/shot", apiShot},
    {"/api/shotwin", apiShotWin},
    {"/api/bootfs", apiBootFS},
    {"/api/account/status", apiAccountStatus},
    {"/api/account/login", apiAccountLogin},
    {"/api/account/register", apiAccountLogin},
    {"/api/account/logout", apiAccountLogout},
    {"/api/account/claim", apiAccountClaim},
    {"/api/library", apiLibrary},
    {"/api/download", apiDownload},
    {"/api/cancel", apiCancel},
    {"/api/delete", apiDelete},
    {"/api/status", apiStatus},
    {"/api/cover", apiCover},
    {"/api/info", apiInfo},
    {"/api/track", apiTrack},
    {"/api/update", apiUpdate},
    {"/api/update/apply", apiUpdateApply},
    {"/api/update/problem", apiUpdateProblem},
    {"/api/online", apiOnline},
    {"/api/prepare", apiPrepare},
    {"/api/play", apiPlay},
    {"/api/engineup", apiEngineUp},
    {"/api/online/prepare", apiOnlinePrepare},
    {"/api/overlay", apiOverlayDebug},
    {"/api/picture", apiPicture},
    {"/api/picture/set", apiPictureSet},
    {"/api/picture/seen", apiPictureSeen},
    {"/api/voice/token", apiVoiceToken},
    {"/api/voice/here", apiVoiceHere},
    {"/api/voice/gone", apiVoiceGone},
    {"/api/voice/speaking", apiVoiceSpeaking},
    {"/api/voice/openmic", apiVoiceOpenMic},
    {"/api/voice/mic", apiVoiceMic},
    {"/api/voice/state", apiVoiceState},
    {"/api/voice/prefs", apiVoicePrefs},
    {"/api/voice/prefs/set", apiVoicePrefsSet},
    {"/api/voice/diag", apiVoiceDiag},
    {"/api/voice/duck", apiVoiceDuck},
    {"/api/shortcuts", apiShortcuts},
    {"/api/shortcuts/set", apiShortcutsSet},
    {"/api/hub/state", apiHubState},
    {"/api/hub/register", apiHubRegister},
    {"/api/hub/add", apiHubAdd},
    {"/api/hub/respond", apiHubRespond},
    {"/api/hub/invite", apiHubInvite},
    {"/api/hub/invite_respond", apiHubInviteRespond},
    {"/api/session/signal", apiSessionSignal},
    {"/api/session/poll", apiSessionPoll},
    {"/api/session/end", apiSessionEnd},
    {"/api/support", apiSupport},
};

std::string contentTypeFor(std::string_view name) {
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

void serveStatic(const Request &req, Response &res) {
    res.set_header("Cache-Control", "no-store, must-revalidate");
    std::string_view path = req.path;
    if (path.empty() || path == "/") path = "/index.html";
    const EmbeddedFile *file = webFolder.find(path.substr(1));
    if (!file) {
        writeError(res, 404, "404 page not found");
        return;
    }
    std::string_view bytes = file->bytes();
    res.set_content(bytes.data(), bytes.size(), contentTypeFor(file->name).c_str());
}

} // namespace

void dispatchRoute(const Request &req, Response &res) {
    auto route = routeTable.find(req.path);
    if (route == routeTable.end()) {
        serveStatic(req, res);
        return;
    }
    route->second(req, res);
}

bool isRoute(const std::string &path) { return routeTable.count(path) != 0; }
