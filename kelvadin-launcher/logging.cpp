// The launcher's log: "app.log" in the config folder, mirrored to stderr.
#include "logging.h"
#include "settings.h"
#include "hostfacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace {

std::mutex logMutex;
int logFile = -1;
// Under logMutex.
size_t logLimit = 10 << 20;
size_t logWritten = 0;
bool limitNoted = false;

void writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Forwards to stderr and never fails: a closed or broken stderr must not
// stop the log file from being written.
void safeWriter(const std::string &bytes) { writeAll(STDERR_FILENO, bytes); }

std::string timedLine(std::string_view message) {
    std::string line = logTimePrefix();
    line += message;
    if (line.back() != '\n') line += '\n';
    return line;
}

// Called with logMutex held.
void writeLine(const std::string &line) {
    if (logFile >= 0) writeAll(logFile, line);
    safeWriter(line);
    logWritten += line.size();
}

void writeLogLine(std::string_view message, bool error) {
    std::string line = timedLine(message);
    std::lock_guard lock(logMutex);
    if (!error && logWritten >= logLimit) {
        if (limitNoted) return;
        limitNoted = true;
        writeLine(timedLine("[app] the log reached its limit for this run; only errors are written from now on"));
        return;
    }
    writeLine(line);
}

} // namespace

std::string logTimePrefix() {
    timeval now;
    gettimeofday(&now, nullptr);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%06ld ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long>(now.tv_usec));
    return buf;
}

void logLine(std::string_view message) { writeLogLine(message, false); }

void logErrorLine(std::string_view message) { writeLogLine(message, true); }

fmtarg::Arg logValue(fmtarg::Arg value) {
    std::string &text = value.text;
    if (text.size() <= logValueLimit) return value;
    size_t cut = logValueLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return value;
}

void setLogLimit(size_t bytes) {
    std::lock_guard lock(logMutex);
    logLimit = bytes;
    logWritten = 0;
    limitNoted = false;
}

namespace {

// Every write goes to the file's end, so that a second start's lines land
// after the running launcher's and are never written over.
void openLog(int extraFlags) {
    std::error_code ec;
    std::string dir = configDir();
    std::filesystem::create_directories(dir, ec);
    std::string path = (std::filesystem::path(dir) / "app.log").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extraFlags, 0644);
    std::lock_guard lock(logMutex);
    logFile = fd;
}

} // namespace

void setupLogging() {
    openLog(O_TRUNC);
    logf("[app] The Orvane Project starting on %s", hostOS);
}

void joinRunningLog() { openLog(0); }
