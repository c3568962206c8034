// The jointed figure of boxes that the character archive's models share,
// in the hero's colours or others, and the models beside the hero's.
#pragma once

#include "writers/datwrite.h"

#include <string>

enum { FIGURE_JOINTS = 8 };

// The figure's model file; colours, one a joint (alpha 0 for none), or null
// for the hero's.
std::string FigureModel(const unsigned char (*colours)[4]);

// Level 17's chaser (character 66): the figure in dark colours.
void AddChaserModel(DatMembers *members);
