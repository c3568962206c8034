// Outgoing HTTP requests over libcurl.
#include "httpclient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

size_t toSink(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<std::function<bool(std::string_view)> *>(user);
    size_t bytes = size * count;
    // Any other count than the whole makes libcurl end the transfer.
    return (*sink)(std::string_view(data, bytes)) ? bytes : 0;
}

} // namespace

HttpResult httpRequest(const HttpRequest &request) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL *curl = curl_easy_init();
    if (!curl) return {"cannot start a request", 0, ""};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Neither the address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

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

    std::function<bool(std::string_view)> sink = request.sink;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    HttpResult result;
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        result.error = detail[0] ? detail : curl_easy_strerror(code);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        char *type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) result.contentType = type;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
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
