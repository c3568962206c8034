// The render streams: the two frame buffers, the stream descriptors and
// their join order, the append protocol, the joining of streams into the
// frame's chain and its hand-over to VU1.
#include "kh3d/khstream.h"

#include "host/hostgs.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/ps2video.h"
#include "khps2/vu1man.h"

#include <cstdint>
#include <cstring>

static const char khstream_path[] = "..\\kh2.ps2\\kh3d\\khstream";

enum {
    VIF_FLUSHA = 0x13000000,
    GIF_AD = 14,
    TAG_ID_NEXT = 0x20, TAG_ID_END = 0x70, // the tag's id byte
    MARK_STREAMFLUSHLNK = 13,
    STREAM_3D_UNLIT = RNDRSTREAM_3D | RNDRSTREAM_MTL | RNDRSTREAM_LOCALMTX | RNDRSTREAM_VIEWMTX,
    STREAM_3D_LIT = STREAM_3D_UNLIT | RNDRSTREAM_LIGHT,
};

unsigned char *rndrstream_a, *rndrstream_b;
int rndrstream_buffid;
int khrndr_maxstreamsize;
unsigned char *frame_base;
unsigned char *rndrstream_free;
unsigned int *rndrstream_start;
unsigned int *rndrstream_end;
KHRNDRSTREAM rndrstreams[RNDRSTREAM_MAX];
KHRNDRSTREAM *sortstreams[RNDRSTREAM_MAX];
int numstreams;
int sortstreams_enabled = 1;
KHRNDRSTREAM *rndrstream_3d;
unsigned int *rndrstream_fx_microcode;

KHRNDRSTREAM *rndrstream_system, *rndrstream_stars, *rndrstream_mtl_sort, *rndrstream_faceon,
    *rndrstream_3d_u, *rndrstream_3d_l, *rndrstream_2d, *rndrstream_ptl, *rndrstream_fx, *rndrstream_ot_sort;

int stream_start_offset, stream_start_automove, stream_start_automove_cnt,
    stream_start_automove_range = 1024;

static unsigned int Address(const void *p) { return (unsigned int)(uintptr_t)p; }

static unsigned char *CurrentBuffer(void)
{
    return rndrstream_buffid == 0 ? rndrstream_a : rndrstream_buffid == 1 ? rndrstream_b : nullptr;
}

// Every hand-out of frame memory is checked against the buffer's real end,
// so nothing past it is ever written by the streams.
void KhRndrStreamCheckFree(const void *end)
{
    if ((uintptr_t)end > (uintptr_t)(CurrentBuffer() + khrndr_maxstreamsize))
        KhErrorProlog(khstream_path, __LINE__)("Stream buffer overflow - crash soon");
}

static unsigned char *AllocBuffer(int size)
{
    unsigned char *buffer = (unsigned char *)KhMemAllocFn(size, khstream_path, __LINE__);
    if (!buffer)
        KhErrorProlog(khstream_path, __LINE__)("No memory for a stream buffer of %d bytes", size);
    memset(buffer, 0, size);
    return buffer;
}

void KhRndrStreamInit(int size)
{
    static const struct {
        KHRNDRSTREAM **global;
        unsigned int drawpri;
        unsigned int **mpg;
        unsigned int flags;
    } fixed[] = {
        {&rndrstream_system, 0x7FFFFFFF, nullptr, 0},
        {&rndrstream_stars, 0x10000001, &vu_load_stars_mpg, STREAM_3D_UNLIT},
        {&rndrstream_mtl_sort, 0x01000000, nullptr, STREAM_3D_LIT},
        {&rndrstream_faceon, 0x01000000, &vu_load_faceon_mpg, STREAM_3D_UNLIT},
        {&rndrstream_3d_u, 0x10000000, &vu_load_tricu_mpg, STREAM_3D_UNLIT},
        {&rndrstream_3d_l, 0x10000000, &vu_load_tric_mpg, STREAM_3D_LIT},
        {&rndrstream_2d, 0x00100000, nullptr, RNDRSTREAM_MTL},
        {&rndrstream_ptl, 0x00FFFFFF, &vu_load_ptl_mpg, STREAM_3D_UNLIT},
        {&rndrstream_fx, 0x00FFFFFF, &vu_load_fx_mpg, STREAM_3D_UNLIT},
        {&rndrstream_ot_sort, 0x00FFFFFF, nullptr, STREAM_3D_LIT},
    };
    numstreams = 0;
    rndrstream_a = AllocBuffer(size);
    rndrstream_b = AllocBuffer(size);
    khrndr_maxstreamsize = size;
    for (const auto &stream : fixed)
        *stream.global = KhRndrStreamAllocStream(stream.drawpri, stream.mpg ? *stream.mpg : nullptr, stream.flags);
    rndrstream_buffid = 0;
    rndrstream_fx_microcode = vu_load_fx_mpg;
    KhRndrInitStreams();
}

// Primitive attributes come from PRMODE for the whole frame.
static void WriteOpeningPacket(void)
{
    KhRndrStreamLink(rndrstream_system);
    unsigned int *tag = rndrstream_system->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_FLUSHA, 0);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    p = gsAddressData(p, GS_PRMODECONT, 0);
    rndrstream_system->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    KhRndrStreamClose(rndrstream_system);
}

void KhRndrInitStreams(void)
{
    if (stream_start_automove) {
        if (stream_start_automove_cnt == 0) {
            stream_start_automove_cnt = 10;
            stream_start_offset = (stream_start_offset + 1) % stream_start_automove_range;
        }
        stream_start_automove_cnt--;
    }
    if (unsigned char *buffer = CurrentBuffer())
        rndrstream_free = (unsigned char *)(((uintptr_t)buffer + stream_start_offset + 15) & ~(uintptr_t)15);
    rndrstream_start = nullptr;
    rndrstream_end = nullptr;
    frame_base = rndrstream_free;
    KhRndrStreamResetStreams(1);
    WriteOpeningPacket();
    KhMtxSetIdentity(&rndrstream_zfix_mtx);
}

// The next segment may follow streams that loaded other state, so with
// reset_ids every stream sends its state again.
void KhRndrStreamResetStreams(int reset_ids)
{
    for (int i = 0; i < numstreams; i++) {
        KHRNDRSTREAM *stream = &rndrstreams[i];
        stream->base = nullptr;
        stream->ptr = nullptr;
        stream->mtl = nullptr;
        if (reset_ids) {
            stream->local_mtx_id = rndrstream_local_mtx_id - 1;
            stream->view_mtx_id = rndrstream_view_mtx_id - 1;
            stream->scissor_id = rndrstream_scissor_id - 1;
            stream->xyoffset_id = (short)(rndrstream_xyoffset_id - 1);
            stream->const_addr = nullptr;
            stream->tid = 0;
        }
    }
    rndrstream_rt_light_addr = nullptr;
    rndrstream_specular_addr = nullptr;
    rndrstream_fx_mtx_addr = nullptr;
    rndrstream_fx_microcode = vu_load_fx_mpg;
}

// Equal priorities join later-first: a new stream goes in front of the
// first one not above it.
KHRNDRSTREAM *KhRndrStreamAllocStream(unsigned int drawpri, unsigned int *mpg, unsigned int flags)
{
    if (numstreams == RNDRSTREAM_MAX)
        return nullptr;
    KHRNDRSTREAM *stream = &rndrstreams[numstreams];
    memset(stream, 0, sizeof *stream);
    stream->mpg = mpg;
    stream->flags = flags;
    stream->drawpri = drawpri;
    stream->local_mtx_id = -1;
    stream->view_mtx_id = -1;
    stream->dir_light_id = -1;
    int at = numstreams;
    if (sortstreams_enabled)
        for (at = 0; at < numstreams && sortstreams[at]->drawpri > drawpri; at++)
            ;
    memmove(&sortstreams[at + 1], &sortstreams[at], (numstreams - at) * sizeof *sortstreams);
    sortstreams[at] = stream;
    numstreams++;
    return stream;
}

// A stream whose link tag is the last quadword written goes on over it.
void KhRndrStreamLink(KHRNDRSTREAM *stream)
{
    KhRndrStreamCheckFree(rndrstream_free);
    unsigned int *free = (unsigned int *)rndrstream_free;
    if (!stream->base)
        stream->base = free;
    else
        stream->ptr[1] = Address(free);
    if (stream->ptr != free - 4)
        stream->ptr = free;
}

void KhRndrStreamClose(KHRNDRSTREAM *stream)
{
    KhRndrStreamCheckFree(stream->ptr + 4);
    rndrstream_free = (unsigned char *)vpDmaTag_Next(stream->ptr, nullptr);
}

void *KhRndrStreamAlloc(int qwords)
{
    unsigned char *taken = rndrstream_free;
    KhRndrStreamCheckFree(taken + 16 * qwords);
    rndrstream_free = taken + 16 * qwords;
    return taken;
}

// Programs are uploaded only where they change along the chain.
unsigned int *KhRndrStreamPrependMPG(KHRNDRSTREAM *stream, unsigned int *loaded)
{
    if (!stream->mpg || stream->mpg == loaded)
        return loaded;
    unsigned int *call = (unsigned int *)KhRndrStreamAlloc(2);
    vpDmaTag_Next(vpDmaTag_Call(call, stream->mpg), stream->base);
    stream->base = call;
    return stream->mpg;
}

static void SetTagId(unsigned int *tag, unsigned int id) { ((unsigned char *)tag)[3] = (unsigned char)id; }

// The chain start and end outlive the flush, so a later flush of the frame
// turns this END back into a NEXT and the chain grows scene by scene.
void KhRndrStreamFlush(void)
{
    KhRndrStreamCheckFree(rndrstream_free);
    unsigned int *loaded = nullptr;
    for (int i = 0; i < numstreams; i++) {
        KHRNDRSTREAM *stream = sortstreams[i];
        if (!stream->base)
            continue;
        if (i == 0 && !rndrstream_start) {
            loaded = KhRndrStreamPrependMPG(stream, loaded);
            rndrstream_start = stream->base;
        }
        if (rndrstream_end) {
            loaded = KhRndrStreamPrependMPG(stream, loaded);
            rndrstream_end[1] = Address(stream->base);
            SetTagId(rndrstream_end, TAG_ID_NEXT);
        }
        rndrstream_end = stream->ptr;
    }
    if (rndrstream_end) {
        SetTagId(rndrstream_end, TAG_ID_END);
        ((unsigned char *)rndrstream_end)[2] = MARK_STREAMFLUSHLNK;
        rndrstream_end[2] = VIF_FLUSHA;
        rndrstream_end[3] = 0;
    }
    KhRndrStreamResetStreams(1);
}

// DMA reads memory as the host wrote it: there is no cache to write back.
// A frame never flushed has no chain, and a transfer from 0 would run
// whatever lies there, so it sends nothing; the timing bars restart anyway.
void KhRndrVu1Draw(void)
{
    if (rndrstream_start)
        VU1_DmaWrite(rndrstream_start);
    tbslotReset(nullptr, 1);
    tbslotReset(nullptr, 0);
    tbslotBegin(nullptr, 1);
    tbslotBegin(nullptr, 0);
}

void KhRndrSwapStreamBuffers(void)
{
    rndrstream_buffid = (rndrstream_buffid + 1) % 2;
    KhRndrInitStreams();
}

void *KhStreamGetOutputBuffer(int n) { return n == 0 ? rndrstream_a : rndrstream_b; }

void CheckRndrStream(void)
{
    for (int i = 0; i < khrndr_maxstreamsize; i++)
        if (rndrstream_a[i])
            KhDebugMsgProlog(khstream_path, __LINE__)("trashed stream a");
    for (int i = 0; i < khrndr_maxstreamsize; i++)
        if (rndrstream_b[i])
            KhDebugMsgProlog(khstream_path, __LINE__)("trashed stream b");
}
