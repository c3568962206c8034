// Characters of the archive beside the heroes: jointed figures of coloured
// boxes, told apart by colour and build, with a clip for every skeletal
// entry of their animation lists.
#pragma once

#include "khmath/khvec.h"
#include "writers/datwrite.h"

#include <string>
#include <vector>

// The figures' material diffuse: the lit renderer adds it times the light
// to their vertex colours, and at 1 a bright light washes them to white.
constexpr float FIGURE_DIFFUSE = 0.35f;

// One channel of a joint (KHANIM_TRANSLATE + axis or KHANIM_ROTATE + axis)
// at evenly spaced frames from a clip's first to its last (two or more keys,
// each on a whole frame), smoothly between.
struct ChannelKeys {
    int joint, channel;
    std::vector<float> keys;
};

// A clip from frame 1 to end (at most 32: one chunk of the clip file) of
// joints at their rest places (in hierarchy order) but for the keyed
// channels.
std::string KeyedClip(const std::vector<KHVEC> &rest, float end, const std::vector<ChannelKeys> &keyed);

// The members of the courses' characters: the creatures of
// levels 1 and 12, the menu character of the hub and game over, and the
// mask. False (with a message) when a clip cannot be written.
bool CourseCharacterMembers(DatMembers *members);
