// Explosions, see kaboom.h.
#include "demogame/kaboom.h"

const KaboomKind KaboomKinds[KABOOM_KINDS] = {
    {KABOOM_TNT, 1.25f, 3.0f, 0.0f},
    {KABOOM_NITRO, 1.25f, 3.0f, 0.0f},
    {KABOOM_PELLA_SLAM, 1.25f, 3.0f, 0.2f},
    {KABOOM_SUPER_SLAM, 1.75f, 4.2f, 0.4f},
    {KABOOM_CREATURE, 3.0f, 7.5f, 0.3f},
    {KABOOM_CRATE_WAVE, 20.0f, 5.0f, 0.0f},
};

struct Kaboom Kaboom[KABOOMS];
int i_kaboom;
