// The friends hub as the launcher's tests need it: "/register" hands out a
// fresh registration per call, "/heartbeat" answers the lists set here, and
// the friend, invitation, session, support and voice paths answer a plain
// success until a test scripts them otherwise (all POST).
#pragma once

#include "fake_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class FakeHub : public FakeServer {
  public:
    FakeHub();
    ~FakeHub() override;

    // Back to the plain scripts, with no requests recorded.
    void reset();
    // What "/heartbeat" answers from now on, with status 200.
    void setBeat(const nlohmann::json &reply);
    // A friend as the heartbeat lists one; "status" is "offline", "online"
    // or "ingame", and "game" the title being played.
    static nlohmann::json friendRow(const std::string &fid, const std::string &username, const std::string &link,
                                    const nlohmann::json &outgoing = nullptr, const std::string &status = "online",
                                    const std::string &game = "");
    // Scripts a path to answer the status with the bytes as they are.
    void answerText(const std::string &path, int status, const std::string &body,
                    const std::string &contentType = "application/json");
    // Scripts a path to answer the status and body only after the delay; a
    // delay longer than the test makes a hub that never answers.
    void answerSlowly(const std::string &path, std::chrono::milliseconds delay, int status,
                      const nlohmann::json &body);

    // The secret "/register" handed out last, empty before any.
    std::string lastSecret() const;

  private:
    void scriptPlainAnswers();

    std::atomic<int> registrations{0};
    mutable std::mutex closingLock;
    std::condition_variable closingChanged;
    bool closing = false;  // set on destruction: slow answers end at once
};
