// The shared test support.
#include "host/testsupport/consoletest.h"
#include "host/testsupport/pictures.h"

#include "host/hostconsole.h"
#include "host/hoststack.h"

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

std::string PicturePath(const std::string &name) { return std::string(KD_PICTURES_DIR "/") + name; }

static void CallFunction(void *body) { (*(const std::function<void()> *)body)(); }

void RunOnConsoleStack(const std::function<void()> &body)
{
    HostRunOnConsoleStack(CallFunction, (void *)&body);
}

// Fresh processes are forked from a copy of the program made before any test
// ran, not started with exec: where i386 programs run under user-mode
// emulation, an emulated program cannot start another.
static int fresh_server = -1; // the test program's end of the socket
static bool in_fresh_process;

static bool ReadAll(int fd, void *data, size_t size)
{
    for (char *at = (char *)data; size > 0;) {
        ssize_t got = read(fd, at, size);
        if (got <= 0)
            return false;
        at += got;
        size -= got;
    }
    return true;
}

[[noreturn]] static void ServeFreshProcesses(int fd, int (*run)(int argc, char **argv), char *argv0)
{
    char name[1024];
    unsigned int length;
    while (ReadAll(fd, &length, sizeof length) && length < sizeof name && ReadAll(fd, name, length)) {
        name[length] = 0;
        pid_t worker = fork();
        if (worker == 0) {
            close(fd);
            in_fresh_process = true;
            std::string filter = std::string("--gtest_filter=") + name;
            char brief[] = "--gtest_brief=1";
            char *argv[] = {argv0, filter.data(), brief, nullptr};
            std::exit(run(3, argv));
        }
        int status = -1;
        if (worker > 0)
            waitpid(worker, &status, 0);
        if (write(fd, &status, sizeof status) != sizeof status)
            break;
    }
    _exit(0); // the test program has ended
}

void StartFreshProcessServer(int (*run)(int argc, char **argv), char *argv0)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return;
    fflush(nullptr);
    pid_t server = fork();
    if (server == 0) {
        close(ends[0]);
        ServeFreshProcesses(ends[1], run, argv0);
    }
    close(ends[1]);
    if (server > 0)
        fresh_server = ends[0];
}

void InFreshProcess(const std::function<void()> &body)
{
    if (in_fresh_process) {
        body();
        return;
    }
    ASSERT_GE(fresh_server, 0) << "no fresh-process server";
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    unsigned int length = name.size();
    int status = -1;
    fflush(nullptr);
    bool asked = write(fresh_server, &length, sizeof length) == sizeof length &&
                 write(fresh_server, name.data(), length) == (ssize_t)length &&
                 ReadAll(fresh_server, &status, sizeof status);
    ASSERT_TRUE(asked) << "the fresh-process server is gone";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << " failed in a fresh process (status " << status << ")";
}

ConsoleCapture::ConsoleCapture() { HostConsoleCapture(1); }

ConsoleCapture::~ConsoleCapture() { HostConsoleCapture(0); }

std::string ConsoleCapture::Text() const { return HostConsoleCaptured(); }

std::vector<std::string> ConsoleCapture::Messages() const
{
    std::vector<std::string> messages;
    std::string text = Text();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t location = line.find(" : ");
        messages.push_back(location == std::string::npos ? line : line.substr(location + 3));
        start = end + 1;
    }
    return messages;
}
