// Memory cards as host folders. A request is kept as issued and carried out
// when it is collected, as the card works on the caller's buffer until then.
#include "host/hostmc.h"

#include "host/hostfile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

typedef struct McRequest {
    int function;
    int port, slot; // open and delete
    std::string name;
    int mode;
    int fd;
    void *buffer; // read and write
    int size;
    int offset, origin;
} McRequest;

typedef struct McFile {
    int in_use;
    int host_fd;
    int port, slot;
    int mode;
} McFile;

static McRequest pending; // MC_FUNC_NONE when nothing waits
static McFile files[HOST_MC_MAX_OPEN];
static std::string root;
static std::string card_folder;
static int failures[HOST_MC_PORTS][HOST_MC_SLOTS];

static int ValidCard(int port, int slot)
{
    return port >= 0 && port < HOST_MC_PORTS && slot >= 0 && slot < HOST_MC_SLOTS;
}

void HostMcSetRoot(const char *folder) { root = folder ? folder : ""; }

const char *HostMcCardFolder(int port, int slot)
{
    std::string base = root.empty() ? std::string(HostFileHostRoot()) + "/memcards" : root;
    card_folder = base + "/port" + std::to_string(port) + "-slot" + std::to_string(slot);
    return card_folder.c_str();
}

void HostMcFail(int port, int slot, int result)
{
    if (ValidCard(port, slot))
        failures[port][slot] = result;
}

static int Issue(const McRequest &request)
{
    if (pending.function != MC_FUNC_NONE)
        return MC_ERROR_BUSY;
    pending = request;
    return 0;
}

int HostMcOpen(int port, int slot, const char *name, int mode)
{
    return Issue({MC_FUNC_OPEN, port, slot, name ? name : "", mode, -1, nullptr, 0, 0, 0});
}

int HostMcClose(int fd) { return Issue({MC_FUNC_CLOSE, 0, 0, "", 0, fd, nullptr, 0, 0, 0}); }

int HostMcSeek(int fd, int offset, int origin)
{
    return Issue({MC_FUNC_SEEK, 0, 0, "", 0, fd, nullptr, 0, offset, origin});
}

int HostMcRead(int fd, void *buffer, int size)
{
    return Issue({MC_FUNC_READ, 0, 0, "", 0, fd, buffer, size, 0, 0});
}

int HostMcWrite(int fd, const void *buffer, int size)
{
    return Issue({MC_FUNC_WRITE, 0, 0, "", 0, fd, (void *)buffer, size, 0, 0});
}

int HostMcDelete(int port, int slot, const char *name)
{
    return Issue({MC_FUNC_DELETE, port, slot, name ? name : "", 0, -1, nullptr, 0, 0, 0});
}

// A card path: folders separated by slashes from the card's root; no
// empty, "." or ".." parts, so nothing outside the card's folder is named.
static int HostPath(int port, int slot, const std::string &name, std::string *path)
{
    std::string inside = name[0] == '/' ? name.substr(1) : name;
    if (inside.empty())
        return 0;
    for (size_t start = 0; start <= inside.size();) {
        size_t end = inside.find('/', start);
        if (end == std::string::npos)
            end = inside.size();
        std::string part = inside.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return 0;
        start = end + 1;
    }
    std::error_code ignored;
    std::filesystem::create_directories(HostMcCardFolder(port, slot), ignored);
    *path = std::string(HostMcCardFolder(port, slot)) + "/" + inside;
    return 1;
}

static int ErrorFromErrno(void)
{
    return errno == ENOENT || errno == ENOTDIR ? MC_ERROR_NOT_FOUND : MC_ERROR_DENIED;
}

static int Open(const McRequest &request)
{
    std::string path;
    if (!HostPath(request.port, request.slot, request.name, &path))
        return MC_ERROR_DENIED;
    int fd = 0;
    while (fd < HOST_MC_MAX_OPEN && files[fd].in_use)
        fd++;
    if (fd == HOST_MC_MAX_OPEN)
        return MC_ERROR_TOO_MANY_OPEN;
    static const int access[] = {0, O_RDONLY, O_WRONLY, O_RDWR};
    int access_bits = request.mode & MC_RDWR;
    if (!access_bits)
        return MC_ERROR_DENIED;
    int host_fd = open(path.c_str(), access[access_bits] | (request.mode & MC_CREATE ? O_CREAT : 0), 0644);
    if (host_fd < 0)
        return ErrorFromErrno();
    struct stat status;
    if (fstat(host_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(host_fd);
        return MC_ERROR_DENIED;
    }
    files[fd] = {1, host_fd, request.port, request.slot, request.mode};
    return fd;
}

static McFile *File(int fd)
{
    return fd >= 0 && fd < HOST_MC_MAX_OPEN && files[fd].in_use ? &files[fd] : nullptr;
}

static int Delete(const McRequest &request)
{
    std::string path;
    if (!HostPath(request.port, request.slot, request.name, &path))
        return MC_ERROR_DENIED;
    if (unlink(path.c_str()) == 0 || (errno == EISDIR && rmdir(path.c_str()) == 0))
        return 0;
    return ErrorFromErrno();
}

static int OnFile(const McRequest &request)
{
    McFile *file = File(request.fd);
    if (!file)
        return MC_ERROR_DENIED;
    if (int failure = failures[file->port][file->slot])
        return failure;
    int done = -1;
    switch (request.function) {
    case MC_FUNC_CLOSE:
        close(file->host_fd);
        file->in_use = 0;
        return 0;
    case MC_FUNC_SEEK: {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (request.origin < MC_FROM_START || request.origin > MC_FROM_END)
            return MC_ERROR_DENIED;
        done = (int)lseek(file->host_fd, request.offset, whence[request.origin]);
        break;
    }
    case MC_FUNC_READ:
        if (!(file->mode & MC_READ) || request.size < 0)
            return MC_ERROR_DENIED;
        done = (int)read(file->host_fd, request.buffer, request.size);
        break;
    case MC_FUNC_WRITE:
        if (!(file->mode & MC_WRITE) || request.size < 0)
            return MC_ERROR_DENIED;
        done = (int)write(file->host_fd, request.buffer, request.size);
        break;
    }
    return done < 0 ? MC_ERROR_DENIED : done;
}

static int CarryOut(const McRequest &request)
{
    if (request.function == MC_FUNC_OPEN || request.function == MC_FUNC_DELETE) {
        if (!ValidCard(request.port, request.slot))
            return MC_ERROR_CARD;
        if (int failure = failures[request.port][request.slot])
            return failure;
        return request.function == MC_FUNC_OPEN ? Open(request) : Delete(request);
    }
    return OnFile(request);
}

int HostMcSync(int, int *function, int *result)
{
    if (pending.function == MC_FUNC_NONE)
        return MC_SYNC_NONE;
    int outcome = CarryOut(pending);
    if (function)
        *function = pending.function;
    if (result)
        *result = outcome;
    pending = McRequest{};
    return MC_SYNC_DONE;
}
