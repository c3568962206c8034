// The demo disc's making: the helpers every part of the disc program shares
// and the parts it runs, each writing its files into the disc folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A file's path as the game names it ("levels\a\lev01\lev01.gsc") becomes
// its path in the folder: upper case, slashes, each name checked to be 8.3.
// Returns an empty string for a name the disc cannot hold.
std::string DiscFileName(const std::string &game_path);

// Writes bytes to the file the game path names under the disc folder,
// making its folders; false (with a message) when it cannot.
bool WriteDiscFile(const std::string &disc, const std::string &game_path, const std::string &bytes);

// Writes a file on this machine, making its folders; false (with a message)
// when it cannot.
bool WriteHostFile(const std::string &path, const std::string &bytes);

// The fruit tick (row 3 of the sound file table) rings at two partials off
// the music's scale, so a check can hear it over any piece.
enum { FRUIT_TICK_ROW = 3 };
constexpr double FRUIT_TICK_HERTZ = 2150.0, FRUIT_TICK_UPPER_HERTZ = 2870.0;

// The engine started over a work folder on this machine, so that the
// engine's own writers can run: KhGScnConvertScene, KhGHGWrite,
// KhAnimDataWrite write there through the host device ("host:" names).
void StartDiscEngine(const std::string &work);
// A file the engine wrote into the work folder; empty when there is none.
std::string WorkFileBytes(const std::string &name);
// A source scene (the writers' KH20 blocks) converted into a game scene's
// bytes; empty (with a message) when it does not convert.
std::string ConvertScene(const std::string &source);

// The parts, each false when a file could not be written.
bool WriteSoundFiles(const std::string &disc);
bool WriteSharedFiles(const std::string &disc);
bool WriteObjectScenes(const std::string &disc);
bool WriteCharacters(const std::string &disc);
// The vehicles' still models, added to the character archive's members.
void AddVehicleModels(std::vector<std::pair<std::string, std::string>> *members);
bool WriteTitlesLevel(const std::string &disc);
bool WriteHubLevel(const std::string &disc);
bool WriteLevel1(const std::string &disc);
bool WriteLevel12(const std::string &disc);
bool WriteLevel0(const std::string &disc);
bool WriteLevel13(const std::string &disc);
bool WriteLevel17(const std::string &disc);
bool WriteGameOverLevel(const std::string &disc);
// The pad scripts and checks of the game played from the disc, into a
// folder of their own beside the disc.
bool WriteRoadScripts(const std::string &disc, const std::string &scripts);
