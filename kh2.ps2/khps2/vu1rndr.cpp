// The object renderers' host programs: which renderer each load packet has
// at which entry, and the lighting and clipper hand-over they share.
#include "khps2/vu1rndr.h"

#include <cstring>

typedef void (*VU1RENDERER)(HOSTVU *vu);

// Entries 0x300, 0x302, 0x304 and 0x306. The label of 0x308 stands at the
// end of these packets with no code behind it, and 0x30A is an end.
enum { RENDERER_ENTRIES = 4, RENDERER_END = MPG_DUMMY - MPG_DYNBASE };

static unsigned int Dispatch(const VU1RENDERER (&entries)[RENDERER_ENTRIES], HOSTVU *vu, unsigned int base,
                             unsigned int pc)
{
    unsigned int offset = pc - base;
    if (offset % 2 || offset / 2 >= RENDERER_ENTRIES || !entries[offset / 2])
        return pc;
    VU1RENDERER renderer = entries[offset / 2];
    renderer(vu);
    // The skinned renderers start again on MSCNT, with the next upload buffer.
    if (renderer == VU1_RndrSkin || renderer == VU1_RndrSkinxuv || renderer == VU1_RndrSkincu)
        return pc;
    return base + RENDERER_END;
}

unsigned int VU1_Tri(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[RENDERER_ENTRIES] = {VU1_RndrTric, VU1_RndrSkin};
    return Dispatch(entries, vu, base, pc);
}

// Its skinned entry ends at once: skinned geometry with these materials
// draws nothing.
unsigned int VU1_Tric(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[RENDERER_ENTRIES] = {VU1_RndrTric, nullptr, VU1_RndrFaceOn, VU1_RndrFaceY};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Tricu(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[RENDERER_ENTRIES] = {VU1_RndrTricu, VU1_RndrSkincu, VU1_RndrFaceOn,
                                                          VU1_RndrFaceY};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Tricdv(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[RENDERER_ENTRIES] = {VU1_RndrTricdv};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Trica(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[RENDERER_ENTRIES] = {VU1_RndrTrica, VU1_RndrSkincu, VU1_RndrFaceOn,
                                                          VU1_RndrFaceY};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VU1_Xformuv(HOSTVU *vu, unsigned int base, unsigned int pc)
{
    static const VU1RENDERER entries[RENDERER_ENTRIES] = {VU1_RndrTrixuv, VU1_RndrSkinxuv, VU1_RndrFaceOn,
                                                          VU1_RndrFaceY};
    return Dispatch(entries, vu, base, pc);
}

unsigned int VuClipPush(HOSTVU *vu, const float c[4])
{
    memcpy(vu->data[VU_CLIPCOORD0], vu->data[VU_CLIPCOORD1], 16);
    memcpy(vu->data[VU_CLIPCOORD1], vu->data[VU_CLIPCOORD2], 16);
    memcpy(vu->data[VU_CLIPCOORD2], c, 16);
    return VuClip(vu, c);
}

void VuClipTriangle(HOSTVU *vu, const VUCLIPPNT *oldest, const VUCLIPPNT *middle, const VUCLIPPNT *newest)
{
    HostVuRun(vu, MPG_CLIPTRIV);
    if (vu->vi[VU1_VI_TRIVREJECT])
        return;
    const VUCLIPPNT *points[3] = {oldest, middle, newest};
    for (int i = 0; i < 3; i++)
        memcpy(vu->data[VU_CLIPBUFF0 + VU_CLIP_PNTSIZE * i], points[i], sizeof(VUCLIPPNT));
    // The clipper judges its points as it goes: the renderer's flags wait
    // on the stack meanwhile.
    uint32_t *saved = VuWords(vu, VU_STACKTOP - 1);
    saved[0] = vu->clip;
    HostVuRun(vu, MPG_CLIPRNDRTRI);
    vu->clip = saved[0];
}
