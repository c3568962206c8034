// The demo's music: a short looping piece for each music row of the sound
// file table, a melody over a bass line, chords and a beat, each in its own
// key and tempo; and the pieces' signatures, by which the checks tell which
// one is heard. The disc program, the disc test and the frame checks all
// make the pieces from here, so what is written and what is looked for
// cannot drift apart.
#pragma once

#include <cmath>
#include <vector>

enum { MUSIC_FIRST_ROW = 70, MUSIC_ROWS = 7, MUSIC_NO_ROW = -1 };

struct MusicPiece {
    int row;
    int bpm;
    int root; // the key's tonic, as a MIDI note in the bass's octave
    bool minor;
    int bars;
    unsigned seed;    // the melody's
    int chords[4];    // scale degrees, a bar each, repeated
};

inline const MusicPiece MUSIC_PIECES[MUSIC_ROWS] = {
    {70, 152, 38, true, 16, 0x70a1u, {0, 5, 3, 4}},  // D minor, the chase's
    {71, 100, 41, false, 12, 0x71b2u, {0, 3, 4, 0}}, // F major
    {72, 132, 40, true, 16, 0x72c3u, {0, 3, 6, 4}},  // E minor
    {73, 118, 46, false, 12, 0x73d4u, {0, 4, 5, 3}}, // B flat major
    {74, 108, 45, true, 12, 0x74e5u, {0, 6, 5, 4}},  // A minor
    {75, 92, 36, false, 12, 0x75f6u, {0, 5, 3, 4}},  // C major, the titles' and hub's
    {76, 140, 44, false, 16, 0x7607u, {0, 3, 0, 4}}, // A flat major, level 1's
};

inline const MusicPiece *MusicPieceOfRow(int row)
{
    return row >= MUSIC_FIRST_ROW && row < MUSIC_FIRST_ROW + MUSIC_ROWS ? &MUSIC_PIECES[row - MUSIC_FIRST_ROW] : nullptr;
}

inline double MusicNoteHertz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Scale degree (any integer) of the piece's key as a MIDI note.
inline int MusicScaleNote(const MusicPiece &piece, int degree)
{
    static const int major[7] = {0, 2, 4, 5, 7, 9, 11}, minor[7] = {0, 2, 3, 5, 7, 8, 10};
    int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    int step = degree - 7 * octave;
    return piece.root + 12 * octave + (piece.minor ? minor : major)[step];
}

inline double MusicLoopSeconds(const MusicPiece &piece) { return piece.bars * 4 * 60.0 / piece.bpm; }

inline int MusicLoopSamples(const MusicPiece &piece, int rate) { return (int)(MusicLoopSeconds(piece) * rate); }

// A sine from a table by a 32-bit phase (a turn is 2^32): the synthesis runs
// under an emulator at build time, where each floating-point step costs
// dearly and whole-number ones do not.
enum { MUSIC_SINE_BITS = 12 };
inline const float *MusicSineTable(void)
{
    static float table[1 << MUSIC_SINE_BITS];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < (1 << MUSIC_SINE_BITS); i++)
            table[i] = (float)std::sin(2 * M_PI * i / (1 << MUSIC_SINE_BITS));
        made = true;
    }
    return table;
}

inline unsigned MusicPhaseStep(double hertz, int rate) { return (unsigned)(hertz / rate * 4294967296.0); }

// Adds a note into the loop, wrapping past its end so the loop has no seam.
// Shape: 0 a soft tone, 1 a bright one, 2 a bass; decay per second.
inline void MusicAddNote(std::vector<float> &out, int rate, double start, double seconds, double hertz, float level,
                         int shape, double decay)
{
    static const float partials[3][3] = {{1.0f, 0.2f, 0.0f}, {1.0f, 0.45f, 0.25f}, {1.0f, 0.3f, 0.11f}};
    const float *sine = MusicSineTable(), w0 = partials[shape][0], w1 = partials[shape][1], w2 = partials[shape][2];
    const int shift = 32 - MUSIC_SINE_BITS;
    const int first = (int)(start * rate), count = (int)(seconds * rate);
    const int attack = (int)(0.006 * rate) + 1, release = (int)(0.03 * rate) + 1;
    const unsigned step = MusicPhaseStep(hertz, rate);
    const float fall = (float)std::exp(-decay / rate);
    float envelope = level;
    unsigned phase = 0;
    size_t at = (size_t)first % out.size();
    for (int i = 0; i < count; i++, envelope *= fall, phase += step) {
        float wave = w0 * sine[phase >> shift] + w1 * sine[(2 * phase) >> shift] + w2 * sine[(3 * phase) >> shift];
        float gain = envelope;
        if (i < attack)
            gain = gain * i / attack;
        if (count - i < release)
            gain = gain * (count - i) / release;
        out[at] += gain * wave;
        if (++at == out.size())
            at = 0;
    }
}

// A drum hit: 0 the kick (a falling tone), 1 the snare (noise over a tone),
// 2 the hat (short bright noise).
inline void MusicAddDrum(std::vector<float> &out, int rate, double start, int drum, unsigned *noise)
{
    const double length[3] = {0.22, 0.16, 0.045}, decay[3] = {14, 24, 70};
    const float *sine = MusicSineTable();
    const int shift = 32 - MUSIC_SINE_BITS, count = (int)(length[drum] * rate);
    const float fall = (float)std::exp(-decay[drum] / rate), sweep = (float)std::exp(-30.0 / rate);
    const unsigned snare_step = MusicPhaseStep(185, rate);
    const float low = (float)MusicPhaseStep(45, rate), bend_range = (float)MusicPhaseStep(90, rate);
    unsigned phase = 0;
    float previous = 0, envelope = 1, bend = 1;
    size_t at = (size_t)(start * rate) % out.size();
    for (int i = 0; i < count; i++, envelope *= fall, bend *= sweep) {
        *noise = *noise * 1664525u + 1013904223u;
        float white = (float)((int)((*noise >> 9) & 0xFFFF) - 32768) / 32768.0f, sample;
        if (drum == 0) {
            phase += (unsigned)(low + bend_range * bend);
            sample = 0.55f * sine[phase >> shift] * envelope;
        } else if (drum == 1) {
            phase += snare_step;
            sample = (0.22f * white + 0.12f * sine[phase >> shift]) * envelope;
        } else {
            sample = 0.09f * (white - previous) * envelope; // differenced: the highs only
        }
        previous = white;
        out[at] += sample;
        if (++at == out.size())
            at = 0;
    }
}

// The piece as one loop of samples from -1 to 1.
inline std::vector<float> MusicSynthesize(const MusicPiece &piece, int rate)
{
    std::vector<float> out((size_t)MusicLoopSamples(piece, rate), 0.0f);
    const double beat = 60.0 / piece.bpm, eighth = beat / 2;
    // Two phrases of two bars in eighths: a scale degree, or a rest (-100)
    // or a held note (-50); A plays but in every fourth pair of bars, B there.
    int phrase[2][16];
    unsigned seed = piece.seed;
    auto random = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (unsigned)n);
    };
    for (int p = 0; p < 2; p++) {
        int degree = 7 + random(5);
        for (int s = 0; s < 16; s++) {
            int roll = random(20);
            if (s > 0 && roll < 3) {
                phrase[p][s] = -100;
                continue;
            }
            if (s > 0 && roll < 7) {
                phrase[p][s] = -50;
                continue;
            }
            static const int steps[7] = {-2, -1, -1, 1, 1, 2, 0};
            degree += steps[random(7)];
            degree = degree < 5 ? 5 : degree > 13 ? 13 : degree;
            phrase[p][s] = degree;
        }
        phrase[p][15] = p == 0 ? -50 : 7; // the B phrase lands on the tonic
    }
    unsigned noise = piece.seed ^ 0x5eedu;
    for (int bar = 0; bar < piece.bars; bar++) {
        const double bar_start = bar * 4 * beat;
        const int chord = piece.chords[bar % 4];
        // Chords: the triad held over the bar, soft.
        for (int tone = 0; tone < 3; tone++)
            MusicAddNote(out, rate, bar_start, 4 * beat, MusicNoteHertz(MusicScaleNote(piece, chord + 2 * tone) + 12),
                         0.06f, 0, 0.4);
        // Bass: root, root, fifth, octave, in quarters.
        static const int bass_steps[4] = {0, 0, 4, 7};
        for (int q = 0; q < 4; q++)
            MusicAddNote(out, rate, bar_start + q * beat, beat * 0.9,
                         MusicNoteHertz(MusicScaleNote(piece, chord + bass_steps[q])), 0.28f, 2, 2.5);
        // Beat: kick on one and three, snare on two and four, hats on eighths.
        for (int e = 0; e < 8; e++) {
            double at = bar_start + e * eighth;
            if (e == 0 || e == 4 || (e == 5 && bar % 2 == 1))
                MusicAddDrum(out, rate, at, 0, &noise);
            if (e == 2 || e == 6)
                MusicAddDrum(out, rate, at, 1, &noise);
            MusicAddDrum(out, rate, at, 2, &noise);
        }
        // Melody: its phrase's two bars, strong eighths moved to the chord.
        const int *notes = phrase[(bar / 2) % 4 == 2 ? 1 : 0] + (bar % 2) * 8;
        for (int e = 0; e < 8; e++) {
            int degree = notes[e];
            if (degree < -10)
                continue;
            if (e % 4 == 0) {
                int best = degree, distance = 99;
                for (int d = degree - 3; d <= degree + 3; d++) {
                    int from_chord = ((d - chord) % 7 + 7) % 7;
                    if ((from_chord == 0 || from_chord == 2 || from_chord == 4) && std::abs(d - degree) < distance)
                        best = d, distance = std::abs(d - degree);
                }
                degree = best;
            }
            int length = 1;
            while (e + length < 8 && notes[e + length] == -50)
                length++;
            MusicAddNote(out, rate, bar_start + e * eighth, length * eighth * 0.95,
                         MusicNoteHertz(MusicScaleNote(piece, degree) + 12), 0.2f, 1, 1.5);
        }
    }
    float peak = 0;
    for (float s : out)
        peak = std::fmax(peak, std::fabs(s));
    for (float &s : out)
        s *= 0.95f / peak;
    return out;
}

// Signatures: the loudness of each semitone from MIDI 33 to 92 over frames
// of a quarter second, at a low rate that keeps the check cheap.
constexpr int MUSIC_SIGNATURE_RATE = 12000;
enum { MUSIC_LOW_NOTE = 33, MUSIC_NOTES = 60, MUSIC_FRAMES_A_WINDOW = 4 };
inline const int MUSIC_FRAME_SAMPLES = MUSIC_SIGNATURE_RATE / 4;

typedef std::vector<std::vector<float>> MusicFrames; // [frame][note], power

inline MusicFrames MusicSignatureFrames(const std::vector<float> &samples)
{
    MusicFrames frames;
    double coefficients[MUSIC_NOTES];
    for (int n = 0; n < MUSIC_NOTES; n++)
        coefficients[n] = 2 * std::cos(2 * M_PI * MusicNoteHertz(MUSIC_LOW_NOTE + n) / MUSIC_SIGNATURE_RATE);
    for (size_t first = 0; first + MUSIC_FRAME_SAMPLES <= samples.size(); first += MUSIC_FRAME_SAMPLES) {
        std::vector<float> power(MUSIC_NOTES);
        for (int n = 0; n < MUSIC_NOTES; n++) {
            double s1 = 0, s2 = 0, c = coefficients[n];
            for (size_t i = first; i < first + MUSIC_FRAME_SAMPLES; i++) {
                double s0 = samples[i] + c * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            power[n] = (float)std::fmax(0.0, s1 * s1 + s2 * s2 - c * s1 * s2);
        }
        frames.push_back(power);
    }
    return frames;
}

// Samples at any rate brought to the signature's, averaging over each step.
inline std::vector<float> MusicResample(const std::vector<float> &samples, int rate)
{
    std::vector<float> out;
    const double step = (double)rate / MUSIC_SIGNATURE_RATE;
    for (double at = 0; at + step <= samples.size(); at += step) {
        double sum = 0;
        int from = (int)at, to = (int)(at + step);
        for (int i = from; i < to; i++)
            sum += samples[(size_t)i];
        out.push_back((float)(sum / (to - from > 0 ? to - from : 1)));
    }
    return out;
}

// A window's magnitudes: its frames' powers summed, square-rooted, unit length.
inline std::vector<float> MusicWindow(const MusicFrames &frames, size_t first, bool wrap)
{
    std::vector<float> window(MUSIC_NOTES, 0.0f);
    for (int f = 0; f < MUSIC_FRAMES_A_WINDOW; f++) {
        size_t at = first + f;
        if (at >= frames.size()) {
            if (!wrap)
                break;
            at %= frames.size();
        }
        for (int n = 0; n < MUSIC_NOTES; n++)
            window[n] += frames[at][n];
    }
    double length = 0;
    for (float &v : window) {
        v = std::sqrt(v);
        length += (double)v * v;
    }
    length = std::sqrt(length);
    for (float &v : window)
        v = length > 0 ? (float)(v / length) : 0.0f;
    return window;
}

// Each piece's windows of a second, a quarter second apart round its loop.
struct MusicSignatures {
    std::vector<std::vector<float>> windows[MUSIC_ROWS];
};

inline MusicSignatures MusicMakeSignatures(void)
{
    MusicSignatures signatures;
    for (int p = 0; p < MUSIC_ROWS; p++) {
        MusicFrames frames = MusicSignatureFrames(MusicSynthesize(MUSIC_PIECES[p], MUSIC_SIGNATURE_RATE));
        for (size_t f = 0; f < frames.size(); f++)
            signatures.windows[p].push_back(MusicWindow(frames, f, true));
    }
    return signatures;
}

// How like the piece a window is: its best match anywhere in the loop, 0 to 1.
inline float MusicLikeness(const MusicSignatures &signatures, int p, const std::vector<float> &window)
{
    float best = 0;
    for (const std::vector<float> &reference : signatures.windows[p]) {
        float dot = 0;
        for (int n = 0; n < MUSIC_NOTES; n++)
            dot += reference[n] * window[n];
        best = std::fmax(best, dot);
    }
    return best;
}

enum { MUSIC_SILENT = -2 };
inline const float MUSIC_HEARD_LIKENESS = 0.8f, MUSIC_MARGIN = 0.05f;

// The music row heard in a window: the piece it is most like, when it is
// like it and clearly more than any other; MUSIC_NO_ROW for none, and
// MUSIC_SILENT when the window holds next to nothing.
inline int MusicRowHeard(const MusicSignatures &signatures, const MusicFrames &frames, size_t first)
{
    double energy = 0;
    for (int f = 0; f < MUSIC_FRAMES_A_WINDOW && first + f < frames.size(); f++)
        for (float v : frames[first + f])
            energy += v;
    if (energy < 1.0)
        return MUSIC_SILENT;
    std::vector<float> window = MusicWindow(frames, first, false);
    float best = 0, second = 0;
    int row = MUSIC_NO_ROW;
    for (int p = 0; p < MUSIC_ROWS; p++) {
        float likeness = MusicLikeness(signatures, p, window);
        if (likeness > best) {
            second = best;
            best = likeness;
            row = MUSIC_PIECES[p].row;
        } else if (likeness > second) {
            second = likeness;
        }
    }
    return best >= MUSIC_HEARD_LIKENESS && best - second >= MUSIC_MARGIN ? row : MUSIC_NO_ROW;
}
