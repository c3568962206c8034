// Fuzzes the control map: the input as the map, then a game's entry and its
// keys looked up as a start does.
#include "controls.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    loadControlsFrom(std::string_view((const char *)data, size));
    auto [key, entry] = controlsFor("Game (USA).iso");
    applyGameKeys({{"Type", "DualShock2"}, {"Cross", "Keyboard/Return"}}, gameKeysFor(entry));
    gameKeysFor(controlEntryNamed("profile:default"));
    return 0;
}
