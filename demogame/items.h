// The level's special items: the crystal, the crate gem revealed once every
// crate is broken, the time-trial clock, and the 3D crate count shown at the
// crate gem's place until then.
#pragma once

typedef struct Creature Creature;
typedef struct KHVEC KHVEC;

#define CRATECOUNT3DSCALE 0.25f // letter size and step
#define CRATECOUNT3DSEPERATION 0.55f // towards the camera from the crate gem's place

// a creature's finish_bits: the items taken in this attempt
enum { ITEM_CRYSTAL = 0x01, ITEM_CRATEGEM = 0x02 };

void CollectItems(Creature *player);
// The clock is out: the level's crystal is won, no time trial runs and
// nothing in this attempt has taken the clock away (clock_ok).
bool ClockCanStartTrial(void);
void StartClockTrial(const KHVEC *sound_at); // sound_at null: no position
void DrawItems(void);
void Draw3DCrateCount(void);
