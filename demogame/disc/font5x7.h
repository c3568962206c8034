// Our 5 by 7 dot letters, from which the disc's loading font and 3D letters
// are drawn.
#pragma once

constexpr int FONT5X7_COLUMNS = 5, FONT5X7_ROWS = 7;

// The character's rows top down, bit 4 the leftmost dot; every column
// between the first and last inked holds a dot, so that a scan for empty
// columns finds each letter whole. Null for a
// character the font does not draw.
const unsigned char *Font5x7Rows(unsigned char code);
