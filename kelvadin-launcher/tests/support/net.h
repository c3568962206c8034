// Loopback networking for tests: free ports and raw HTTP exchanges.
#pragma once

#include <string>

namespace testnet {

// A TCP port on 127.0.0.1 that was free a moment ago.
int freePort();
// "http://127.0.0.1:<port>" of such a port: a service that cannot be reached.
std::string closedURL();

// A listening socket on a fresh 127.0.0.1 port; socketFlags go to socket()
// (SOCK_NONBLOCK, say) and sharePort sets SO_REUSEPORT, as a server that
// lets others share its port would.
int listenLoopback(int &port, int socketFlags = 0, bool sharePort = false);

// Sends the bytes to 127.0.0.1:port and returns everything the peer sends
// until it closes or the time-out (ms) passes.
std::string exchange(int port, const std::string &request, int timeoutMs = 3000);

// The status code of a raw HTTP answer, 0 when there is none.
int statusOf(const std::string &answer);
// The body of a raw HTTP answer (after the blank line).
std::string bodyOf(const std::string &answer);

// A GET of path with the given extra header lines ("Name: value\r\n" each)
// and the Host header "127.0.0.1:<port>" unless host is given.
std::string get(int port, const std::string &path, const std::string &extraHeaders = "",
                const std::string &host = "");
// A POST of path with the body (its Content-Length given) and the Host
// header "127.0.0.1:<port>".
std::string post(int port, const std::string &path, const std::string &body = "");

} // namespace testnet
