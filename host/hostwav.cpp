// WAV files of the sound processor's output.
#include "host/hostwav.h"

#include <cstring>

// Writes a stereo WAV file in one pass although its sizes stand at the front. Opening puts down a
// header for zero frames to hold the place, appending streams samples behind it and counts the
// frames, and closing goes back to the start and writes the header again from that count. Values
// wider than a byte are split by shifts, low byte first, so the result does not depend on the
// host's byte order.
static void Put32(unsigned char *at, unsigned int value)
{
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

static void Put16(unsigned char *at, unsigned int value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

void HostWavHeader(unsigned int frames, unsigned char header[HOST_WAV_HEADER])
{
    unsigned int data = frames * HOST_WAV_FRAME;
    memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, hence the 8: no frames give 36, ten
    // give 76.
    Put32(header + 4, HOST_WAV_HEADER - 8 + data);
    memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1); // integer samples
    Put16(header + 22, 2);
    Put32(header + 24, HOST_WAV_RATE);
    Put32(header + 28, HOST_WAV_RATE * HOST_WAV_FRAME);
    Put16(header + 32, HOST_WAV_FRAME);
    Put16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    Put32(header + 40, data);
}

HOSTWAV *HostWavOpen(const char *path)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return nullptr;
    unsigned char header[HOST_WAV_HEADER];
    HostWavHeader(0, header);
    if (fwrite(header, sizeof header, 1, file) != 1) {
        fclose(file);
        return nullptr;
    }
    return new HOSTWAV{file, 0};
}

void HostWavAppend(HOSTWAV *wav, const short *samples, unsigned int frames)
{
    const unsigned int most = (0xFFFFFFFFu - HOST_WAV_HEADER) / HOST_WAV_FRAME;
    // Compares with the room left, as wav->frames + frames could wrap.
    if (frames > most - wav->frames)
        frames = most - wav->frames;
    unsigned char bytes[HOST_WAV_FRAME * 256];
    for (unsigned int done = 0; done < frames;) {
        unsigned int count = frames - done < 256 ? frames - done : 256;
        for (unsigned int i = 0; i < count * 2; i++)
            Put16(bytes + 2 * i, (unsigned short)samples[2 * done + i]);
        fwrite(bytes, HOST_WAV_FRAME, count, wav->file);
        done += count;
    }
    wav->frames += frames;
}

void HostWavClose(HOSTWAV *wav)
{
    unsigned char header[HOST_WAV_HEADER];
    HostWavHeader(wav->frames, header);
    fseek(wav->file, 0, SEEK_SET);
    fwrite(header, sizeof header, 1, wav->file);
    fclose(wav->file);
    delete wav;
}
