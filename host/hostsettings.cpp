// Settings from the environment; an empty variable means the default.
#include "host/hostsettings.h"

#include "host/hostclock.h"
#include "host/hostdraw.h"
#include "host/hostfile.h"
#include "host/hostgsframe.h"
#include "host/hostkeys.h"
#include "host/hostpad.h"
#include "host/hoststate.h"
#include "host/hosttimes.h"
#include "host/hostvideo.h"
#include "host/iop/iopsd.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Gives the environment's own text, not a copy: the caller must not free it, and it holds only
// until that variable is changed.
static const char *Setting(const char *name)
{
    const char *value = getenv(name);
    return value && *value ? value : nullptr;
}

// The fallback "." makes the default disc "./disc", looked for in the working folder.
static std::string ProgramFolder(void)
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string program(path, length);
    // The link's target is an absolute path, so a slash is found: "/opt/game/run" gives
    // "/opt/game".
    return program.substr(0, program.rfind('/'));
}

// "N,N,...": V-blanks, each a number.
static bool ParseBlanks(const char *text, std::vector<unsigned long long> *blanks)
{
    // "60,120" pushes 60, stops on the comma, which the loop's step skips, then pushes 120 and
    // ends at the zero. On false, the numbers before the bad spot are already in the vector.
    for (const char *at = text;; at++) {
        char *end;
        // strtoull alone would take leading spaces and signs. This test refuses them, and also an
        // empty entry, as in "5,,7" or after the comma of "5,".
        if (*at < '0' || *at > '9')
            return false;
        blanks->push_back(strtoull(at, &end, 10));
        at = end;
        if (*at == '\0')
            return true;
        if (*at != ',')
            return false;
    }
}

// Copies, so the pointers the two getters hand out don't depend on later changes to the
// environment.
static std::string editor_modules, editor_file;
// These let the getters answer null for an unset variable, where the string alone would give "".
static bool editor_modules_set, editor_file_set;

const char *HostEditorModules(void) { return editor_modules_set ? editor_modules.c_str() : nullptr; }

const char *HostEditorFile(void) { return editor_file_set ? editor_file.c_str() : nullptr; }

void HostApplySettings(void)
{
    if ((editor_modules_set = Setting("KH_EDITOR") != nullptr))
        editor_modules = Setting("KH_EDITOR");
    if ((editor_file_set = Setting("KH_EDITOR_FILE") != nullptr))
        editor_file = Setting("KH_EDITOR_FILE");
    std::string disc = Setting("KH_DISC") ? Setting("KH_DISC") : ProgramFolder() + "/disc";
    if (!HostFileSetDiscRoot(disc.c_str()))
        fprintf(stderr, "host: no disc at %s\n", disc.c_str());
    HostFileSetLog(Setting("KH_FILELOG"));
    if (const char *host = Setting("KH_HOST"))
        HostFileSetHostRoot(host);
    // Any other value leaves the clock as it was. This must come before the sound file is opened
    // below, whose timing depends on the clock in use.
    if (const char *clock = Setting("KH_CLOCK"); clock && strcmp(clock, "stepped") == 0)
        HostClockUse(HOST_CLOCK_STEPPED);
    const char *window = Setting("KH_WINDOW");
    const char *full_screen = Setting("KH_FULLSCREEN");
    // With KH_WINDOW "0" the && stops short and no window is tried. The keyboard and key bindings
    // below need one that did open.
    bool window_open = !(window && strcmp(window, "0") == 0) &&
                       HostVideoOpenWindow(full_screen && strcmp(full_screen, "1") == 0);
    if (window_open && !Setting("KH_PAD0"))
        HostPadUseKeyboard(0);
    if (const char *keys = Setting("KH_KEYS"); window_open && keys)
        HostKeysUseIni(keys);
    // For runs that check no picture: the GS's primitives are still set up
    // and counted, and the game runs as it would.
    const char *pixels = Setting("KH_PIXELS");
    bool pixels_off = pixels && strcmp(pixels, "0") == 0;
    if (pixels_off)
        HostDrawSkipPixels(true);
    HostVideoSetPngFolder(Setting("KH_PNG"));
    // A malformed list is reported and sets no restriction.
    if (const char *kept = Setting("KH_PNG_BLANKS")) {
        std::vector<unsigned long long> blanks;
        if (ParseBlanks(kept, &blanks))
            HostVideoKeepPngBlanks(blanks, pixels_off);
        else
            fprintf(stderr, "host: KH_PNG_BLANKS is not V-blanks separated by commas: %s\n", kept);
    }
    if (const char *times = Setting("KH_TIMES"))
        HostTimesOpen(times);
    if (const char *frame = Setting("KH_GSFRAME"); frame && !HostGsFrameKeepHeaviest(frame))
        fprintf(stderr, "host: cannot write the GS frame to %s\n", frame);
    if (const char *state = Setting("KH_STATE"))
        HostStateOpen(state);
    if (const char *blanks = Setting("KH_BLANKS"))
        HostVideoSetBlankLimit(strtoull(blanks, nullptr, 10));
    // Runs after the keyboard is set up, since a script loaded on a port takes the keyboard's
    // place.
    for (int port = 0; port < HOST_PADS; port++) {
        std::string name = "KH_PAD" + std::to_string(port);
        if (const char *script = Setting(name.c_str()); script && !HostPadLoadScript(port, script))
            fprintf(stderr, "host: no pad script at %s\n", script);
    }
    // Under the stepped clock the sound keeps the V-blanks' time, so that a
    // frame and its sound line up.
    int wav_timing = HostClockInUse() == HOST_CLOCK_STEPPED ? SD_WAV_BLANKS : SD_WAV_IOP_TIME;
    if (const char *wav = Setting("KH_WAV"); wav && !IopSdWriteWav(wav, wav_timing))
        fprintf(stderr, "host: cannot write the sound to %s\n", wav);
    HostVideoCatchSignals();
}
