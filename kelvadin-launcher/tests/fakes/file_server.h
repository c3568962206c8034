// The file server as the download tests need it: bytes or a file (sparse
// ones too) under any address, with ranges (If-Range too), an ETag, and the
// faults real servers show: a range ignored or refused, a stall, an early
// close.
#pragma once

#include "fake_server.h"

#include <cstdint>
#include <memory>

struct ServedFile {
    std::string bytes{};  // what is served, unless path names a file
    std::string path{};   // a file on disk served instead
    enum class Ranges { honour, ignore, refuse } ranges = Ranges::honour;
    std::string etag{};    // the ETag header as sent; none when empty
    int64_t stallAt = -1;  // at this byte of the file, stop sending until the server ends
    int64_t closeAt = -1;  // at this byte of the file, close the connection
    int pauseMs = 0;       // before each piece sent (a mebibyte at most): a slow server

    int64_t size() const;
};

// The MD5 of the file's bytes in hexadecimal, and the ETag that states it.
std::string md5Of(const ServedFile &file);
std::string quotedMD5(const ServedFile &file);

class FakeFileServer : public FakeServer {
  public:
    ~FakeFileServer() override;

    // A GET of the target, the path with its query exactly as the client
    // sends it, answers with the file; a later file replaces it.
    void serve(const std::string &target, ServedFile file);
    // The full address of a target.
    std::string url(const std::string &target) const { return baseURL() + target; }
    // Waits until count answers have stalled; false after the time-out (ms).
    bool waitStalled(size_t count = 1, int timeoutMs = 5000) const;

  private:
    void answerFile(const httplib::Request &req, httplib::Response &res);
    // Holds a stalled answer until the server ends.
    void stall();

    mutable std::mutex filesLock;
    mutable std::condition_variable changed;
    std::map<std::string, std::shared_ptr<const ServedFile>> files;  // by target
    size_t stalled = 0;
    bool ending = false;
};
