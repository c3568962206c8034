// The two frame buffers of the render streams and the frame's free pointer.
#include "kh3d/khstream.h"

#include "khcore/khmem.h"

#include <cstdint>
#include <cstring>

static const char khstream_path[] = "..\\kh2.ps2\\kh3d\\khstream";

unsigned char *rndrstream_a, *rndrstream_b;
int rndrstream_buffid;
int khrndr_maxstreamsize;
unsigned char *frame_base;
unsigned char *rndrstream_free;

void KhRndrStreamInit(int size)
{
    rndrstream_a = (unsigned char *)KhMemAllocFn(size, khstream_path, __LINE__);
    rndrstream_b = (unsigned char *)KhMemAllocFn(size, khstream_path, __LINE__);
    khrndr_maxstreamsize = size;
    rndrstream_buffid = 0;
    if (rndrstream_a)
        memset(rndrstream_a, 0, size);
    if (rndrstream_b)
        memset(rndrstream_b, 0, size);
    KhRndrInitStreams();
}

void KhRndrInitStreams(void)
{
    unsigned char *buffer = rndrstream_buffid == 0 ? rndrstream_a : rndrstream_b;
    rndrstream_free = (unsigned char *)(((uintptr_t)buffer + 15) & ~(uintptr_t)15);
    frame_base = rndrstream_free;
}

void KhRndrSwapStreamBuffers(void)
{
    rndrstream_buffid = (rndrstream_buffid + 1) % 2;
    KhRndrInitStreams();
}

void *KhRndrStreamAlloc(int qwords)
{
    unsigned char *taken = rndrstream_free;
    rndrstream_free += 16 * qwords;
    return taken;
}
