// Reading one request off a connection: its head within a size and a time
// limit, its body by length or chunks within the route's limit and a time
// limit, handed on as one head and body to be parsed whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

using SteadyClock = std::chrono::steady_clock;

// Where a request's bytes come from.
class RequestSource {
  public:
    virtual ~RequestSource() = default;
    // Appends what arrives before the deadline; false on end, error or
    // time-out.
    virtual bool more(std::string &buffer, SteadyClock::time_point deadline) = 0;
    // Sends an interim answer ("100 Continue") before the body is read.
    virtual void sendInterim(std::string_view bytes) = 0;
};

struct RequestLimits {
    size_t headBytes = 64 * 1024;
    std::chrono::milliseconds headTime{10000};
    std::chrono::milliseconds bodyTime{10000};
};

struct FramedRequest {
    // 0: read whole; -1: the connection ended or a time limit passed; else
    // the status to answer with before closing.
    int refusal = 0;
    // The head with the body's framing replaced by its Content-Length, then
    // the body.
    std::string bytes;
};

// Percent-decodes text; with plusAsSpace a "+" stands for a blank, as in a
// query. A "%" not followed by two hex digits stays as it is.
std::string decodeURL(std::string_view text, bool plusAsSpace);
// The path a request target names, decoded, without its query or fragment:
// what the routes see.
std::string targetPath(std::string_view target);

// Reads the next request. pending holds bytes already read past the last
// request; on return it holds those past this one.
FramedRequest readRequest(RequestSource &source, std::string &pending, const RequestLimits &limits,
                          const std::function<size_t(const std::string &path)> &bodyLimitFor);
