// The level's start and finish, the finish test and what it gains, the
// checkpoint restarts begin from, and the bonus section's transporters and
// tally.
#include "demogame/game.h"

KHVEC *pos_FINISH, *pos_CLOCK, *pos_CRATEGEM, *pos_CRYSTAL;
int finish_frames;
float CPLDELAY = 0.45f;
GameObject bonus_obj[BONUS_PLATFORMS];
KHGSPLINE *bonus_pPLAT;
