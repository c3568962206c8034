// The surface table. The frictions and kinds 4, 5 and 7 (one for each
// flag) are the game's own choice.
#include "demogame/surface.h"

const TERSURFACE TerSurface[SURFACE_KINDS] = {
    {1.0f, 0, 0},           // 0 plain ground
    {0.1f, 0, 0},           // 1 ice
    {1.0f, 0, 0},           // 2 marking
    {1.0f, 0, 0},           // 3 sphere-kill
    {1.0f, 0, SURF_DEADLY}, // 4 deadly
    {1.0f, 0, SURF_BOUNCY}, // 5 bouncy
    {0.2f, 0, 0},           // 6 slide
    {1.0f, 0, SURF_MIRROR}, // 7 mirroring
    {1.0f, 0, 0},           // 8 marking
    {1.0f, 0, 0},           // 9 crate or creature top
};

const TERSURFACE *TerSurfaceOf(int kind)
{
    return &TerSurface[(unsigned int)kind < SURFACE_KINDS ? kind : 0];
}
