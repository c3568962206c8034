// Errors, warnings and numbered debug messages, each naming the source that
// raised it. A prolog records the location and hands back the reporter, which
// the caller calls at once: KhErrorProlog(path, __LINE__)("format", ...).
#pragma once

// The reporters: KhErrorFunction, KhWarningFunction and KhDebugMsgFunction.
typedef void (*KHERRORFN)(const char *format, ...) __attribute__((noreturn, format(printf, 1, 2)));
typedef void (*KHWARNINGFN)(const char *format, ...) __attribute__((format(printf, 1, 2)));
typedef void (*KHDEBUGMSGFN)(const char *format, ...) __attribute__((format(printf, 1, 2)));

KHERRORFN KhErrorProlog(const char *path, int line);
KHWARNINGFN KhWarningProlog(const char *path, int line);
KHDEBUGMSGFN KhDebugMsgProlog(const char *path, int line);

void KhAssertMsg(const char *path, int line, const char *condition);

extern int errmsg_to_file; // debug messages go to kh2.err instead of the console
extern int allow_printf;   // off: nothing reaches the console

// The engine's assertion: a failed condition is an "assert" error, which halts.
#define KH_ASSERT(path, condition)                                                                 \
    do {                                                                                           \
        if (!(condition))                                                                          \
            KhErrorProlog(path, __LINE__)("assert");                                               \
    } while (0)
