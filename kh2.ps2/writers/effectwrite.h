// Effect files of any version, written by the format's field rules: the
// type records (in their file or memory-card form), the old pointer table
// and the placed-emitter sections. The demo disc writes version 10; the
// tests write every version.
#pragma once

#include "gamelib/edptl/edptl.h"

#include <string>
#include <vector>

std::string EffectRecord(const EffectType &type, int version, bool card = false);

// Emitters: before version 5 the 192 fixed slots (a slot of the list or
// free), from 5 the counted records of the slots given.
std::string EmitterSection(const std::vector<PlacedEmitter> &emitters, int version);

// Version, count (from version 2), records and, before version 4, a pointer
// table marking `defined` slots; then `emitters` as given (may be empty).
std::string EffectFileBytes(int version, const std::vector<EffectType> &records, const std::string &emitters = "",
                            const std::vector<int> &defined = {});
