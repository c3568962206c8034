// 16-bit stereo WAV files at 48 kHz: the header, and a file written while
// the sound is made, its sizes filled in when it closes.
#pragma once

#include <cstdio>

enum { HOST_WAV_HEADER = 44, HOST_WAV_RATE = 48000, HOST_WAV_FRAME = 4 };

void HostWavHeader(unsigned int frames, unsigned char header[HOST_WAV_HEADER]);

typedef struct HOSTWAV {
    FILE *file;
    unsigned int frames;
} HOSTWAV;

// Null when the file cannot be made.
HOSTWAV *HostWavOpen(const char *path);
// Samples interleaved left, right. Frames past what the header's 32-bit sizes
// can count are dropped.
void HostWavAppend(HOSTWAV *wav, const short *samples, unsigned int frames);
void HostWavClose(HOSTWAV *wav);
