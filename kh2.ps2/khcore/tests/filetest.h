// Files for the file-system tests: in the host device's folder, and on a
// disc served from a folder inside it.
#pragma once

#include "khcore/khfile.h"

#include <string>

std::string HostFilePath(const std::string &name); // name with slashes
void PutHostFile(const std::string &name, const std::string &bytes);
std::string HostFileBytes(const std::string &name);

// Puts a file on the disc and makes that folder the disc.
void PutDiscFile(const std::string &name, const std::string &bytes);

// The bytes 0, 1, 2, ... 255, 0, 1, ... offset by seed.
std::string Pattern(size_t size, int seed = 0);

// When a case ends, however it ends, files are opened on the host device
// without a current folder again, as at start, which the cases after expect.
class DeviceAsAtStart {
public:
    DeviceAsAtStart() = default;
    ~DeviceAsAtStart()
    {
        khfile_deviceid = KHFILE_HOST;
        KhFileSetCurrentDirectory(nullptr);
    }
    DeviceAsAtStart(const DeviceAsAtStart &) = delete;
    DeviceAsAtStart &operator=(const DeviceAsAtStart &) = delete;
};
