// Download rate of the launcher (MD5 check on) against curl from the same
// loopback file server: 1 GiB through the launcher, through `curl -o`, and
// through `curl -s | md5sum`; and the launcher's resident memory.
#include "fakes/account_server.h"
#include "fakes/file_server.h"
#include "support/launcher_process.h"
#include "support/net.h"
#include "text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Widened to int64_t before the shift. The served file, the sizes in the fake answers and the
// rates all take this one value, so they cannot drift apart.
const int64_t imageBytes = int64_t(1) << 30;

// Matches the line that begins with field, colon included; stol then skips the padding and stops
// before the unit, so "VmRSS:   20480 kB" gives 20480. Returns -1 when the file or the line is
// missing, as once the process has ended.
long statusKiB(int pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Decimal megabytes, though the image size is a power of two: 2 s for 1,073,741,824 bytes is about
// 537 MB/s.
double megabytesPerSecond(double secs) { return static_cast<double>(imageBytes) / secs / 1e6; }

// Sorts its own copy, so the caller's runs keep their order. Needs at least one value; an even
// count gives the upper of the middle two, the third smallest of four.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs a shell command and returns its seconds, or a negative number when it failed.
double timeCommand(const std::string &command) {
    auto begin = Clock::now();
    return std::system(command.c_str()) == 0 ? seconds(begin) : -1;
}

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    std::string folder = makeTempFolder();
    std::string image = folder + "/served.iso";
    {
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Extending an empty file with ftruncate leaves a hole that reads as zeros, so no gigabyte
        // has to be written first.
        if (fd < 0 || ::ftruncate(fd, imageBytes) != 0) return 1;
        ::close(fd);
    }
    const std::string id = "Bench Game (USA).iso";
    FakeFileServer files;
    ServedFile served{.path = image};
    served.etag = quotedMD5(served);
    files.serve("/signed/bench.iso", served);
    // The file server plays two parts: the catalogue at /games, and the host of the URL that the
    // account server hands out for the download. Id and size must agree in both answers.
    files.answer("GET", "/games", 200, {{{"id", id}, {"name", "Bench Game (USA)"}, {"size", imageBytes}}});
    FakeAccountServer account;
    account.answer("POST", "/v1/download", 200,
                   {{"url", files.url("/signed/bench.iso")}, {"size", imageBytes}, {"key", id}});

    int port = testnet::freePort();
    // Declared after both servers, so it is destroyed first and they outlast it.
    LauncherProcess launcher({{"KD_PORT", std::to_string(port)},
                              {"KD_ACCOUNTS", account.baseURL()},
                              {"KD_BENCH", files.baseURL()},
                              {"KD_GAMES_DIR", folder + "/games"}});
    if (!launcher.waitServing(port)) return 1;
    auto listed = Clock::now();
    // The download names its game by id, so wait until the library lists that id, for 10 s at
    // most.
    while (testnet::bodyOf(testnet::get(port, "/api/library")).find(id) == std::string::npos) {
        if (seconds(listed) > 10) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read with the catalogue loaded but before the first download, which would raise the figure.
    long idleKiB = statusKiB(launcher.pid(), "VmRSS:");

    std::string query = "?id=" + percentEncode(id);
    std::string url = files.url("/signed/bench.iso");
    // Interleaved, so that other load on the machine weighs on all three alike.
    std::vector<double> launcherSecs, curlFileSecs, curlMD5Secs;
    for (int i = 0; i < runs; ++i) {
        // The clock starts before the request and stops at the poll that sees "done", so a run
        // carries up to about one 5 ms pause and one status request extra.
        auto begin = Clock::now();
        if (testnet::statusOf(testnet::post(port, "/api/download" + query)) != 200) return 1;
        for (;;) {
            std::string status = testnet::bodyOf(testnet::get(port, "/api/status"));
            // A plain text match, which relies on the status JSON having no space around the
            // colon.
            if (status.find("\"state\":\"done\"") != std::string::npos) break;
            if (status.find("\"state\":\"error\"") != std::string::npos) {
                std::fprintf(stderr, "download failed: %s\n", status.c_str());
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        launcherSecs.push_back(seconds(begin));
        // Deleted after the time is taken, so that the next round has to fetch the whole image
        // again.
        testnet::post(port, "/api/delete" + query);

        curlFileSecs.push_back(timeCommand("curl -s -o '" + folder + "/curl.iso' '" + url + "'"));
        std::filesystem::remove(folder + "/curl.iso");
        curlMD5Secs.push_back(timeCommand("curl -s '" + url + "' | md5sum > /dev/null"));
    }
    // VmHWM is the kernel's high-water mark, so one reading covers every run; it must be taken
    // while the launcher still lives.
    long peakKiB = statusKiB(launcher.pid(), "VmHWM:");
    std::filesystem::remove_all(folder);

    double ours = megabytesPerSecond(median(launcherSecs));
    std::printf("1 GiB from a loopback file server, median of %d runs:\n", runs);
    std::printf("  launcher, MD5 check on, flushed to disk: %.0f MB/s\n", ours);
    // Failed commands are stored as -1 and sort first: of three runs, two failures make the median
    // negative.
    if (median(curlFileSecs) < 0 || median(curlMD5Secs) < 0) {
        std::printf("  curl could not run; no comparison\n");
    } else {
        // The launcher both writes and hashes, so the slower of the two curl figures is its
        // yardstick: 900 MB/s against 1500 and 1000 prints 90%.
        double toFile = megabytesPerSecond(median(curlFileSecs)), throughMD5 = megabytesPerSecond(median(curlMD5Secs));
        std::printf("  curl -o: %.0f MB/s\n  curl -s | md5sum: %.0f MB/s\n", toFile, throughMD5);
        std::printf("  launcher at %.0f%% of the slower curl figure (target >= 90%%)\n",
                    100 * ours / std::min(toFile, throughMD5));
    }
    std::printf("launcher resident memory: %.1f MB idle, %.1f MB peak over the downloads\n", idleKiB / 1024.0,
                peakKiB / 1024.0);
}
