// The account server client over libcurl.
#include "accountsrv.h"
#include "account.h"
#include "settings.h"
#include "specs.h"

#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace {

const long jsonTimeoutSeconds = 15;
const long downloadTimeoutSeconds = 300;
const long eventTimeoutSeconds = 8;

struct Exchange {
    std::string method;
    std::string path;
    std::vector<std::string> headers;
    std::optional<std::string> body;
    long timeoutSeconds = jsonTimeoutSeconds;
    std::function<bool(std::string_view)> sink;
};

size_t toSink(char *data, size_t size, size_t count, void *user) {
    auto *sink = static_cast<std::function<bool(std::string_view)> *>(user);
    size_t bytes = size * count;
    // Any other count than the whole makes libcurl end the transfer.
    return (*sink)(std::string_view(data, bytes)) ? bytes : 0;
}

SrvTransfer perform(const Exchange &exchange) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL *curl = curl_easy_init();
    if (!curl) return {"cannot start a request", 0};
    std::string url = settings.accountsBase + exchange.path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Neither the address nor a redirect may lead to files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, exchange.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    // libcurl reads the body during the transfer: it lives until the end.
    std::string body = exchange.body.value_or("");
    if (exchange.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (exchange.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }

    curl_slist *headers = nullptr;
    for (const std::string &line : exchange.headers) headers = curl_slist_append(headers, line.c_str());
    headers = curl_slist_append(headers, "Expect:");  // send the body at once, without asking first
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    std::function<bool(std::string_view)> sink = exchange.sink;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, toSink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    SrvTransfer result;
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        result.error = detail[0] ? detail : curl_easy_strerror(code);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

std::vector<std::string> deviceHeaders() {
    const devFile &device = deviceIdentity();
    return {"X-Device-Id: " + device.ID, std::string("X-App-Version: ") + appVersion,
            "X-Device-Name: " + device.Name};
}

std::string encode(const nlohmann::json &value) {
    // Texts cut by byte counts may end inside a character: replace, never throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json credentials(const std::string &email, const std::string &password) {
    return {{"email", email}, {"password", password}};
}

} // namespace

std::string SrvAnswer::text(const char *key) const {
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : "";
}

SrvAnswer srvJSON(const std::string &method, const std::string &path, const std::string &token,
                  const std::optional<nlohmann::json> &body) {
    Exchange exchange{method, path, deviceHeaders(), std::nullopt, jsonTimeoutSeconds, nullptr};
    exchange.headers.push_back("Content-Type: application/json");
    if (!token.empty()) exchange.headers.push_back("Authorization: Bearer " + token);
    if (body) exchange.body = encode(*body);
    std::string received;
    exchange.sink = [&received](std::string_view bytes) {
        received.append(bytes);
        return true;
    };
    SrvTransfer transfer = perform(exchange);
    SrvAnswer answer;
    answer.error = transfer.error;
    answer.status = transfer.status;
    nlohmann::json decoded = nlohmann::json::parse(received, nullptr, false);
    if (answer.reached() && decoded.is_object()) answer.fields = std::move(decoded);
    return answer;
}

SrvTransfer srvGet(const std::string &path, const std::function<bool(std::string_view)> &sink) {
    return perform({"GET", path, deviceHeaders(), std::nullopt, downloadTimeoutSeconds, sink});
}

SrvAnswer srvMe(const std::string &token) { return srvJSON("GET", "/v1/me", token); }

SrvAnswer srvAnon() { return srvJSON("POST", "/v1/anon", ""); }

SrvAnswer srvSignIn(bool registering, const std::string &email, const std::string &password) {
    return srvJSON("POST", registering ? "/v1/register" : "/v1/login", "", credentials(email, password));
}

SrvAnswer srvClaim(const std::string &token, const std::string &email, const std::string &password) {
    return srvJSON("POST", "/v1/claim", token, credentials(email, password));
}

SrvAnswer srvManifest() { return srvJSON("GET", "/v1/manifest", ""); }

SrvAnswer srvDownload(const std::string &token, const std::string &id) {
    return srvJSON("POST", "/v1/download", token, nlohmann::json{{"id", id}});
}

void srvEvent(const nlohmann::json &event) {
    std::vector<std::string> headers = {"Content-Type: application/json",
                                        "X-Device-Id: " + deviceIdentity().ID,
                                        std::string("X-App-Version: ") + appVersion,
                                        std::string("X-OS: ") + hostOS};
    perform({"POST", "/v1/event", headers, encode(event), eventTimeoutSeconds,
             [](std::string_view) { return true; }});
}

SrvAnswer srvAppVersion() { return srvJSON("GET", "/v1/appversion", ""); }
