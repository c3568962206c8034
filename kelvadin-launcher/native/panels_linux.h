// The overlay's two panels inside the window module: the controls strip at
// the top left of the primary monitor and the voice chip at its bottom left.
#pragma once

#include <cstdint>

namespace panels {

// Called on the window thread for a press on the strip (x, y from its
// top-left corner) and on the chip.
void onPresses(void (*strip)(int x, int y), void (*chip)());

// Callable from any thread; see WindowModule.
void showStrip(const uint8_t *rgba, int w, int h, int top);
void showChip(const uint8_t *rgba, int w, int h);
void hideStrip();
void hideChip();

} // namespace panels
