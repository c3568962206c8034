// Free space on the volume that holds a path, and the check that a game
// fits on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Bytes available to the user on the volume that holds the path; nothing
// when they cannot be read.
std::optional<uint64_t> diskFree(const std::string &path);

// Empty when need bytes fit in the folder's volume with 2 GiB to spare, else
// the message that says how much to free; what completes "Not enough space
// to ...". Unknown free space, and a need below 1, count as room.
std::string checkSpaceFor(const std::string &folder, int64_t need, const std::string &what);
// The same with the free bytes given.
std::string checkSpaceWith(std::optional<uint64_t> free, int64_t need, const std::string &what);

// Bytes as people read them: "0 GB", "50 MB", "10.0 GB".
std::string gbStr(int64_t bytes);
