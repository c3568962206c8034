// A small ISO 9660 disc image for tests of the disc device.
#pragma once

#include <map>
#include <string>

// Each file by its path with slashes ("SYS/IOPRP211.IMG") and its bytes;
// folders are made as the paths need them. Names are recorded as given,
// files with the version ";1". Returns false when the image cannot be
// written.
bool WriteIsoImage(const std::string &image, const std::map<std::string, std::string> &files);
