// Free space on the volume that holds a path, and the check that a game
// fits on it.
#include "diskcheck.h"

#include <sys/statvfs.h>

#include <cstdio>

namespace {

const uint64_t gigabyte = 1ull << 30;
// Room left over after the game, so the drive never fills to the last byte.
const uint64_t spareBytes = 2 * gigabyte;

// A figure of a message in whole megabytes or in tenths of a gigabyte.
struct Unit {
    uint64_t size;  // bytes in a gigabyte divided by the figures in one
    std::string (*text)(uint64_t figure);

    uint64_t down(uint64_t bytes) const { return bytes / gigabyte * size + bytes % gigabyte * size / gigabyte; }
    uint64_t up(uint64_t bytes) const { return down(bytes) + (bytes % gigabyte * size % gigabyte != 0); }
};

// "12,288 MB"
std::string megabytesText(uint64_t megabytes) {
    std::string digits = std::to_string(megabytes), grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped + " MB";
}

// "10.5 GB" from 105 tenths.
std::string gigabytesText(uint64_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

const Unit megabytes{1024, megabytesText};
const Unit tenthsOfGigabytes{10, gigabytesText};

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
    // All four figures in one unit, the need rounded up, the free space
    // down and the shortfall their difference: figures rounded each on its
    // own could read as enough ("needs 80 MB plus 2.0 GB, has 2.0 GB free").
    // Whole megabytes unless the game and the shortfall both come to a
    // gigabyte or more.
    bool small = wanted < gigabyte || wanted + spareBytes - *free < gigabyte;
    const Unit &unit = small ? megabytes : tenthsOfGigabytes;
    uint64_t needs = unit.up(wanted), spare = unit.down(spareBytes), has = unit.down(*free);
    // The spare room is named, so that the figures add up.
    return "Not enough space to " + what + ". It needs " + unit.text(needs) + " plus " + unit.text(spare) +
           " of room to spare, and this drive has " + unit.text(has) + " free, so please free up about " +
           unit.text(needs + spare - has) + ".";
}

std::string gbStr(int64_t bytes) {
    if (bytes < 1) return "0 GB";
    double gib = static_cast<double>(bytes) / (1 << 30);
    char text[32];
    if (gib < 0.1) std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / (1 << 20));
    else std::snprintf(text, sizeof text, "%.1f GB", gib);
    return text;
}
