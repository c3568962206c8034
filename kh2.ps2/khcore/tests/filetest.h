// Files for the file-system tests: in the host device's folder, and on a
// disc served from a folder inside it.
#pragma once

#include <string>

std::string HostFilePath(const std::string &name); // name with slashes
void PutHostFile(const std::string &name, const std::string &bytes);
std::string HostFileBytes(const std::string &name);

// Puts a file on the disc and makes that folder the disc.
void PutDiscFile(const std::string &name, const std::string &bytes);

// The bytes 0, 1, 2, ... 255, 0, 1, ... offset by seed.
std::string Pattern(size_t size, int seed = 0);
