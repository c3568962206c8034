// The hang glider. Every step is one fixed tick of 1/60 s; angles are
// kept in degrees and turned into engine angles only where they drive a
// rotation.
#include "demogame/vehicle_glider.h"

Glider PlayerGlider;
float Level_GliderSpeed = 12.0f, Level_GliderFloor = 16.0f, Level_GliderCeiling = 66.0f,
      Level_GliderCurrentCeiling = 66.0f;
float Level_GliderRadius = 140.0f, Level_GliderCentreX, Level_GliderCentreZ;
float Level_DeadTime = 8.0f;
float CameraSeekSpeedAutoPilot = 0.8f;
KHVEC LastVel;
float VehCamX, VehCamY;
KHVEC GliderAutoPosition;

int GetGliderHealthPercentage(const Creature *c)
{
    const Glider *g = (const Glider *)c->vehicle_data;
    return g ? g->health : 0;
}
