// The editor shell: the part used in play, its hold of the game
// character's position for the library code that follows the player.
#pragma once

#include "khmath/khvec.h"

void edmainRegisterLocVec(KHVEC *position);
KHVEC *edmainQueryLocVec(void); // null when none was registered
