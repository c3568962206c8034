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
#include <sys/stat.h>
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

// A case that takes longer in the batch ends the run there, and those not
// yet run then run alone; so does a batch that takes longer.
enum { BATCH_CASE_SECONDS = 300, BATCH_SECONDS = 1500 };

static void OnAlarm(int) {}

// The exit status of child, a process group leader, or -1 if it did not end
// within seconds. Either way nothing of its group is left running.
static int WaitAtMost(pid_t child, unsigned int seconds)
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
    waitpid(child, &status, 0);
    return ended ? status : -1;
}

// Where the batch notes the cases that were skipped; no case has that name,
// as each has a '.'.
#define SKIPPED_FOLDER "skipped"

static std::string MarkName(std::string name)
{
    for (char &c : name)
        if (c == '/')
            c = '%';
    return name;
}

// In the batch's run of the whole program: limits each case's time, marks
// each case that passed as it ends and logs what each cost.
class CaseMarker : public testing::EmptyTestEventListener {
public:
    CaseMarker(const std::string &marks, int log) : marks_(marks), log_(log) {}

    void OnTestStart(const testing::TestInfo &test) override
    {
        fflush(nullptr);
        dprintf(log_, "=== %s.%s\n", test.test_suite_name(), test.name());
        clock_gettime(CLOCK_MONOTONIC, &start_);
        getrusage(RUSAGE_SELF, &usage_);
        alarm(BATCH_CASE_SECONDS); // its default action ends the run
    }

    void OnTestEnd(const testing::TestInfo &test) override
    {
        alarm(0);
        struct timespec end;
        struct rusage usage;
        clock_gettime(CLOCK_MONOTONIC, &end);
        getrusage(RUSAGE_SELF, &usage);
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        bool passed = test.result()->Passed(), skipped = test.result()->Skipped();
        fflush(nullptr);
        // What each case cost, to find the heavy ones: wall and processor
        // seconds and the page faults that needed no read (a fresh process's
        // not among them).
        dprintf(log_, "=== %s %s (%.3f s wall, %.3f s user, %.3f s sys, %ld faults)\n", name.c_str(),
                passed ? "passed" : skipped ? "skipped" : "did not pass", Seconds(end) - Seconds(start_),
                Seconds(usage.ru_utime) - Seconds(usage_.ru_utime), Seconds(usage.ru_stime) - Seconds(usage_.ru_stime),
                usage.ru_minflt - usage_.ru_minflt);
        if (!passed && !skipped)
            return;
        // A skipped case gets no mark, so that ctest reports it skipped.
        std::string mark = marks_ + (skipped ? "/" SKIPPED_FOLDER "/" : "/") + MarkName(name);
        int fd = open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            close(fd);
    }

private:
    static double Seconds(const struct timespec &t) { return t.tv_sec + t.tv_nsec / 1e9; }
    static double Seconds(const struct timeval &t) { return t.tv_sec + t.tv_usec / 1e6; }

    std::string marks_;
    int log_;
    struct timespec start_ = {};
    struct rusage usage_ = {};
};

// Forks a child in a process group of its own, its output to output_fd,
// that runs the test program's main with args and exits with its status.
// With marks it is the batch's run of the whole program, with a
// fresh-process server of its own and a CaseMarker.
static pid_t RunInChild(int (*run)(int argc, char **argv), char *argv0, std::vector<std::string> args,
                        int output_fd, const std::string &marks = "")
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
    std::vector<char *> argv = {argv0};
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!marks.empty()) {
        signal(SIGALRM, SIG_DFL); // the batch's wait set its own
        mkdir((marks + "/" SKIPPED_FOLDER).c_str(), 0755);
        StartFreshProcessServer(run, argv0);
        testing::UnitTest::GetInstance()->listeners().Append(new CaseMarker(marks, output_fd));
    }
    std::exit(run((int)args.size() + 1, argv.data()));
}

// The program's cases as its listing gives them to ctest, the disabled ones
// (which ctest does not run) left out; empty if the listing failed.
static std::vector<std::string> ListCases(int (*run)(int argc, char **argv), char *argv0)
{
    std::vector<std::string> cases;
    FILE *listing = tmpfile();
    if (!listing)
        return cases;
    pid_t lister = RunInChild(run, argv0, {"--gtest_list_tests"}, fileno(listing));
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
    // One order, the same each run so that a run's result can be had again;
    // GTEST_RANDOM_SEED names another.
    const char *named = getenv("GTEST_RANDOM_SEED");
    int seed = named && atoi(named) > 0 ? atoi(named) : 1;
    pid_t child = RunInChild(run, argv0, {"--gtest_shuffle", "--gtest_random_seed=" + std::to_string(seed), "--gtest_brief=1"}, log,
                             marks);
    int status = child > 0 ? WaitAtMost(child, BATCH_SECONDS) : -1;
    close(log);
    std::vector<std::string> not_passed;
    for (const std::string &name : cases)
        if (access((marks + "/" + MarkName(name)).c_str(), F_OK) != 0 &&
            access((marks + "/" SKIPPED_FOLDER "/" + MarkName(name)).c_str(), F_OK) != 0)
            not_passed.push_back(name);
    printf("%zu of %zu cases passed in one run of the whole program in the order of seed %d "
           "(output: %s)\n",
           cases.size() - not_passed.size(), cases.size(), seed, log_path.c_str());
    if (not_passed.empty())
        return 0;
    if (status == -1)
        printf("the run took longer than %d s\n", BATCH_SECONDS);
    else if (!WIFEXITED(status))
        printf("the run ended by signal %d\n", WTERMSIG(status));
    // Each runs alone next, in its own ctest entry; a case that passes there
    // depends on what ran before it here.
    for (const std::string &name : not_passed)
        printf("did not pass or did not run: %s\n", name.c_str());
    printf("again in this order: GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=%d %s\n", seed, argv0);
    return 1;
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
