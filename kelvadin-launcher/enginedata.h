// The emulator's data folder and its settings file "PCSX2.ini": where they
// are, the only reader and writers of the ini, the fixed keys written before
// every start, the BIOS choice and the seeding from the application.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Ordered (key, value) pairs for the ini writers.
using IniPairs = std::vector<std::pair<std::string, std::string>>;

// Held by every read-change-write of the ini.
extern std::mutex iniLock;

// The emulator executable's folder when it holds "inis", else the
// emulator's usual data folder in the user's home.
std::string engineDataDir();
// Emulator files shipped with the application; empty when there are none.
std::string engineBundleDir();
// The same for a launcher in that folder; empty for an empty folder.
std::string engineBundleDir(const std::string &launcherFolder);
// engineDataDir()/inis/PCSX2.ini
std::string pcsx2IniPath();

// The trimmed value of the first key of the first section matching, both
// ignoring case; empty when the file or key is missing. Takes no lock.
std::string iniValue(const std::string &path, const std::string &section,
                     const std::string &key);
// Merges pairs into one section. Returns the error text, empty on success;
// a missing ini is an error and nothing is created.
std::string setIniKeys(const std::string &path, const std::string &section,
                       const IniPairs &pairs);
// Replaces the whole body of one section. Error text as setIniKeys.
std::string setIniSection(const std::string &path, const std::string &section,
                          const IniPairs &pairs);
// Creates or truncates path with the mode, writes the bytes and flushes them
// to disk. Returns the error text, empty on success.
std::string writeFileSynced(const std::string &path, std::string_view bytes, mode_t mode);
// Through path + ".tmp" (0644) and one rename. A failed write removes the
// temporary file; a failed rename leaves it for a look.
std::string writeThroughTemp(const std::string &path, std::string_view bytes);
// Lines joined by line feeds, through path + ".tmp" and one rename.
std::string writeIniAtomic(const std::string &path, const std::vector<std::string> &lines);

// The fixed user-interface, input, pointer and hotkey keys. Error text of
// the first failing section; "engine ini not found" without an ini.
std::string ensureEngineUIConfig();
// Makes [Filenames] BIOS name an existing file of the BIOS folder. Logs only.
void ensureBiosSelected(const std::string &iniPath);
// Whether the folder holds a ".bin" of at least 3 MiB.
bool biosUsable(const std::string &folder);
// Copies BIOS images and a starting ini from the application when missing.
void seedEngineData();
// The same from a given application engine folder; nothing when empty.
void seedEngineDataFrom(const std::string &bundle);
// Copies the regular files of src into dst. Error text only when src cannot
// be listed or dst cannot be made.
std::string copyDirFiles(const std::string &src, const std::string &dst);
