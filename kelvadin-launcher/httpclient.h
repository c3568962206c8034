// Outgoing HTTP requests over libcurl. Only http and https are ever fetched,
// redirects included.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An answer's header fields by lower-case name; the last of a repeated name.
using HttpHeaders = std::map<std::string, std::string>;

// Ends a transfer from another task: raised once, it stays raised, and a
// transfer in progress stops at once.
class HttpCancel {
  public:
    void raise();
    bool raised() const;

  private:
    friend struct HttpTransfer;
    mutable std::mutex lock;
    bool isRaised = false;
    void *waiting = nullptr;  // the transfer in progress, woken by raise
};

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::optional<std::string> body;
    long timeoutSeconds = 0;  // for the whole exchange; 0 for none
    // Takes the body as it arrives; returning false ends the transfer with
    // an error.
    std::function<bool(std::string_view)> sink;
    // Called once with the final answer's status and headers, before its
    // body (at the end when it has none); returning false ends the transfer.
    std::function<bool(long status, const HttpHeaders &headers)> onAnswer = nullptr;
    std::shared_ptr<HttpCancel> cancel = nullptr;
    // Ends the transfer when nothing arrives for this long; 0 for never.
    std::chrono::milliseconds stallTimeout{0};
    // The most body bytes handed to the sink at once; 0 for libcurl's own.
    long readSize = 0;
};

struct HttpResult {
    std::string error;  // non-empty when the request failed in transport
    long status = 0;
    std::string contentType;  // the answer's "Content-Type", empty without one
    bool canceled = false;    // ended by its cancel or its stall time-out
};

HttpResult httpRequest(const HttpRequest &request);

struct HttpBody {
    HttpResult result;
    std::string body;  // empty when the request failed
};

// A GET that keeps the body whole, at most limit bytes: a longer body fails
// the request rather than being cut short.
HttpBody httpGet(const std::string &url, std::vector<std::string> headers, long timeoutSeconds, size_t limit);
