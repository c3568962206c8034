// Free space on the volume that holds a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Bytes available to the user on the volume that holds the path; nothing
// when they cannot be read.
std::optional<uint64_t> diskFree(const std::string &path);
