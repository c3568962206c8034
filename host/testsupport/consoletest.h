// Support shared by the 32-bit tests: bodies on the console stack, fresh
// processes for engine state that lasts the whole run, halts and exits as
// exceptions, and the console's captured output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Thrown by the halt and exit hooks that every test program installs.
struct HostHalted {};
struct HostExited {
    int status;
};

void RunOnConsoleStack(const std::function<void()> &body);

// A test whose body runs on the console stack, as engine code that builds
// DMA packets needs.
#define CONSOLE_TEST(suite, name)                                                                  \
    static void suite##_##name##_OnConsoleStack();                                                 \
    TEST(suite, name) { RunOnConsoleStack(suite##_##name##_OnConsoleStack); }                      \
    static void suite##_##name##_OnConsoleStack()

// Runs body in a new copy of the test program, where engine state kept for
// the whole run (the first report, the debug counter, one-time set-ups)
// starts as at boot: the copy runs the current test from its start, and there
// this call runs body. Call it first thing in a test.
void InFreshProcess(const std::function<void()> &body);

// Forks, before anything else runs, the idle copy of the program that fresh
// processes are forked from; run is the test program's main.
void StartFreshProcessServer(int (*run)(int argc, char **argv), char *argv0);

// Runs the whole test program once in a process of its own, its cases in a
// shuffled order (GTEST_RANDOM_SEED's, else seed 1's, the same each run),
// and marks each case that passed with an empty file in the folder marks
// named after it, a '/' in the name as '%'. Its output: "<marks>.log".
// Fails, naming the seed, when a case did not pass or did not run there:
// each case must set up what it needs and put back what it changes.
// run is the test program's main. A case's ctest entry passes on its mark
// (host/testsupport/batchcase) rather than start the emulator again.
int RunCaseBatch(int (*run)(int argc, char **argv), char *argv0, const std::string &marks);

// Captures the console while it lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::string Text() const;
    // Each line's message, the text after the reporter's "file(line) : ".
    std::vector<std::string> Messages() const;
};
