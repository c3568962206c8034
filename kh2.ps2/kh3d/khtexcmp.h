// Texture compression maps: a 24-bit terrain picture stored as a quarter-
// size colour map, drawn bilinear, and a full-size 4-bit luminance map that
// the GS multiplies onto it to bring the brightness detail back.
#pragma once

#include <cstdint>

typedef struct KHTEX KHTEX;

// Packed pixels: R in bits 0-7, G 8-15, B 16-23, the top byte zero.
void KhTexCreateLowResColourMap(const KHTEX *source, KHTEX *destination);
// A width that is not a multiple of 2 (of 4 in the two-bit form) is
// refused and leaves the destination as it was.
void KhTexCreateLuminanceMultiplyMap(const KHTEX *colour_map, const KHTEX *source, KHTEX *destination,
                                     int two_bit);
uint32_t Blend16Pixels(const uint32_t block[16]); // 4 rows of 4
uint32_t BilinearExpand(const uint32_t pixels[4], float fx, float fy); // left top, right top, left bottom, right bottom
