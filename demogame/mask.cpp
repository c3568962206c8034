// The mask power-up and feathers, see mask.h.
#include "demogame/mask.h"

MaskData Mask[PLAYER_MASKS];
MaskData CutMask[CUT_MASKS];
MaskFeather MaskFeathers[MASK_FEATHERS];
int i_maskfeathers;
