// The disc's sound files, one per row of the sound file table: short
// distinct tones for the resident effects, a few seconds of tone for each
// music row and a short one for each voice row, each ending play with the
// encoder's end flags.
#include "demogame/disc/disc.h"
#include "gamelib/adpcmfiles.h"
#include "host/testsupport/soundfiles.h"

enum { RESIDENT_MS = 250, MUSIC_MS = 3000, VOICE_MS = 1000, AMPLITUDE = 8000 };

static const ADPCM_FILENAME_INFO rows[] = {ADPCM_FILE_TABLE_ROWS};

bool WriteSoundFiles(const std::string &disc)
{
    for (int row = 0; rows[row].ID != -1; row++) {
        const ADPCM_FILENAME_INFO &info = rows[row];
        int ms = info.ID >= ADPCM_FIRST_RESIDENT_ID ? RESIDENT_MS : info.LoopInfo == 0 ? MUSIC_MS : VOICE_MS;
        std::vector<short> tone = SoundTone(SoundRowTone(row), info.Pitch, (int)((long long)info.Pitch * ms / 1000), AMPLITUDE);
        SOUNDBYTES vag = SoundVagFromPcm(tone, VAG_END_FLAGS, info.Pitch);
        if (!WriteDiscFile(disc, info.Filename, std::string(vag.begin(), vag.end())))
            return false;
    }
    return true;
}
