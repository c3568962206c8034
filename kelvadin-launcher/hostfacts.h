// Host facts: processor, memory, system version and free disk space, as the
// picture ladder and the start-up report use them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The platform's name wherever the launcher sends or shows it.
inline constexpr const char *hostOS = "linux";

// Fact name to text; a fact that could not be read is absent.
std::map<std::string, std::string> hostSpecs();

// Whole GiB of a byte count, the fraction dropped.
std::string gibText(uint64_t bytes);
// Installed memory in whole GiB, empty when it cannot be read or is under 1.
std::string ramGB();
// The distribution's pretty name, empty when there is none.
std::string osVersion();
// A value of an os-release file, its quotes and escapes undone; empty when
// the key is absent.
std::string osReleaseValue(std::string_view text, std::string_view key);
// The processor brand from /proc/cpuinfo's text, empty when it names none.
std::string cpuBrand(std::string_view cpuinfo);
