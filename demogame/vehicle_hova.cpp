// Blimps and tornadoes, see vehicle_hova.h.
#include "demogame/vehicle_hova.h"

Blimp HovaBlimp[HOVA_BLIMPS];
Tornado TornadoList[HOVA_BLIMPS];
float HovaRad = 2.0f;
float HovaY = 3.8f;
int VehicleFxEmit;

Blimp *FindFreeHova(void)
{
    for (Blimp &blimp : HovaBlimp)
        if (!blimp.active)
            return &blimp;
    return nullptr;
}
