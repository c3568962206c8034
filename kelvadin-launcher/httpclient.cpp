// Outgoing HTTP requests over libcurl.
#include "httpclient.h"
#include "lazylib.h"
#include "text.h"

#include <curl/curl.h>

#include <algorithm>

using Clock = std::chrono::steady_clock;

namespace {

// libcurl is loaded on the first request, not at start: it and the
// libraries it pulls in took longer to link than the service takes to start.
struct Curl {
    // The types come from curl's own declarations, so calls through these pointers are checked
    // like direct ones. easy_setopt is variadic: numbers must be passed as long or curl_off_t, as
    // the option demands, because nothing converts them.
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_strerror) multi_strerror;
    decltype(&curl_multi_cleanup) multi_cleanup;
};

// Loaded and set up once; null when libcurl cannot be loaded.
const Curl *curlLibrary() {
    // The static initializer runs once even when several threads make the first request together.
    // A failure is remembered too, so later requests in this run fail without another attempt.
    static const Curl *const loaded = []() -> const Curl * {
        LazyLibrary library("libcurl.so.4");
        static Curl api;
        library.find(api.global_init, "curl_global_init");
        library.find(api.easy_init, "curl_easy_init");
        library.find(api.easy_setopt, "curl_easy_setopt");
        library.find(api.easy_getinfo, "curl_easy_getinfo");
        library.find(api.easy_strerror, "curl_easy_strerror");
        library.find(api.easy_cleanup, "curl_easy_cleanup");
        library.find(api.slist_append, "curl_slist_append");
        library.find(api.slist_free_all, "curl_slist_free_all");
        library.find(api.multi_init, "curl_multi_init");
        library.find(api.multi_add_handle, "curl_multi_add_handle");
        library.find(api.multi_remove_handle, "curl_multi_remove_handle");
        library.find(api.multi_perform, "curl_multi_perform");
        library.find(api.multi_poll, "curl_multi_poll");
        library.find(api.multi_wakeup, "curl_multi_wakeup");
        library.find(api.multi_info_read, "curl_multi_info_read");
        library.find(api.multi_strerror, "curl_multi_strerror");
        library.find(api.multi_cleanup, "curl_multi_cleanup");
        // Completeness is tested first, so global_init is not called through a pointer that was
        // not found.
        if (!library.complete() || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &api;
    }();
    return loaded;
}

} // namespace

// One transfer and what libcurl's callbacks need of it.
struct HttpTransfer {
    // The references are valid because the object lives on the stack of httpRequest, beside the
    // request, until the transfer is over.
    const Curl &api;
    const HttpRequest &request;
    CURL *curl;
    CURLM *multi;
    HttpHeaders headers{};
    bool answered = false;
    Clock::time_point lastArrival = Clock::now();

    // Reached from onBody with the first body bytes and from httpRequest at the end, for an answer
    // without a body. The flag makes onAnswer run once, whichever comes first.
    bool answer() {
        if (answered) return true;
        answered = true;
        if (!request.onAnswer) return true;
        long status = 0;
        api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return request.onAnswer(status, headers);
    }

    // Lets raise() wake this transfer while it runs.
    void watch(bool on) {
        // The handle is published and withdrawn under the cancel's lock, which raise() also holds
        // while it wakes. Once watch(false) returns, no other thread can still be using the
        // handle.
        if (!request.cancel) return;
        std::lock_guard guard(request.cancel->lock);
        request.cancel->waiting = on ? multi : nullptr;
    }

    bool stalled() const {
        return request.stallTimeout.count() > 0 && Clock::now() - lastArrival >= request.stallTimeout;
    }

    // Waits a second at most, less when the stall deadline is nearer: with a limit of 5000 ms and
    // the last arrival 4700 ms ago, 300 ms remain. Rounding up turns 0.4 ms into 1, so the loop
    // does not spin on zero waits just before the deadline; a passed deadline gives 0.
    int waitMillis() const {
        auto wait = std::chrono::milliseconds(1000);
        if (request.stallTimeout.count() > 0)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(lastArrival + request.stallTimeout -
                                                                                 Clock::now()));
        return static_cast<int>(std::max<long>(wait.count(), 0));
    }
};

void HttpCancel::raise() {
    // The flag is set even when no transfer is waiting yet, so a cancel raised early is found by
    // the loop's first check.
    std::lock_guard guard(lock);
    isRaised = true;
    // Only a transfer in progress waits, so libcurl is loaded.
    if (waiting) curlLibrary()->multi_wakeup(static_cast<CURLM *>(waiting));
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
    // Splits at the first colon, so a value such as an address keeps its own. The status line's
    // usual form and the closing blank line have no colon and add nothing.
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        transfer->headers[lowerASCII(trimSpace(line.substr(0, colon)))] = trimSpace(line.substr(colon + 1));
    return bytes;
}

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<HttpTransfer *>(user);
    size_t bytes = size * count;
    // The status and headers are announced before any body bytes; if onAnswer refuses, the sink is
    // not called. Without a sink the body is dropped.
    bool taken = transfer->answer() &&
                 (!transfer->request.sink || transfer->request.sink(std::string_view(data, bytes)));
    // Time the caller's own callbacks take is no stall of the server.
    transfer->lastArrival = Clock::now();
    // Any other count than the whole makes libcurl end the transfer.
    return taken ? bytes : 0;
}

} // namespace

HttpResult httpRequest(const HttpRequest &request) {
    const Curl *api = curlLibrary();
    if (!api) return {"cannot start a request: libcurl is missing", 0, ""};
    CURL *curl = api->easy_init();
    CURLM *multi = api->multi_init();
    if (!curl || !multi) {
        // Either of the two may have been created; libcurl's clean-up functions accept null for
        // the other.
        api->easy_cleanup(curl);
        api->multi_cleanup(multi);
        return {"cannot start a request", 0, ""};
    }
    HttpTransfer transfer{*api, request, curl, multi};
    api->easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Neither the address nor a redirect may lead to files or other protocols.
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    api->easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (request.readSize > 0) api->easy_setopt(curl, CURLOPT_BUFFERSIZE, request.readSize);

    // libcurl reads the body during the transfer: it lives until the end.
    std::string body = request.body.value_or("");
    if (request.method == "GET") {
        api->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Replaces only the method's name; the post fields below still make libcurl send the body
        // as it does for a POST.
        if (request.method != "POST") api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        api->easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        // The explicit size lets a body with zero bytes inside go out whole, instead of ending at
        // the first one.
        api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }

    curl_slist *headers = nullptr;
    for (const std::string &line : request.headers) headers = api->slist_append(headers, line.c_str());
    headers = api->slist_append(headers, "Expect:");  // send the body at once, without asking first
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeaderLine);
    api->easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Starts empty so that the error report below can tell whether libcurl wrote a detail into it.
    char detail[CURL_ERROR_SIZE] = "";
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    // The multi interface so that a cancel can wake the wait for data.
    api->multi_add_handle(multi, curl);
    // Watching begins before the first check of the flag, so a cancel is either seen by that check
    // or wakes the poll. A wake-up that comes between check and poll is not lost: it makes the
    // next poll return at once.
    transfer.watch(true);
    HttpResult result;
    int running = 1;
    CURLMcode state = CURLM_OK;
    while (state == CURLM_OK) {
        // Checked before any work, so a cancel raised beforehand sends nothing. A stall ends the
        // same way and is reported as canceled too.
        if ((request.cancel && request.cancel->raised()) || transfer.stalled()) {
            result.canceled = true;
            break;
        }
        state = api->multi_perform(multi, &running);
        if (state != CURLM_OK || !running) break;
        state = api->multi_poll(multi, nullptr, 0, transfer.waitMillis(), nullptr);
    }
    // Must come before the handles are freed, or raise() could wake a multi handle that no longer
    // exists.
    transfer.watch(false);

    CURLcode code = CURLE_OK;
    int queued = 0;
    // multi_perform reports only trouble with the multi handle; how the transfer itself ended
    // arrives as a message in this queue.
    while (CURLMsg *message = api->multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    if (result.canceled) {
        result.error = "canceled";
    } else if (state != CURLM_OK) {
        result.error = api->multi_strerror(state);
    } else if (code != CURLE_OK) {
        result.error = detail[0] ? detail : api->easy_strerror(code);
    } else {
        api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        char *type = nullptr;
        // The text belongs to the easy handle, so it is copied before the clean-up; the pointer
        // stays null when the answer had no such header.
        if (api->easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;
        transfer.answer();
    }
    // The easy handle leaves the multi handle before either is freed, and the header list is freed
    // only once no transfer can read it.
    api->multi_remove_handle(multi, curl);
    api->slist_free_all(headers);
    api->easy_cleanup(curl);
    api->multi_cleanup(multi);
    return result;
}

HttpBody httpGet(const std::string &url, std::vector<std::string> headers, long timeoutSeconds, size_t limit) {
    HttpBody answer;
    bool tooLarge = false;
    answer.result = httpRequest({"GET", url, std::move(headers), std::nullopt, timeoutSeconds,
                                 [&](std::string_view bytes) {
                                     // The kept body never exceeds the limit, so the subtraction
                                     // cannot wrap. With a limit of 100 and 80 bytes kept, a piece
                                     // of 30 exceeds the 20 left and is refused whole.
                                     tooLarge = bytes.size() > limit - answer.body.size();
                                     if (!tooLarge) answer.body.append(bytes);
                                     return !tooLarge;
                                 }});
    // Replaces libcurl's general message about the refused write with the real cause. The next
    // line then drops the part already kept.
    if (tooLarge) answer.result.error = "answer larger than " + std::to_string(limit) + " bytes";
    if (!answer.result.error.empty()) answer.body.clear();
    return answer;
}
