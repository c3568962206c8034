// What the readers' files refer to but no fuzz input reaches: the control
// settings behind the fixed keys written before a start, the routes of the
// same files and the route table behind the web service's answer forms, the
// folders laid into the program, the account, download, online and
// telemetry services beside the catalogue and the relay list, the running
// emulator and its window beside the controls and screen probes, and the
// game-service identity the hub's heartbeat sends, the keyboard watch and
// push-to-talk behind the shortcut keys, and the overlay's drawing, panels
// and voice chip beside its preferences file.
#include "account.h"
#include "controls.h"
#include "covers.h"
#include "downloads.h"
#include "launch.h"
#include "native.h"
#include "embedded.h"
#include "gsidentity.h"
#include "online.h"
#include "overlayimg.h"
#include "routes.h"
#include "telemetry.h"
#include "voice.h"
#include "web.h"
#include "window.h"

#include <cstdlib>

// Weak where a target links the real one beside them.
#define STANDIN __attribute__((weak))

STANDIN int mouseSpeed() { abort(); }

STANDIN void writeError(Response &, int, std::string_view) { abort(); }
STANDIN void writeJSON(Response &, const nlohmann::json &) { abort(); }
STANDIN void writeJSON(Response &, const nlohmann::ordered_json &) { abort(); }
STANDIN void writeJSONText(Response &, std::string) { abort(); }
STANDIN std::string queryValue(const Request &, const char *) { abort(); }
bool answerOutsideRoutes(const Request &, Response &) { abort(); }
void dispatchRoute(const Request &, Response &) { abort(); }
size_t bodyLimitFor(const std::string &) { abort(); }

// Empty, so that the fuzz input is the only text read.
const EmbeddedFolder metadataFolder{nullptr, 0};
const EmbeddedFolder catalogueFolder{nullptr, 0};

STANDIN std::string coversFolder() { abort(); }
STANDIN std::string coverSafeName(std::string_view) { abort(); }

STANDIN bool comingSoon(const std::string &, const std::string &) { abort(); }
STANDIN uint64_t manifestVersion() { abort(); }
STANDIN void refreshManifestInBackground() { abort(); }
std::map<std::string, std::string> downloadStates() { abort(); }
bool onlineLive(const std::string &) { abort(); }
void sendEventRich(const std::string &, const std::string &, const std::string &, const nlohmann::json &) { abort(); }
const EmbeddedFolder controlsFolder{nullptr, 0};

std::mutex hubLock;
CurrentGame currentGame;
bool engineRunning() { return false; }
pid_t runningEnginePid() { return 0; }
bool captureScreen(std::string &, std::string &) { abort(); }
int kdInputTrusted() { abort(); }
void kdReloadBindings() { abort(); }
int kd_focus_engine(long long) { abort(); }
void ow_key(int, int) { abort(); }

STANDIN gsIdentity gsLoad() { abort(); }

int ow_listen_granted() { abort(); }
int ow_listen_request() { abort(); }
void ow_watch_start(int) { abort(); }
void ow_watch_stop() { abort(); }
void ow_watch_hook(void (*)(int)) { abort(); }
void openInputSettings() { abort(); }
bool pttActive() { abort(); }
void setPTT(bool) { abort(); }

OvImage ovRenderStrip(const std::vector<ovItem> &, const std::vector<ovItem> &, const std::vector<ovPadItem> &,
                      const std::string &, int, const std::vector<std::string> &, std::vector<ovButton> &)
{
    abort();
}
OvImage ovRenderHintImage(const std::string &) { abort(); }
std::optional<OvImage> ovRenderSpeakingImage(const std::vector<std::string> &) { abort(); }
OvImage ovRenderMicImage(bool, const std::vector<std::string> &) { abort(); }
void kdOvShow(const uint8_t *, int, int, int) { abort(); }
void kdOvShowChip(const uint8_t *, int, int) { abort(); }
void kdOvHide() { abort(); }
void kdOvHideChip() { abort(); }
void kdOvClickHooks(void (*)(int32_t, int32_t), void (*)()) { abort(); }
int kdOvScreenW() { abort(); }
std::vector<std::string> speakingNow() { abort(); }
MicState micStatus() { abort(); }
