// Whole-file reads and writes of the launcher's small files.
#include "files.h"
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

// Between a file's name and the random letters of its temporary copy.
const std::string temporaryMark = ".tmp-";
const size_t randomLetters = 6;
// A younger temporary file may belong to a launcher starting beside this one.
const auto leftoverAge = std::chrono::minutes(1);

} // namespace

std::string configFilePath(const char *name) { return (std::filesystem::path(configDir()) / name).string(); }

bool fileExists(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool readFileBytes(const std::string &path, std::string &bytes) {
    // Plain reads in large blocks: a stream that meets a folder or an I/O
    // error throws, and a memory card image is megabytes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string read;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) read.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        read.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (ok) bytes = std::move(read);
    return ok;
}

bool replaceFile(const std::string &path, std::string_view bytes, mode_t mode) {
    std::string pattern = path + temporaryMark + "XXXXXX";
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

void removeLeftoverTemporaries(const std::string &folder) {
    std::error_code ec;
    auto now = std::filesystem::file_time_type::clock::now();
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        size_t tail = temporaryMark.size() + randomLetters;
        bool temporary =
            name.size() > tail && name.compare(name.size() - tail, temporaryMark.size(), temporaryMark) == 0;
        if (!temporary || !entry.is_regular_file(ec)) continue;
        auto written = entry.last_write_time(ec);
        if (ec || now - written < leftoverAge) continue;
        std::filesystem::remove(entry.path(), ec);
    }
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
