// Writes the demo disc's sound files, one per row of the sound file table:
// short distinct tones for the resident effects, a few seconds of tone for
// each music row and a short one for each voice row, each ending play with
// the encoder's end flags.
#include "gamelib/adpcmfiles.h"
#include "host/testsupport/soundfiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

enum { RESIDENT_MS = 250, MUSIC_MS = 3000, VOICE_MS = 1000, AMPLITUDE = 8000 };

static const ADPCM_FILENAME_INFO rows[] = {ADPCM_FILE_TABLE_ROWS};

// "cdrom0:\SFX\A\NAME.VAG;1" becomes disc/SFX/A/NAME.VAG.
static std::string DiscPath(const std::string &disc, std::string name)
{
    name = name.substr(name.find(':') + 2);
    name = name.substr(0, name.find(';'));
    for (char &c : name)
        if (c == '\\')
            c = '/';
    return disc + "/" + name;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: sounddisc DISC-FOLDER\n");
        return 2;
    }
    for (int row = 0; rows[row].ID != -1; row++) {
        const ADPCM_FILENAME_INFO &info = rows[row];
        int ms = info.ID >= ADPCM_FIRST_RESIDENT_ID ? RESIDENT_MS : info.LoopInfo == 0 ? MUSIC_MS : VOICE_MS;
        std::vector<short> tone = SoundTone(200.0 + 15.0 * row, info.Pitch, (int)((long long)info.Pitch * ms / 1000), AMPLITUDE);
        std::string path = DiscPath(argv[1], info.Filename);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (!SoundWriteFile(path, SoundVagFromPcm(tone, VAG_END_FLAGS, info.Pitch))) {
            fprintf(stderr, "sounddisc: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
