// Desktop notifications through notify-send.
#include "notify.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

void notify(const std::string &title, const std::string &text) {
    // Plain arguments and no shell; "--" keeps a title or text that begins
    // with "-" from being read as an option.
    const char *argv[] = {"notify-send", "--", title.c_str(), text.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // None of the launcher's own files, the listening socket among them.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The launcher ignores SIGPIPE and an ignored signal survives exec.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, "notify-send", &actions, &attributes, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) return;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reaped, never waited for
}
