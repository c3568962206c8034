// Hero 0's own colours as a picture shows them lit: his chest's orange and
// his hips' and legs' violet-blue (red nearly as strong as green), told from
// the floors' browns, the hub's teal pads and the other figures' colours.
#pragma once

inline bool HeroColour(int r, int g, int b)
{
    bool orange = 10 * r > 14 * g && 10 * g > 13 * b && r - b > 60;
    bool blue = 10 * b > 15 * r && 10 * b > 15 * g && b - r > 40 && 10 * r > 7 * g;
    return orange || blue;
}
