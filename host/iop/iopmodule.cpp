// The module registry and the loader thread.
#include "host/iop/iopmodule.h"

#include "host/iop/iopcore.h"
#include "host/iop/iopkernel.h"

#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

// Modules register from static initialisers, which may run before this
// file's or the kernel's: the registry is made on first use, under a lock of
// its own.
typedef struct REGISTRY {
    std::mutex lock;
    std::vector<const IOPMODULE *> modules;
} REGISTRY;

static REGISTRY &Registry(void)
{
    static REGISTRY &registry = *new REGISTRY;
    return registry;
}

// "cdrom0:\SYS\STREAM.IRX;1" names the file STREAM.IRX.
static std::string FileName(const char *path)
{
    std::string name = path;
    size_t separator = name.find_last_of("\\/:");
    if (separator != std::string::npos)
        name.erase(0, separator + 1);
    size_t version = name.find(';');
    if (version != std::string::npos)
        name.erase(version);
    return name;
}

void IopRegisterModule(const IOPMODULE *module)
{
    REGISTRY &registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    for (const IOPMODULE *&entry : registry.modules)
        if (strcasecmp(entry->file, module->file) == 0) {
            entry = module;
            return;
        }
    registry.modules.push_back(module);
}

const IOPMODULE *IopFindModule(const char *path)
{
    std::string name = FileName(path);
    REGISTRY &registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    for (const IOPMODULE *entry : registry.modules)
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
        delete loading;
        return -1;
    }
    IopRun();
    IOPHOLD hold = IopHold();
    if (!IopWaitLimited(hold, [loading] { return loading->done; }))
        return -1;
    int result = loading->result;
    delete loading;
    return result;
}
