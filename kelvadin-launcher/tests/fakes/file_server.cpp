/*
 * Serves files from memory or disk and plays a download server that pauses, stalls, closes early
 * or treats ranges in its own way, as each ServedFile says. serve() stores a file under its target
 * and scripts the route, and answerFile() looks the file up and chooses between a whole, a ranged
 * and a refused answer. The bytes are then read piece by piece as they are sent. One lock guards
 * the file table, the stall count and the ending flag, and one condition variable announces both
 * stalls and the end.
 */
#include "file_server.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const size_t chunkBytes = 1 << 20;

// Reads [offset, offset + length) of the file into out.
bool readPart(const ServedFile &file, int64_t offset, size_t length, std::string &out) {
    // An empty path means the content is in memory. The offset must not lie past the end, or
    // assign() throws; callers take it from within size().
    if (file.path.empty()) {
        out.assign(file.bytes, static_cast<size_t>(offset), length);
        return true;
    }
    int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.resize(length);
    ssize_t n = ::pread(fd, out.data(), length, offset);
    ::close(fd);
    // A short read counts as a failure, so a file that shrank meanwhile does not pass off leftover
    // zero bytes as content.
    return n == static_cast<ssize_t>(length);
}

} // namespace

int64_t ServedFile::size() const {
    if (path.empty()) return static_cast<int64_t>(bytes.size());
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

std::string md5Of(const ServedFile &file) {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::string part;
    // After a successful read the part has exactly the length asked for, so its size is the step:
    // 2.5 MiB is hashed as 1, 1 and 0.5 MiB.
    for (int64_t offset = 0, size = file.size(); offset < size; offset += static_cast<int64_t>(part.size())) {
        if (!readPart(file, offset, static_cast<size_t>(std::min<int64_t>(chunkBytes, size - offset)), part)) break;
        EVP_DigestUpdate(context, part.data(), part.size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0xa7 becomes "a7".
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}

// An ETag carries its quotes as part of the value, and answerFile() compares If-Range with the
// whole text, quotes included.
std::string quotedMD5(const ServedFile &file) { return "\"" + md5Of(file) + "\""; }

FakeFileServer::~FakeFileServer() {
    // Stalled answers hold server threads; the server cannot stop under them.
    {
        std::lock_guard guard(filesLock);
        ending = true;
        changed.notify_all();
    }
    // This has to happen here, while filesLock, changed and the file table still exist, because
    // running answers use them.
    stop();
}

void FakeFileServer::serve(const std::string &target, ServedFile file) {
    {
        std::lock_guard guard(filesLock);
        // Answers hold a shared pointer to the file, so replacing it leaves a transfer already
        // under way with the old content.
        files[target] = std::make_shared<const ServedFile>(std::move(file));
    }
    // The route is scripted without the query, since routes match on the path alone. "/a?v=1" and
    // "/a?v=2" share one handler, which tells them apart by the full target.
    on("GET", target.substr(0, target.find('?')),
       [this](const httplib::Request &req, httplib::Response &res) { answerFile(req, res); });
}

bool FakeFileServer::waitStalled(size_t count, int timeoutMs) const {
    std::unique_lock guard(filesLock);
    // The stall count never goes down, so this waits for a total since the server was made, not
    // for answers stalled right now.
    return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return stalled >= count; });
}

void FakeFileServer::stall() {
    std::unique_lock guard(filesLock);
    ++stalled;
    changed.notify_all();
    // Waiting releases filesLock, so other answers go on. This thread stays here until the
    // destructor sets the flag.
    changed.wait(guard, [this] { return ending; });
}

void FakeFileServer::answerFile(const httplib::Request &req, httplib::Response &res) {
    std::shared_ptr<const ServedFile> file;
    {
        std::lock_guard guard(filesLock);
        auto found = files.find(req.target);
        if (found != files.end()) file = found->second;
    }
    if (!file) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
        return;
    }
    int64_t size = file->size();
    bool ranged = !req.ranges.empty();
    // A range of another version than this one gets the whole file.
    bool otherVersion = req.has_header("If-Range") && req.get_header_value("If-Range") != file->etag;
    // A whole answer wins over a refusal: a request with an outdated If-Range gets the file even
    // if its range starts past the end. Otherwise, for a file of 1000 bytes, a start of 999 is
    // served and 1000 gets 416.
    bool whole = ranged && (file->ranges == ServedFile::Ranges::ignore || otherVersion);
    if (ranged && !whole &&
        (file->ranges == ServedFile::Ranges::refuse || req.ranges[0].first >= size)) {
        res.status = 416;
        return;
    }
    if (!file->etag.empty()) res.set_header("ETag", file->etag);

    // Sends from offset up to the next stall or close point, or the end.
    auto send = [this, file, size](size_t offset, httplib::DataSink &sink) {
        auto at = static_cast<int64_t>(offset);
        if (at == file->closeAt) return false;
        if (at == file->stallAt) {
            stall();
            return false;
        }
        // The pause applies to each piece, so a larger file takes longer in all.
        if (file->pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(file->pauseMs));
        int64_t end = std::min<int64_t>(size, at + static_cast<int64_t>(chunkBytes));
        // Cutting the piece at the next point is what makes the equality tests above hit. With
        // closeAt 1500000, the pieces end at 1048576 and 1500000, and the next call closes. Points
        // behind the offset are ignored, so a range starting after one runs past it.
        for (int64_t point : {file->stallAt, file->closeAt})
            if (point > at) end = std::min(end, point);
        std::string part;
        if (!readPart(*file, at, static_cast<size_t>(end - at), part)) return false;
        return sink.write(part.data(), part.size());
    };
    if (whole) {
        // A whole answer without a length: the library leaves it unsliced.
        res.status = 200;
        res.set_chunked_content_provider("application/octet-stream",
                                         [send, size](size_t offset, httplib::DataSink &sink) {
                                             // Without a length the library cannot tell where the
                                             // body ends, so done() has to say so. An empty file
                                             // gets there on the first call.
                                             if (static_cast<int64_t>(offset) == size) {
                                                 sink.done();
                                                 return true;
                                             }
                                             return send(offset, sink);
                                         });
        return;
    }
    // The library answers a range of this with 206 and its Content-Range.
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [send](size_t offset, size_t, httplib::DataSink &sink) { return send(offset, sink); });
}
