// A relay's probe port as the launcher's tests need it: a UDP socket on
// 127.0.0.1 that answers each probe as its mode says, after a delay per
// probe when one is given, and records what arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeRelay {
  public:
    enum class Mode {
        echoAll,
        echoSecondAndFourth,  // the other probes go unanswered
        answerLonger,         // the probe with one byte more
        answerAltered,        // 16 bytes, the last one changed
        silent,
    };
    // delays[i] holds the answer to the i-th probe (from 0) that long.
    explicit FakeRelay(Mode mode, std::vector<std::chrono::milliseconds> delays = {});
    ~FakeRelay();
    FakeRelay(const FakeRelay &) = delete;
    FakeRelay &operator=(const FakeRelay &) = delete;

    int port() const { return boundPort; }
    // The datagrams received so far, oldest first.
    std::vector<std::string> received() const;

  private:
    void serve();

    Mode mode;
    std::vector<std::chrono::milliseconds> delays;
    int fd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<std::string> log;
    std::thread worker;
};
