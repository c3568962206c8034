// The I/O processor's answers: accepted, done and ready, after as many
// "not yet" answers as a test asks for.
#include "host/hostiop.h"

#include "host/hostfile.h"
#include "host/iop/iopkernel.h"
#include "host/iop/iopmodule.h"

#include <cerrno>
#include <string>

// Answers the game's start-up requests to the I/O processor and leaves a line for each in one
// trace string. Reboot, reboot completion and disc readiness share a countdown that can put them
// off; module loading goes on to start a registered module on the IOP.
static std::string trace;
static int busy_answers;
static int modules_loaded;

static void Trace(const std::string &line) { trace += line + "\n"; }

// Whether a waiting request is answered now; traced either way.
static int Answer(const std::string &request)
{
    // With busy_answers at 2, the next two requests of whatever kind answer 0 and the third
    // answers 1.
    int done = busy_answers <= 0;
    if (!done)
        busy_answers--;
    Trace(request + (done ? "" : " (not yet)"));
    return done;
}

void HostSifInitRpc(void) { Trace("rpc init"); }

void HostCdInit(void) { Trace("cd init"); }

int HostSifRebootIop(const char *image)
{
    int accepted = Answer(std::string("reboot ") + image);
    if (accepted)
        IopReboot();
    return accepted;
}

int HostSifSyncIop(void) { return Answer("reboot done"); }

void HostCdMediaMode(int media) { Trace(media == HOST_CD_MEDIA_DVD ? "media dvd" : "media cd"); }

void HostFsReset(void) { Trace("fs reset"); }

int HostCdDiskReady(void) { return Answer("disc ready"); }

int sceSifLoadModule(const char *path, int, const char *)
{
    // Opened only to learn whether the file exists; one that is no registered module still gets a
    // trace line and an id.
    int fd = HostFileOpen(path, HOST_FILE_READ);
    if (fd < 0) {
        Trace(std::string("module ") + path + " missing");
        return -ENOENT;
    }
    HostFileClose(fd);
    const IOPMODULE *module = IopFindModule(path);
    if (module && IopStartModule(module) != IOP_MODULE_RESIDENT) {
        Trace(std::string("module ") + path + " not resident");
        return -ENOEXEC;
    }
    Trace(std::string("module ") + path);
    // Failed loads use up no id.
    return ++modules_loaded;
}

int HostMcInit(void)
{
    Trace("mc init");
    return 0;
}

int HostPadInit(int)
{
    Trace("pad init");
    return 1;
}

// The pointer holds only until the trace next changes.
const char *HostIopTrace(void) { return trace.c_str(); }

void HostIopTraceClear(void) { trace.clear(); }

void HostIopSetBusyAnswers(int count) { busy_answers = count; }
