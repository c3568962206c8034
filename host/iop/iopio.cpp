// The IOP's file calls, passed to the file devices read only.
#include "host/iop/iopio.h"

#include "host/hostfile.h"

#include <atomic>
#include <cerrno>

static std::atomic<bool> failing_open;

void IopIoFailOpen(int failing) { failing_open = failing != 0; }

namespace iop {

int open(const char *path, int flags)
{
    if (failing_open)
        return -EIO;
    if (flags != IOP_O_RDONLY)
        return -EROFS;
    return HostFileOpen(path, HOST_FILE_READ);
}

int close(int fd) { return HostFileClose(fd); }

int read(int fd, void *data, int size) { return HostFileRead(fd, data, size); }

int lseek(int fd, int offset, int whence) { return HostFileSeek(fd, offset, whence); }

} // namespace iop
