// Console output with an optional capture, and the halt and exit of a program.
#include "host/hostconsole.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

// IOP threads print too.
static std::mutex console_lock;
static bool capturing;
static std::string captured;
static void (*halt_hook)(void);
static void (*exit_hook)(int status);

void HostConsolePrint(const char *text)
{
    std::lock_guard<std::mutex> hold(console_lock);
    fputs(text, stdout);
    if (capturing)
        captured += text;
}

void HostConsoleCapture(int on)
{
    std::lock_guard<std::mutex> hold(console_lock);
    capturing = on != 0;
    if (capturing)
        captured.clear();
}

const char *HostConsoleCaptured(void)
{
    std::lock_guard<std::mutex> hold(console_lock);
    return captured.c_str();
}

void HostSetHaltHook(void (*hook)(void)) { halt_hook = hook; }

void HostSetExitHook(void (*hook)(int status)) { exit_hook = hook; }

void HostHalt(void)
{
    if (halt_hook)
        halt_hook();
    // The console freezes with its output on screen; nothing else may run.
    fflush(stdout);
    _exit(HOST_HALT_STATUS);
}

void HostExit(int status)
{
    if (exit_hook)
        exit_hook(status);
    exit(status);
}
