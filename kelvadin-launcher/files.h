// Whole-file reads and writes of the launcher's small files.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The path of a file in the config folder.
std::string configFilePath(const char *name);

// Whether something exists at the path (a link is followed).
bool fileExists(const std::string &path);

// The file's bytes; false when it cannot be read.
bool readFileBytes(const std::string &path, std::string &bytes);

// Writes the bytes to a fresh temporary file beside path, created with the
// mode, and renames it over path. A reader never sees half a file, and a
// file holding a secret never exists with a wider mode, even when an older
// one had it. False when any step failed; path is then unchanged.
bool replaceFile(const std::string &path, std::string_view bytes, mode_t mode);

// Removes the temporary copies that writes killed part-way left in the
// folder; those written within the last minute may still be in use.
void removeLeftoverTemporaries(const std::string &folder);

// What became of one load-change-save of a stored file: saved, refused by
// the change (nothing saved), or not written.
enum class StoreChange { saved, refused, unwritten };

// Writes a file of the config folder through replaceFile, creating the
// folder (0755) first when it is missing. False when the write failed.
bool writeConfigFile(const char *name, std::string_view bytes, mode_t mode);
