// Free space on the volume that holds a path.
#include "diskcheck.h"

#include <sys/statvfs.h>

std::optional<uint64_t> diskFree(const std::string &path) {
    struct statvfs volume;
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    return static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
}
