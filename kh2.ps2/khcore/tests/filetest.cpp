// Host-side file helpers of the tests.
#include "khcore/tests/filetest.h"

#include "host/hostfile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::string HostFilePath(const std::string &name) { return std::string(HostFileHostRoot()) + "/" + name; }

static void PutFile(const std::string &path, const std::string &bytes)
{
    // An ofstream creates the file but not its folders, so these come first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

void PutHostFile(const std::string &name, const std::string &bytes) { PutFile(HostFilePath(name), bytes); }

std::string HostFileBytes(const std::string &name)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream file(HostFilePath(name), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void PutDiscFile(const std::string &name, const std::string &bytes)
{
    PutFile(HostFilePath("disc/" + name), bytes);
    HostFileSetDiscRoot(HostFilePath("disc").c_str());
}

std::string Pattern(size_t size, int seed)
{
    std::string bytes(size, 0);
    // The cast wraps at 256: seed 255 gives the bytes 255, 0, 1 and so on.
    for (size_t i = 0; i < size; i++)
        bytes[i] = (char)(i + seed);
    return bytes;
}
