// Library figures: /api/library of the running launcher with a catalogue of
// 10,000 rows and 2,000 image files in its games folder, and the title rule
// baseTitle on one core.
#include "fakes/account_server.h"
#include "fakes/catalogue_server.h"
#include "httpclient.h"
#include "settings.h"
#include "support/launcher_process.h"
#include "support/net.h"
#include "titles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *const regions[] = {"(USA)", "(Europe) (En,Fr,De)", "(Japan)", "(USA) (v1.02)", "(World)", "(Korea)"};
const char *const words[] = {"Glimmer", "Copper", "Tide", "Lantern", "Bramble", "Cinder", "Frost", "Gear",
                             "Hollow", "Iron",    "Marrow", "Moon",   "Nimbus",  "Orchard", "Pebble", "Quill"};

// Names of catalogue rows: many titles, several editions of each.
std::string rowName(int i) {
    // Three rows in a row share a title and differ in region. Row 10 has title 3, so words 3 and 0
    // and region 4: "LanternGlimmer Quest 0 (World)". The number grows once the 256 word pairs are
    // used up, which keeps titles distinct.
    int title = i / 3;
    std::string name = std::string(words[title % 16]) + words[(title / 16) % 16] + " " +
                       (title % 5 == 0 ? "Rally, The " : "Quest ") + std::to_string(title / 256);
    // Neighbouring rows alternate between disc 1 and 2: rows 21, 22 and 23, all of title 7, get
    // discs 2, 1 and 2.
    if (title % 7 == 0) name += " (Disc " + std::to_string(1 + i % 2) + ")";
    return name + " " + regions[i % std::size(regions)];
}

// Sets only the length, so thousands of images of about 1 MB cost hardly any disk space.
void sparseFile(const std::string &path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && ::ftruncate(fd, size) == 0) ::close(fd);
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's resident and peak resident memory in MB, from /proc.
std::pair<double, double> residentMB(int pid) {
    // The kernel gives these fields in kB, hence the division by 1024. Both stay 0 when the
    // process is gone.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double rss = 0, peak = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) rss = std::atof(line.c_str() + 6) / 1024;
        if (line.starts_with("VmHWM:")) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {rss, peak};
}

// One keep-alive client: asks for the path again and again on one
// connection, reading each answer whole (the body is counted, not kept).
class KeepAliveClient {
  public:
    explicit KeepAliveClient(int port) : port(port) {}
    ~KeepAliveClient() {
        if (fd >= 0) ::close(fd);
    }
    // The answer's status, 0 when the exchange failed.
    int get(const std::string &path) {
        // Connects on first use, and again after a failed exchange, because fail() resets fd to
        // -1.
        if (fd < 0 && !connectNow()) return 0;
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the launcher into an error return; otherwise
        // SIGPIPE would end the whole benchmark. A partial send counts as a failure too.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return fail();
        std::string head;
        size_t end;
        // A receive may end anywhere, so head can already hold the start of the body, or all of
        // it, when the blank line turns up.
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return fail();
            head.append(buffer, static_cast<size_t>(n));
        }
        size_t length = 0;
        // The match must lie before the blank line, so that body text is not taken for a header.
        // Without the header the length stays 0 and no more is read.
        if (size_t at = head.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        // Body bytes that came along with the header, less the four of the blank line. Counting
        // them exactly leaves the connection at the start of the next answer.
        size_t have = head.size() - end - 4;
        while (have < length) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return fail();
            have += static_cast<size_t>(n);
        }
        // The status code follows the nine characters of "HTTP/1.1 ".
        return std::atoi(head.c_str() + 9);
    }

  private:
    bool connectNow() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A receive that waits 30 s without data fails, so a stalled answer cannot keep
        // benchUnderLoad from joining its threads.
        timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 || fail();
    }
    // The 0 serves both callers: get returns it as the failed status, and connectNow turns it into
    // false.
    int fail() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        return 0;
    }
    int port;
    int fd = -1;
    char buffer[64 * 1024];
};

// 200 keep-alive clients asking for the path at once, then the launcher's
// memory as the load ends and for 15 s after.
void benchUnderLoad(int port, int pid, const std::string &path, int rounds) {
    const int clients = 200;
    double before = residentMB(pid).first;
    std::vector<std::vector<double>> times(clients);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Written by the sampler thread alone and read here only after its join, so it needs no
    // atomic.
    double peakDuring = 0;
    std::atomic<bool> loading{true};
    std::thread sampler([&] {
        while (loading) {
            peakDuring = std::max(peakDuring, residentMB(pid).first);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // On the heap, as each client carries a 64 KiB buffer.
            auto client = std::make_unique<KeepAliveClient>(port);
            for (int r = 0; r < rounds; ++r) {
                auto asked = Clock::now();
                if (client->get(path) != 200) ++failures;
                // Each thread fills only its own vector, and the outer one never changes size, so
                // no lock is needed. Failed requests are timed as well.
                times[c].push_back(millisSince(asked));
            }
        });
    for (std::thread &t : threads) t.join();
    double seconds = millisSince(start) / 1000;
    // Cleared only after the clients have ended, so sampling spans the whole load; the sampler
    // would not return from its loop otherwise.
    loading = false;
    sampler.join();
    std::vector<double> all;
    for (const auto &one : times) all.insert(all.end(), one.begin(), one.end());
    std::sort(all.begin(), all.end());
    auto [endRSS, peak] = residentMB(pid);
    // With 200 clients and 25 rounds there are 5000 sorted times: p50 is index 2500, p99 index
    // 4950. The last figure is the high-water mark since the launcher started, so a second call
    // includes the load of the first.
    std::printf("%s under %d keep-alive clients (%zu requests, %d failed): %.0f answers a second, "
                "p50 %.1f ms, p99 %.1f ms (target p99 < 200 ms); resident %.0f MB before, %.0f MB at the end, "
                "%.0f MB at most while loaded (peak %.0f MB)\n",
                path.c_str(), clients, all.size(), failures.load(), all.size() / seconds, all[all.size() / 2],
                all[all.size() * 99 / 100], before, endRSS, peakDuring, peak);
    // The clients and their connections are gone by now. The loop runs its full 15 s even when the
    // memory drops early.
    auto quiet = Clock::now();
    double underAt = -1, at10 = 0;
    while (millisSince(quiet) < 15000) {
        double rss = residentMB(pid).first;
        // Keeps the first moment below 60 MB; -1 means not yet. A later rise does not undo it.
        if (underAt < 0 && rss < 60) underAt = millisSince(quiet) / 1000;
        // Overwritten until 10 s have passed, so the last sample before that point stays.
        if (millisSince(quiet) <= 10000) at10 = rss;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Four characters of the number are enough: 3.251000 prints as "3.25 s", 12.500000 as "12.5
    // s".
    std::printf("after the load: resident %.0f MB at 10 s, under 60 MB after %s (target within 10 s)\n", at10,
                underAt < 0 ? "more than 15 s" : (std::to_string(underAt).substr(0, 4) + " s").c_str());
}

void benchBaseTitle() {
    loadSettings();
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back(rowName(i) + ".iso");
    size_t calls = 0, bytes = 0;
    auto start = Clock::now();
    // The clock is read once per pass over the 10,000 names, so that it hardly weighs on the rate.
    // The last pass may run past one second, and the rate uses the time really taken.
    while (millisSince(start) < 1000)
        for (const std::string &name : names) bytes += baseTitle(name).size(), ++calls;
    double seconds = millisSince(start) / 1000;
    std::printf("baseTitle on one core: %.2f million calls per second (target > 1)  [%zu bytes]\n",
                calls / seconds / 1e6, bytes);
}

void benchLibrary() {
    const int rows = 10000, files = 2000;
    FakeCatalogueServer catalogue;
    FakeAccountServer accounts;
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < rows; ++i) list.push_back(catalogueRow(rowName(i), 1000000 + i));
    catalogue.setGames(list);
    nlohmann::json offered = nlohmann::json::array();
    // The manifest offers every second row, 5000 in all.
    for (int i = 0; i < rows; i += 2) offered.push_back(rowName(i) + ".iso");
    accounts.answer("GET", "/v1/manifest", 200, {{"games", offered}});

    std::string config = makeTempFolder();
    std::string games = config + "/games";
    std::filesystem::create_directories(games);
    // Three in four files are catalogue images (half of them whole), the
    // rest images of the games folder only.
    for (int i = 0; i < files; ++i) {
        // File i stands for row 4i. An even i gets that row's listed size, an odd i one byte more:
        // i = 1 is row 4, listed at 1000004 and 1000005 long. Files 3, 11, 19 and so on are .chd,
        // files 7, 15, 23 .iso.
        if (i % 4 != 3) sparseFile(games + "/" + rowName(i * 4) + ".iso", 1000000 + i * 4 + (i % 2));
        else sparseFile(games + "/Local Only " + std::to_string(i) + (i % 8 == 3 ? " (USA).chd" : " (USA).iso"), 4096);
    }

    int port = testnet::freePort();
    LauncherProcess launcher({{"KD_PORT", std::to_string(port)},
                              {"KD_GAMES_DIR", games},
                              {"KD_BENCH", catalogue.baseURL()},
                              {"KD_ACCOUNTS", accounts.baseURL()}});
    if (!launcher.waitServing(port)) {
        std::fprintf(stderr, "launcher did not start: %s\n", launcher.standardError().c_str());
        return;
    }
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/library";
    auto library = [&] {
        std::string body;
        auto start = Clock::now();
        // Collects the body piece by piece; the time is taken once the whole answer is in.
        httpRequest({"GET", url, {}, std::nullopt, 10, [&body](std::string_view bytes) {
                         body.append(bytes);
                         return true;
                     }});
        return std::make_pair(millisSince(start), body);
    };
    double firstMs = library().first;  // also starts the catalogue fetch
    size_t listed = 0;
    // Polls until the answer counts 5000 games, as many as the manifest offers, with 200 pauses of
    // 50 ms at most. When they run out, the benchmark goes on and prints the count it last saw.
    for (int waited = 0; waited < 200 && listed < 5000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Parsing without exceptions: a broken or empty answer is not an object and counts as 0,
        // so polling goes on.
        nlohmann::json answer = nlohmann::json::parse(library().second, nullptr, false);
        listed = answer.is_object() ? answer.value("count", 0u) : 0;
    }
    std::vector<double> times;
    size_t answerBytes = 0;
    for (int i = 0; i < 50; ++i) {
        auto [ms, body] = library();
        times.push_back(ms);
        answerBytes = body.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("/api/library, %d catalogue rows and %d image files (%zu games, %.1f MB answer): "
                "median %.1f ms, worst %.1f ms over %zu requests after the first (target < 50 ms); "
                "the first, on the fallback list, %.1f ms\n",
                rows, files, listed, answerBytes / 1e6, times[times.size() / 2], times.back(), times.size(), firstMs);
    // The light path goes first, so its memory figures are not raised by the load on the large
    // answer.
    benchUnderLoad(port, launcher.pid(), "/api/status", 25);
    benchUnderLoad(port, launcher.pid(), "/api/library", 25);
    std::filesystem::remove_all(config);
}

} // namespace

// baseTitle is timed in this process before the launcher and the fake servers start, so they take
// no processor time from it.
int main() {
    benchBaseTitle();
    benchLibrary();
}
