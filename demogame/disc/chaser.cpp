// Level 17's chaser, character 66: the hero's figure in a dark hide with a
// red head, standing in the archive under its roster name. It has no clips
// of its own; the chase slides it along its path in its rest pose.
#include "demogame/disc/figures.h"
#include "demogame/disc/lev17.h"
#include "demogame/roster.h"

enum { SOLID = 128 }; // a joint's alpha when it is drawn

void AddChaserModel(DatMembers *members)
{
    static const unsigned char colours[FIGURE_JOINTS][4] = {
        {0, 0, 0, 0},          {30, 24, 20, SOLID}, {60, 30, 30, SOLID}, {180, 30, 20, SOLID},
        {50, 40, 36, SOLID},    {50, 40, 36, SOLID}, {24, 20, 18, SOLID}, {24, 20, 18, SOLID},
    };
    const CharacterData &row = CData[LEVEL17_CHASER];
    members->push_back({std::string("chars\\") + row.path + "\\" + row.file + ".hgo", FigureModel(colours)});
}
