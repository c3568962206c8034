// A full controls strip: every primary and secondary item, the eleven pad
// glyphs, both buttons and the note, as the largest strip a game can have.
#pragma once

#include "overlay.h"
#include "overlayimg.h"

inline OvImage fullStripAt(int screenW) {
    static const std::vector<ovItem> primary{
        {"A D W S", "Steer"}, {"Enter", "Confirm"}, {"J", "Use item"}, {"E", "Look back"}, {"2", "Nitro"}};
    static const std::vector<ovItem> secondary{
        {"Backspace", "Brake"}, {"I", "Horn"},        {"Q", "Map"},        {"1", "Camera"}, {"B", "Reset"},
        {"N", "Replay"},        {"↑", "Menu up"},     {"↓", "Menu down"},  {"←", "Menu left"},
        {"→", "Menu right"},    {"M", "Phone"},       {"Tab", "Pause"},    {"Esc", "Save, quit"}};
    static const std::vector<ovPadItem> pads{
        {"dpad", "↑↓←→"}, {"cross", "Enter / Space"}, {"circle", "Backspace / L"}, {"triangle", "I"},
        {"square", "J"},  {"l1", "Q"},                {"r1", "E"},                 {"l2", "1"},
        {"r2", "2"},      {"start", "Tab / P"},       {"select", "M"}};
    std::vector<ovButton> placed;
    return ovRenderStrip(primary, secondary, pads, "A layout change applies the next time the game starts",
                         ovWidthBudget(screenW), {"Hide", "Keys: WASD  (tap to change)"}, placed);
}
