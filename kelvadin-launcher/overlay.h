// The in-game overlay: what the controls strip says for a game, the loop that
// redraws the strip and the voice chip on request, and the strip's clicks.
#pragma once

#include "overlayimg.h"

#include <cstdint>
#include <string>
#include <vector>

struct OvItems {
    std::vector<ovItem> primary, secondary;
    std::vector<ovPadItem> pads;
};

// The strip's items for a game, from its control entry and the bindings.
OvItems ovItems(const std::string &id);

// Caption rules, each on one text.
std::string ovCaptionText(const std::string &action);
std::string ovWholeStick(const std::string &caption);
std::string ovFirstKey(const std::vector<std::string> &bindings);
std::string ovShortKeys(const std::vector<std::string> &bindings);
bool ovSaysSomething(const std::string &caption);

// The image's pixels premultiplied; the panels take only these.
std::vector<uint8_t> ovPremul(const OvImage &image);

