// VAG and WAV files made from tags or PCM.
#include "host/testsupport/soundfiles.h"

#include "host/hostwav.h"
#include "host/iop/iopsd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Makes sound data whose decoded samples a test can recognise or compare. Tagged VAG blocks carry
// a number and their own index in their nibbles, and SoundReadTag gets both back from the decoded
// samples; SoundVagFromPcm instead encodes real PCM by trying the filters and shifts on each
// block. Both makers gather bare blocks, let MarkEnd close them and then have WithHeader prepend
// the header, in that order, so that the size in the header counts the closing block.
enum { TAG_SHIFT = 12 }; // each sample is its nibble, -8 to 7
enum { TAG_NIBBLES = 8, MARK = 0x5 };

static void Put32(unsigned char *at, unsigned int value)
{
    // Low byte first, whatever the host's byte order.
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

static SOUNDBYTES WithHeader(const SOUNDBYTES &data, unsigned int rate)
{
    SOUNDBYTES vag(VAG_HEADER + data.size(), 0);
    memcpy(vag.data(), "VAG ", 4);
    Put32(&vag[4], (unsigned int)data.size());
    Put32(&vag[8], rate);
    std::copy(data.begin(), data.end(), vag.begin() + VAG_HEADER);
    return vag;
}

// An encoder's end: the last block ends play and a silent block follows.
static void MarkEnd(SOUNDBYTES *data, int flags)
{
    if (flags != VAG_END_FLAGS || data->empty())
        return;
    (*data)[data->size() - VAG_BLOCK + 1] = iop::SD_FLAG_LOOP_END;
    // Added after the flag above is set, since that finds the last block from the end of data.
    SOUNDBYTES silent(VAG_BLOCK, 0);
    silent[1] = iop::SD_FLAG_LOOP_END | iop::SD_FLAG_REPEAT | iop::SD_FLAG_LOOP_START;
    data->insert(data->end(), silent.begin(), silent.end());
}

static void SetNibble(unsigned char *block, int sample, int nibble)
{
    // Two bytes, filter with shift and then the flags, come before the nibbles. An even sample is
    // the low half of its byte, an odd one the high half: sample 3 is the high half of byte 3.
    // nibble must be 0 to 15, or it spills into its neighbour.
    unsigned char *at = block + 2 + sample / 2;
    *at = sample % 2 ? (unsigned char)((*at & 0x0F) | nibble << 4) : (unsigned char)((*at & 0xF0) | nibble);
}

// Nibbles: a mark, the tag's eight from the top, the index's eight, the rest
// the mark again, so a silent block never reads as tagged.
SOUNDBYTES SoundVagTagged(unsigned int tag, int blocks, int flags, unsigned int rate)
{
    SOUNDBYTES data;
    for (int index = 0; index < blocks; index++) {
        unsigned char block[VAG_BLOCK] = {TAG_SHIFT};
        for (int sample = 0; sample < VAG_BLOCK_SAMPLES; sample++)
            SetNibble(block, sample, MARK);
        for (int i = 0; i < TAG_NIBBLES; i++) {
            // Top digit first: tag 0x12345678 puts 1 in sample 1 and 8 in sample 8.
            SetNibble(block, 1 + i, tag >> (28 - 4 * i) & 15);
            SetNibble(block, 1 + TAG_NIBBLES + i, (unsigned int)index >> (28 - 4 * i) & 15);
        }
        data.insert(data.end(), block, block + VAG_BLOCK);
    }
    MarkEnd(&data, flags);
    return WithHeader(data, rate);
}

// Takes one whole decoded block, from its first sample and with the levels unscaled. On false, tag
// and index are left as they were.
bool SoundReadTag(const short *samples, unsigned int *tag, unsigned int *index)
{
    for (int sample = 0; sample < VAG_BLOCK_SAMPLES; sample++) {
        bool mark = sample == 0 || sample > 2 * TAG_NIBBLES;
        if (samples[sample] < -8 || samples[sample] > 7 || (mark && samples[sample] != MARK))
            return false;
    }
    *tag = *index = 0;
    // Digits 8 to 15 come back from the decoder as -8 to -1; the mask restores them, -1 to 15 for
    // one.
    for (int i = 0; i < TAG_NIBBLES; i++) {
        *tag = *tag << 4 | (samples[1 + i] & 15);
        *index = *index << 4 | (samples[1 + TAG_NIBBLES + i] & 15);
    }
    return true;
}

// One block with one filter and shift: its squared error, its nibbles and
// the history it leaves; it stops as soon as the error reaches `bound` (the
// best found so far, -1 none), which cannot win.
static long long EncodeBlock(const short *pcm, int filter, int shift, int *history1, int *history2, int nibbles[],
                             long long bound)
{
    long long error = 0;
    int h1 = *history1, h2 = *history2;
    // One nibble step is worth 1 << step_bits in the output.
    const int step_bits = 12 - shift;
    for (int i = 0; i < VAG_BLOCK_SAMPLES; i++) {
        // A zero nibble decodes to what the filter predicts from the history alone.
        int predicted = IopSdDecodeSample(0, shift, filter, h1, h2);
        // The residual over the step, rounded half away from zero.
        int residual = pcm[i] - predicted, magnitude = residual < 0 ? -residual : residual;
        // With shift 8 a step is 16, so a residual of -24 gives (24 + 8) >> 4 = 2, then -2. A step
        // of 1 needs no rounding and would make the shift count negative.
        int rounded = step_bits ? (magnitude + (1 << (step_bits - 1))) >> step_bits : magnitude;
        int nibble = residual < 0 ? -rounded : rounded;
        nibble = nibble < -8 ? -8 : nibble > 7 ? 7 : nibble;
        // The history follows the decoded value, not the PCM, so that the next prediction starts
        // from what a player will have.
        int decoded = IopSdDecodeSample(nibble, shift, filter, h1, h2);
        error += (long long)(decoded - pcm[i]) * (decoded - pcm[i]);
        // Leaves the caller's history untouched and nibbles partly filled; the caller drops both.
        if (bound >= 0 && error >= bound)
            return error;
        nibbles[i] = nibble & 15;
        h2 = h1;
        h1 = decoded;
    }
    *history1 = h1;
    *history2 = h2;
    return error;
}

SOUNDBYTES SoundVagFromPcm(const std::vector<short> &pcm, int flags, unsigned int rate)
{
    SOUNDBYTES data;
    int history1 = 0, history2 = 0;
    for (size_t at = 0; at < pcm.size(); at += VAG_BLOCK_SAMPLES) {
        // Zeros fill up the last block when the PCM ends inside it.
        short samples[VAG_BLOCK_SAMPLES] = {};
        for (size_t i = 0; i < VAG_BLOCK_SAMPLES && at + i < pcm.size(); i++)
            samples[i] = pcm[at + i];
        long long best = -1;
        unsigned char block[VAG_BLOCK] = {};
        int best1 = 0, best2 = 0;
        for (int filter = 0; filter < 5; filter++)
            for (int shift = 0; shift <= 12; shift++) {
                // Each trial starts from the history that the previous block's winner left.
                int h1 = history1, h2 = history2, nibbles[VAG_BLOCK_SAMPLES];
                long long error = EncodeBlock(samples, filter, shift, &h1, &h2, nibbles, best);
                // Also catches the trials that EncodeBlock broke off; on a tie the earlier filter
                // and shift stay.
                if (best >= 0 && error >= best)
                    continue;
                best = error;
                best1 = h1;
                best2 = h2;
                block[0] = (unsigned char)(filter << 4 | shift);
                for (int i = 0; i < VAG_BLOCK_SAMPLES; i++)
                    SetNibble(block, i, nibbles[i]);
            }
        // Carried over only once all trials are done, as they share the old history.
        history1 = best1;
        history2 = best2;
        data.insert(data.end(), block, block + VAG_BLOCK);
    }
    MarkEnd(&data, flags);
    return WithHeader(data, rate);
}

SOUNDBYTES SoundVagData(const SOUNDBYTES &vag)
{
    // Data no longer than a header gives an empty result.
    return vag.size() > VAG_HEADER ? SOUNDBYTES(vag.begin() + VAG_HEADER, vag.end()) : SOUNDBYTES();
}

std::vector<short> SoundTone(double hertz, unsigned int rate, int samples, int amplitude)
{
    std::vector<short> tone(samples);
    // amplitude has to fit a short, as the cast does not clamp.
    for (int i = 0; i < samples; i++)
        tone[i] = (short)lround(amplitude * sin(2 * M_PI * hertz * i / rate));
    return tone;
}

SOUNDBYTES SoundWav(const std::vector<short> &stereo)
{
    SOUNDBYTES wav(HOST_WAV_HEADER);
    // The header is given the count of left and right pairs; an odd last sample is neither counted
    // nor written.
    HostWavHeader((unsigned int)(stereo.size() / 2), wav.data());
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        for (short sample : {stereo[i], stereo[i + 1]}) {
            wav.push_back((unsigned char)sample);
            wav.push_back((unsigned char)((unsigned short)sample >> 8));
        }
    return wav;
}

bool SoundWriteFile(const std::string &path, const SOUNDBYTES &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed after a short write too, and its failure to
    // flush counts as a failed write.
    return fclose(file) == 0 && written;
}
