// Screen-space primitives: points already on the drawing plane go to the GS
// as one GIF packet through VIF DIRECT each, with no VU1 work, in the 2D
// stream or, for the depth rectangles, inside a caller's segment.
#include "kh3d/khrndr.h"

#include "host/hostgs.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "kh3d/khvport.h"
#include "khps2/asmdma.h"
#include "khps2/ps2video.h"

#include <cstring>

// Builds GS packets for points, lines and rectangles that need no transform, and appends them to a
// DMA stream. The float calls know their vertex count beforehand and write the DIRECT size
// themselves; the integer calls open a packet, append registers and leave the sizes to the closing
// calls. Both start with Open2d, which links the 2D stream and adds the material, and store the
// new write pointer before closing the stream. The depth rectangles skip those steps and write at
// the stream's current pointer, so the caller must have it open.
enum {
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000, VIF_FLUSH = 0x11000000, VIF_DIRECT = 0x50000000,
    PRIM_LINE = 1, PRIM_LINESTRIP = 2, PRIM_TRIANGLE = 3, PRIM_TRISTRIP = 4, PRIM_SPRITE = 6,
};

// Depth given to the points of KhRndrTri2di; the strip and line strip calls pass 0 instead. It is
// read when the call is made, so a change leaves packets already written alone.
int tri2dz = 1;

static unsigned int Word(float f)
{
    unsigned int w;
    memcpy(&w, &f, 4);
    return w;
}

// The material goes in ahead of the primitive because the GS draws with the state set before it.
// Callers read rndrstream_2d->ptr only after this returns, since these steps may have written to
// the stream.
static void Open2d(KHMTL *material)
{
    KhRndrStreamLink(rndrstream_2d);
    KhRndrStreamSetMisc(rndrstream_2d);
    KhRndrStreamAddMtl(rndrstream_2d, material ? material : khmtl_defaultmtl2d);
}

// end points just past the last word written. ptr has to take the closed position before
// KhRndrStreamClose gets the stream.
static void Close2d(unsigned int *end)
{
    rndrstream_2d->ptr = vpDmaTag_Close(end);
    KhRndrStreamClose(rndrstream_2d);
}

// The ST quadword's fourth word is left as it was: the GS does not read it.
static unsigned int *St(unsigned int *p, float s, float t, float q)
{
    p[0] = Word(s);
    p[1] = Word(t);
    p[2] = Word(q);
    return p + 4;
}

// Red is the low byte and alpha the top one: 0x80402010 gives red 0x10, green 0x20, blue 0x40 and
// alpha 0x80. PACKED mode wants each in its own word.
static unsigned int *Rgba(unsigned int *p, unsigned int colour)
{
    return vpQuadword(p, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, colour >> 24);
}

// x and y are GS units of a sixteenth of a pixel. The fourth word stays 0 because a bit in it
// would suppress the drawing kick.
static unsigned int *Xyz(unsigned int *p, int x, int y, int z)
{
    return vpQuadword(p, (unsigned int)x, (unsigned int)y, (unsigned int)z, 0);
}

// The float family: a plain CNT tag, then the flush and DIRECT in a
// quadword of their own ahead of the GIF tag.
static int DrawVertices(const KHVTXTL *vertices, int n, KHMTL *material, int prim, unsigned int flush,
                        bool q_scales_uv)
{
    // A negative count ends as an empty packet: one GIF tag with no vertices behind it.
    if (n < 0)
        n = 0;
    Open2d(material);
    unsigned int *p = vpDmaTag_Cnt(rndrstream_2d->ptr);
    // DIRECT is the last word of its quadword so that its data starts on a quadword boundary. The
    // count is the GIF tag plus three registers a vertex, 13 for 4 vertices; it must fit 16 bits,
    // so n can be 21844 at most.
    p = vpQuadword(p, VIF_NOP, VIF_NOP, flush, VIF_DIRECT | (unsigned int)(3 * n + 1));
    p = gsBeginGifPacket(p, n, 1, 1, prim, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    for (int i = 0; i < n; i++) {
        const KHVTXTL *v = &vertices[i];
        // The GS divides S and T by Q. With scaling, u 0.5 and q 0.25 go out as S 0.125 and come
        // back as 0.5; without it, the caller passes u and v already multiplied by q, or a q of 1.
        float scale = q_scales_uv ? v->q : 1.0f;
        p = St(p, v->u * scale, v->v * scale, v->q);
        p = vpQuadword(p, v->rgba[0], v->rgba[1], v->rgba[2], v->rgba[3]);
        p = Xyz(p, (int)KhVpPixelWidth(v->x), (int)KhVpPixelHeight(v->y), (int)v->z);
    }
    Close2d(p);
    return 1;
}

int KhRndrLine2d(const KHVTXTL *vertices, KHMTL *material)
{
    // FLUSH also waits for GIF transfers from VU1 and from earlier DIRECT data; FLUSHE, used by
    // the other shapes, waits only for the VU1 program to end.
    return DrawVertices(vertices, 2, material, PRIM_LINE, VIF_FLUSH, false);
}

int KhRndrLineStrip2d(const KHVTXTL *vertices, KHMTL *material, int n)
{
    return DrawVertices(vertices, n, material, PRIM_LINESTRIP, VIF_FLUSHE, false);
}

int KhRndrTri2d(const KHVTXTL *vertices, KHMTL *material)
{
    return DrawVertices(vertices, 3, material, PRIM_TRIANGLE, VIF_FLUSHE, false);
}

int KhRndrTriStrip2d(const KHVTXTL *vertices, KHMTL *material, int n)
{
    return DrawVertices(vertices, n, material, PRIM_TRISTRIP, VIF_FLUSHE, false);
}

// The corners form a strip: top left, top right, bottom left, bottom right. In ring order the two
// triangles would overlap and leave part of the quad empty. u and v are passed plain, as q is
// multiplied in here.
int KhRndrQuad2d(const KHVTXTL *vertices, KHMTL *material)
{
    return DrawVertices(vertices, 4, material, PRIM_TRISTRIP, VIF_FLUSHE, true);
}

// data is already PACKED: ST, RGBAQ and XYZ2 for each vertex, 48 bytes in all, copied unchanged.
// Its coordinates must therefore be final GS values.
int KhRndrTriStripGif(const unsigned int *data, int n, KHMTL *material)
{
    if (n < 0)
        n = 0;
    Open2d(material);
    unsigned int *p = vpDmaTag_Cnt(rndrstream_2d->ptr);
    p = vpQuadword(p, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_DIRECT | (unsigned int)(3 * n + 1));
    p = gsBeginGifPacket(p, n, 1, 1, PRIM_TRISTRIP, GIF_PACKED, 3, GS_ST, GS_RGBAQ, GS_XYZ2);
    // memcpy does not accept a null pointer even for zero bytes, so an empty strip skips it.
    if (n)
        memcpy(p, data, (size_t)n * 12 * 4);
    Close2d(p + n * 12);
    return 1;
}

// Where integer coordinates start: the display's corner, or the corner of
// what is being drawn into.
static int DisplayX0(void) { return (PS2_VCNTR_X - (PS2_REZ_W >> 1)) * 16; }
// The factor 16 turns pixels into GS units, so the x, y, w and h added to these origins are in
// sixteenths too: 160 is ten pixels.
static int DisplayY0(void) { return (PS2_VCNTR_Y - (PS2_REZ_H >> 1)) * 16; }
// Worked out on each call, so it follows the current target size: a width of 512 starts 256
// pixels, or 4096 units, left of PS2_VCNTR_X.
static int TargetX0(void) { return (PS2_VCNTR_X - (khrndr_pixel_width >> 1)) * 16; }
static int TargetY0(void) { return (PS2_VCNTR_Y - (khrndr_pixel_height >> 1)) * 16; }

// The integer family's tag carries FLUSHE and DIRECT itself, so the GIF
// data follows it directly.
static unsigned int *BeginDirect(unsigned int *tag)
{
    // tag + 3 is the DIRECT word inside the DMA tag's own quadword. Its size is not known yet, so
    // EndDirect has to follow once the data is written.
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_FLUSHE, VIF_DIRECT);
    vtBeginDirect(tag + 3, 0);
    return p;
}

// Closes from the inside out, GIF packet, DIRECT, DMA tag, because each outer length covers what
// the inner one ended.
static unsigned int *EndDirect(unsigned int *p) { return vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p))); }

static void Close2dDirect(unsigned int *p)
{
    rndrstream_2d->ptr = EndDirect(p);
    KhRndrStreamClose(rndrstream_2d);
}

static unsigned int *Begin2dDirect(KHMTL *material)
{
    Open2d(material);
    return BeginDirect(rndrstream_2d->ptr);
}

// A sprite from (x0, y0) to (x1, y1) with its texture corners. A PACKED
// RGBAQ takes its Q from the PACKED ST before it, so the ST goes first:
// behind RGBAQ the Q would be whatever the last primitive left.
static unsigned int *SpriteData(unsigned int *p, int x0, int y0, int x1, int y1, int z, unsigned int colour,
                                float u0, float v0, float u1, float v1)
{
    // Five quadwords in exactly the order BeginSprite lists; change the two together. The colour
    // is sent once and stays in the GS register for the second corner.
    p = Rgba(St(p, u0, v0, 1.0f), colour);
    p = Xyz(p, x0, y0, z);
    return Xyz(St(p, u1, v1, 1.0f), x1, y1, z);
}

static unsigned int *BeginSprite(unsigned int *p)
{
    return gsBeginGifPacket(p, 0, 1, 1, PRIM_SPRITE, GIF_PACKED, 5, GS_ST, GS_RGBAQ, GS_XYZ2, GS_ST, GS_XYZ2);
}

void KhRndrRect2di(int x, int y, int w, int h, unsigned int colour, KHMTL *material)
{
    int x0 = x + DisplayX0(), y0 = y + DisplayY0();
    unsigned int *p = BeginSprite(Begin2dDirect(material));
    Close2dDirect(SpriteData(p, x0, y0, x0 + w, y0 + h, 0, colour, 0.0f, 0.0f, 1.0f, 1.0f));
}

// colours holds four RGBA groups in the order of corners[]: top left, top right, bottom left,
// bottom right. A single ST serves them all, so the whole rectangle has the texture coordinate (0,
// 0).
void KhRndrGradRect2di(int x, int y, int w, int h, const unsigned char colours[16], KHMTL *material)
{
    int x0 = x + DisplayX0(), y0 = y + DisplayY0();
    unsigned int *p = gsBeginGifPacket(Begin2dDirect(material), 0, 1, 1, PRIM_TRISTRIP, GIF_PACKED, 9, GS_ST,
                                       GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2, GS_RGBAQ, GS_XYZ2);
    const int corners[4][2] = {{x0, y0}, {x0 + w, y0}, {x0, y0 + h}, {x0 + w, y0 + h}};
    for (int i = 0; i < 4; i++) {
        const unsigned char *c = colours + 4 * i;
        if (i == 0) // Q for every RGBAQ that follows
            p = St(p, 0.0f, 0.0f, 1.0f);
        p = vpQuadword(p, c[0], c[1], c[2], c[3]);
        p = Xyz(p, corners[i][0], corners[i][1], 0);
    }
    Close2dDirect(p);
}

// Measured from the target's corner, where KhRndrRect2di uses the display's: the same x and y land
// elsewhere when the two sizes differ.
void KhRndrRectUV2di(int x, int y, int w, int h, unsigned int colour, KHMTL *material, float u_left,
                     float v_top, float u_right, float v_bottom)
{
    int x0 = x + TargetX0(), y0 = y + TargetY0();
    unsigned int *p = BeginSprite(Begin2dDirect(material));
    Close2dDirect(SpriteData(p, x0, y0, x0 + w, y0 + h, 0, colour, u_left, v_top, u_right, v_bottom));
}

void KhRndrLine2di(int x0, int y0, int x1, int y1, unsigned int colour, KHMTL *material)
{
    int ox = DisplayX0(), oy = DisplayY0();
    unsigned int *p = gsBeginGifPacket(Begin2dDirect(material), 0, 1, 1, PRIM_LINE, GIF_PACKED, 3, GS_RGBAQ,
                                       GS_XYZ2, GS_XYZ2);
    p = Rgba(p, colour);
    p = Xyz(p, x0 + ox, y0 + oy, 0);
    Close2dDirect(Xyz(p, x1 + ox, y1 + oy, 0));
}

void KhRndrLineRect2di(int x, int y, int w, int h, unsigned int colour, KHMTL *material)
{
    int x0 = x + DisplayX0(), y0 = y + DisplayY0();
    // The far edges are drawn in by 16 units, one pixel, across and 8 units, half a pixel, down: w
    // 160 and h 80 put them at x0 + 144 and y0 + 72.
    int x1 = x0 + w - 16, y1 = y0 + h - 8;
    unsigned int *p = gsBeginGifPacket(Begin2dDirect(material), 0, 1, 1, PRIM_LINESTRIP, GIF_PACKED, 6, GS_RGBAQ,
                                       GS_XYZ2, GS_XYZ2, GS_XYZ2, GS_XYZ2, GS_XYZ2);
    p = Rgba(p, colour);
    // A line strip needs a fifth point, the first again, to close the outline.
    const int corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (const auto &corner : corners)
        p = Xyz(p, corner[0], corner[1], 0);
    Close2dDirect(p);
}

// One ST, RGBAQ and XYZ2 per point, so NLOOP becomes the point count; the
// ST first, as RGBAQ takes its Q.
static void DrawPointList(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material,
                          int prim, int ox, int oy, int z)
{
    unsigned int *p = gsBeginGifPacket(Begin2dDirect(material), 0, 1, 1, prim, GIF_PACKED, 3, GS_ST, GS_RGBAQ,
                                       GS_XYZ2);
    // Both arrays hold pairs, so n points read 2n entries from each. Without uvs the points get
    // (0, 0), and an n of 0 or less adds no points.
    for (int i = 0; i < n; i++) {
        p = uvs ? St(p, uvs[2 * i], uvs[2 * i + 1], 1.0f) : St(p, 0.0f, 0.0f, 1.0f);
        p = Rgba(p, colour);
        p = Xyz(p, points[2 * i] + ox, points[2 * i + 1] + oy, z);
    }
    Close2dDirect(p);
}

void KhRndrTri2di(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material)
{
    // n counts triangles here but points in the two strip calls, so 6n integers are read from
    // points.
    DrawPointList(points, uvs, 3 * n, colour, material, PRIM_TRIANGLE, TargetX0(), TargetY0(), tri2dz);
}

void KhRndrTriStrip2di(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material)
{
    DrawPointList(points, uvs, n, colour, material, PRIM_TRISTRIP, DisplayX0(), DisplayY0(), 0);
}

void KhRndrLineStrip2di(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material)
{
    DrawPointList(points, uvs, n, colour, material, PRIM_LINESTRIP, DisplayX0(), DisplayY0(), 0);
}

static unsigned int *DepthRectData(unsigned int *p, int x, int y, int w, int h, unsigned int colour, int z,
                                   float u_left, float v_top, float u_right, float v_bottom)
{
    int x0 = x + TargetX0(), y0 = y + TargetY0();
    return SpriteData(p, x0, y0, x0 + w, y0 + h, z, colour, u_left, v_top, u_right, v_bottom);
}

void KhRndrRectUVStream(KHRNDRSTREAM *stream, int x, int y, int w, int h, unsigned int colour, int z,
                        float u_left, float v_top, float u_right, float v_bottom)
{
    // Adds a complete tag, from DMA tag to sprite, but no link, material or stream close. Whatever
    // state the caller has put in the stream applies.
    unsigned int *p = BeginSprite(BeginDirect(stream->ptr));
    stream->ptr = EndDirect(DepthRectData(p, x, y, w, h, colour, z, u_left, v_top, u_right, v_bottom));
}

void KhRndrRectUV3di(int x, int y, int w, int h, unsigned int colour, int z, float u_left, float v_top,
                     float u_right, float v_bottom)
{
    KhRndrRectUVStream(rndrstream_3d, x, y, w, h, colour, z, u_left, v_top, u_right, v_bottom);
}

void KhRndrRectUV3diNS(int x, int y, int w, int h, unsigned int colour, int z, float u_left, float v_top,
                       float u_right, float v_bottom)
{
    // Writes only the sprite's five quadwords, without DMA tag, DIRECT or GIF tag. The caller must
    // have a packet open with BeginSprite's register order, and must close it.
    rndrstream_3d->ptr =
        DepthRectData(rndrstream_3d->ptr, x, y, w, h, colour, z, u_left, v_top, u_right, v_bottom);
}

// Q only steers the GS's choice of texture level: the uv comes back whole.
void KhRndrRect(const KHRECTUV *rect)
{
    // A depth of 4 gives 0.25. Depths of 1 or less give 1, which also keeps a depth of 0 out of
    // the division.
    float q = rect->depth > 1.0f ? 1.0f / rect->depth : 1.0f;
    const float corners[4][4] = {
        {rect->x, rect->y, rect->u_left, rect->v_top},
        {rect->x + rect->w, rect->y, rect->u_right, rect->v_top},
        {rect->x, rect->y + rect->h, rect->u_left, rect->v_bottom},
        {rect->x + rect->w, rect->y + rect->h, rect->u_right, rect->v_bottom},
    };
    KHVTXTL quad[4];
    for (int i = 0; i < 4; i++)
        quad[i] = {corners[i][0], corners[i][1], 1.0f, q, {0xFF, 0xFF, 0xFF, 0xFF}, corners[i][2], corners[i][3]};
    KhRndrQuad2d(quad, rect->material);
}
