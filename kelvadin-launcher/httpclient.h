// Outgoing HTTP requests over libcurl. Only http and https are ever fetched,
// redirects included.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines
    std::optional<std::string> body;
    long timeoutSeconds = 0;  // for the whole exchange; 0 for none
    // Takes the body as it arrives; returning false ends the transfer with
    // an error.
    std::function<bool(std::string_view)> sink;
};

struct HttpResult {
    std::string error;  // non-empty when the request failed in transport
    long status = 0;
    std::string contentType;  // the answer's "Content-Type", empty without one
};

HttpResult httpRequest(const HttpRequest &request);

struct HttpBody {
    HttpResult result;
    std::string body;  // empty when the request failed
};

// A GET that keeps the body whole, at most limit bytes: a longer body fails
// the request rather than being cut short.
HttpBody httpGet(const std::string &url, std::vector<std::string> headers, long timeoutSeconds, size_t limit);
