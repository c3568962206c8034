// Reading one request off a connection within its limits.
#include "requestframe.h"

#include <cctype>

namespace {

// A chunk-size line holds hex digits and perhaps an extension; nothing
// legitimate comes near this.
const size_t chunkLineLimit = 1024;

// Thrown from any depth of the reading code and caught in readRequest, which hands the status on
// as FramedRequest::refusal. The value -1 means that no more bytes came.
struct Refusal {
    int status;
};

// Trims only blanks and tabs, the white space HTTP allows around a field value. Text made of
// nothing else gives an empty string.
std::string lowerTrimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    std::string out = first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The name must be given in lower case, since only the line's side is lowered.
bool nameIs(std::string_view line, size_t colon, std::string_view name) {
    return colon == name.size() && lowerTrimmed(line.substr(0, colon)) == name;
}

// Content-Length as the digits it must be, every copy the same.
bool parseLength(const std::string &values, size_t &length) {
    bool seen = false;
    size_t start = 0;
    for (;;) {
        size_t comma = values.find(',', start);
        std::string value = lowerTrimmed(std::string_view(values).substr(start, comma - start));
        // Eighteen digits at most fit in 64 bits, so stoull cannot overflow and throw. Signs and
        // empty items fail too: "5,5" gives 5, while "5,6", "5," and "+5" are refused.
        if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
            return false;
        size_t number = std::stoull(value);
        if (seen && number != length) return false;
        length = number;
        seen = true;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// The path a request names, decoded as the router will see it.
std::string pathOf(std::string_view requestLine) {
    // For "GET /api/x?y=1 HTTP/1.1" the method starts at 0, the target at 4, and the result is
    // "/api/x". A line without a target gives an empty path.
    size_t method = requestLine.find_first_not_of(' ');
    size_t start = requestLine.find_first_not_of(' ', requestLine.find(' ', method));
    if (start == std::string_view::npos) return "";
    std::string_view target = requestLine.substr(start);
    return targetPath(target.substr(0, target.find(' ')));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A cursor over pending: bytes before at are used up, those from at on are still unread, and at
// never passes the end. Filling may move the buffer and consume shifts it, so a string_view into
// pending must not be used after either.
class Reader {
  public:
    Reader(RequestSource &source, std::string &pending) : source(source), pending(pending) {}

    // The next line's end from at, waiting for it within the deadline.
    size_t lineEnd(size_t lineLimit, int tooLong, SteadyClock::time_point deadline) {
        // The result is the offset of the carriage return. at stays where it is; the caller moves
        // it to end + 2.
        size_t searched = at;
        for (;;) {
            size_t end = pending.find("\r\n", searched);
            if (end != std::string::npos && end - at <= lineLimit) return end;
            if (pending.size() - at > lineLimit) throw Refusal{tooLong};
            // The last byte is searched again because it may be a carriage return whose line feed
            // has yet to arrive.
            searched = pending.empty() ? at : std::max(at, pending.size() - 1);
            fill(deadline);
        }
    }

    void waitFor(size_t bytes, SteadyClock::time_point deadline) {
        while (pending.size() - at < bytes) fill(deadline);
    }

    void fill(SteadyClock::time_point deadline) {
        if (!source.more(pending, deadline)) throw Refusal{-1};
    }

    // Drops what was read so far, so a body of many small chunks does not
    // keep its framing.
    void consume() {
        // Offsets into pending taken before this call no longer hold afterwards.
        pending.erase(0, at);
        at = 0;
    }

    RequestSource &source;
    std::string &pending;
    size_t at = 0;
};

// From "3\r\nabc\r\n0\r\n\r\n" the first line gives size 3, "abc" is appended and the eight bytes
// are dropped; the size 0 then leaves the loop, and the empty trailer line ends the body. The one
// deadline covers all chunks.
std::string readChunks(Reader &in, size_t limit, size_t trailerLimit, SteadyClock::time_point deadline) {
    std::string body;
    for (;;) {
        size_t end = in.lineEnd(chunkLineLimit, 400, deadline);
        std::string_view line(in.pending.data() + in.at, end - in.at);
        size_t size = 0, digits = 0;
        for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
            size = size * 16 + static_cast<size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            // Tested after each digit, so size is within the limit before the next multiplication
            // and a long run of digits cannot overflow it.
            if (size > limit) throw Refusal{413};
        }
        if (digits == 0 || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' && line[digits] != '\t'))
            throw Refusal{400};
        in.at = end + 2;
        if (size == 0) break;
        // The test above bounds a single chunk; this one bounds the sum.
        if (body.size() + size > limit) throw Refusal{413};
        // The two extra bytes are the line end that must follow the data.
        in.waitFor(size + 2, deadline);
        if (in.pending.compare(in.at + size, 2, "\r\n") != 0) throw Refusal{400};
        body.append(in.pending, in.at, size);
        in.at += size + 2;
        in.consume();
    }
    // Trailer lines are read and dropped, within the head's size.
    size_t trailerStart = in.at;
    for (;;) {
        size_t used = in.at - trailerStart;
        // Must come before the subtraction below. lineEnd does not count the line's own two end
        // bytes, so used can pass the limit, and the difference would wrap around to a huge
        // number.
        if (used >= trailerLimit) throw Refusal{431};
        size_t end = in.lineEnd(trailerLimit - used, 431, deadline);
        bool last = end == in.at;
        in.at = end + 2;
        if (last) return body;
    }
}

FramedRequest frame(Reader &in, const RequestLimits &limits,
                    const std::function<size_t(const std::string &path)> &bodyLimitFor) {
    auto headDeadline = SteadyClock::now() + limits.headTime;
    // Blank lines before a request are allowed and skipped.
    for (;;) {
        while (in.pending.size() < 2) in.fill(headDeadline);
        if (in.pending.compare(0, 2, "\r\n") != 0) break;
        in.pending.erase(0, 2);
    }
    size_t headEnd = 0, searched = 0;
    while ((headEnd = in.pending.find("\r\n\r\n", searched)) == std::string::npos) {
        if (in.pending.size() > limits.headBytes) throw Refusal{431};
        // The four-byte end mark may be split between two reads, so the last three bytes are
        // searched again: with 10 bytes held, the search resumes at 7.
        searched = in.pending.size() >= 3 ? in.pending.size() - 3 : 0;
        in.fill(headDeadline);
    }
    // One read can bring in the end mark together with too many bytes, which the test inside the
    // loop does not see.
    if (headEnd + 4 > limits.headBytes) throw Refusal{431};

    // Keeps the last field's line end, so that each find in the loop below succeeds. This view and
    // requestLine point into pending and are used only before the body is read.
    std::string_view head(in.pending.data(), headEnd + 2);
    size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    std::string out(requestLine);
    out += "\r\n";
    // Repeated fields are joined with commas, so that parseLength can compare the copies and
    // "chunked" given twice is refused.
    std::string lengths, codings;
    bool expectContinue = false;
    for (size_t at = lineEnd + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string_view line = head.substr(at, end - at);
        at = end + 2;
        // A field name ends at its colon; blanks or a fold there could make
        // two readers of the same bytes disagree on the framing.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || line[colon - 1] == ' ' || line[colon - 1] == '\t' ||
            line[0] == ' ' || line[0] == '\t')
            throw Refusal{400};
        std::string_view value = line.substr(colon + 1);
        if (nameIs(line, colon, "content-length")) lengths += (lengths.empty() ? "" : ",") + std::string(value);
        else if (nameIs(line, colon, "transfer-encoding"))
            codings += (codings.empty() ? "" : ",") + std::string(value);
        else if (nameIs(line, colon, "expect")) expectContinue = lowerTrimmed(value) == "100-continue";
        else out.append(line).append("\r\n");
    }
    std::string path = pathOf(requestLine);
    in.at = headEnd + 4;

    // Without Content-Length or Transfer-Encoding a request has no body;
    // Transfer-Encoding wins over Content-Length.
    size_t limit = bodyLimitFor(path);
    // Starts once the head is complete, so a slow head takes nothing from the body's time.
    auto bodyDeadline = SteadyClock::now() + limits.bodyTime;
    std::string body;
    if (!codings.empty()) {
        if (lowerTrimmed(codings) != "chunked") throw Refusal{501};
        if (expectContinue) in.source.sendInterim("HTTP/1.1 100 Continue\r\n\r\n");
        body = readChunks(in, limit, limits.headBytes, bodyDeadline);
    } else if (!lengths.empty()) {
        size_t length = 0;
        if (!parseLength(lengths, length)) throw Refusal{400};
        // Refused before the interim answer, so that a client waiting for it is not asked for a
        // body that is too long.
        if (length > limit) throw Refusal{413};
        if (length > 0 && expectContinue) in.source.sendInterim("HTTP/1.1 100 Continue\r\n\r\n");
        in.waitFor(length, bodyDeadline);
        body = in.pending.substr(in.at, length);
        in.at += length;
    }
    in.consume();
    // The framing fields were left out of the copied head, so this is its only Content-Length,
    // written even when the body is empty.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return {0, std::move(out)};
}

} // namespace

std::string decodeURL(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high = 0, low = 0;
        // Text is decoded once: "%2541" becomes "%41" and not "A". The bound leaves room for both
        // digits, so a "%4" at the end stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && (high = hexValue(text[i + 1])) >= 0 &&
            (low = hexValue(text[i + 2])) >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else out += plusAsSpace && text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

std::string targetPath(std::string_view target) {
    // Cut before decoding, so an encoded question mark stays in the path: "/a%3Fb?c" gives "/a?b".
    return decodeURL(target.substr(0, target.find_first_of("?#")), false);
}

FramedRequest readRequest(RequestSource &source, std::string &pending, const RequestLimits &limits,
                          const std::function<size_t(const std::string &path)> &bodyLimitFor) {
    Reader in(source, pending);
    try {
        return frame(in, limits, bodyLimitFor);
    } catch (const Refusal &refusal) {
        // What was read may still lie in pending, so after a refusal the next request cannot be
        // read from it.
        return {refusal.status, ""};
    }
}
