// Files of the host device folder.
#include "host/hostfolder.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

// Keeps one folder path for the whole process and opens, writes and closes a file under it on each
// call.
static std::string host_folder = ".";

void HostFolderSet(const char *path) { host_folder = path; }

const char *HostFolderGet(void) { return host_folder.c_str(); }

int HostFolderWrite(const char *name, const char *data, int length, int append)
{
    std::string path = host_folder + "/" + name;
    int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0)
        return 0;
    ssize_t written = write(fd, data, length);
    close(fd);
    // A short write returns 0 too, though its bytes stay in the file.
    return written == length;
}
