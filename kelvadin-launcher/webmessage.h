// HTTP messages of the web service: a framed request read into its parts,
// and the head written before an answer's body.
#pragma once

#include "web.h"

#include <optional>
#include <string>
#include <string_view>

// Parses a request as readRequest frames it: request line, header fields,
// body. 0 when whole, else the status to refuse it with: 414 for a request
// line past its limit, 400 for anything malformed.
int parseRequest(std::string_view framed, Request &req);

// The query's or a form body's name=value pairs, decoded, added to params.
void parseQuery(std::string_view query, std::multimap<std::string, std::string> &params);

// One range of bytes asked for; -1 where a bound is left open ("-500" is the
// last 500 bytes).
struct ByteRange {
    long long first = -1, last = -1;
};

// The Range header's one range, if it asks exactly one; several are not
// honoured (each would copy its part of the answer). False when the header
// is malformed.
bool rangeAsked(const Request &req, std::optional<ByteRange> &range);

// Completes the answer (its status, a range of its body, Content-Type,
// Content-Length, the connection's fate) and returns its status line and
// header fields; the body follows them unless the request is a HEAD.
// keepAlive is the Keep-Alive header's value, empty when the connection
// closes after this answer.
std::string answerHead(const Request &req, Response &res, const std::optional<ByteRange> &range,
                       std::string_view keepAlive);

// The reason phrase of a status.
const char *reasonOf(int status);
