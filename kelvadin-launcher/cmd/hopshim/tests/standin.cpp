// Stands in for the emulator or the launcher in the shim's tests. Writes its
// arguments, working folder, session and standard input to the file named by
// STANDIN_RECORD; when STANDIN_HOLD names a file, keeps running until that
// file exists, then writes the record followed by ".released".
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string link(const char *path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path, target, sizeof target);
    return length > 0 ? std::string(target, size_t(length)) : "";
}

bool exists(const char *path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// Written under another name and renamed, so a reader never sees half.
void writeWhole(const std::string &path, const std::string &text) {
    std::ofstream(path + ".tmp") << text;
    std::rename((path + ".tmp").c_str(), path.c_str());
}

} // namespace

int main(int argc, char **argv) {
    const char *record = std::getenv("STANDIN_RECORD");
    if (!record) return 2;
    char cwd[PATH_MAX];
    std::string text = "pid " + std::to_string(getpid()) + "\nsid " + std::to_string(getsid(0)) + "\ncwd " +
                       (getcwd(cwd, sizeof cwd) ? cwd : "") + "\nstdin " + link("/proc/self/fd/0") + "\n";
    for (int i = 0; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
    writeWhole(record, text);

    const char *hold = std::getenv("STANDIN_HOLD");
    if (!hold) return 0;
    // A failed test may never release it; it gives up after a minute.
    for (int waited = 0; !exists(hold) && waited < 60000; waited += 20) usleep(20000);
    writeWhole(std::string(record) + ".released", "");
    return 0;
}
