// The mask records.
#include "demogame/mask.h"

MaskData Mask[PLAYER_MASKS];
MaskData CutMask[CUT_MASKS];
