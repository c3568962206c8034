// The picture-quality ladder: the user's choice, the automatic rung and the
// emulator keys that carry them.
#pragma once

#include "enginedata.h"
#include "web.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// "picture-auto.json": where the automatic choice stands on the ladder.
struct gfxAutoState {
    std::string rung;             // empty when unset
    std::string ceiling;          // the first guess: the ladder never climbs above it
    std::vector<int64_t> loads;   // processor loads in percent, at most 3, oldest first
    int64_t drops = 0;            // times the ladder went down
    std::string note;             // message about the last move, empty once seen
    int64_t updated = 0;          // Unix seconds of the last write
    double lastCPU = 0;           // processor seconds of the last recorded game
};

// The machine facts the ladder reads: hostSpecs, unless a test sets its own.
extern std::function<std::map<std::string, std::string>()> gfxHostFacts;

// The stored choice key; "auto" when none or not one of the five.
std::string gfxChoice();
// Stores a choice key. Error text, empty on success: "unknown picture
// setting" for any other text.
std::string setGfxChoice(const std::string &key);

// The automatic state; empty when the file is missing or does not decode.
gfxAutoState gfxAutoLoad();
// Stamps "updated" and writes the state; write failures are ignored.
void gfxAutoSave(gfxAutoState state);

// The rung to use now: the fixed choice, the automatic rung, or a first
// guess from the machine facts that is saved as rung and ceiling.
std::string gfxRung();
// The first guess from the processor brand, logical processors and memory
// in GiB (0 when unknown).
std::string gfxGuess(std::string_view brand, int logicalProcessors, int memoryGiB);
// Whether a model word of the lower-cased brand is digits followed by one
// of the suffixes ("i7-9750h" ends in "h").
bool gfxHasSuffix(std::string_view brand, const std::vector<std::string_view> &suffixes);
// Section "EmuCore/GS" with the rung's nine keys; an unknown rung gets the
// lowest rung's values.
IniPairs gfxSettings(const std::string &rung);
// The name shown for a rung; any other value unchanged.
std::string gfxRungName(const std::string &rung);

// Writes the fixed and rung picture keys. Error text, empty on success.
std::string applyPictureSettings();
// Feeds the ladder with the processor and wall seconds of a game just ended.
void gfxRecordSession(double cpuSeconds, double wallSeconds);

void apiPicture(const Request &req, Response &res);
void apiPictureSet(const Request &req, Response &res);
void apiPictureSeen(const Request &req, Response &res);
