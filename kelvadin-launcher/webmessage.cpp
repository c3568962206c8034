// HTTP messages of the web service: parsing a framed request, writing an
// answer's head.
#include "webmessage.h"
#include "requestframe.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// Longer request lines and header fields than these are refused.
const size_t requestLineLimit = 8192;
const size_t headerLineLimit = 8192;

const std::array<std::string_view, 10> knownMethods = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                       "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string_view trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line of the head holds no stray line ends or zero bytes: the framing
// split it at CRLF only.
bool cleanLine(std::string_view line) { return line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

bool parseRequestLine(std::string_view line, Request &req) {
    std::string_view parts[3];
    size_t count = 0;
    for (size_t at = 0; at < line.size();) {
        size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) {
            if (count == 3) return false;
            parts[count++] = line.substr(at, end - at);
        }
        at = end + 1;
    }
    if (count != 3) return false;
    if (std::find(knownMethods.begin(), knownMethods.end(), parts[0]) == knownMethods.end()) return false;
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return false;
    req.method = parts[0];
    req.version = parts[2];
    std::string_view target = parts[1];
    target = target.substr(0, target.find('#'));
    req.path = targetPath(target);
    if (size_t query = target.find('?'); query != std::string_view::npos) parseQuery(target.substr(query + 1), req.params);
    return true;
}

bool parseDigits(std::string_view text, long long &number) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
    number = std::stoll(std::string(text));
    return true;
}

// What the answer's body becomes for the range; false when no byte of it is
// in the body.
bool resolveRange(const ByteRange &range, size_t size, size_t &offset, size_t &length) {
    long long total = static_cast<long long>(size), first = range.first, last = total - 1;
    // Without a start: the last bytes, as many as asked, or all of them.
    if (range.first < 0) first = range.last < 0 ? 0 : total - std::min(range.last, total);
    else if (range.last >= 0) last = std::min(range.last, total - 1);
    if (first >= total || last < first) return false;
    offset = static_cast<size_t>(first);
    length = static_cast<size_t>(last - first + 1);
    return true;
}

} // namespace

bool CaseBlindLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

std::string Request::get_header_value(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

size_t Request::get_header_value_count(std::string_view name) const { return headers.count(name); }

std::string Response::get_header_value(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

void Response::set_header(std::string_view name, std::string_view value) {
    if (!cleanLine(name) || !cleanLine(value)) return;
    auto [first, last] = headers.equal_range(name);
    headers.erase(first, last);
    headers.emplace(name, value);
}

void Response::set_content(std::string content, std::string_view contentType) {
    body = std::move(content);
    sharedBody.reset();
    set_header("Content-Type", contentType);
}

void Response::set_content(std::shared_ptr<const std::string> content, std::string_view contentType) {
    body.clear();
    sharedBody = std::move(content);
    set_header("Content-Type", contentType);
}

void Response::set_content(const char *data, size_t size, std::string_view contentType) {
    set_content(std::string(data, size), contentType);
}

void parseQuery(std::string_view query, std::multimap<std::string, std::string> &params) {
    for (size_t at = 0; at <= query.size();) {
        size_t end = std::min(query.find('&', at), query.size());
        std::string_view pair = query.substr(at, end - at);
        at = end + 1;
        size_t equals = pair.find('=');
        std::string name = decodeURL(pair.substr(0, equals), true);
        if (name.empty()) continue;
        params.emplace(std::move(name), equals == std::string_view::npos ? "" : decodeURL(pair.substr(equals + 1), true));
    }
}

int parseRequest(std::string_view framed, Request &req) {
    size_t headEnd = framed.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return 400;
    std::string_view head = framed.substr(0, headEnd + 2);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    if (requestLine.size() + 2 > requestLineLimit) return 414;
    if (!cleanLine(requestLine) || !parseRequestLine(requestLine, req)) return 400;
    for (size_t at = lineEnd + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string_view line = head.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        if (line.size() + 2 > headerLineLimit || !cleanLine(line) || colon == 0 || colon == std::string_view::npos)
            return 400;
        req.headers.emplace(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    req.body = framed.substr(headEnd + 4);
    return 0;
}

bool rangeAsked(const Request &req, std::optional<ByteRange> &range) {
    range.reset();
    auto header = req.headers.find("Range");
    if (header == req.headers.end()) return true;
    std::string_view value = trimmed(header->second);
    if (!value.starts_with("bytes=")) return false;
    value.remove_prefix(6);
    size_t count = 0;
    ByteRange one;
    for (size_t at = 0; at <= value.size(); ++count) {
        size_t end = std::min(value.find(',', at), value.size());
        std::string_view piece = trimmed(value.substr(at, end - at));
        at = end + 1;
        size_t dash = piece.find('-');
        if (dash == std::string_view::npos) return false;
        ByteRange r;
        if (dash > 0 && !parseDigits(piece.substr(0, dash), r.first)) return false;
        if (dash + 1 < piece.size() && !parseDigits(piece.substr(dash + 1), r.last)) return false;
        if (r.first >= 0 && r.last >= 0 && r.first > r.last) return false;
        one = r;
    }
    if (count == 1) range = one;
    return true;
}

std::string answerHead(const Request &req, Response &res, const std::optional<ByteRange> &range,
                       std::string_view keepAlive) {
    // A range applies to the whole answer a handler gave without a status of
    // its own.
    if (res.status == -1) {
        res.status = 200;
        if (range) {
            size_t offset = 0, length = 0, size = res.content().size();
            if (resolveRange(*range, size, offset, length)) {
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                    std::to_string(offset + length - 1) + "/" + std::to_string(size));
                res.body = std::string(res.content().substr(offset, length));
                res.sharedBody.reset();
            } else {
                writeError(res, 416, "range not satisfiable");
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
            }
        }
    }
    if (keepAlive.empty()) res.set_header("Connection", "close");
    else res.set_header("Keep-Alive", keepAlive);
    if (!res.content().empty() && res.get_header_value("Content-Type").empty())
        res.set_header("Content-Type", "text/plain");
    // A 304 has no body, and its length would be the full answer's.
    if (res.status != 304) res.set_header("Content-Length", std::to_string(res.content().size()));
    if (req.method == "HEAD" && res.headers.count("Accept-Ranges") == 0) res.set_header("Accept-Ranges", "bytes");
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + reasonOf(res.status) + "\r\n";
    for (const auto &[name, value] : res.headers) head.append(name).append(": ").append(value).append("\r\n");
    head += "\r\n";
    return head;
}

const char *reasonOf(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 425: return "Too Early";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 507: return "Insufficient Storage";
    default: return status < 300 ? "OK" : status < 400 ? "Redirect" : status < 500 ? "Client Error" : "Server Error";
    }
}
