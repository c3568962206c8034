// Characters of the archive beside hero 0: jointed figures of coloured
// boxes, told apart by colour and build, with a clip for every skeletal
// entry of their animation lists.
#pragma once

#include "writers/datwrite.h"

#include <string>

// The figures' material diffuse: the lit renderer adds it times the light
// to their vertex colours, and at 1 a bright light washes them to white.
constexpr float FIGURE_DIFFUSE = 0.35f;

// The members of the courses' characters: the second hero, the creatures of
// levels 1 and 12, the menu character of the hub and game over, and the
// mask. False (with a message) when a clip cannot be written.
bool CourseCharacterMembers(DatMembers *members);
