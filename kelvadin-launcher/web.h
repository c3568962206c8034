// The loopback web service: the request guard, the route table, the static
// page, and the answer forms every handler uses.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// Header names compare without regard to case.
struct CaseBlindLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderFields = std::multimap<std::string, std::string, CaseBlindLess>;

struct Request {
    std::string method;  // as sent: "GET", "HEAD", "POST", ...
    std::string version;
    std::string path;    // percent-decoded, without the query
    HeaderFields headers;
    // The query's parameters and a form body's, by name; the values of a
    // repeated name in the order sent.
    std::multimap<std::string, std::string> params;
    std::string body;

    // The header's first value, empty when absent.
    std::string get_header_value(std::string_view name) const;
    size_t get_header_value_count(std::string_view name) const;
};

struct Response {
    int status = -1;  // unset: 200, or 206 for a byte range of the body
    HeaderFields headers;
    std::string body;
    // A body built once and sent to many callers, in place of body when set:
    // a large answer is then never copied per request.
    std::shared_ptr<const std::string> sharedBody;

    // The body to send: the shared one when set, else body.
    std::string_view content() const { return sharedBody ? std::string_view(*sharedBody) : std::string_view(body); }
    std::string get_header_value(std::string_view name) const;
    // Replaces the header; a value that would break the head is dropped.
    void set_header(std::string_view name, std::string_view value);
    void set_content(std::string content, std::string_view contentType);
    void set_content(const char *data, size_t size, std::string_view contentType);
    void set_content(std::shared_ptr<const std::string> content, std::string_view contentType);
};

using Handler = std::function<void(const Request &, Response &)>;

// 200 with the value as JSON: map keys in byte order, "<", ">" and "&"
// escaped, invalid UTF-8 replaced, one newline at the end.
void writeJSON(Response &res, const nlohmann::json &value);
// The same for records whose keys keep the order they were added in.
void writeJSON(Response &res, const nlohmann::ordered_json &value);
// The same for an answer already encoded as JSON text.
void writeJSONText(Response &res, std::string encoded);
// The plain-text error form: the message and a newline.
void writeError(Response &res, int status, std::string_view message);
// 204 with no body.
void writeNoContent(Response &res);
// The first value of a query parameter, empty when absent.
std::string queryValue(const Request &req, const char *name);

// Starts a connection's thread; throws std::system_error when it cannot.
using ThreadStarter = std::function<void(std::function<void()>)>;

// Threads kept for reuse, so that a burst of connections does not make and
// end a thread for each: a task goes to an idle thread, else to a new one
// while fewer than the bound exist, else waits for the next to finish. A
// thread idle for the idle limit ends. The threads share the pool's state,
// so they may outlive the pool.
class ConnectionThreads {
  public:
    ConnectionThreads(size_t bound, std::chrono::milliseconds idleLimit);
    // Throws std::system_error when no thread exists and none can be made.
    void run(std::function<void()> task);
    size_t threads() const;
    size_t idle() const;

  private:
    struct State;
    std::shared_ptr<State> state;
};

// The service on 127.0.0.1, one thread per connection: bind first, then
// serve on the caller's thread until the process ends.
class WebService {
  public:
    // Without a starter, connections run on kept threads.
    explicit WebService(ThreadStarter startThread = nullptr);
    ~WebService();
    // False when the port is not a number or cannot be bound.
    bool bind(const std::string &port);
    void serve();
    // Returns once the service has answered a request, or after the limit.
    void waitFirstAnswer(std::chrono::milliseconds limit);

  private:
    struct State;
    std::unique_ptr<State> state;
};
