// The web service on 127.0.0.1 and the answer forms every handler uses.
#include "web.h"
#include "guard.h"
#include "requestframe.h"
#include "routes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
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
}

std::string queryValue(const Request &req, const char *name) { return req.get_param_value(name); }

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

// The HTTP library parses requests, routes them and writes the answers; the
// connections, their time limits and their threads are ours.
struct HttpCore : httplib::Server {
    using httplib::Server::process_request;
};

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

// One connection: the source of its requests, and the stream the library
// reads a framed request from and writes the answer to.
class Connection final : public httplib::Stream, public RequestSource {
  public:
    Connection(int fd, const WebLimits &limits) : fd(fd), limits(limits) {}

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

    // Lets the library parse and answer one framed request; false when the
    // connection is to close.
    bool answer(HttpCore &core, std::string framed, bool last) {
        request = std::move(framed);
        readAt = 0;
        writing = false;
        status = 0;
        bool clientCloses = false;
        bool written = core.process_request(*this, last, clientCloses, nullptr);
        // After a request the library could not parse, nothing more on the
        // connection can be trusted.
        if (status == 400 || status == 414) {
            lingerClose();
            return false;
        }
        return written && !failed && !clientCloses && !last;
    }

    // Answers a request refused before the library saw it, then closes.
    void refuse(int code) {
        const char *message = code == 413   ? "request body too large"
                              : code == 431 ? "request head too large"
                              : code == 501 ? "transfer coding not supported"
                                            : "bad request";
        std::string body = std::string(message) + "\n";
        std::string bytes = "HTTP/1.1 " + std::to_string(code) + " " + reasonOf(code) +
                            "\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (sendAll(bytes.data(), bytes.size(), SteadyClock::now() + limits.answer)) lingerClose();
    }

    bool is_readable() const override { return readAt < request.size(); }
    bool is_writable() const override { return !failed; }

    ssize_t read(char *ptr, size_t size) override {
        size_t n = std::min(size, request.size() - readAt);
        std::memcpy(ptr, request.data() + readAt, n);
        readAt += n;
        return static_cast<ssize_t>(n);
    }

    // An answer's time limit runs from its first byte, so a reader that takes
    // it slowly holds it no longer than that.
    ssize_t write(const char *ptr, size_t size) override {
        if (!writing) {
            writing = true;
            writeDeadline = SteadyClock::now() + limits.answer;
            if (size >= 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0) status = std::atoi(ptr + 9);
        }
        return sendAll(ptr, size, writeDeadline) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { addressOf(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { addressOf(::getsockname, ip, port); }
    socket_t socket() const override { return fd; }

  private:
    static const char *reasonOf(int code) {
        return code == 413   ? "Payload Too Large"
               : code == 431 ? "Request Header Fields Too Large"
               : code == 501 ? "Not Implemented"
                             : "Bad Request";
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

    template <class Query> void addressOf(Query query, std::string &ip, int &port) const {
        sockaddr_in addr{};
        socklen_t length = sizeof addr;
        char text[INET_ADDRSTRLEN];
        if (query(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0 || addr.sin_family != AF_INET ||
            !inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text))
            return;
        ip = text;
        port = ntohs(addr.sin_port);
    }

    int fd;
    const WebLimits &limits;
    std::string request;
    size_t readAt = 0;
    bool writing = false;
    SteadyClock::time_point writeDeadline;
    int status = 0;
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
    HttpCore core;
    ConnectionTable table;
    std::string boundPort;
    int listenSocket = -1;

    void serveConnection(ConnectionTable::Entry entry) {
        Connection connection(entry->fd, limits);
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
            if (!connection.answer(core, std::move(request.bytes), served == keepAliveRequests)) return;
        }
    }
};

WebService::WebService(ThreadStarter startThread) : state(std::make_unique<State>()) {
    State &s = *state;
    if (startThread) s.startThread = std::move(startThread);
    else s.startThread = [&s](std::function<void()> task) { s.threads.run(std::move(task)); };
    s.core.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(s.limits.idle).count());
    s.core.set_keep_alive_max_count(keepAliveRequests);
    s.core.set_pre_routing_handler([&s](const Request &req, Response &res) {
        Request &request = const_cast<Request &>(req);
        // Answers go out as they are: on the loopback compressing them only
        // costs time, a second for a large library answer. The library
        // compresses whatever the request accepts, so it is told nothing.
        request.headers.erase("Accept-Encoding");
        if (!localGuardAllows(req, s.boundPort)) {
            writeError(res, 403, "forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Each of several ranges would copy its part of the answer: the
        // whole answer is sent instead.
        if (req.ranges.size() > 1) request.ranges.clear();
        // Route handlers run from the library's method handlers below, after
        // it has read the body.
        return answerOutsideRoutes(req, res) ? httplib::Server::HandlerResponse::Handled
                                             : httplib::Server::HandlerResponse::Unhandled;
    });
    const char *anyPath = ".*";
    s.core.Get(anyPath, dispatchRoute);
    s.core.Post(anyPath, dispatchRoute);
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
