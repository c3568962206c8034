// Outgoing HTTP requests over libcurl.
#include "httpclient.h"
#include "text.h"

#include <curl/curl.h>

#include <algorithm>

using Clock = std::chrono::steady_clock;

// One transfer and what libcurl's callbacks need of it.
struct HttpTransfer {
    const HttpRequest &request;
    CURL *curl;
    CURLM *multi;
    HttpHeaders headers{};
    bool answered = false;
    Clock::time_point lastArrival = Clock::now();

    bool answer() {
        if (answered) return true;
        answered = true;
        if (!request.onAnswer) return true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return request.onAnswer(status, headers);
    }

    // Lets raise() wake this transfer while it runs.
    void watch(bool on) {
        if (!request.cancel) return;
        std::lock_guard guard(request.cancel->lock);
        request.cancel->waiting = on ? multi : nullptr;
    }

    bool stalled() const {
        return request.stallTimeout.count() > 0 && Clock::now() - lastArrival >= request.stallTimeout;
    }

    int waitMillis() const {
        auto wait = std::chrono::milliseconds(1000);
        if (request.stallTimeout.count() > 0)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(lastArrival + request.stallTimeout -
                                                                                 Clock::now()));
        return static_cast<int>(std::max<long>(wait.count(), 0));
    }
};

void HttpCancel::raise() {
    std::lock_guard guard(lock);
    isRaised = true;
    if (waiting) curl_multi_wakeup(static_cast<CURLM *>(waiting));
}

bool HttpCancel::raised() const {
    std::lock_guard guard(lock);
    return isRaised;
}

namespace {

size_t onHeaderLine(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<HttpTransfer *>(user);
    size_t bytes = size * count;
    transfer->lastArrival = Clock::now();
    std::string_view line(data, bytes);
    // Each answer of a redirect chain starts with its status line.
    if (line.starts_with("HTTP/")) transfer->headers.clear();
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        transfer->headers[lowerASCII(trimSpace(line.substr(0, colon)))] = trimSpace(line.substr(colon + 1));
    return bytes;
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<HttpTransfer *>(user);
    size_t bytes = size * count;
    bool taken = transfer->answer() &&
                 (!transfer->request.sink || transfer->request.sink(std::string_view(data, bytes)));
    // Time the caller's own callbacks take is no stall of the server.
    transfer->lastArrival = Clock::now();
    // Any other count than the whole makes libcurl end the transfer.
    return taken ? bytes : 0;
}

} // namespace

HttpResult httpRequest(const HttpRequest &request) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL *curl = curl_easy_init();
    CURLM *multi = curl_multi_init();
    if (!curl || !multi) {
        curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);
        return {"cannot start a request", 0, ""};
    }
    HttpTransfer transfer{request, curl, multi};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Neither the address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (request.readSize > 0) curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, request.readSize);

    // libcurl reads the body during the transfer: it lives until the end.
    std::string body = request.body.value_or("");
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }

    curl_slist *headers = nullptr;
    for (const std::string &line : request.headers) headers = curl_slist_append(headers, line.c_str());
    headers = curl_slist_append(headers, "Expect:");  // send the body at once, without asking first
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    // The multi interface so that a cancel can wake the wait for data.
    curl_multi_add_handle(multi, curl);
    transfer.watch(true);
    HttpResult result;
    int running = 1;
    CURLMcode state = CURLM_OK;
    while (state == CURLM_OK) {
        if ((request.cancel && request.cancel->raised()) || transfer.stalled()) {
            result.canceled = true;
            break;
        }
        state = curl_multi_perform(multi, &running);
        if (state != CURLM_OK || !running) break;
        state = curl_multi_poll(multi, nullptr, 0, transfer.waitMillis(), nullptr);
    }
    transfer.watch(false);

    CURLcode code = CURLE_OK;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    if (result.canceled) {
        result.error = "canceled";
    } else if (state != CURLM_OK) {
        result.error = curl_multi_strerror(state);
    } else if (code != CURLE_OK) {
        result.error = detail[0] ? detail : curl_easy_strerror(code);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        char *type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;
        transfer.answer();
    }
    curl_multi_remove_handle(multi, curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);
    return result;
}

HttpBody httpGet(const std::string &url, std::vector<std::string> headers, long timeoutSeconds, size_t limit) {
    HttpBody answer;
    bool tooLarge = false;
    answer.result = httpRequest({"GET", url, std::move(headers), std::nullopt, timeoutSeconds,
                                 [&](std::string_view bytes) {
                                     tooLarge = bytes.size() > limit - answer.body.size();
                                     if (!tooLarge) answer.body.append(bytes);
                                     return !tooLarge;
                                 }});
    if (tooLarge) answer.result.error = "answer larger than " + std::to_string(limit) + " bytes";
    if (!answer.result.error.empty()) answer.body.clear();
    return answer;
}
