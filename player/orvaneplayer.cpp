// The player application's emulator, OrvanePlayer: it takes the emulator's
// command line and data folder from the launcher and plays the demo disc by
// becoming the game program (demogame), so the process the launcher started,
// its pid and its processor time are the game's. Any other image is refused:
// other games need a real emulator, named by the launcher's KD_PCSX2.
//
// Its data folder is its own folder: inis/PCSX2.ini (the launcher's settings,
// whose [Pad1] keys the game's window reads), bios/ (a placeholder that
// nothing reads) and demogame-host/ (the game's development-host folder,
// where its memory cards live; not "demogame", the game's own name beside
// the player).
#include "host/hostiso.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the demo disc's SYS/STREAM.IRX holds: the host's placeholder for the
// sound module, which no other disc carries.
const std::string demoMarker = "kh2 host placeholder: STREAM.IRX";
const std::vector<std::string> markerPath = {"SYS", "STREAM.IRX"};

struct CommandLine {
    bool fullscreen = false;
    std::vector<std::string> images;
};

void say(const std::string &text) { std::fprintf(stderr, "OrvanePlayer: %s\n", text.c_str()); }

[[noreturn]] void usage(const std::string &why) {
    say(why);
    std::fprintf(stderr, "usage: OrvanePlayer [-nogui] [-fastboot] [-fullscreen] [-state N] -- IMAGE\n");
    std::exit(2);
}

CommandLine parse(int argc, char **argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            line.images.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-fullscreen") {
            line.fullscreen = true;
        } else if (arg == "-nogui" || arg == "-fastboot") {
            // The player has no interface of its own and always boots at once.
        } else if (arg == "-state") {
            if (++i >= argc || !*argv[i] || std::string(argv[i]).find_first_not_of("0123456789") != std::string::npos)
                usage("-state needs a slot number");
            say(std::string("save state slot ") + argv[i] + " ignored: the demo boots from its disc");
        } else {
            say("unknown option " + arg + " ignored");
        }
    }
    if (line.images.size() != 1) usage("expected one image, got " + std::to_string(line.images.size()));
    return line;
}

// A folder's entry by name, ignoring letter case, as the game's disc device
// finds it.
bool findInFolder(const fs::path &folder, const std::string &name, fs::path &found) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (strcasecmp(it->path().filename().c_str(), name.c_str()) == 0) {
            found = it->path();
            return true;
        }
    return false;
}

std::string readMarkerInFolder(const fs::path &disc) {
    fs::path path = disc;
    for (const std::string &component : markerPath)
        if (!findInFolder(path, component, path)) return "";
    std::ifstream in(path, std::ios::binary);
    std::string text(demoMarker.size(), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return text;
}

std::string readMarkerInImage(const fs::path &image) {
    HOSTISO *iso = HostIsoOpen(image.c_str());
    if (!iso) return "";
    std::string text;
    unsigned int sector = 0, size = 0;
    if (HostIsoFind(iso, markerPath, &sector, &size)) {
        text.resize(std::min<size_t>(size, demoMarker.size()));
        int read = HostIsoRead(iso, sector, 0, text.data(), int(text.size()));
        text.resize(read > 0 ? size_t(read) : 0);
    }
    HostIsoClose(iso);
    return text;
}

bool isDemoDisc(const fs::path &image) {
    std::error_code ec;
    bool folder = fs::is_directory(image, ec);
    return (folder ? readMarkerInFolder(image) : readMarkerInImage(image)) == demoMarker;
}

// The game beside the player, else in the application's bin/: the player
// lies in <app>/Resources/engine/Orvane Project Player.app/Contents/MacOS.
std::string findGame(const fs::path &ownFolder) {
    std::error_code ec;
    fs::path beside = ownFolder / "demogame";
    if (fs::is_regular_file(beside, ec)) return beside.string();
    fs::path app = ownFolder;
    for (int level = 0; level < 5; ++level) app = app.parent_path();
    fs::path inApp = app / "bin" / "demogame";
    return fs::is_regular_file(inApp, ec) ? inApp.string() : "";
}

void setVariable(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

} // namespace

int main(int argc, char **argv) {
    CommandLine line = parse(argc, argv);
    std::error_code ec;
    fs::path image = fs::absolute(line.images[0], ec).lexically_normal();
    if (ec || !fs::exists(image, ec)) {
        say(line.images[0] + ": no such image");
        return 1;
    }
    if (!isDemoDisc(image)) {
        say(line.images[0] + ": this build plays only its demo disc");
        return 1;
    }

    fs::path ownFolder = fs::read_symlink("/proc/self/exe", ec).parent_path();
    std::string game = ec ? "" : findGame(ownFolder);
    if (game.empty()) {
        say("no demogame beside the player or in the application's bin folder");
        return 127;
    }
    fs::path cards = ownFolder / "demogame-host";
    fs::create_directories(cards, ec);
    if (ec) {
        say("cannot make " + cards.string() + ": " + ec.message());
        return 1;
    }

    setVariable("KH_DISC", image.string());
    if (line.fullscreen) setVariable("KH_FULLSCREEN", "1");
    setVariable("KH_HOST", cards.string() + "/");
    setVariable("KH_KEYS", (ownFolder / "inis" / "PCSX2.ini").string());

    char *gameArgv[] = {game.data(), nullptr};
    execv(game.c_str(), gameArgv);
    if (errno == ENOEXEC) {
        // A kernel that cannot start i386 programs: the same process runs the
        // game under user-mode emulation instead.
        char qemu[] = "qemu-i386";
        char *qemuArgv[] = {qemu, game.data(), nullptr};
        execvp(qemu, qemuArgv);
        say("cannot start " + game + " (this system starts no i386 programs) nor qemu-i386: " + std::strerror(errno));
        return 127;
    }
    say("cannot start " + game + ": " + std::strerror(errno));
    return 127;
}
