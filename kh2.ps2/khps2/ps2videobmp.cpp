// Screen grabs from the frame buffers and 24-bit BMP dumps of the picture,
// gamma-corrected, under names that never overwrite an earlier dump.
#include "host/hostvram.h"
#include "khcore/khfile.h"
#include "khcore/khmem.h"
#include "khps2/ps2dma.h"
#include "khps2/ps2video.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

static const char ps2video_path[] = "..\\kh2.ps2\\khps2\\ps2video";

enum { BMP_HEADERS = 54, GS_MAX_WIDTH = 2048 };

float gamma_table[256];

void GenerateGammaTable(float gamma)
{
    float k = (float)(255.0 / pow(255.0, gamma));
    for (int i = 0; i < 256; i++)
        gamma_table[i] = k * (float)pow((double)i, gamma);
}

static void WaitForTheGs(void)
{
    while (VU1_DmaGetStatus())
        ;
    HostGsSyncPath(0, 0);
}

// The first frame buffer starts at block 0, the second W x H / 64 blocks
// on; which 0 picks the one the last field showed.
static void Grab(void *buffer, int which, int x, int y, int w, int h)
{
    int shown = (frame ^ odev) & 1;
    int second = which ? !shown : shown;
    HOSTGSSTOREIMAGE image;
    HostGsSetDefStoreImage(&image, second ? PS2_REZ_W * PS2_REZ_H / 64 : 0, PS2_REZ_W / 64, PSMCT32, x, y, w, h);
    HostGsExecStoreImage(&image, buffer);
    HostGsSyncPath(0, 0);
}

void *KhPs2GrabScreen(void *buffer, int which, int x, int y, int w, int h)
{
    if (!buffer)
        buffer = KhMemAllocFn(w * h * 4, ps2video_path, __LINE__);
    if (!buffer)
        return nullptr;
    WaitForTheGs();
    Grab(buffer, which, x, y, w, h);
    return buffer;
}

// The first free of name.bmp, name000.bmp, name001.bmp and so on.
static void DumpName(char *file, int size, const char *name)
{
    snprintf(file, size, "%s.bmp", name);
    for (int counter = 0; KhFileSize(file) > 0; counter++)
        snprintf(file, size, "%s%03d.bmp", name, counter);
}

static void WriteHeaders(KHFILE file, int width, int height, int image_size)
{
    KhFileWrite(file, "BM", 2);
    KhFileWriteInt(file, BMP_HEADERS + image_size);
    KhFileWriteShort(file, 0);
    KhFileWriteShort(file, 0);
    KhFileWriteInt(file, BMP_HEADERS);
    KhFileWriteInt(file, 40);
    KhFileWriteInt(file, width);
    KhFileWriteInt(file, height);
    KhFileWriteShort(file, 1);
    KhFileWriteShort(file, 24);
    KhFileWriteInt(file, 0); // no compression
    KhFileWriteInt(file, image_size);
    KhFileWriteInt(file, 1);
    KhFileWriteInt(file, 1);
    KhFileWriteInt(file, 0);
    KhFileWriteInt(file, 0);
}

// One row of 32-bit pixels as blue, green and red through the gamma table,
// padded to 4 bytes as BMP rows must be.
static void WriteRow(KHFILE file, const unsigned char *pixels, int width, int stride)
{
    unsigned char row[GS_MAX_WIDTH * 3 + 3] = {};
    for (int x = 0; x < width; x++, pixels += 4) {
        row[3 * x] = (unsigned char)gamma_table[pixels[2]];
        row[3 * x + 1] = (unsigned char)gamma_table[pixels[1]];
        row[3 * x + 2] = (unsigned char)gamma_table[pixels[0]];
    }
    KhFileWrite(file, row, stride);
}

// With both fields, rows alternate between the two buffers, the one the
// last field showed on top.
void KhPs2VideoScreenDump(const char *name, int both, float gamma)
{
    int w = PS2_REZ_W, h = PS2_REZ_H, rows = h * (both ? 2 : 1);
    int stride = (w * 3 + 3) & ~3;
    if (w <= 0 || w > GS_MAX_WIDTH || h <= 0)
        return;
    GenerateGammaTable(gamma);
    unsigned char *first = (unsigned char *)KhMemAllocFn(w * h * 4, ps2video_path, __LINE__);
    unsigned char *second = (unsigned char *)KhMemAllocFn(w * h * 4, ps2video_path, __LINE__);
    char file_name[KHFILE_PATH_MAX + 1];
    DumpName(file_name, sizeof file_name, name);
    KHFILE file = first && second ? KhFileOpen(file_name, KHFILE_WRITE) : 0;
    if (file) {
        WriteHeaders(file, w, rows, stride * rows);
        WaitForTheGs();
        Grab(first, 0, 0, 0, w, h);
        if (both)
            Grab(second, 1, 0, 0, w, h);
        for (int y = h - 1; y >= 0; y--) {
            if (both)
                WriteRow(file, second + y * w * 4, w, stride);
            WriteRow(file, first + y * w * 4, w, stride);
        }
        KhFileClose(file);
    }
    for (unsigned char *buffer : {first, second})
        if (buffer)
            KhMemFreeFn(buffer, ps2video_path, __LINE__);
}
