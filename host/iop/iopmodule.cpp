// The module registry and the loader thread.
#include "host/iop/iopmodule.h"

#include "host/iop/iopcore.h"
#include "host/iop/iopkernel.h"

#include <strings.h>
#include <string>
#include <vector>

// Maps file names to module entries and runs an entry's start on a new IOP thread. Registering and
// finding scan one list under the IOP lock. Starting passes a heap record to the loader thread,
// lets IOP threads run, then waits for the record's done flag.
static std::vector<const IOPMODULE *> &registry = *new std::vector<const IOPMODULE *>;

// "cdrom0:\SYS\STREAM.IRX;1" names the file STREAM.IRX.
static std::string FileName(const char *path)
{
    std::string name = path;
    size_t separator = name.find_last_of("\\/:");
    // The directory goes first, so a semicolon inside it cannot cut the name short.
    if (separator != std::string::npos)
        name.erase(0, separator + 1);
    size_t version = name.find(';');
    if (version != std::string::npos)
        name.erase(version);
    return name;
}

void IopRegisterModule(const IOPMODULE *module)
{
    IOPHOLD hold = IopHold();
    for (const IOPMODULE *&entry : registry)
        if (strcasecmp(entry->file, module->file) == 0) {
            entry = module;
            return;
        }
    registry.push_back(module);
}

const IOPMODULE *IopFindModule(const char *path)
{
    std::string name = FileName(path);
    IOPHOLD hold = IopHold();
    for (const IOPMODULE *entry : registry)
        if (strcasecmp(entry->file, name.c_str()) == 0)
            return entry;
    return nullptr;
}

typedef struct LOADING {
    const IOPMODULE *module;
    int result;
    bool done;
} LOADING;

static void Loader(void *argument)
{
    LOADING *loading = (LOADING *)argument;
    int result = loading->module->start();
    // Taken only once start has returned; result and done then change together under the lock the
    // waiter checks them with.
    IOPHOLD hold = IopHold();
    loading->result = result;
    loading->done = true;
    IopNotify();
}

// A start that never returns keeps its record: its thread may still end.
int IopStartModule(const IOPMODULE *module)
{
    IopEnterFromGame();
    LOADING *loading = new LOADING{module, -1, false};
    int loader = iop::CreateThread(iop::IOP_THREAD_ATTR_C, Loader, iop::IOP_PRIORITY_HIGHEST, 4096);
    if (loader < 0 || iop::StartThread(loader, loading) < 0) {
        // The loader never ran, so nothing else holds the record.
        delete loading;
        return -1;
    }
    IopRun();
    IOPHOLD hold = IopHold();
    if (!IopWaitLimited(hold, [loading] { return loading->done; }))
        return -1;
    int result = loading->result;
    // The loader sets done in its last use of the record, so it can go now.
    delete loading;
    return result;
}
