// The sound rows the game queued, read back from the sound client's batch
// as the next remote call would send it.
#pragma once

#include "demogame/sfx.h"
#include "gamelib/sound/sound.h"

#include <vector>

inline void ClearSoundBatch(void)
{
    senddata[0] = 0;
    IOP_Cnt = 0;
}

// Resident effects only (command 0), in the order queued.
inline std::vector<int> SoundsQueued(void)
{
    std::vector<int> rows;
    for (int at = 1, n = 0; n < senddata[0]; n++, at += senddata[at + 1] + 2)
        for (int row = 0; row < SFXTAB_ROWS; row++)
            if (senddata[at] == 0 && senddata[at + 2] == ADPCM_FileNames[row].ID)
                rows.push_back(row);
    return rows;
}
