// 2D quads of the frame as GIF packets behind one DMA tag in a buffer of
// main memory, where DMA reaches; the swap sends the buffer with the frame.
#include "kh3d/khrndr.h"

#include "host/hostgs.h"
#include "khcore/khmem.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/ps2video.h"

static const char khrndr_path[] = "..\\kh2.ps2\\kh3d\\khrndr";

enum {
    STREAM_QWORDS = 4096,
    QUAD_QWORDS = 1 + 4 * 2, // the GIF tag, then RGBAQ and XYZ2 per vertex
    PRIM_TRIANGLE_STRIP_GOURAUD = 4 | 1 << 3,
    GIF_AD = 14,
    TEST_DEPTH_ALWAYS = 1 << 16 | 1 << 17, // ZTE on, ZTST ALWAYS
};

int khrndr_half_offset;
int khrndr_pixel_width, khrndr_pixel_height;
int khrndr_pixel_p2w, khrndr_pixel_p2h;

static unsigned int *stream;      // the DMA tag, then the packets
static unsigned int *stream_free; // where the next packet goes

// The quads of a frame that do not fit are left out.
void KhRndrQuad2d(const KHVERT2D *vertices, KHMTL *)
{
    if (!stream) {
        stream = (unsigned int *)KhMemAllocFn(STREAM_QWORDS * 16, khrndr_path, __LINE__);
        if (!stream)
            return;
        stream_free = stream + 4;
    }
    if (stream_free + 4 * QUAD_QWORDS + 8 > stream + 4 * STREAM_QWORDS)
        return;
    // The quads lie at depth 0 over whatever the frame left in the z buffer,
    // so the frame's first quad turns the depth test to always pass.
    if (stream_free == stream + 4) {
        unsigned int *p = gsBeginGifPacket(stream_free, 0, 0, 0, 0, GIF_PACKED, 1, GIF_AD);
        stream_free = gsCloseGifPacket(vpQuadword(p, TEST_DEPTH_ALWAYS, 0, GS_TEST_1, 0));
    }
    KHVIEWPORT viewport;
    KhPs2GetViewport(&viewport);
    unsigned int *p = gsBeginGifPacket(stream_free, 0, 1, 1, PRIM_TRIANGLE_STRIP_GOURAUD, GIF_PACKED, 2, GS_RGBAQ,
                                       GS_XYZ2);
    for (int i = 0; i < 4; i++) {
        const KHVERT2D *v = &vertices[i];
        p = vpQuadword(p, v->rgba[0], v->rgba[1], v->rgba[2], v->rgba[3]);
        p = vpQuadword(p, (unsigned int)(viewport.x + (int)(v->x * (float)viewport.width)),
                     (unsigned int)(viewport.y + (int)(v->y * (float)viewport.height)), (unsigned int)v->z, 0);
    }
    stream_free = gsCloseGifPacket(p);
}

void KhRndrSend2dStream(void)
{
    if (!stream || stream_free == stream + 4)
        return;
    vpDmaTag_Set(stream, (int)(stream_free - stream) / 4 - 1, DMATAG_END, nullptr);
    GS_DmaWrite(stream);
    stream_free = stream + 4;
}
