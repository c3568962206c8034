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

// The strip's width budget for a screen width in points.
int ovWidthBudget(int screenW);

// Whether "overlay.json" keeps the strip hidden; false when the file is
// missing or broken.
bool ovLoadHidden();

// One loop per game: a second start while one runs is ignored; stop hides
// both panels.
void overlayStart(const std::string &id);
void overlayStop();
// Loops still running, a stopped one too until it has ended: a stop waits
// at most 2 s for its loop.
int overlaysInFlight();

// Clicks from the native layer, on its window thread: a point in strip
// points from the top-left corner, or the chip.
void goOvClickedAt(int32_t x, int32_t y);
void goOvClicked();
void goOvChipClicked();

// The panels the loop draws into (the native ones by default); a test puts
// a recording double in their place. Pixels are premultiplied RGBA.
struct OvPanels {
    void (*show)(const uint8_t *rgba, int w, int h, int top);
    void (*showChip)(const uint8_t *rgba, int w, int h);
    void (*hide)();
    void (*hideChip)();
    int (*screenW)();
    int (*inputTrusted)();
};
void ovUsePanels(const OvPanels &panels);
