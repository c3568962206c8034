// For targets that read a settings file from the config folder: a fresh
// folder for the run, and the input written there as the file.
#pragma once

#include "files.h"
#include "fuzz_folder.h"
#include "settings.h"

#include <cstdint>
#include <fstream>
#include <string>

// Makes the folder and points the config folder at it; once, at start.
inline void useFuzzConfigFolder()
{
    settings.gamesDir = makeFuzzFolder("kd-settings-fuzz") + "/games";
}

inline void writeFuzzConfigFile(const char *file, const uint8_t *data, size_t size)
{
    std::ofstream(configFilePath(file), std::ios::binary | std::ios::trunc).write((const char *)data, size);
}
