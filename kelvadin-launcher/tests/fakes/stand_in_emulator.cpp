// A stand-in for the emulator in tests: it takes the emulator's command line
// "-nogui" "-fastboot" "-fullscreen" ["-state" N] "--" image, records what it
// was given, and behaves as the test asks. Test-only; never shipped.
//
// Everything it reads and writes lies beside its executable, which a test
// copies into a folder of its own laid out like the emulator's:
//
//   inis/PCSX2.ini            the settings the launcher wrote (read only)
//   stand-in-behaviour.txt    how to behave (read at start; optional)
//   stand-in-record.jsonl     one line per start, appended
//   stand-in-card.ps2         memcards/Mcd001.ps2 as it was at the last start
//   stand-in-keys.log         the key events, when asked for
//
// A record line is a JSON object: "argv" (the arguments after the program
// name), "cwd" (the working folder), "ini" (the text of inis/PCSX2.ini, null
// when it could not be read), "pid", "ppid" and "fds" (the file descriptors
// it was started with, in order).
//
// The behaviour file holds one directive a line; "#" starts a comment:
//
//   run exit [CODE]     exit at once with CODE (default 0)
//   run live SECONDS    idle for SECONDS of wall time (fractions allowed), exit 0
//   run burn SECONDS    spin until SECONDS of processor time are used, exit 0
//   run hang            stay until killed (the default)
//   outlive             stay when the launcher that started it ends, as the
//                       emulator does when the user closes the launcher
//   window [W H]        map an X11 window with _NET_WM_PID set, W and H percent
//                       of the screen (default 100 100: full screen, asked of
//                       the window manager through _NET_WM_STATE_FULLSCREEN)
//   keys                with a window: append each KeyPress and KeyRelease to
//                       stand-in-keys.log as "press|release KEYSYM STATE", the
//                       keysym's name and the modifier state in hexadecimal
//                       (Shift 0x1, Control 0x4: Control+Shift+F1 is
//                       "press F1 0x5")
//   screens KEY PNG...  with a window: show the first PNG (a file name beside
//                       the executable) scaled to the whole window, and step
//                       to the next on each press of the keysym KEY (named
//                       as in the key log), staying on the last
//
// A bad command line or behaviour file ends it with status 2 and a message
// on standard error. It also ends when the process that started it goes
// (unless told to outlive it), or its executable is removed with the test's
// folder, so a launcher killed or a folder cleaned up by a test leaves
// nothing behind.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Behaviour {
    enum class Run { exit, live, burn, hang } run = Run::hang;
    double seconds = 0;
    int exitCode = 0;
    bool window = false;
    int widthPercent = 100, heightPercent = 100;
    bool keys = false;
    bool outlive = false;
    std::string stepKey;
    std::vector<std::string> screens;
};

[[noreturn]] void fail(const std::string &why) {
    std::fprintf(stderr, "stand-in emulator: %s\n", why.c_str());
    std::exit(2);
}

fs::path ownFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

bool readText(const fs::path &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// One write with O_APPEND, so lines of several starts never mix.
void appendLine(const fs::path &path, const std::string &line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open " + path.string());
    std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("cannot write " + path.string());
    ::close(fd);
}

void checkCommandLine(const std::vector<std::string> &args) {
    size_t i = 0;
    for (const char *flag : {"-nogui", "-fastboot", "-fullscreen"})
        if (i >= args.size() || args[i++] != flag) fail(std::string("expected ") + flag);
    if (i < args.size() && args[i] == "-state") {
        if (++i >= args.size() || args[i].find_first_not_of("0123456789") != std::string::npos) fail("bad -state");
        ++i;
    }
    if (i + 2 != args.size() || args[i] != "--") fail("expected -- and one image");
}

// Listed before anything else is opened, so each one was inherited.
std::vector<int> inheritedFds() {
    std::vector<int> fds;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir) fail("cannot list /proc/self/fd");
    while (dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(dir)) fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

void record(const fs::path &folder, const std::vector<std::string> &args, const std::vector<int> &fds) {
    std::string ini;
    nlohmann::json line = {{"argv", args},
                           {"cwd", fs::current_path().string()},
                           {"ini", nullptr},
                           {"pid", getpid()},
                           {"ppid", getppid()},
                           {"fds", fds}};
    if (readText(folder / "inis" / "PCSX2.ini", ini)) line["ini"] = ini;
    std::error_code ec;
    fs::copy_file(folder / "memcards" / "Mcd001.ps2", folder / "stand-in-card.ps2",
                  fs::copy_options::overwrite_existing, ec);
    appendLine(folder / "stand-in-record.jsonl", line.dump());
}

Behaviour readBehaviour(const fs::path &folder) {
    Behaviour b;
    std::string text;
    if (!readText(folder / "stand-in-behaviour.txt", text)) return b;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "run") {
            std::string how;
            words >> how;
            if (how == "exit") {
                b.run = Behaviour::Run::exit;
                words >> b.exitCode;
            } else if (how == "live" || how == "burn") {
                b.run = how == "live" ? Behaviour::Run::live : Behaviour::Run::burn;
                if (!(words >> b.seconds)) fail("run " + how + " needs seconds");
            } else if (how == "hang") b.run = Behaviour::Run::hang;
            else fail("unknown run " + how);
        } else if (word == "window") {
            b.window = true;
            int width, height;
            if (words >> width) {
                if (!(words >> height)) fail("window needs a width and a height");
                b.widthPercent = width;
                b.heightPercent = height;
            }
        } else if (word == "keys") b.keys = true;
        else if (word == "outlive") b.outlive = true;
        else if (word == "screens") {
            if (!(words >> b.stepKey)) fail("screens needs a key");
            for (std::string file; words >> file;) b.screens.push_back(file);
            if (b.screens.empty()) fail("screens needs at least one PNG");
        }
        else fail("unknown directive " + word);
    }
    return b;
}

double processorSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// A PNG as 8-bit RGB rows.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

Picture readPicture(const fs::path &path) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) fail("cannot read " + path.string());
    reader.format = PNG_FORMAT_RGB;
    Picture picture{reader.width, reader.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(reader))};
    if (!png_image_finish_read(&reader, nullptr, picture.rgb.data(), 0, nullptr)) fail("cannot decode " + path.string());
    return picture;
}

class EngineWindow {
  public:
    EngineWindow(const Behaviour &b, const fs::path &folder)
        : keyLog(folder / "stand-in-keys.log"), recordKeys(b.keys), stepKey(b.stepKey) {
        for (const std::string &file : b.screens) pictures.push_back(readPicture(folder / file));
        display = XOpenDisplay(nullptr);
        if (!display) fail("no X display");
        int screen = DefaultScreen(display);
        unsigned width = DisplayWidth(display, screen) * b.widthPercent / 100;
        unsigned height = DisplayHeight(display, screen) * b.heightPercent / 100;
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XStoreName(display, window, "stand-in emulator");
        unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char *>(&pid), 1);
        if (b.widthPercent == 100 && b.heightPercent == 100) {
            Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char *>(&fullscreen), 1);
        }
        XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask);
        XMapRaised(display, window);
        XFlush(display);
    }
    ~EngineWindow() { XCloseDisplay(display); }

    // Handles the events that have come in.
    void pump() {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose || event.type == ConfigureNotify) show();
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            KeySym sym = XLookupKeysym(&event.xkey, 0);
            const char *name = XKeysymToString(sym);
            if (event.type == KeyPress && name && name == stepKey && shown + 1 < pictures.size()) {
                ++shown;
                show();
            }
            if (!recordKeys) continue;
            char state[16];
            std::snprintf(state, sizeof state, "0x%x", event.xkey.state);
            appendLine(keyLog, std::string(event.type == KeyPress ? "press " : "release ") + (name ? name : "NoSymbol") +
                                   " " + state);
        }
    }
    int fd() const { return ConnectionNumber(display); }

  private:
    // Draws the current picture over the whole window, nearest pixel.
    void show() {
        if (pictures.empty()) return;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.depth < 24) return;
        const Picture &picture = pictures[shown];
        unsigned width = attributes.width, height = attributes.height;
        XImage *image = XCreateImage(display, attributes.visual, attributes.depth, ZPixmap, 0, nullptr, width,
                                     height, 32, 0);
        if (!image) return;
        image->data = static_cast<char *>(std::malloc(size_t(image->bytes_per_line) * height));
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                const unsigned char *p =
                    &picture.rgb[(size_t(y * picture.height / height) * picture.width + x * picture.width / width) * 3];
                XPutPixel(image, x, y, (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2]);
            }
        XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0, width, height);
        XDestroyImage(image);
        XFlush(display);
    }

    Display *display;
    Window window;
    fs::path keyLog;
    bool recordKeys;
    std::string stepKey;
    std::vector<Picture> pictures;
    size_t shown = 0;
};

// Waits up to the milliseconds for X events, then handles them.
void idle(EngineWindow *screen, int ms) {
    if (!screen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    pollfd p{screen->fd(), POLLIN, 0};
    ::poll(&p, 1, ms);
    screen->pump();
}

// The test that started it is over: its starter has gone (unless it is to
// outlive it), or its folder was removed.
bool orphaned(pid_t parent, bool outlive) {
    struct stat self;
    return (getppid() != parent && !outlive) || ::stat("/proc/self/exe", &self) != 0 || self.st_nlink == 0;
}

} // namespace

int main(int argc, char **argv) {
    // Taken first: a starter that goes during a slow start is still seen going.
    pid_t parent = getppid();
    std::vector<int> fds = inheritedFds();
    std::vector<std::string> args(argv + 1, argv + argc);
    fs::path folder = ownFolder();
    record(folder, args, fds);
    checkCommandLine(args);
    Behaviour b = readBehaviour(folder);
    if (b.run == Behaviour::Run::exit) return b.exitCode;

    std::unique_ptr<EngineWindow> screen;
    if (b.window) screen = std::make_unique<EngineWindow>(b, folder);
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (orphaned(parent, b.outlive)) return 0;
        if (b.run == Behaviour::Run::live &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= b.seconds)
            return 0;
        if (b.run == Behaviour::Run::burn) {
            if (processorSeconds() >= b.seconds) return 0;
            // Spins, looking up now and then.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (std::chrono::steady_clock::now() < until) {
            }
            if (screen) screen->pump();
            continue;
        }
        idle(screen.get(), 10);
    }
}
