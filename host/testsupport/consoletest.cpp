// The shared test support.
#include "host/testsupport/consoletest.h"
#include "host/testsupport/pictures.h"

#include "host/hostconsole.h"
#include "host/hoststack.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// A case that takes longer in the batch is ended there and run alone; a
// batch that takes longer leaves its remaining cases to run alone.
enum { BATCH_CASE_SECONDS = 300, BATCH_SECONDS = 1500 };

static void OnAlarm(int) {}

// The exit status of child, a process group leader, or -1 if it did not end
// within seconds. Either way nothing of its group is left running. usage, if
// given, gets the child's processor time and page faults.
static int WaitAtMost(pid_t child, unsigned int seconds, struct rusage *usage = nullptr)
{
    struct sigaction action = {};
    action.sa_handler = OnAlarm; // no SA_RESTART: the alarm ends the wait
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
    siginfo_t info;
    bool ended = waitid(P_PID, child, &info, WEXITED | WNOWAIT) == 0;
    alarm(0);
    kill(-child, SIGKILL); // what it started, before its id is free again
    int status = -1;
    wait4(child, &status, 0, usage);
    return ended ? status : -1;
}

// Forks a child in a process group of its own, its output to output_fd, that
// runs the test program's main with args and exits with its status. A child
// for one case is itself as fresh as a fresh process would be, so its case
// runs its body there; it exits with 1 unless the case passed.
static pid_t RunInChild(int (*run)(int argc, char **argv), char *argv0, std::vector<std::string> args,
                        int output_fd, bool one_case)
{
    fflush(nullptr);
    pid_t batch = getpid();
    pid_t child = fork();
    if (child != 0) {
        if (child > 0)
            setpgid(child, child);
        return child;
    }
    setpgid(0, 0);
    // Out of ctest's reach in a group of its own: it ends with the batch
    // (which ctest ends at its time limit).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != batch)
        _exit(1);
    dup2(output_fd, STDOUT_FILENO);
    dup2(output_fd, STDERR_FILENO);
    in_fresh_process = one_case;
    std::vector<char *> argv = {argv0};
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int status = run((int)args.size() + 1, argv.data());
    if (one_case) {
        // A skipped case exits 0 too, but ctest reports it as skipped.
        const testing::UnitTest *unit = testing::UnitTest::GetInstance();
        status = status == 0 && unit->successful_test_count() == 1 && unit->skipped_test_count() == 0 ? 0 : 1;
    }
    std::exit(status);
}

// The program's cases as its listing gives them to ctest, the disabled ones
// (which ctest does not run) left out; empty if the listing failed.
static std::vector<std::string> ListCases(int (*run)(int argc, char **argv), char *argv0)
{
    std::vector<std::string> cases;
    FILE *listing = tmpfile();
    if (!listing)
        return cases;
    pid_t lister = RunInChild(run, argv0, {"--gtest_list_tests"}, fileno(listing), false);
    int status = lister > 0 ? WaitAtMost(lister, BATCH_CASE_SECONDS) : -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        rewind(listing);
        std::string suite;
        char line[1024];
        while (fgets(line, sizeof line, listing)) {
            // "Suite." or "Prefix/Suite.  # TypeParam = ...", then "  Name" or
            // "  Name/0  # GetParam() = ..." for each of its cases.
            std::string text(line, strcspn(line, "\n"));
            size_t start = text.find_first_not_of(' ');
            std::string word = start == std::string::npos ? "" : text.substr(start, text.find(' ', start) - start);
            bool is_case = start == 2;
            if (!is_case)
                suite = !word.empty() && word.back() == '.' ? word.substr(0, word.size() - 1) : "";
            else if (!suite.empty() && !word.empty() && suite.rfind("DISABLED_", 0) != 0 &&
                     word.rfind("DISABLED_", 0) != 0)
                cases.push_back(suite + "." + word);
        }
    }
    fclose(listing);
    return cases;
}

int RunCaseBatch(int (*run)(int argc, char **argv), char *argv0, const std::string &marks)
{
    std::string log_path = marks + ".log";
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (log < 0) {
        perror(log_path.c_str());
        return 1;
    }
    std::vector<std::string> cases = ListCases(run, argv0);
    if (cases.empty()) {
        fprintf(stderr, "the program's cases could not be listed (%s)\n", log_path.c_str());
        return 1;
    }
    time_t deadline = time(nullptr) + BATCH_SECONDS;
    size_t passed = 0;
    for (const std::string &name : cases) {
        if (time(nullptr) >= deadline)
            break;
        dprintf(log, "=== %s\n", name.c_str());
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        pid_t child = RunInChild(run, argv0, {"--gtest_filter=" + name, "--gtest_brief=1"}, log, true);
        if (child < 0)
            break;
        struct rusage usage = {};
        int status = WaitAtMost(child, BATCH_CASE_SECONDS, &usage);
        clock_gettime(CLOCK_MONOTONIC, &end);
        bool case_passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // What each case cost, to find the heavy ones: wall and processor
        // seconds and the page faults that needed no read.
        dprintf(log, "=== %s %s (%.3f s wall, %.3f s user, %.3f s sys, %ld faults)\n", name.c_str(),
                case_passed ? "passed" : status == -1 ? "ran out of time" : "did not pass",
                (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9,
                usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
                usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_minflt);
        if (!case_passed)
            continue;
        std::string mark = name;
        for (char &c : mark)
            if (c == '/')
                c = '%';
        int fd = open((marks + "/" + mark).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            close(fd);
            passed++;
        }
    }
    close(log);
    printf("%zu of %zu cases passed here; the others run alone (output: %s)\n", passed, cases.size(),
           log_path.c_str());
    return 0;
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
