// The player shim: lies beside the emulator, OrvanePlayer, in the player
// application. With a command line it becomes the emulator; without one (a
// user opening the player application itself) it starts the launcher, so
// games are always reached through the launcher. It reports nothing.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <climits>
#include <string>

extern char **environ;

namespace {

// The emulator beside the shim, named from the folder of the shim's own
// path as it was called: the caller's path is kept, not resolved.
std::string emulatorBeside(const std::string &shimPath) {
    size_t slash = shimPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : shimPath.substr(0, slash);
    return folder + "/OrvanePlayer";
}

// The shim lies in <app>/Resources/engine/Orvane Project Player.app/Contents/MacOS,
// the launcher in <app>/bin.
std::string launcherFromShimFolder() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "";
    std::string path(self, size_t(length));
    for (int level = 0; level < 6; ++level) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return "";
        path.resize(slash);
    }
    return path + "/bin/kelvadin-launcher";
}

// Started in a session of its own with no terminal or output of ours, and
// never waited for: the launcher outlives the shim.
void startDetached(const std::string &program) {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char *const argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid;
    posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::string launcher = launcherFromShimFolder();
        if (!launcher.empty()) startDetached(launcher);
        return 0;
    }
    std::string target = emulatorBeside(argv[0]);
    argv[0] = target.data();
    execv(target.c_str(), argv);
    return 0;
}
