// A fuzz run's own folder for the files its target writes, removed when the
// run ends; an input that crashes the target leaves it for a look.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Once, at start.
inline std::string makeFuzzFolder(const std::string &prefix)
{
    static std::string folder;
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(name.data()))
        abort();
    folder = name;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return folder;
}
