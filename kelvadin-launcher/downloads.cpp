// The download manager: the queue, its single worker, one transfer with
// resumption and checks, and the download routes.
#include "downloads.h"
#include "account.h"
#include "cryptolib.h"
#include "diskcheck.h"
#include "gamefiles.h"
#include "library.h"
#include "logging.h"
#include "playable.h"
#include "settings.h"
#include "telemetry.h"
#include "text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Never destroyed: its worker waits on it until the process ends.
manager &downloads = *new manager;

namespace {

using Clock = std::chrono::steady_clock;

const size_t readSize = 512 * 1024;
// Written bytes go to the disk in steps of this size while the download
// runs, so that the flush at its end waits only for the last step.
const int64_t writeBackStep = 8 << 20;
const auto speedSampleEvery = std::chrono::milliseconds(700);
// After this long without bytes the page says that the download waits.
const auto quietBeforeWaiting = std::chrono::seconds(3);

// The speed after a stretch without bytes, each sample time of which counts
// as a sample of none: a server that keeps the connection open and sends
// nothing is not shown as fast.
double speedAfterQuiet(double speed, Clock::duration quiet) {
    return speed * std::pow(0.7, static_cast<double>(quiet / speedSampleEvery));
}

Clock::duration sinceHeard(const dl &job, Clock::time_point now) {
    int64_t heard = job.HeardAt;
    return heard == 0 ? Clock::duration::zero() : now - Clock::time_point(Clock::duration(heard));
}

const char *const ranOutOfSpace =
    "the drive ran out of space part-way through; free up some room and press Download again";
const char *const resumeFailed = "resume failed, please retry the download";
const char *const statusFailed = "download failed (HTTP ";
const char *const transportFailed = "download error: ";
const char *const accountServerOutOfReach =
    "Downloads start at our account server, which can't be reached right now. Check your internet connection "
    "and try again in a minute.";

// Whether another server may do what the address failed to: its server
// refused, broke off or could not be reached. A failure on this computer
// (the drive, a write) would only fail again, and a damaged download has
// already been fetched whole.
bool anotherServerMayHelp(const std::string &err) {
    return err.starts_with(statusFailed) || err.starts_with(transportFailed) || err == resumeFailed;
}

std::string systemError(const char *what, int err) {
    return std::string(what) + ": " + std::system_category().message(err);
}

// Why a download cannot be checked without libcrypto.
const char *const cannotCheck = "cannot check the download: libcrypto is missing";

// An MD5 digest in progress; without libcrypto (see cannotCheck) it sums
// nothing.
class md5Sum {
  public:
    md5Sum() : crypto(cryptoLibrary()), context(crypto ? crypto->newContext() : nullptr) {
        if (context) crypto->digestInit(context, crypto->md5(), nullptr);
    }
    md5Sum(const md5Sum &other) : crypto(other.crypto), context(crypto ? crypto->newContext() : nullptr) {
        if (context && other.context) crypto->copyContext(context, other.context);
    }
    md5Sum &operator=(const md5Sum &other) {
        if (context && other.context) crypto->copyContext(context, other.context);
        return *this;
    }
    ~md5Sum() {
        if (context) crypto->freeContext(context);
    }

    void add(const void *bytes, size_t count) {
        if (context) crypto->digestUpdate(context, bytes, count);
    }
    // The digest in lower-case hexadecimal; ends the sum.
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!context || !crypto->digestFinal(context, digest, &length)) return "";
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 15];
        }
        return out;
    }

  private:
    const CryptoLibrary *crypto;
    EVP_MD_CTX *context;
};

// MD5 of a stream, hashed on a thread of its own: one MD5 stream is slower
// than loopback and the disk, so pieces are hashed while the caller
// receives and writes the next ones.
class md5Stream {
  public:
    using Piece = std::vector<char>;

    // Goes on from the sum of the bytes before the stream.
    explicit md5Stream(const md5Sum &before) : sum(before) { hasher = std::thread([this] { hashPieces(); }); }
    ~md5Stream() {
        {
            std::lock_guard guard(lock);
            ending = true;
        }
        changed.notify_all();
        hasher.join();
    }
    md5Stream(const md5Stream &) = delete;
    md5Stream &operator=(const md5Stream &) = delete;

    // Queues the piece and gives the caller an empty buffer in its place;
    // waits while the queue is full, so memory stays bounded.
    void add(Piece &piece) {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return queued.size() < queueDepth; });
        queued.push_back(std::move(piece));
        if (spares.empty()) {
            piece = Piece();
        } else {
            piece = std::move(spares.back());
            spares.pop_back();
        }
        changed.notify_all();
    }
    // The digest in lower-case hexadecimal, once every piece is hashed.
    std::string hex() {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return queued.empty(); });
        return sum.hex();
    }

  private:
    static constexpr size_t queueDepth = 4;

    void hashPieces() {
        std::unique_lock guard(lock);
        for (;;) {
            changed.wait(guard, [this] { return !queued.empty() || ending; });
            if (ending) return;
            // The queue's front stays in place while the caller adds behind it.
            Piece &piece = queued.front();
            guard.unlock();
            sum.add(piece.data(), piece.size());
            guard.lock();
            piece.clear();
            spares.push_back(std::move(piece));
            queued.pop_front();
            changed.notify_all();
        }
    }

    md5Sum sum;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> queued;  // received and written, waiting to be hashed
    std::vector<Piece> spares;
    bool ending = false;
    std::thread hasher;
};

// The ".part" file of one fetch. Received bytes are gathered into pieces of
// readSize, each written in one go and hashed beside the writing; the disk
// is asked to keep pace, so that the flush at the end is short.
class partFile {
  public:
    using Writer = std::function<int(int fd, std::string_view bytes)>;

    partFile(int fd, const Writer &writeBytes) : fd(fd), writeBytes(writeBytes) {}
    ~partFile() {
        if (fd >= 0) ::close(fd);
    }
    partFile(const partFile &) = delete;
    partFile &operator=(const partFile &) = delete;

    // Cuts the file at the offset and goes on from there; with the sum of
    // the bytes before it, hashes what follows too.
    std::string startAt(int64_t offset, const md5Sum *before) {
        if (::ftruncate(fd, offset) != 0 || ::lseek(fd, offset, SEEK_SET) < 0) return systemError("truncate", errno);
        size = writtenBack = offset;
        if (before) digest.emplace(*before);
        return "";
    }
    std::string add(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t take = std::min(bytes.size(), readSize - piece.size());
            piece.insert(piece.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
            bytes.remove_prefix(take);
            if (piece.size() < readSize) continue;
            if (std::string err = writePiece(); !err.empty()) return err;
        }
        return "";
    }
    // Writes the bytes gathered so far.
    std::string writePiece() {
        if (piece.empty()) return "";
        if (int err = writeBytes(fd, std::string_view(piece.data(), piece.size())))
            return err == ENOSPC ? ranOutOfSpace : systemError("write", err);
        size += static_cast<int64_t>(piece.size());
        if (digest) digest->add(piece);
        else piece.clear();
        if (size - writtenBack >= writeBackStep) {
            // Only starts the writing; a failure shows at the flush.
            ::sync_file_range(fd, writtenBack, size - writtenBack, SYNC_FILE_RANGE_WRITE);
            writtenBack = size;
        }
        return "";
    }
    // Writes the rest, flushes the file to disk and closes it.
    std::string finish() {
        if (std::string err = writePiece(); !err.empty()) return err;
        int err = ::fsync(fd) != 0 ? errno : 0;
        if (::close(fd) != 0 && err == 0) err = errno;
        fd = -1;
        if (err == ENOSPC) return ranOutOfSpace;
        if (err != 0) return "could not finish writing the game to the drive: " + std::system_category().message(err);
        return "";
    }
    // Bytes in the file so far.
    int64_t written() const { return size; }
    // The digest of the bytes since startAt; empty when not asked for.
    std::string md5() { return digest ? digest->hex() : ""; }

  private:
    int fd;
    const Writer &writeBytes;
    md5Stream::Piece piece;
    std::optional<md5Stream> digest;
    int64_t size = 0;
    int64_t writtenBack = 0;  // the disk has been asked to write up to here
};

// The ETag of the answer a partial file's bytes came from is kept with the
// file, so that a resumption asks for the same version of it.
const char *const versionAttribute = "user.etag";

std::string storedVersion(const std::string &path) {
    char value[512];
    ssize_t n = ::getxattr(path.c_str(), versionAttribute, value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : "";
}

void storeVersion(const std::string &path, const std::string &etag) {
    // A weak ETag cannot ask for a range of the same bytes.
    if (etag.empty() || etag.starts_with("W/")) ::removexattr(path.c_str(), versionAttribute);
    else ::setxattr(path.c_str(), versionAttribute, etag.data(), etag.size(), 0);
}

// The sum of the file's first bytes; nothing when they cannot all be read,
// or when the cancel came first.
std::optional<md5Sum> hashPrefix(const std::string &path, int64_t length, const HttpCancel &cancel) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    md5Sum sum;
    std::vector<char> buffer(readSize);
    int64_t done = 0;
    while (done < length && !cancel.raised()) {
        ssize_t n = ::pread(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(readSize, length - done)), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sum.add(buffer.data(), static_cast<size_t>(n));
        done += n;
    }
    ::close(fd);
    if (done != length) return std::nullopt;
    return sum;
}

// Moves a finished partial file to its name, without what was kept with it.
std::string giveFinalName(const std::string &partPath, const std::string &finalPath) {
    ::removexattr(partPath.c_str(), versionAttribute);
    keepPartialTotal(partPath, 0);
    if (::rename(partPath.c_str(), finalPath.c_str()) != 0) return systemError("rename", errno);
    return "";
}

std::optional<int64_t> fileSize(const std::string &path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<int64_t>(info.st_size);
}

std::string finalPathOf(const dl &job) { return gamePath(job.SaveAs.empty() ? job.ID : job.SaveAs); }
std::string partPathOf(const dl &job) { return finalPathOf(job) + ".part"; }

// A download whose digest is not the one its ETag states: the partial file
// goes, so the next attempt starts from nothing.
std::string discardDamaged(const dl &job, const std::string &partPath, const std::string &got,
                           const std::string &expected) {
    ::unlink(partPath.c_str());
    logErrorf("[download] %s: checksum %s != %s; its partial file is discarded", job.ID, got, expected);
    sendEventRich("error", job.ID, "checksum " + got + " != " + expected, {{"code", "download_corrupt"}});
    return "the download was damaged in transit, so it was discarded. Please press Download again";
}

// A refused download request: logged, so that a user's report tells why.
void refuseDownload(Response &res, const std::string &id, int status, const std::string &why) {
    logf("[download] refused %s: %v", id, why);
    writeError(res, status, why);
}

} // namespace

void manager::enqueueAs(const std::string &id, const std::string &saveAs, int64_t total, const std::string &url) {
    {
        std::lock_guard guard(lock);
        auto item = items.find(id);
        if (item != items.end()) {
            const std::string &state = item->second->State;
            if (state == "queued" || state == "downloading" || state == "done") return;
        }
        auto job = std::make_shared<dl>();
        job->ID = id;
        job->SaveAs = saveAs;
        job->Total = total;
        job->URL = url;
        job->State = "queued";
        items[id] = job;
        queue.push_back(id);
    }
    wakeWorker();
}

void manager::cancel(const std::string &id) {
    int64_t written, total;
    {
        std::lock_guard guard(lock);
        auto item = items.find(id);
        if (item == items.end()) return;
        dl &job = *item->second;
        if (job.State != "downloading" && job.State != "queued") return;
        job.cancelSignal->raise();
        job.State = "canceled";
        written = job.Written;
        total = job.Total;
    }
    logf("[download] cancelled %s at %d of %d bytes", id, written, total);
}

void manager::forget(const std::string &id) {
    std::lock_guard guard(lock);
    items.erase(id);
}

nlohmann::json manager::snapshot() {
    nlohmann::json all = nlohmann::json::object();
    Clock::time_point now = Clock::now();
    std::lock_guard guard(lock);
    for (const auto &[id, job] : items) {
        int64_t written = job->Written, total = job->Total;
        bool running = job->State == "downloading";
        Clock::duration quiet = running ? sinceHeard(*job, now) : Clock::duration::zero();
        double speed = speedAfterQuiet(job->Speed, quiet);
        double pct = total < 1 ? 0 : static_cast<double>(written) / static_cast<double>(total) * 100;
        double eta = speed > 0 && written < total ? static_cast<double>(total - written) / speed : 0;
        all[id] = {{"state", job->State}, {"written", written},          {"total", total},
                   {"pct", pct},          {"speed", speed},              {"eta", eta},
                   {"err", job->Err},     {"why", downloadWhy(job->Err)}};
        if (quiet >= quietBeforeWaiting)
            all[id]["waiting"] = std::chrono::duration_cast<std::chrono::seconds>(quiet).count();
    }
    return all;
}

std::map<std::string, std::string> downloadStates() {
    std::map<std::string, std::string> states;
    std::lock_guard guard(downloads.lock);
    for (const auto &[id, job] : downloads.items) states[id] = job->State;
    return states;
}

int downloadsInFlight() {
    std::lock_guard guard(downloads.lock);
    int count = downloads.working ? 1 : 0;
    for (const auto &[id, job] : downloads.items) count += job->State == "queued" ? 1 : 0;
    return count;
}

void manager::wakeWorker() {
    std::lock_guard guard(wakeLock);
    wakePending = true;
    woken.notify_one();
}

std::shared_ptr<dl> manager::nextQueued() {
    for (;;) {
        {
            std::lock_guard guard(lock);
            while (!queue.empty()) {
                auto item = items.find(queue.front());
                queue.pop_front();
                if (item != items.end() && item->second->State == "queued") {
                    item->second->State = "downloading";
                    working = true;
                    return item->second;
                }
            }
        }
        std::unique_lock wait(wakeLock);
        woken.wait(wait, [this] { return wakePending; });
        wakePending = false;
    }
}

void manager::worker() {
    for (;;) {
        std::shared_ptr<dl> job = nextQueued();
        logf("[download] started %s: %d bytes into %s", job->ID, job->Total, job->SaveAs);
        std::string err = run(*job);
        bool failed = false;
        {
            std::lock_guard guard(lock);
            if (err.empty()) {
                job->State = "done";
            } else if (job->State != "canceled") {
                job->State = "error";
                job->Err = err;
                failed = true;
            }
        }
        if (err.empty()) {
            logf("[download] finished %s: %d bytes", job->ID, job->Written.load());
        } else if (failed) {
            // Without the user's cancel, a cancelled transfer is one that stalled.
            std::string why = err == errCanceled ? kdformat("no data for %d s", stallTimeout.count() / 1000) : err;
            logErrorf("[download] %s failed at %d of %d bytes: %v", job->ID, job->FailedAt, job->Total, why);
            sendEventRich("error", job->ID, err, {{"code", "download_failed"}});
        }
        std::lock_guard guard(lock);
        working = false;
    }
}

std::string manager::run(dl &job) {
    std::string err = fetch(job, job.URL);
    job.FailedAt = job.Written;
    std::string fromCatalogue = catalogueURL(job.ID);
    if (anotherServerMayHelp(err) && !job.URL.empty() && job.URL != fromCatalogue) {
        // A signed address may have expired; the catalogue server has the game too.
        logf("[download] %s: trying the catalogue server after %d of %d bytes: %v", job.ID, job.FailedAt,
             job.Total, err);
        std::string second = fetch(job, fromCatalogue);
        if (second.empty() || second == errCanceled) {
            err = second;
            job.FailedAt = job.Written;
        } else {
            logf("[download] %s: the catalogue server failed too, at %d of %d bytes: %v", job.ID,
                 job.Written.load(), job.Total, second);
        }
    }
    // A download that ended before its first byte has nothing to resume from:
    // an empty partial file would only look like one that has.
    if (!err.empty() && fileSize(partPathOf(job)) == 0) ::unlink(partPathOf(job).c_str());
    return err;
}

std::string manager::fetch(dl &job, std::string url) {
    if (url.empty()) url = catalogueURL(job.ID);
    std::error_code ec;
    std::filesystem::create_directories(settings.gamesDir, ec);
    if (ec) return "mkdir: " + ec.message();

    std::string finalPath = finalPathOf(job);
    std::string partPath = partPathOf(job);
    if (fileSize(finalPath) == job.Total) {
        job.Written = job.Total;
        return "";
    }
    int64_t offset = fileSize(partPath).value_or(0);
    if (job.Total > 0 && offset > job.Total) offset = 0;
    // The bytes kept may have been damaged, or come from another version of
    // the file: they are hashed with the rest, and the range is asked only
    // of the version they came from. They are hashed before the request
    // when that version states a digest, so that no server waits on it;
    // otherwise only once an answer states one.
    std::string version = offset > 0 ? storedVersion(partPath) : "";
    std::optional<md5Sum> kept;
    if (offset == 0) kept.emplace();
    if (offset > 0 && !etagMD5(version).empty()) {
        if (!cryptoLibrary()) return cannotCheck;
        kept = hashPrefix(partPath, offset, *job.cancelSignal);
        if (job.cancelSignal->raised()) return errCanceled;
        if (!kept) {
            offset = 0;
            kept.emplace();
        }
    }
    if (job.Total > 0 && offset == job.Total) {
        if (std::string expected = etagMD5(version); !expected.empty()) {
            if (std::string got = kept->hex(); got != expected) return discardDamaged(job, partPath, got, expected);
        }
        job.Written = job.Total;
        return giveFinalName(partPath, finalPath);
    }

    int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return systemError("open", errno);
    partFile part(fd, writeBytes);
    keepPartialTotal(partPath, job.Total);

    std::string failure;  // why a callback ended the transfer
    std::string expected;
    Clock::time_point samplePoint;
    int64_t sampleWritten = 0;
    HttpRequest request{"GET", url};
    if (offset > 0) {
        request.headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
        if (!version.empty()) request.headers.push_back("If-Range: " + version);
    }
    request.cancel = job.cancelSignal;
    request.stallTimeout = stallTimeout;
    request.readSize = static_cast<long>(readSize);
    request.onAnswer = [&](long status, const HttpHeaders &headers) {
        if (status == 416) {
            ::unlink(partPath.c_str());
            failure = resumeFailed;
            return false;
        }
        if (status != 200 && status != 206) {
            failure = kdformat("%s%d)", statusFailed, status);
            return false;
        }
        auto etag = headers.find("etag");
        std::string answered = etag != headers.end() ? etag->second : "";
        if (status == 200) {
            // The whole file: the server ignored the range, or has another version.
            offset = 0;
            kept.emplace();
            storeVersion(partPath, answered);
        }
        expected = etagMD5(answered);
        if (!expected.empty() && !cryptoLibrary()) {
            failure = cannotCheck;
            return false;
        }
        if (!expected.empty() && !kept) kept = hashPrefix(partPath, offset, *job.cancelSignal);
        if (job.cancelSignal->raised()) {
            failure = errCanceled;
            return false;
        }
        if (!expected.empty() && !kept) {
            ::unlink(partPath.c_str());
            failure = resumeFailed;
            return false;
        }
        failure = part.startAt(offset, expected.empty() ? nullptr : &*kept);
        if (offset > 0) logf("[download] %s: resuming at %d bytes", job.ID, offset);
        job.Written = offset;
        samplePoint = Clock::now();
        job.HeardAt = samplePoint.time_since_epoch().count();
        sampleWritten = offset;
        return failure.empty();
    };
    request.sink = [&](std::string_view bytes) {
        failure = part.add(bytes);
        if (!failure.empty()) return false;
        int64_t written = job.Written = part.written();
        Clock::time_point now = Clock::now();
        Clock::duration quiet = sinceHeard(job, now);
        job.HeardAt = now.time_since_epoch().count();
        if (now - samplePoint >= speedSampleEvery) {
            double seconds = std::chrono::duration<double>(now - samplePoint).count();
            sampleSpeed(job, static_cast<double>(written - sampleWritten) / seconds, quiet);
            samplePoint = now;
            sampleWritten = written;
        }
        return true;
    };
    HttpResult result = httpRequest(request);
    if (!failure.empty()) return failure;
    if (result.canceled || !result.error.empty()) {
        // What arrived stays for the next attempt to resume from.
        part.writePiece();
        job.Written = part.written();
        return result.canceled ? errCanceled : redactURL(result.error);
    }
    if (std::string err = part.finish(); !err.empty()) return err;

    int64_t written = job.Written = part.written();
    if (job.Total >= 1 && written != job.Total) {
        ::unlink(partPath.c_str());
        return kdformat("size mismatch: got %d want %d", written, job.Total);
    }
    if (std::string got = part.md5(); got != expected) return discardDamaged(job, partPath, got, expected);
    return giveFinalName(partPath, finalPath);
}

void manager::sampleSpeed(dl &job, double bytesPerSecond, Clock::duration quiet) {
    std::lock_guard guard(lock);
    double before = speedAfterQuiet(job.Speed, quiet);
    job.Speed = before == 0 ? bytesPerSecond : 0.7 * before + 0.3 * bytesPerSecond;
}

int manager::writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void startDownloadWorker() {
    static std::once_flag started;
    std::call_once(started, [] { std::thread([] { downloads.worker(); }).detach(); });
}

std::string etagMD5(std::string_view etag) {
    std::string text = trimSpace(etag);
    size_t first = text.find_first_not_of('"');
    size_t last = text.find_last_not_of('"');
    text = first == std::string::npos ? "" : lowerASCII(text.substr(first, last - first + 1));
    if (text.size() != 32) return "";
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
    return text;
}

std::string redactURL(const std::string &transportError) { return transportFailed + transportError; }

namespace {

// Whether the text holds the word; a number counts only whole, so that a
// byte count, a port or a host name holding "404" is no HTTP status.
bool mentions(const std::string &text, std::string_view word) {
    bool number = std::isdigit(static_cast<unsigned char>(word.front()));
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        if (!number) return true;
        size_t end = at + word.size();
        bool before = at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]));
        bool after = end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]));
        if (!before && !after) return true;
    }
    return false;
}

} // namespace

std::string downloadWhy(const std::string &err) {
    struct Rule {
        std::vector<const char *> words;
        const char *why;
    };
    const char *const other = "The download did not finish. Try again, and tell us if it keeps happening.";
    const char *const dropped = "The connection dropped part way through. Try again.";
    // The launcher's own texts for a full drive and a damaged download are
    // listed beside the system's, so that each gets its own explanation; so
    // are the transport's words for a time-out and a body cut short. A
    // certificate the transport refused is no expired download link.
    static const Rule rules[] = {
        {{"no space", "enospc", "out of space"}, "Your drive ran out of space. Free some up, then try again."},
        {{"checksum", "sha256", "mismatch", "damaged"}, "The download was damaged on the way here. Try again."},
        {{"permission"}, "Your computer would not let us write the game to disk. Tell us and we will help."},
        {{"timeout", "timed out", "deadline", "connection reset", "eof", "transfer closed"}, dropped},
        {{"certificate"}, other},
        {{"403", "401", "expired"}, "The download link had expired. Try again and we will get a fresh one."},
        {{"404"}, "That game is not on our servers yet. Tell us and we will look."},
    };
    if (err.empty()) return "";
    // A transfer the user did not cancel ends so only when the server sent
    // nothing for the stall time.
    if (err == errCanceled) return dropped;
    std::string text = lowerASCII(err);
    for (const Rule &rule : rules)
        for (const char *word : rule.words)
            if (mentions(text, word)) return rule.why;
    return other;
}

std::string catalogueURL(const std::string &id) { return settings.benchBase + "/iso?name=" + queryEscape(id); }

void apiDownload(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (badGameID(res, id)) return;
    if (comingSoon(id, "remote")) {
        logf("[download] refused %s: coming soon", id);
        denyComing(res);
        return;
    }
    int64_t catalogueSize = 0;
    Catalogue catalogue = libraryNow();  // held: it may be the only owner of the list
    for (const BenchGame &game : *catalogue)
        if (game.id == id) catalogueSize = game.size;
    if (catalogueSize == 0) {
        refuseDownload(res, id, 404, "unknown game");
        return;
    }
    r2Download offer = r2DownloadURL(id);
    int64_t total = offer.size >= 1 ? offer.size : catalogueSize;
    int64_t need = offer.compressed ? total : (total > INT64_MAX / 2 ? INT64_MAX : 2 * total);
    std::string saveAs = offer.compressed ? chdName(id) : id;
    // The bytes already in the partial file are on the drive: a resumed
    // download needs only the rest.
    int64_t already = fileSize(gamePath(saveAs + ".part")).value_or(0);
    if (already <= total) need -= already;
    std::string tooFull = checkSpaceFor(settings.gamesDir, need, "download and play this game");
    if (!tooFull.empty()) {
        sendEventRich("error", id, kdformat("need %d bytes", need), {{"code", "disk_full_download"}});
        refuseDownload(res, id, 507, tooFull);
        return;
    }
    if (offer.outOfReach) {
        refuseDownload(res, id, 502, accountServerOutOfReach);
        return;
    }
    if (offer.url.empty()) {
        refuseDownload(res, id, 503, "this game isn't ready to download yet");
        return;
    }
    downloads.enqueueAs(id, saveAs, total, offer.url);
    writeJSON(res, nlohmann::json{{"ok", true}});
}

void apiCancel(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (badGameID(res, id)) return;
    downloads.cancel(id);
    writeJSON(res, nlohmann::json{{"ok", true}});
}

void apiDelete(const Request &req, Response &res) {
    std::string id = queryValue(req, "id");
    if (badGameID(res, id)) return;
    if (id == demoFileName) {
        writeError(res, 400, "this game can't be deleted");
        return;
    }
    downloads.cancel(id);
    // The partial file of a compressed image goes too, or a cancelled one
    // would hold its bytes unseen. Partial files go first: a download that
    // finishes meanwhile then either finds its ".part" gone or has already
    // renamed it to a name removed after.
    std::string chd = chdName(id);
    bool removed = false;
    for (const std::string &name : {id + ".part", chd + ".part", id, chd})
        removed = ::unlink(gamePath(name).c_str()) == 0 || removed;
    downloads.forget(id);
    writeJSON(res, nlohmann::json{{"removed", removed}});
}

void apiStatus(const Request &, Response &res) { writeJSON(res, downloads.snapshot()); }
