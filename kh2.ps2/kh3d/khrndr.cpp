// The renderer's values that the scene start sets and the video layer's
// swap writes.
#include "kh3d/khrndr.h"

int khrndr_half_offset;
int khrndr_pixel_width, khrndr_pixel_height;
int khrndr_pixel_p2w, khrndr_pixel_p2h;
