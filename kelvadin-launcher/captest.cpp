// Capture test runs: ffmpeg records the X screen five ways, each run without
// a shell, under a deadline, into a private folder of its own.
#include "captest.h"
#include "files.h"
#include "native.h"
#include "playable.h"
#include "settings.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

// Runs ffmpeg once for each of a fixed list of capture settings and reports how many bytes each
// run wrote, how it failed and the tail of its error output. capTests makes a temporary folder,
// capVariants builds the argument lists for it, and runCapVariant runs one list and measures the
// file. runCollectingErrors does the process work: it spawns the program in its own process group,
// reads its error output and kills the group at the deadline. The variants run one after another,
// each with the full deadline.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t tailBytes = 400;

std::string lastBytes(const std::string &text, size_t count) {
    return text.size() <= count ? text : text.substr(text.size() - count);
}

// An empty err means the program ended by itself with status 0; otherwise it says why not.
struct RunOutcome {
    std::string err;
    std::string errorOutput;  // its tail only, however much was written
};

void appendBounded(std::string &errorOutput, const char *bytes, size_t count) {
    errorOutput.append(bytes, count);
    // Cutting only past 6400 bytes spares a copy on every read: 6000 held plus 4096 read is cut to
    // the last 400, while smaller sums stay whole. Memory stays bounded however much the program
    // prints.
    if (errorOutput.size() > 16 * tailBytes) errorOutput = lastBytes(errorOutput, tailBytes);
}

// Reads the program's error output until it closes or the deadline passes;
// true when the deadline passed.
bool drainUntil(int fd, Clock::time_point deadline, std::string &errorOutput) {
    char buffer[4096];
    for (;;) {
        // Worked out anew on each pass, so signals and partial reads cannot stretch the deadline.
        // Less than a whole millisecond truncates to 0 and counts as passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return true;
        pollfd ready = {fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, int(left));
        if (polled < 0 && errno == EINTR) continue;
        // A timeout returns to the top, where the deadline check ends the loop.
        if (polled <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that every write end of the pipe is closed; a read error also ends the
        // reading, without counting as late.
        if (n <= 0) return false;
        appendBounded(errorOutput, buffer, size_t(n));
    }
}

// What a killed program left in the pipe; never waits for more.
void drainWritten(int fd, std::string &errorOutput) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    // On an empty pipe the non-blocking read fails with EAGAIN and the loop ends. A blocking read
    // could hang here if a process outside the killed group still held the write end.
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) appendBounded(errorOutput, buffer, size_t(n));
}

// True when the process ended before the deadline; it is reaped then.
bool reapedBy(pid_t pid, Clock::time_point deadline, int &status) {
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // An error other than an interruption means there is no such child to wait for, so it
        // counts as ended and status keeps the caller's value.
        if (done == pid || (done < 0 && errno != EINTR)) return true;
        // Tested after waitpid, so a process that has already ended is reaped even when the
        // deadline has just passed.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs the program with the arguments, no shell, its error output collected;
// at the deadline its whole process group is killed.
RunOutcome runCollectingErrors(const std::string &program, const std::vector<std::string> &args,
                               std::chrono::milliseconds limit) {
    RunOutcome outcome;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of started programs; the copy made on standard error
    // below does not carry the flag. A stray write end in another process would keep drainUntil
    // from seeing the end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.err = std::string("cannot make a pipe: ") + std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipeFds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group numbered by its own pid, which is what
    // lets the kill below address -pid without reaching the launcher.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The pointers refer to the caller's strings, which outlive the spawn; the list must end in a
    // null pointer.
    std::vector<char *> argv = {const_cast<char *>(program.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // Returns the error number itself instead of setting errno. A name without a slash is looked
    // up in PATH.
    int failed = posix_spawnp(&pid, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipeFds[1]);
    if (failed) {
        ::close(pipeFds[0]);
        outcome.err = "cannot start " + program + ": " + std::strerror(failed);
        return outcome;
    }

    Clock::time_point deadline = Clock::now() + limit;
    int status = 0;
    // One deadline covers both steps, for a program can close its error output and keep running.
    // When the first step is late the second is skipped, so the child is still unreaped and its
    // pid cannot have been reused when the group is killed.
    bool late = drainUntil(pipeFds[0], deadline, outcome.errorOutput) || !reapedBy(pid, deadline, status);
    if (late) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Collected after the kill because the last lines often tell what the program was stuck
        // on.
        drainWritten(pipeFds[0], outcome.errorOutput);
        outcome.err = "killed at the deadline of " + std::to_string(limit.count()) + " ms";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        outcome.err = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        outcome.err = "ended by signal " + std::to_string(WTERMSIG(status));
    }
    ::close(pipeFds[0]);
    // Up to 6400 bytes may be held at this point; the result carries the last 400.
    outcome.errorOutput = lastBytes(outcome.errorOutput, tailBytes);
    return outcome;
}

} // namespace

// The configured path wins, unchecked; then a copy in Resources beside the launcher's folder, then
// the system's. The bare name at the end leaves the search to PATH when the program is spawned.
std::string ffmpegPath() {
    if (!settings.ffmpeg.empty()) return settings.ffmpeg;
    std::string launcherFolder = executableDir();
    if (!launcherFolder.empty()) {
        std::string bundled = (fs::path(launcherFolder) / ".." / "Resources" / "ffmpeg").string();
        if (fileExists(bundled)) return bundled;
    }
    if (fileExists("/usr/bin/ffmpeg")) return "/usr/bin/ffmpeg";
    return "ffmpeg";
}

std::string captureInput() {
    // The override comes before the session's own display; ":0.0" stands in when neither is set.
    std::string input = envValue("KD_CAPTURE_INPUT");
    if (input.empty()) input = envValue("DISPLAY");
    return input.empty() ? ":0.0" : input;
}

std::vector<CapVariant> capVariants(const std::string &outputFolder) {
    // x11grab draws no pointer with -draw_mouse 0 and captures in the
    // screen's own pixel format: it has no input pixel-format choice. The
    // hardware encoder here is VA-API's.
    const std::string in = captureInput();
    // Holds only what differs between the runs. In the filters, scale=960:-2 keeps the proportions
    // and rounds the height to an even number: 1920x1080 becomes 960x540.
    struct Shape {
        const char *name;
        std::vector<std::string> args;
    } shapes[] = {
        {"A_vt_name",
         {"-framerate", "30", "-i", in, "-vf", "scale=960:-2", "-c:v", "h264_vaapi", "-realtime", "1", "-b:v",
          "3000k"}},
        {"B_vt_nv12",
         {"-framerate", "30", "-i", in, "-vf", "scale=960:-2", "-c:v", "h264_vaapi", "-realtime", "1", "-b:v",
          "3000k"}},
        {"C_vt_noscale", {"-i", in, "-c:v", "h264_vaapi", "-realtime", "1", "-b:v", "3000k"}},
        {"D_vt_nofps_uyvy",
         {"-i", in, "-vf", "scale=960:-2,format=nv12", "-c:v", "h264_vaapi", "-realtime", "1", "-b:v", "3000k"}},
        {"E_x264_nv12",
         {"-framerate", "30", "-i", in, "-vf", "scale=960:-2,format=yuv420p", "-c:v", "libx264", "-preset",
          "ultrafast", "-tune", "zerolatency", "-b:v", "3000k"}},
    };
    std::vector<CapVariant> variants;
    for (const Shape &shape : shapes) {
        // ffmpeg applies options to the next file named, so the grabber, the pointer setting and
        // the 3-second limit must come before the "-i" that each shape adds.
        CapVariant variant{shape.name, {"-hide_banner", "-loglevel", "warning", "-t", "3", "-f", "x11grab",
                                        "-draw_mouse", "0"}};
        std::vector<std::string> &args = variant.args;
        args.insert(args.end(), shape.args.begin(), shape.args.end());
        for (const char *arg : {"-f", "h264", "-y"}) args.push_back(arg);
        // The output path has to stay the last argument: runCapVariant finds the file through
        // args.back().
        args.push_back((fs::path(outputFolder) / ("captest_" + variant.name + ".h264")).string());
        variants.push_back(std::move(variant));
    }
    return variants;
}

CapResult runCapVariant(const CapVariant &variant, std::chrono::milliseconds deadline) {
    RunOutcome outcome = runCollectingErrors(ffmpegPath(), variant.args, deadline);
    const std::string &output = variant.args.back();
    struct stat info;
    // Measured whatever the outcome, so a killed run still shows what it managed to write; no file
    // counts as 0 bytes.
    int64_t bytes = ::stat(output.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
    ::unlink(output.c_str());
    return {variant.name, bytes, outcome.err, outcome.errorOutput};
}

std::vector<CapResult> capTests(std::chrono::milliseconds deadline) {
    // A folder of our own (mode 0700), never fixed names in a shared one.
    std::string base = envValue("TMPDIR");
    std::string folder = (fs::path(base.empty() ? "/tmp" : base) / "captest-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so folder holds the real name from here on and
    // capVariants must come after.
    bool made = ::mkdtemp(folder.data()) != nullptr;
    std::string madeErr = made ? "" : "cannot make a private folder: " + std::string(std::strerror(errno));
    std::vector<CapResult> results;
    for (const CapVariant &variant : capVariants(folder)) {
        // Without a folder nothing is run, but each variant still gets a row with the reason, so
        // the page sees the same names either way.
        if (made) results.push_back(runCapVariant(variant, deadline));
        else results.push_back({variant.name, 0, madeErr, ""});
    }
    std::error_code ec;
    if (made) fs::remove_all(folder, ec);
    return results;
}

void apiCapTest(const Request &, Response &res) {
    nlohmann::json results = nlohmann::json::array();
    for (const CapResult &result : capTests())
        results.push_back({{"name", result.name}, {"bytes", result.bytes}, {"err", result.err}, {"tail", result.tail}});
    writeJSON(res, nlohmann::json{{"screen", ow_screen_preflight() == 1}, {"results", results}});
}
