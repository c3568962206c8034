// The level's special items: the crystal, the crate gem revealed once every
// crate is broken, the time-trial clock, and the 3D crate count shown at the
// crate gem's place until then.
#pragma once

typedef struct Creature Creature;

#define CRATECOUNT3DSCALE 0.25f // letter size and step
#define CRATECOUNT3DSEPERATION 0.55f // towards the camera from the crate gem's place

// a creature's finish_bits: the items taken in this attempt
enum { ITEM_CRYSTAL = 0x01, ITEM_CRATEGEM = 0x02 };

void CollectItems(Creature *player);
void DrawItems(void);
void Draw3DCrateCount(void);
