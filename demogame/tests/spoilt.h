// A play level's file spoilt the ways the level tests try: gone, empty, cut
// to half and a byte, or its first word made huge.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

enum Spoilt { MISSING, EMPTY, CUT, DAMAGED, INTACT };
inline const Spoilt spoilings[] = {MISSING, EMPTY, CUT, DAMAGED};

// A new folder of this run's own in the tests' temporary folder, so two
// checkouts testing at once never copy into one.
inline std::filesystem::path RunOwnFolder(const std::string &name)
{
    std::string pattern = (std::filesystem::path(testing::TempDir()) / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "no folder " << pattern;
    return pattern;
}

// The bytes as spoilt; none for a missing file.
inline std::string Spoil(std::string bytes, Spoilt how)
{
    if (how == MISSING || how == EMPTY)
        return "";
    if (how == CUT)
        bytes.resize(bytes.size() / 2 + 1);
    else if (how == DAMAGED && bytes.size() >= 4)
        bytes.replace(0, 4, "\xff\xff\xff\x7f", 4);
    return bytes;
}

// The level's folder of the disc copied under root, its file of the
// extension spoilt: from whole, or from the file's own bytes when whole is
// empty.
inline void CopyLevelSpoilt(const std::filesystem::path &root, const char *disc, int level, const char *extension,
                            Spoilt how, const std::string &whole = "")
{
    namespace fs = std::filesystem;
    char base[8], folder[32];
    snprintf(base, sizeof base, "LEV%02d", level);
    snprintf(folder, sizeof folder, "LEVELS/A/%s", base);
    fs::remove_all(root);
    fs::create_directories(root / folder);
    fs::copy(fs::path(disc) / folder, root / folder, fs::copy_options::recursive);
    fs::path file = root / folder / (std::string(base) + extension);
    std::string bytes = whole;
    if (bytes.empty() && fs::exists(file)) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(file);
    if (how != MISSING)
        std::ofstream(file, std::ios::binary) << Spoil(bytes, how);
}
