// The download manager: one worker fetches disc images into the games folder
// one at a time, resuming from their ".part" files, checks their size and
// MD5, and only then gives them their name; and the routes that enqueue,
// cancel, delete and report downloads.
#pragma once

#include "httpclient.h"
#include "web.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The error text of a fetch that was cancelled or stalled.
inline constexpr const char *errCanceled = "canceled";

// One download.
struct dl {
    std::string ID;
    int64_t Total = 0;  // expected bytes; 0 or less when unknown
    // Bytes in the partial file so far; the worker writes it without the
    // manager lock.
    std::atomic<int64_t> Written{0};
    // When bytes last came (steady-clock ticks); 0 before the first answer.
    // A transfer that has gone quiet shows its speed falling.
    std::atomic<int64_t> HeardAt{0};
    // The bytes in hand when the failure that is reported came; the
    // worker's.
    int64_t FailedAt = 0;
    // Speed (bytes per second, smoothed), State and Err: under the manager lock.
    double Speed = 0;
    std::string State;  // "queued", "downloading", "done", "error", "canceled"
    std::string Err;
    std::string URL;  // empty: the catalogue server's address of the game
    std::string SaveAs;  // the file name in the games folder
    // Raised once, by cancel; a transfer in progress ends at once.
    std::shared_ptr<HttpCancel> cancelSignal = std::make_shared<HttpCancel>();
};

class manager {
  public:
    // Queues the id unless its record is queued, downloading or done.
    void enqueueAs(const std::string &id, const std::string &saveAs, int64_t total, const std::string &url);
    // Cancels a queued or running download of the id.
    void cancel(const std::string &id);
    // Drops the id's record.
    void forget(const std::string &id);
    // Every record as the page reads it: {"state", "written", "total", "pct",
    // "speed", "eta", "err", "why"}, by id, and "waiting", the whole seconds
    // without bytes, when a running download has waited a few.
    nlohmann::json snapshot();

    // Takes queued downloads one at a time, forever.
    [[noreturn]] void worker();
    // One download: from its address, and once more from the catalogue
    // server when a signed address or its server failed. Empty on success,
    // else the error.
    std::string run(dl &job);
    // One attempt from one address.
    std::string fetch(dl &job, std::string url);

    // How long a transfer may go without receiving a byte.
    std::chrono::milliseconds stallTimeout{60'000};
    // Writes received bytes to the partial file: 0, or the errno of the
    // failure. Tests put a failing one in its place.
    std::function<int(int fd, std::string_view bytes)> writeBytes = writeAll;

  private:
    friend std::map<std::string, std::string> downloadStates();
    friend int downloadsInFlight();

    static int writeAll(int fd, std::string_view bytes);
    void wakeWorker();
    // Waits for the next queued record and marks it downloading.
    std::shared_ptr<dl> nextQueued();
    // Takes in a speed sample after quiet without bytes.
    void sampleSpeed(dl &job, double bytesPerSecond, std::chrono::steady_clock::duration quiet);

    std::mutex lock;
    std::map<std::string, std::shared_ptr<dl>> items;
    std::deque<std::string> queue;
    // The worker holds a record, from taking it until its end is reported.
    bool working = false;

    // The worker's one-slot wake-up: a send while one is pending is dropped.
    std::mutex wakeLock;
    std::condition_variable woken;
    bool wakePending = false;
};

// The launcher's one download manager.
extern manager &downloads;

// Starts the single worker of `downloads`.
void startDownloadWorker();
// The state of every download record, by game id.
std::map<std::string, std::string> downloadStates();
// Downloads queued or still in the worker's hands (a cancelled one too,
// until its transfer has ended): the worker reads the settings meanwhile.
int downloadsInFlight();

// The MD5 digest an ETag states, in lower-case hexadecimal; empty when it
// states none (a multi-part digest, or another length).
std::string etagMD5(std::string_view etag);
// A failed request as it may be stored and reported: without its address.
std::string redactURL(const std::string &transportError);
// The plain-language explanation the page shows for a download error.
std::string downloadWhy(const std::string &err);
// The catalogue server's address of the game.
std::string catalogueURL(const std::string &id);

void apiDownload(const Request &req, Response &res);
void apiCancel(const Request &req, Response &res);
void apiDelete(const Request &req, Response &res);
void apiStatus(const Request &req, Response &res);
