// Whole-file reads and writes of the launcher's small files.
#include "files.h"
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

std::string configFilePath(const char *name) { return (std::filesystem::path(configDir()) / name).string(); }

bool readFileBytes(const std::string &path, std::string &bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Read in large blocks: a memory card image is megabytes.
    struct stat st {};
    bytes.clear();
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool replaceFile(const std::string &path, std::string_view bytes, mode_t mode) {
    std::string pattern = path + ".XXXXXX";
    std::vector<char> tempPath(pattern.begin(), pattern.end());
    tempPath.push_back('\0');
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool written = ::fchmod(fd, mode) == 0;
    size_t done = 0;
    while (written && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so a crash leaves the old file or the new
    // one, never an empty one.
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(tempPath.data(), path.c_str()) == 0) return true;
    ::unlink(tempPath.data());
    return false;
}

bool writeConfigFile(const char *name, std::string_view bytes, mode_t mode) {
    // Each missing folder of the path is made 0755 (less the umask); one
    // that cannot be made shows in the write that follows.
    std::filesystem::path folder;
    for (const auto &part : std::filesystem::path(configDir())) {
        folder /= part;
        ::mkdir(folder.c_str(), 0755);
    }
    return replaceFile(configFilePath(name), bytes, mode);
}
