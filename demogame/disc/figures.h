// Characters of the archive: jointed figures of coloured boxes, told apart by
// colour and build; the hero's and the chaser's share one figure, the
// courses' characters have a clip for every skeletal entry of their
// animation lists.
#pragma once

#include "writers/datwrite.h"

#include <string>

// The members of the courses' characters: the second hero and the creatures
// of levels 1 and 12. False (with a message) when a clip cannot be written.
bool CourseCharacterMembers(DatMembers *members);

enum { FIGURE_JOINTS = 8 };

// The hero's figure's model file; colours, one a joint (alpha 0 for none), or
// null for the hero's.
std::string FigureModel(const unsigned char (*colours)[4]);

// Level 17's chaser (character 66): the figure in dark colours.
void AddChaserModel(DatMembers *members);
