// The web service on 127.0.0.1 and the answer forms every handler uses.
#include "web.h"
#include "guard.h"
#include "requestframe.h"
#include "routes.h"
#include "webmessage.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

void writeEncodedJSON(Response &res, std::string encoded) {
    // "<", ">" and "&" only occur inside strings, so they can be escaped in
    // the encoded text; so can the two line separators browsers mishandle.
    // Most answers hold none, and a large one is then sent without a copy.
    if (encoded.find_first_of("<>&\xE2") != std::string::npos) {
        std::string out;
        out.reserve(encoded.size() + 1);
        for (size_t i = 0; i < encoded.size(); ++i) {
            char c = encoded[i];
            if (c == '<') out += "\\u003c";
            else if (c == '>') out += "\\u003e";
            else if (c == '&') out += "\\u0026";
            else if (c == '\xE2' && i + 2 < encoded.size() && encoded[i + 1] == '\x80' &&
                     (encoded[i + 2] == '\xA8' || encoded[i + 2] == '\xA9')) {
                out += encoded[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else out += c;
        }
        encoded = std::move(out);
    }
    encoded += '\n';
    res.status = 200;
    res.body = std::move(encoded);
    res.sharedBody.reset();
    res.set_header("Content-Type", "application/json");
}

} // namespace

void writeJSON(Response &res, const nlohmann::json &value) {
    writeEncodedJSON(res, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSON(Response &res, const nlohmann::ordered_json &value) {
    writeEncodedJSON(res, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSONText(Response &res, std::string encoded) { writeEncodedJSON(res, std::move(encoded)); }

void writeError(Response &res, int status, std::string_view message) {
    res.status = status;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

void writeNoContent(Response &res) {
    res.status = 204;
    res.body.clear();
    res.sharedBody.reset();
}

std::string queryValue(const Request &req, const char *name) {
    auto it = req.params.find(name);
    return it == req.params.end() ? "" : it->second;
}

namespace {

using namespace std::chrono_literals;

// The service's limits: a slow or idle client ends by itself, and open
// connections are bounded so that thousands of idle ones cannot use up
// threads, memory or files.
struct WebLimits {
    RequestLimits request;
    std::chrono::milliseconds idle{5000};     // keep-alive wait for the next request
    std::chrono::milliseconds answer{30000};  // writing one whole answer (none is streamed)
    size_t connections = 256;
};

// A kept-alive connection answers this many requests, then closes.
const size_t keepAliveRequests = 1000;
// How long a closing connection still reads what its peer sends, so that
// unread bytes do not reset the connection and lose the answer.
const auto lingerTime = 1s;

// Form bodies longer than this are refused rather than decoded.
const size_t formBodyLimit = 8192;

int millisUntil(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// Sleeps until the socket is ready or the deadline passes.
bool waitReady(int fd, short events, SteadyClock::time_point deadline) {
    pollfd p{fd, events, 0};
    for (;;) {
        int left = millisUntil(deadline);
        if (left == 0) return false;
        int n = ::poll(&p, 1, left);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

struct OpenConnection {
    int fd;
    bool idle = true;
    SteadyClock::time_point idleSince = SteadyClock::now();
    bool closing = false;
};

// The open connections, for the bound on their number.
class ConnectionTable {
  public:
    using Entry = std::list<OpenConnection>::iterator;

    // Makes room for one more: at the bound the connection idle the longest
    // is shut (its own thread then ends it); false when none is idle.
    bool add(int fd, size_t bound, Entry &entry) {
        std::lock_guard lock(mutex);
        if (counted >= bound) {
            Entry oldest = open.end();
            for (Entry it = open.begin(); it != open.end(); ++it)
                if (it->idle && !it->closing && (oldest == open.end() || it->idleSince < oldest->idleSince))
                    oldest = it;
            if (oldest == open.end()) return false;
            ::shutdown(oldest->fd, SHUT_RDWR);
            oldest->closing = true;
            --counted;
        }
        entry = open.insert(open.end(), OpenConnection{fd});
        ++counted;
        return true;
    }

    void setIdle(Entry entry, bool idle) {
        std::lock_guard lock(mutex);
        entry->idle = idle;
        if (idle) entry->idleSince = SteadyClock::now();
    }

    // Called before the socket is closed, so that add never shuts a socket
    // number that was closed and reused meanwhile.
    void remove(Entry entry) {
        std::lock_guard lock(mutex);
        if (!entry->closing) --counted;
        open.erase(entry);
    }

  private:
    std::mutex mutex;
    std::list<OpenConnection> open;
    size_t counted = 0;  // open and not being closed
};

// The answer to a parsed request: the guard, then the route table; a
// route's handler runs with the body read.
void answerRequest(Request &req, Response &res, const std::string &boundPort) {
    if (!localGuardAllows(req, boundPort)) return writeError(res, 403, "forbidden");
    if (answerOutsideRoutes(req, res)) return;
    // A form's fields join the query's, as a command-line client may send them.
    if (req.method == "POST" && req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded")) {
        if (req.body.size() > formBodyLimit) return writeError(res, 413, "request body too large");
        parseQuery(req.body, req.params);
    }
    try {
        dispatchRoute(req, res);
    } catch (const std::exception &) {
        // One failed answer must not end the service.
        res = Response();
        writeError(res, 500, "internal error");
    }
}

// True when the client asks to close the connection after this answer.
bool clientCloses(const Request &req) {
    std::string connection = req.get_header_value("Connection");
    bool close = strcasecmp(connection.c_str(), "close") == 0;
    return close || (req.version == "HTTP/1.0" && strcasecmp(connection.c_str(), "keep-alive") != 0);
}

// One connection: the source of its requests, and where their answers go.
class Connection final : public RequestSource {
  public:
    Connection(int fd, const WebLimits &limits, const std::string &keepAlive)
        : fd(fd), limits(limits), keepAlive(keepAlive) {}

    bool more(std::string &buffer, SteadyClock::time_point deadline) override {
        char chunk[64 * 1024];
        for (;;) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                buffer.append(chunk, static_cast<size_t>(n));
                return true;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(fd, POLLIN, deadline)) return false;
        }
    }

    void sendInterim(std::string_view bytes) override {
        sendAll(bytes.data(), bytes.size(), SteadyClock::now() + limits.answer);
    }

    // Parses and answers one framed request; false when the connection is to
    // close.
    bool answer(const std::string &framed, bool last, const std::string &boundPort) {
        Request req;
        // After a request that cannot be parsed, nothing more on the
        // connection can be trusted.
        if (int refusal = parseRequest(framed, req)) {
            refuse(refusal);
            return false;
        }
        Response res;
        std::optional<ByteRange> range;
        if (!rangeAsked(req, range)) writeError(res, 416, "range not satisfiable");
        else answerRequest(req, res, boundPort);
        bool closing = last || clientCloses(req);
        return send(req, res, range, closing) && !closing;
    }

    // Answers a request refused before it was parsed, then closes.
    void refuse(int code) {
        const char *message = code == 413   ? "request body too large"
                              : code == 414 ? "request target too long"
                              : code == 431 ? "request head too large"
                              : code == 501 ? "transfer coding not supported"
                                            : "bad request";
        Response res;
        writeError(res, code, message);
        if (send(Request(), res, std::nullopt, true)) lingerClose();
    }

  private:
    // An answer's time limit runs from its first byte, so a reader that
    // takes it slowly holds it no longer than that.
    bool send(const Request &req, Response &res, const std::optional<ByteRange> &range, bool closing) {
        std::string head = answerHead(req, res, range, closing ? "" : keepAlive);
        std::string_view body = res.content();
        bool withBody = req.method != "HEAD" && !body.empty();
        // A small answer goes out in one piece.
        if (withBody && body.size() <= 16 * 1024) {
            head += body;
            withBody = false;
        }
        auto deadline = SteadyClock::now() + limits.answer;
        return sendAll(head.data(), head.size(), deadline) &&
               (!withBody || sendAll(body.data(), body.size(), deadline));
    }

    bool sendAll(const char *data, size_t size, SteadyClock::time_point deadline) {
        while (size > 0 && !failed) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd, POLLOUT, deadline)) {
            } else failed = true;
        }
        return !failed;
    }

    void lingerClose() {
        ::shutdown(fd, SHUT_WR);
        auto deadline = SteadyClock::now() + lingerTime;
        std::string discard;
        while (more(discard, deadline)) discard.clear();
    }

    int fd;
    const WebLimits &limits;
    const std::string &keepAlive;
    bool failed = false;
};

// A connection thread that is idle this long ends.
const auto threadIdleLimit = 10s;

} // namespace

struct ConnectionThreads::State {
    State(size_t bound, std::chrono::milliseconds idleLimit) : bound(bound), idleLimit(idleLimit) {}

    const size_t bound;
    const std::chrono::milliseconds idleLimit;
    mutable std::mutex lock;
    std::condition_variable queued;
    std::deque<std::function<void()>> tasks;
    size_t threads = 0, idle = 0;

    static void work(std::shared_ptr<State> s, std::function<void()> task) {
        for (;;) {
            task();
            task = nullptr;  // what it holds goes now, not when the next comes
            std::unique_lock hold(s->lock);
            ++s->idle;
            bool due = s->queued.wait_for(hold, s->idleLimit, [&] { return !s->tasks.empty(); });
            --s->idle;
            if (!due) {
                --s->threads;
                return;
            }
            task = std::move(s->tasks.front());
            s->tasks.pop_front();
        }
    }
};

ConnectionThreads::ConnectionThreads(size_t bound, std::chrono::milliseconds idleLimit)
    : state(std::make_shared<State>(bound, idleLimit)) {}

void ConnectionThreads::run(std::function<void()> task) {
    State &s = *state;
    std::unique_lock hold(s.lock);
    // An idle thread takes it, or one that finishes when all are busy.
    if (s.idle > s.tasks.size() || s.threads >= s.bound) {
        s.tasks.push_back(std::move(task));
        s.queued.notify_one();
        return;
    }
    ++s.threads;
    hold.unlock();
    try {
        std::thread(State::work, state, task).detach();
    } catch (const std::system_error &) {
        hold.lock();
        if (--s.threads == 0) throw;
        s.tasks.push_back(std::move(task));
        s.queued.notify_one();
    }
}

size_t ConnectionThreads::threads() const {
    std::lock_guard hold(state->lock);
    return state->threads;
}

size_t ConnectionThreads::idle() const {
    std::lock_guard hold(state->lock);
    return state->idle;
}

struct WebService::State {
    const WebLimits limits{};
    ConnectionThreads threads{limits.connections, threadIdleLimit};
    ThreadStarter startThread;
    // The Keep-Alive header of answers on connections that stay open.
    const std::string keepAlive = "timeout=" + std::to_string(std::chrono::ceil<std::chrono::seconds>(limits.idle).count()) +
                                  ", max=" + std::to_string(keepAliveRequests);
    ConnectionTable table;
    std::string boundPort;
    int listenSocket = -1;
    std::mutex firstAnswerLock;
    std::condition_variable firstAnswerSent;
    bool answered = false;

    void noteAnswer() {
        std::lock_guard hold(firstAnswerLock);
        answered = true;
        firstAnswerSent.notify_all();
    }

    void serveConnection(ConnectionTable::Entry entry) {
        Connection connection(entry->fd, limits, keepAlive);
        std::string pending;
        for (size_t served = 1;; ++served) {
            if (pending.empty()) {
                // Sleeps in the kernel until the next request or the limit. A
                // new connection counts as idle from its accept, however late
                // its thread starts.
                if (served > 1) table.setIdle(entry, true);
                bool arrived = connection.more(pending, SteadyClock::now() + limits.idle);
                table.setIdle(entry, false);
                if (!arrived) return;
            }
            FramedRequest request = readRequest(connection, pending, limits.request, bodyLimitFor);
            if (request.refusal < 0) return;
            if (request.refusal > 0) return connection.refuse(request.refusal);
            bool goOn = connection.answer(request.bytes, served == keepAliveRequests, boundPort);
            if (served == 1) noteAnswer();
            if (!goOn) return;
        }
    }
};

WebService::WebService(ThreadStarter startThread) : state(std::make_unique<State>()) {
    State &s = *state;
    if (startThread) s.startThread = std::move(startThread);
    else s.startThread = [&s](std::function<void()> task) { s.threads.run(std::move(task)); };
}

WebService::~WebService() = default;

bool WebService::bind(const std::string &port) {
    char *end = nullptr;
    long number = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number < 0 || number > 65535) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // SO_REUSEADDR only: SO_REUSEPORT would let a second process share a port
    // that is already in use.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(number));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    state->listenSocket = fd;
    state->boundPort = port;
    return true;
}

void WebService::waitFirstAnswer(std::chrono::milliseconds limit) {
    State &s = *state;
    std::unique_lock hold(s.firstAnswerLock);
    s.firstAnswerSent.wait_for(hold, limit, [&s] { return s.answered; });
}

void WebService::serve() {
    State &s = *state;
    for (;;) {
        int fd = ::accept4(s.listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;
            // Out of files or memory: wait for connections to end rather
            // than spin on the same error.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(10ms);
            continue;
        }
        // An answer goes out at once instead of waiting for the peer's
        // delayed acknowledgement of the last one.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ConnectionTable::Entry entry;
        if (!s.table.add(fd, s.limits.connections, entry)) {
            ::close(fd);
            continue;
        }
        try {
            s.startThread([&s, entry, fd] {
                s.serveConnection(entry);
                s.table.remove(entry);
                ::close(fd);
            });
        } catch (const std::system_error &) {
            // Without a thread this connection is refused; the service goes on.
            s.table.remove(entry);
            ::close(fd);
        }
    }
}
