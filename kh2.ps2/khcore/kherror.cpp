// The reporters behind the prologs, and the error file kh2.err.
#include "khcore/kherror.h"

#include "host/hostconsole.h"
#include "khcore/khfile.h"
#include "khcore/khstring.h"

#include <cstdarg>
#include <cstdio>

enum {
    PREFIX_LIMIT = 255,
    ERROR_LIMIT = 4095,
    WARNING_LIMIT = 1023,
    DEBUG_LINE_LIMIT = 1023, // prefix, message and line end together
};

int errmsg_to_file;
int allow_printf = 1;

static const char *errfilepath;
static const char *errfile;
static int errline;
static int first_report_done;
static int debug_count;
static int quiet; // set while a debug message is written to the error file

static void RecordLocation(const char *path, int line)
{
    errline = line;
    errfilepath = path;
    errfile = path;
    for (const char *c = path; *c; c++)
        if (*c == '\\')
            errfile = c + 1;
}

static const char error_file[] = "kh2.err";

// The first report of a run empties the error file. Opening it raises
// reports of its own, so the caller's location is kept aside meanwhile.
static void FirstReport(void)
{
    if (first_report_done)
        return;
    first_report_done = 1;
    const char *path = errfilepath;
    int line = errline;
    KHFILE file = KhFileOpen(error_file, KHFILE_WRITE);
    if (file)
        KhFileClose(file);
    RecordLocation(path, line);
}

// The file system's own messages about this file would come back here.
static void AppendToErrorFile(const char *line)
{
    quiet = 1;
    KHFILE file = KhFileOpen(error_file, KHFILE_APPEND);
    if (file)
        KhFileSeek(file, 0, KHFILE_FROM_END);
    else
        file = KhFileOpen(error_file, KHFILE_WRITE);
    if (file) {
        KhFileWrite(file, line, KhStrLen(line));
        KhFileClose(file);
    }
    quiet = 0;
}

static void Print(const char *text)
{
    if (allow_printf)
        HostConsolePrint(text);
}

// Prefix, message and line end, each cut to its limit.
static void Report(const char *kind, int limit, const char *format, va_list args)
{
    char prefix[PREFIX_LIMIT + 1];
    char message[ERROR_LIMIT + 1];
    FirstReport();
    snprintf(prefix, sizeof prefix, "%s - %s(%d) : ", kind, errfile, errline);
    vsnprintf(message, limit + 1, format, args);
    Print(prefix);
    Print(message);
    Print("\n");
}

// In this form the attribute is part of the type, as KHERRORFN wants with every compiler.
__attribute__((noreturn)) static void KhErrorFunction(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Report("KhError", ERROR_LIMIT, format, args);
    va_end(args);
    HostHalt();
}

static void KhWarningFunction(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Report("KhWarning", WARNING_LIMIT, format, args);
    va_end(args);
}

static void KhDebugMsgFunction(const char *format, ...)
{
    if (quiet)
        return;
    FirstReport();

    char line[DEBUG_LINE_LIMIT + 1];
    debug_count++;
    int length = snprintf(line, PREFIX_LIMIT + 1, "%05d KhDebugMsg - %s(%d) : ", debug_count,
                          errfile, errline);
    if (length > PREFIX_LIMIT)
        length = PREFIX_LIMIT;
    va_list args;
    va_start(args, format);
    // Room is kept for the line end, which every line carries.
    int room = DEBUG_LINE_LIMIT - 2 - length;
    vsnprintf(line + length, room + 1, format, args);
    va_end(args);
    KhStrCat(line, "\r\n");

    if (errmsg_to_file)
        AppendToErrorFile(line);
    else
        Print(line);
}

KHERRORFN KhErrorProlog(const char *path, int line)
{
    RecordLocation(path, line);
    return KhErrorFunction;
}

KHWARNINGFN KhWarningProlog(const char *path, int line)
{
    RecordLocation(path, line);
    return KhWarningFunction;
}

KHDEBUGMSGFN KhDebugMsgProlog(const char *path, int line)
{
    RecordLocation(path, line);
    return KhDebugMsgFunction;
}

void KhAssertMsg(const char *path, int line, const char *condition)
{
    char text[PREFIX_LIMIT + ERROR_LIMIT + 1];
    snprintf(text, sizeof text, "KhAssert - %s(%d) : assert(%s) failed!", path, line, condition);
    Print(text);
}
