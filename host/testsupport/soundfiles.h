// Sound files for tests and for the demo disc's data: VAG files (a 48-byte
// header of "VAG ", the data's size and the rate, little-endian, which
// nothing on the IOP reads; then 16-byte ADPCM blocks of 28 samples) and
// 16-bit stereo 48 kHz WAV files.
#pragma once

#include <string>
#include <vector>

enum { VAG_HEADER = 48, VAG_BLOCK = 16, VAG_BLOCK_SAMPLES = 28 };
enum { VAG_NO_FLAGS, VAG_END_FLAGS }; // end flags: the last block ends play, a silent block after it

typedef std::vector<unsigned char> SOUNDBYTES;

// Blocks whose decoded samples spell tag and the block's index (see
// SoundReadTag), whatever the decoder's history.
SOUNDBYTES SoundVagTagged(unsigned int tag, int blocks, int flags, unsigned int rate);
// PCM encoded block by block with the filter and shift that keep each block
// closest to it.
SOUNDBYTES SoundVagFromPcm(const std::vector<short> &pcm, int flags, unsigned int rate);
// The sample data after the header.
SOUNDBYTES SoundVagData(const SOUNDBYTES &vag);

// Whether 28 decoded samples are a tagged block; its tag and index if so.
bool SoundReadTag(const short *samples, unsigned int *tag, unsigned int *index);

// A sine tone.
std::vector<short> SoundTone(double hertz, unsigned int rate, int samples, int amplitude);

// Samples interleaved left, right.
SOUNDBYTES SoundWav(const std::vector<short> &stereo);

bool SoundWriteFile(const std::string &path, const SOUNDBYTES &bytes);
