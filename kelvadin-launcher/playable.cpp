// The single-flight search for a game's playable file, the demo import, the
// application's layout and the process test.
#include "playable.h"
#include "files.h"
#include "gamefiles.h"
#include "logging.h"
#include "settings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

// Finds the file a game plays from, copies a bundled demo image into the games folder, builds
// default paths and tests processes through /proc. A search runs on a detached thread and leaves
// its result in a job that callers share through a map guarded by prepLock; resolveGameFile starts
// or joins such a job, waits for it and drops it from the map. The demo import meets the search
// only on disk, under the name gamePath gives.
const char *const demoFileName = "Vromp Wistlebun - The Brask of Quenix (E3 Demo).iso";

bool ownPlayerGame(const std::string &id) { return id == demoFileName; }

namespace {

namespace fs = std::filesystem;

std::mutex prepLock;
std::unordered_map<std::string, std::shared_ptr<prepJob>> prepJobs;

// Sets either path or err; the uncompressed image wins when both files exist.
void searchPlayable(prepJob &job, const std::string &id) {
    std::string image = gamePath(id);
    std::string compressed = gamePath(chdName(id));
    if (fileExists(image)) job.path = image;
    else if (fileExists(compressed)) job.path = compressed;
    else job.err = "file does not exist";
}

// One write may take only part of the data: if 4096 of 10000 bytes go out, the loop continues with
// the remaining 5904.
bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool copyInto(int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(to, buffer.data(), static_cast<size_t>(n))) return false;
    }
}

} // namespace

std::string executableDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "" : self.parent_path().string();
}

std::shared_ptr<prepJob> prepareGame(const std::string &id) {
    std::shared_ptr<prepJob> job;
    {
        std::lock_guard lock(prepLock);
        // A new id gets an empty slot here. Testing and filling it under one lock lets a single
        // caller start the search, while later ones join its job.
        std::shared_ptr<prepJob> &slot = prepJobs[id];
        if (slot) return slot;
        slot = job = std::make_shared<prepJob>();
    }
    // The thread holds its own reference, so the job outlives its map entry. done counts down only
    // after the result is written; path and err must not be read before that.
    std::thread([job, id] {
        searchPlayable(*job, id);
        job->done.count_down();
    }).detach();
    return job;
}

void clearPrep(const std::string &id) {
    std::lock_guard lock(prepLock);
    prepJobs.erase(id);
}

ResolvedGame resolveGameFile(const std::string &id) {
    std::shared_ptr<prepJob> job = prepareGame(id);
    job->done.wait();
    // With the entry gone, the next request searches the disk again instead of repeating an old
    // result.
    clearPrep(id);
    // The images this search finds need no clean-up.
    return {job->path, [] {}, job->err};
}

void importDemoImage(const std::string &source) {
    struct stat sourceInfo, targetInfo;
    if (::stat(source.c_str(), &sourceInfo) != 0) return;
    std::string target = gamePath(demoFileName);
    // An equal size counts as already imported; the contents are not compared.
    if (::stat(target.c_str(), &targetInfo) == 0 && targetInfo.st_size == sourceInfo.st_size) return;
    std::error_code ec;
    fs::create_directories(settings.gamesDir, ec);
    if (ec) return;
    int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return;
    // The copy grows under a separate name in the same folder, so a search cannot pick up a
    // half-written image; the rename then puts it in place in one step.
    std::string partial = target + ".part";
    int to = ::open(partial.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (to < 0) {
        ::close(from);
        return;
    }
    bool copied = copyInto(from, to);
    ::close(from);
    // A failed close can mean the bytes never reached the disk.
    copied = ::close(to) == 0 && copied;
    if (!copied || ::rename(partial.c_str(), target.c_str()) != 0) {
        ::unlink(partial.c_str());
        return;
    }
    logf("[demo] imported bundled demo -> %s", target);
}

void importBundledDemo() {
    std::string folder = executableDir();
    if (folder.empty()) return;
    importDemoImage((fs::path(folder) / ".." / "Resources" / "demo.iso").string());
}

std::string defaultGamesDir() {
    std::string home = envValue("HOME");
    return (fs::path(home) / "TheOrvaneProject" / "games").string();
}

std::string defaultPCSX2() { return defaultPCSX2(executableDir()); }

std::string defaultPCSX2(const std::string &launcherFolder) {
    fs::path folder = launcherFolder;
    const fs::path player = fs::path("Orvane Project Player.app") / "Contents" / "MacOS" / "OrvanePlayer";
    const fs::path candidates[] = {
        folder / ".." / "Resources" / "engine" / player,
        folder / ".." / ".." / ".." / player,  // a player application beside the launcher's
        "/Applications" / player,
        "/Applications/PCSX2.app/Contents/MacOS/PCSX2",
    };
    for (const fs::path &candidate : candidates)
        if (fileExists(candidate.string())) return candidate.string();
    // With no match the last candidate is returned although it was not found, so callers still get
    // a path.
    return candidates[std::size(candidates) - 1].string();
}

namespace {

// The fields of /proc/PID/stat after the name, from the state on; empty when
// the process is gone. The name may hold spaces and parentheses: the fields
// count from its last ')'.
std::string statFields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return "";
    size_t nameEnd = line.rfind(')');
    // Skips the parenthesis and the blank: "42 (a) b) S 1" gives "S 1".
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line.substr(nameEnd + 2) : "";
}

} // namespace

bool processAlive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // Signal 0 still reaches an exited child until it is reaped.
    std::string fields = statFields(pid);
    // The signal has already found the process, so an unreadable stat still counts as alive.
    if (fields.empty()) return true;
    return fields[0] != 'Z' && fields[0] != 'X';
}

uint64_t processStartTime(pid_t pid) {
    if (pid <= 0) return 0;
    // The start time comes 19 fields after the state.
    std::istringstream fields(statFields(pid));
    std::string field;
    // Consumes the state and the 18 fields after it, so the next read yields the start time; a
    // missing or unreadable value gives 0.
    for (int i = 0; i < 19 && fields >> field; ++i) {
    }
    uint64_t ticks = 0;
    return fields >> ticks ? ticks : 0;
}
