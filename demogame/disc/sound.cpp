// The disc's sound files, one per row of the sound file table: the music
// rows' pieces (music.h), an effect for each resident row that a person
// tells apart by ear (a jump's rising hop, a crate's crack, the fruit's
// ring, an explosion's rumble...), and short jingles for the voice rows;
// each ending play with the encoder's end flags.
#include "demogame/disc/disc.h"
#include "demogame/disc/music.h"
#include "gamelib/adpcmfiles.h"
#include "host/testsupport/soundfiles.h"

#include <cmath>

static const ADPCM_FILENAME_INFO rows[] = {ADPCM_FILE_TABLE_ROWS};

enum { MUSIC_AMPLITUDE = 12000, EFFECT_AMPLITUDE = 10000 };

enum EffectKind {
    BLIP, BOING, CRACK, LIFE_UP, FRUIT_TICK, THUD, SCRAPE, SWISH, FRUIT, JUMP, EXPLOSION, GUN,
    RATTLE, SPARKLE, CHIME, PING, WHOOSH, FANFARE_DOWN, FANFARE_UP, TWO_DOWN,
};

// The rows the actors and the game trigger; any other row a blip of its own
// pitch.
static EffectKind KindOfRow(int row)
{
    switch (row) {
    case 0: return BOING;       // a crate bounced on
    case 1: return CRACK;       // a crate broken
    case 2: return LIFE_UP;     // an extra life
    case 3: return FRUIT_TICK;  // the panel counting fruit
    case 4: return THUD;        // a slam landing
    case 6: return SCRAPE;      // a slide
    case 7: case 32: return SWISH; // a spin
    case 9: return FRUIT;       // a fruit taken
    case 12: return JUMP;
    case 15: case 53: case 62: case 67: return EXPLOSION;
    case 68: case 55: return GUN;
    case 13: case 14: return RATTLE; // a trigger or a nitro crate
    case 16: case 63: return SPARKLE; // a mask, an item
    case 52: return CHIME;      // a checkpoint
    case 54: case 60: case 69: return PING; // a shot hitting
    case 59: return WHOOSH;     // a barrel roll
    case 78: return FANFARE_DOWN; // game over
    case 79: return FANFARE_UP;   // continue
    case 77: return TWO_DOWN;     // quit
    default: return BLIP;
    }
}

struct Synth {
    unsigned rate;
    std::vector<float> out;
    unsigned noise = 0x1234567u;
    float White(void)
    {
        noise = noise * 1664525u + 1013904223u;
        return ((noise >> 9) & 0xFFFF) / 32768.0f - 1.0f;
    }
    // A tone gliding from one pitch to another, decaying.
    void Tone(double start, double seconds, double from_hz, double to_hz, double level, double decay)
    {
        double phase = 0;
        int first = (int)(start * rate), count = (int)(seconds * rate);
        if ((size_t)(first + count) > out.size())
            out.resize((size_t)(first + count), 0.0f);
        for (int i = 0; i < count; i++) {
            double t = (double)i / rate, hz = from_hz + (to_hz - from_hz) * t / seconds;
            phase += 2 * M_PI * hz / rate;
            double envelope = std::exp(-decay * t) * std::fmin(1.0, t / 0.004) * std::fmin(1.0, (seconds - t) / 0.01);
            out[(size_t)(first + i)] += (float)(level * envelope * std::sin(phase));
        }
    }
    void Note(double start, double seconds, int midi, double level, double decay)
    {
        Tone(start, seconds, MusicNoteHertz(midi), MusicNoteHertz(midi), level, decay);
    }
    // Noise, smoothed by `smooth` (0 bright to near 1 dark), decaying.
    void Noise(double start, double seconds, double level, double decay, double smooth, double swell = 0)
    {
        int first = (int)(start * rate), count = (int)(seconds * rate);
        if ((size_t)(first + count) > out.size())
            out.resize((size_t)(first + count), 0.0f);
        double low = 0;
        for (int i = 0; i < count; i++) {
            double t = (double)i / rate;
            low = smooth * low + (1 - smooth) * White();
            double envelope = std::exp(-decay * t) * (swell > 0 ? std::fmin(1.0, t / swell) : 1.0) *
                              std::fmin(1.0, (seconds - t) / 0.01);
            out[(size_t)(first + i)] += (float)(level * envelope * low);
        }
    }
};

static const int MAJOR_ARPEGGIO[4] = {0, 4, 7, 12}, MINOR_ARPEGGIO[4] = {0, 3, 7, 12};

static std::vector<float> Effect(EffectKind kind, int row, unsigned rate)
{
    Synth s{rate, {}};
    s.noise += (unsigned)row;
    switch (kind) {
    case BOING: s.Tone(0, 0.3, 180, 120, 0.8, 6); s.Tone(0, 0.3, 360, 250, 0.3, 9); break;
    case CRACK:
        s.Tone(0, 0.12, 140, 70, 0.6, 20);
        for (int i = 0; i < 4; i++)
            s.Noise(0.03 * i, 0.09, 0.7, 35, 0.3);
        break;
    case LIFE_UP:
        for (int i = 0; i < 4; i++)
            s.Note(0.08 * i, 0.14, 72 + MAJOR_ARPEGGIO[i], 0.6, 8);
        break;
    case FRUIT_TICK:
        s.Tone(0, 0.16, FRUIT_TICK_HERTZ, FRUIT_TICK_HERTZ, 0.7, 14);
        s.Tone(0, 0.16, FRUIT_TICK_UPPER_HERTZ, FRUIT_TICK_UPPER_HERTZ, 0.35, 18);
        break;
    case THUD: s.Tone(0, 0.28, 90, 40, 0.9, 12); s.Noise(0, 0.1, 0.4, 30, 0.8); break;
    case SCRAPE: s.Noise(0, 0.35, 0.6, 4, 0.5, 0.05); break;
    case SWISH:
        s.Noise(0, 0.32, 0.7, 3, 0.85, 0.1);
        s.Tone(0, 0.32, 500, 900, 0.2, 4);
        break;
    case FRUIT: s.Tone(0, 0.1, 1318, 1318, 0.5, 10); s.Tone(0.07, 0.2, 1760, 1760, 0.5, 10); break;
    case JUMP: s.Tone(0, 0.18, 280, 760, 0.7, 5); s.Tone(0, 0.18, 560, 1520, 0.2, 8); break;
    case EXPLOSION:
        s.Noise(0, 1.0, 1.0, 3.5, 0.95);
        s.Tone(0, 0.5, 70, 30, 0.6, 5);
        break;
    case GUN: s.Tone(0, 0.07, 1400, 500, 0.5, 30); s.Noise(0, 0.06, 0.6, 40, 0.2); break;
    case RATTLE:
        for (int i = 0; i < 3; i++)
            s.Tone(0.07 * i, 0.04, 900, 900, 0.5, 40);
        break;
    case SPARKLE:
        for (int i = 0; i < 5; i++)
            s.Note(0.045 * i, 0.12, 79 + 3 * i, 0.4, 12);
        break;
    case CHIME: s.Tone(0, 0.5, 784, 784, 0.5, 4); s.Tone(0.12, 0.5, 1046, 1046, 0.5, 4); break;
    case PING: s.Tone(0, 0.15, 1800, 1700, 0.5, 25); s.Tone(0, 0.15, 2650, 2600, 0.25, 30); break;
    case WHOOSH: s.Noise(0, 0.4, 0.8, 2, 0.9, 0.15); break;
    case FANFARE_DOWN:
        for (int i = 0; i < 4; i++)
            s.Note(0.22 * i, 0.3, 67 - MINOR_ARPEGGIO[i], 0.6, 3);
        break;
    case FANFARE_UP:
        for (int i = 0; i < 3; i++)
            s.Note(0.15 * i, 0.25, 60 + MAJOR_ARPEGGIO[i], 0.6, 4);
        s.Note(0.45, 0.5, 72, 0.6, 3);
        break;
    case TWO_DOWN: s.Tone(0, 0.2, 660, 660, 0.6, 5); s.Tone(0.2, 0.35, 440, 440, 0.6, 4); break;
    case BLIP: {
        double hz = 300 + 23.0 * row;
        s.Tone(0, 0.16, hz, hz * (row % 2 ? 1.25 : 0.8), 0.6, 9);
        break;
    }
    }
    return s.out;
}

static std::vector<short> Pcm(const std::vector<float> &samples, int amplitude)
{
    float peak = 1e-6f;
    for (float v : samples)
        peak = std::fmax(peak, std::fabs(v));
    float scale = peak > 1.0f ? amplitude / peak : (float)amplitude;
    std::vector<short> pcm;
    for (float v : samples)
        pcm.push_back((short)std::lrint(v * scale));
    return pcm;
}

bool WriteSoundFiles(const std::string &disc)
{
    for (int row = 0; rows[row].ID != -1; row++) {
        const ADPCM_FILENAME_INFO &info = rows[row];
        const MusicPiece *piece = MusicPieceOfRow(row);
        std::vector<short> pcm = piece ? Pcm(MusicSynthesize(*piece, (int)info.Pitch), MUSIC_AMPLITUDE)
                                       : Pcm(Effect(KindOfRow(row), row, info.Pitch), EFFECT_AMPLITUDE);
        SOUNDBYTES vag = SoundVagFromPcm(pcm, VAG_END_FLAGS, info.Pitch);
        if (!WriteDiscFile(disc, info.Filename, std::string(vag.begin(), vag.end())))
            return false;
    }
    return true;
}
