// Where a picture written for a person to look at goes: the build's pictures
// folder, so that checkouts testing at once keep their own.
#pragma once

#include <string>

std::string PicturePath(const std::string &name);
