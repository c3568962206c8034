// The .dat writer of the tests.
#include "writers/datwrite.h"

// Builds an archive in memory by appending, with little-endian words throughout. The header's two
// words start as zeros and are filled in last, because the directory's place and size are known
// only then. SetWord overwrites bytes that must already exist, while PutWord grows the string.
void PutWord(std::string &bytes, unsigned int value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes += (char)(value >> shift);
}

void SetWord(std::string &bytes, size_t offset, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        bytes[offset + i] = (char)(value >> 8 * i);
}

std::string DatArchive(const DatMembers &members)
{
    std::string archive(8, 0);
    std::vector<unsigned int> offsets;
    for (const auto &member : members) {
        offsets.push_back(archive.size());
        archive += member.second;
    }
    unsigned int count = members.size();
    std::string directory, names;
    PutWord(directory, count);
    for (const auto &member : members) {
        // Name offsets count from the directory's start, past the count and three words per
        // member: with two members the first name is at 4 + 24 = 28.
        PutWord(directory, 4 + 12 * count + names.size());
        names += member.first + '\0';
    }
    for (unsigned int offset : offsets)
        PutWord(directory, offset);
    for (const auto &member : members)
        PutWord(directory, member.second.size());
    directory += names;
    SetWord(archive, 0, archive.size());
    SetWord(archive, 4, directory.size());
    return archive + directory;
}
