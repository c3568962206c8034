// The native layer: the queue to the window thread, the microphone handler,
// keep-awake, and which pages may use the microphone.
#include "native/native.h"
#include "native/page_origin_linux.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <future>
#include <thread>

namespace {

size_t occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

} // namespace

class NativeWindow : public ::testing::Test {
  protected:
    // GTK opens its display once per process, so the tests share one.
    static inline XDisplay *x = nullptr;

    static void SetUpTestSuite() {
        x = new XDisplay(XDisplay::WindowManager::none);
        if (x->ready()) setenv("DISPLAY", x->name().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(x->ready()) << x->failure();
        window = native::windowCreate("native window test", 400, 300, 200, 100);
        ASSERT_TRUE(window);
    }

    std::shared_ptr<native::Window> window;
};

TEST_F(NativeWindow, DispatchRunsWorkOnTheWindowThreadInCallOrder) {
    std::vector<int> order;
    std::vector<std::thread::id> ranOn;
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i)
            native::windowDispatch(window.get(), [&, i] {
                order.push_back(i);
                ranOn.push_back(std::this_thread::get_id());
            });
        native::windowDispatch(window.get(), [&] { native::windowDestroy(window.get()); });
    });
    native::windowRun(window.get());  // returns once the window is gone
    producer.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

// A caller waiting for the window thread (allowMicHook) must learn that the
// window is gone instead of waiting for ever.
TEST_F(NativeWindow, WorkTheClosedWindowWillNeverRunIsDropped) {
    auto dispatchPromise = [&] {
        auto promise = std::make_shared<std::promise<void>>();
        std::future<void> done = promise->get_future();
        native::windowDispatch(window.get(), [promise = std::move(promise)] { promise->set_value(); });
        return done;
    };
    std::future<void> queuedBeforeClose = dispatchPromise();
    native::windowDestroy(window.get());
    std::future<void> queuedAfterClose = dispatchPromise();
    EXPECT_THROW(queuedBeforeClose.get(), std::future_error);
    EXPECT_THROW(queuedAfterClose.get(), std::future_error);
}

TEST_F(NativeWindow, MicrophoneHandlerIsAttachedOnce) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(kd_allow_microphone(window.get()), 1);
    EXPECT_EQ(kd_allow_microphone(window.get()), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "[kdmic] attached to web view"), 1u) << log;
    native::windowDestroy(window.get());
    EXPECT_EQ(kd_allow_microphone(window.get()), 0);
}

TEST(KeepAwake, LogsOnlyWhenTheStateChanges) {
    struct Step {
        int on;
        const char *line;  // null: nothing logged
    } steps[] = {
        {0, nullptr},  // off without on
        {1, "[kdawake] holding an activity assertion for the duration of the game"},
        {1, nullptr},
        {0, "[kdawake] released"},
        {0, nullptr},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line ? step.line : "(nothing)");
        testing::internal::CaptureStderr();
        kd_keep_awake(step.on);
        std::string log = testing::internal::GetCapturedStderr();
        if (step.line) EXPECT_EQ(occurrences(log, step.line), 1u) << log;
        else EXPECT_EQ(log, "");
    }
}

// libXau builds the authority file's name in one static buffer, freed and
// written again by every display connection: threads opening their first
// connections at once corrupted the heap. A process of the launcher names the
// file itself before any thread runs, so libXau never builds it.
TEST(NativeEnvironment, NamesTheXAuthorityFileBeforeAnyThreadRuns) {
    std::ifstream start("/proc/self/environ", std::ios::binary);
    std::map<std::string, std::string> startedWith;
    for (std::string entry; std::getline(start, entry, '\0');)
        if (size_t equals = entry.find('='); equals != std::string::npos)
            startedWith[entry.substr(0, equals)] = entry.substr(equals + 1);
    if (startedWith.count("XAUTHORITY") || startedWith["HOME"].empty())
        GTEST_SKIP() << "started with XAUTHORITY set or without HOME: nothing for the launcher to name";
    const char *named = std::getenv("XAUTHORITY");
    ASSERT_NE(named, nullptr);
    std::string home = startedWith["HOME"];
    EXPECT_EQ(named, home + (home == "/" ? "" : "/") + ".Xauthority");
}

TEST(MicrophoneOrigin, OnlyTheLauncherPageOnTheLoopbackHost) {
    struct Case {
        const char *uri;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8777/", true},
        {"http://localhost:9137/index.html#voice", true},
        {"http://127.0.0.1/", true},
        {"http://127.0.0.1.example.invalid/", false},
        {"http://localhost.example.invalid:8777/", false},
        {"http://127.0.0.1@example.invalid/", false},
        {"http://example.invalid/?host=127.0.0.1", false},
        {"http://example.invalid/#http://127.0.0.1/", false},
        {"http://[::1]:8777/", false},
        {"file:///tmp/index.html", false},
        {"about:blank", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case &c : cases) EXPECT_EQ(isLauncherPage(c.uri), c.allowed) << (c.uri ? c.uri : "(null)");
}
