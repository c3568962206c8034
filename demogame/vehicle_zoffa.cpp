// The glider level's enemy craft.
#include "demogame/vehicle_zoffa.h"

// Holds the state the craft share: their records, pilots, start points and teleport places, plus
// the counters for firing and the next teleport slot.
Zoffa EnemyZoffa[ZOFFAS];
const int ZoffaPilot[ZOFFAS] = {93, 96, 95, 94};

float ZoffaStartPoints[ZOFFA_START_POINTS][4] = {
    {0, 28, 100, 0},    {-100, 24, 0, 90},  {0, 32, -100, 180}, {100, 34, 0, 270},
    {-25, 26, 75, 0},   {-25, 22, 25, 90},  {-75, 18, 25, 180}, {25, 38, 75, 0},
    {25, 14, 25, 90},   {75, 22, 25, 180},  {-25, 18, -75, 0},  {-25, 24, -25, 90},
    {-75, 22, -25, 180}, {25, 28, -75, 0},  {25, 34, -25, 90},  {75, 16, -25, 180},
};

KHVEC TeleportPos[ZOFFA_TELEPORT_SLOTS] = {{-32, 5, 60}, {32, 5, 60}, {-32, 5, 60}, {32, 5, 60}};
// Each side speed runs against the side offset of its slot, so -32 moves at +14 toward the middle.
KHVEC TeleportVel[ZOFFA_TELEPORT_SLOTS] = {{14, 0, 0}, {-14, 0, 0}, {14, 0, 0}, {-14, 0, 0}};
int ZoffaTeleportIndx;
int NumZoffasFiring;
int LastNumZoffasFiring;
