// Viewports: where a camera's picture lands on the render area.
#pragma once

// Positions and sizes in 1/16 pixel, in GS primitive coordinates.
typedef struct KHVIEWPORT {
    int x, y, width, height;
    float far_z;
    int near_z;
} KHVIEWPORT;
