// Writes .dat archives for tests: a header, the members' data in order, then
// the directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> DatMembers; // path, bytes

std::string DatArchive(const DatMembers &members);

// Little-endian words, as the engine's files hold them.
void PutWord(std::string &bytes, unsigned int value);
void SetWord(std::string &bytes, size_t offset, unsigned int value);
