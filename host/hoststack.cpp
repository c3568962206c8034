// The console-stack runner: one extra context whose stack lies in main memory.
#include "host/hoststack.h"

#include "host/hostmem.h"

#include <cstdint>
#include <exception>
#include <ucontext.h>

typedef struct StackCall {
    void (*body)(void *arg);
    void *arg;
    std::exception_ptr error;
} StackCall;

static bool on_console_stack;

// makecontext passes int arguments; an i386 pointer fits in one.
static void ConsoleStackEntry(int call_address)
{
    StackCall *call = (StackCall *)(uintptr_t)(unsigned int)call_address;
    try {
        call->body(call->arg);
    } catch (...) {
        // An exception cannot unwind across the context switch.
        call->error = std::current_exception();
    }
}

void HostRunOnConsoleStack(void (*body)(void *arg), void *arg)
{
    if (on_console_stack) {
        body(arg);
        return;
    }
    HostMapConsoleMemory();

    StackCall call = {body, arg, nullptr};
    ucontext_t caller, console;
    getcontext(&console);
    console.uc_stack.ss_sp = (void *)HOST_CONSOLE_STACK;
    console.uc_stack.ss_size = HOST_CONSOLE_STACK_SIZE;
    console.uc_link = &caller;
    makecontext(&console, (void (*)(void))ConsoleStackEntry, 1, (int)(uintptr_t)&call);

    on_console_stack = true;
    swapcontext(&caller, &console);
    on_console_stack = false;
    if (call.error)
        std::rethrow_exception(call.error);
}
