// Free space on the volume that holds a path, and the check that a game
// fits on it.
#include "diskcheck.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>

namespace {

// Room left over after the game, so the drive never fills to the last byte.
const uint64_t spareBytes = 2ull << 30;

} // namespace

std::optional<uint64_t> diskFree(const std::string &path) {
    struct statvfs volume;
    if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
    return static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
}

std::string checkSpaceFor(const std::string &folder, int64_t need, const std::string &what) {
    return checkSpaceWith(diskFree(folder), need, what);
}

std::string checkSpaceWith(std::optional<uint64_t> free, int64_t need, const std::string &what) {
    if (!free || need < 1) return "";
    // Compared as "free - spare >= need" so that no sum can wrap.
    uint64_t wanted = static_cast<uint64_t>(need);
    if (*free >= spareBytes && *free - spareBytes >= wanted) return "";
    // Rounded up to whole megabytes, so a few bytes short never reads "0 MB".
    const uint64_t megabyte = 1 << 20;
    uint64_t shortBy = wanted + spareBytes - *free;
    shortBy = std::min<uint64_t>((shortBy + megabyte - 1) / megabyte * megabyte, INT64_MAX);
    // The room kept spare is named, so that the figures add up.
    return "Not enough space to " + what + ". It needs " + gbStr(need) + " plus " +
           gbStr(static_cast<int64_t>(spareBytes)) + " of room to spare, and this drive has " +
           gbStr(static_cast<int64_t>(*free)) + " free, so please free up about " +
           gbStr(static_cast<int64_t>(shortBy)) + ".";
}

std::string gbStr(int64_t bytes) {
    if (bytes < 1) return "0 GB";
    double gib = static_cast<double>(bytes) / (1 << 30);
    char text[32];
    if (gib < 0.1) std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / (1 << 20));
    else std::snprintf(text, sizeof text, "%.1f GB", gib);
    return text;
}
