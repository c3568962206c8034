// What a stream must hold before its geometry draws: matrices, lights and
// the microprogram control word in VU1, scissor, offset and z buffer in the
// GS. Each current value carries an id, and a stream gets a packet only
// when it has not had that id; the prepared packets are copied in whole.
#include "kh3d/khstream.h"

#include "host/hostgs.h"
#include "kh3d/khcamera.h"
#include "khcore/asmmem.h"
#include "khcore/kherror.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/vu1.h"
#include "khps2/vu1man.h"

#include <cstdint>
#include <cstring>

static const char khstream_path[] = "..\\kh2.ps2\\kh3d\\khstream";

enum {
    VIF_NOP = 0, VIF_FLUSH = 0x11000000, VIF_FLUSHA = 0x13000000, VIF_MSCAL = 0x14000000,
    VIF_MSCNT = 0x17000000, VIF_DIRECT = 0x50000000,
    UNPACK_V3_32 = 0x68000000, UNPACK_V4_32 = 0x6C000000, UNPACK_V4_16 = 0x6D000000,
    GIF_AD = 14,
    // packet marks
    MARK_BEGINSCENE_ZBS = 12, MARK_MTXLOAD = 20, MARK_LIGHTLOAD = 21, MARK_SPECLOAD = 23,
    CONSTANT_FLAGS = RNDRSTREAM_LIGHT | RNDRSTREAM_SPECULAR | RNDRSTREAM_FXMTX,
};

static unsigned int Unpack(unsigned int format, unsigned int count, unsigned int address)
{
    return format | count << 16 | address;
}

static unsigned int Mscal(unsigned int entry) { return VIF_MSCAL | entry; }

int rndrstream_view_mtx_id = -1, rndrstream_local_mtx_id = -1, rndrstream_scissor_id = -1,
    rndrstream_xyoffset_id = -1;
unsigned long long rndrstream_scissor;
int rndrstream_xyoffset[2];
unsigned int *rndrstream_rt_light_addr, *rndrstream_specular_addr, *rndrstream_fx_mtx_addr;
KHMTX rndrstream_view_nozfix_mtx, rndrstream_zfix_mtx;
float rndrstream_oldzfix;
KHVEC rndrstream_specular_dir = {0, 0, 1};
KHVEC4 rndrstream_specular_intensity = {1, 1, 1, 0};
int zbstate_set;

static int view_mtx_counter, local_mtx_counter;

// A view packet: the view matrix to 4, then a clip matrix to 8.
typedef struct VIEWPACKET {
    unsigned int tag[4];
    KHMTX view;
    unsigned int unpack_clip[4];
    KHMTX clip;
} VIEWPACKET;
static_assert(sizeof(VIEWPACKET) == 160, "10 quadwords");
static VIEWPACKET rndrstream_view_mtx_buffer_vpc, rndrstream_view_mtx_buffer_scc;
static int view_packets_built;

// The object matrix to 0, the control word to 23, then the set-up program.
typedef struct LOCALPACKET {
    unsigned int tag[4];
    KHMTX local;
    unsigned int unpack_control, control[2], mscal;
    unsigned int mscnt[4];
} LOCALPACKET;
static_assert(sizeof(LOCALPACKET) == 112, "7 quadwords");
static LOCALPACKET rndrstream_local_mtx_buffer;
static int local_packet_built;

// A constant block: a CNT tag and its data, then a REF template that sends
// a segment's first copy of the data again.
typedef struct alignas(16) CONSTBLOCK {
    unsigned int tag[4];
    float data[7][4];
} CONSTBLOCK;
static CONSTBLOCK rndrstream_rt_light_buffer, rndrstream_specular_buffer, rndrstream_fx_mtx_buffer;
alignas(16) static unsigned int rt_light_ref[4], specular_ref[4], fx_mtx_ref[4];

alignas(16) static unsigned int zbstatebuff[3][4];

// Appends a prepared packet to the open stream.
static void Append(KHRNDRSTREAM *stream, const void *packet, int qwords)
{
    KhMemCopy128(stream->ptr, packet, qwords);
    stream->ptr += 4 * qwords;
}

static void SetTag(unsigned int *tag, unsigned int id, int qwc, int mark, const void *addr, unsigned int vif0,
                   unsigned int vif1)
{
    vpDmaTag_Set(tag, qwc, id, addr);
    tag[0] |= (unsigned int)mark << 16;
    tag[2] = vif0;
    tag[3] = vif1;
}

int KhRndrSetViewMtx(const KHMTX *view, const KHMTX *clip_viewport, const KHMTX *clip_scissor)
{
    if (!view_packets_built) {
        VIEWPACKET *packets[2] = {&rndrstream_view_mtx_buffer_vpc, &rndrstream_view_mtx_buffer_scc};
        for (VIEWPACKET *packet : packets) {
            SetTag(packet->tag, DMATAG_CNT, 9, 0, nullptr, VIF_NOP, Unpack(UNPACK_V4_32, 4, VU_VIEWMTX));
            packet->unpack_clip[3] = Unpack(UNPACK_V4_32, 4, VU_CLIPMTX);
        }
        view_packets_built = 1;
    }
    rndrstream_view_nozfix_mtx = *view;
    KHMTX fixed = *view;
    if (rndrstream_oldzfix != 0.0f)
        KhMtxMulH(&fixed, view, &rndrstream_zfix_mtx);
    rndrstream_view_mtx_buffer_vpc.view = fixed;
    rndrstream_view_mtx_buffer_scc.view = fixed;
    rndrstream_view_mtx_buffer_vpc.clip = *clip_viewport;
    rndrstream_view_mtx_buffer_scc.clip = *clip_scissor;
    rndrstream_view_mtx_id = view_mtx_counter++;
    return 1;
}

int KhRndrSetZFix(int z)
{
    float zfix = (float)z;
    if (zfix == rndrstream_oldzfix)
        return 1;
    rndrstream_zfix_mtx.m[3][2] = zfix;
    rndrstream_oldzfix = zfix;
    KHMTX fixed;
    KhMtxMulH(&fixed, &rndrstream_view_nozfix_mtx, &rndrstream_zfix_mtx);
    rndrstream_view_mtx_buffer_vpc.view = fixed;
    rndrstream_view_mtx_buffer_scc.view = fixed;
    rndrstream_view_mtx_id = view_mtx_counter++;
    return 1;
}

int KhRndrSetLocalMtx(const KHMTX *mtx, int clip)
{
    LOCALPACKET *packet = &rndrstream_local_mtx_buffer;
    if (!local_packet_built) {
        SetTag(packet->tag, DMATAG_CNT, 6, MARK_MTXLOAD, nullptr, VIF_NOP, Unpack(UNPACK_V4_32, 4, VU_WORLDMTX));
        packet->unpack_control = Unpack(UNPACK_V4_16, 1, VU_MCCTL);
        packet->mscnt[0] = VIF_MSCNT;
        local_packet_built = 1;
    }
    packet->local = *mtx;
    packet->mscal = Mscal(clip == 1 ? MPG_INITMTX : MPG_CLIPINITMTX);
    rndrstream_local_mtx_id = local_mtx_counter++;
    return 1;
}

void KhRndrSetXYOffset(int x, int y)
{
    rndrstream_xyoffset[0] = x;
    rndrstream_xyoffset[1] = y;
    rndrstream_xyoffset_id++;
}

void KhRndrSetScissor(int x0, int y0, int x1, int y1)
{
    rndrstream_scissor = (unsigned long long)(x0 & 0x7FF) | (unsigned long long)(x1 & 0x7FF) << 16 |
                         (unsigned long long)(y0 & 0x7FF) << 32 | (unsigned long long)(y1 & 0x7FF) << 48;
    rndrstream_scissor_id++;
}

unsigned long long *KhRndrStreamGetScissor(void) { return &rndrstream_scissor; }
int *KhRndrStreamGetOffset(void) { return rndrstream_xyoffset; }

// VU 12 to 14 hold the directions transposed: one component of all three
// lights per quadword.
static void SetLightDirections(const KHVEC *dir0, const KHVEC *dir1, const KHVEC *dir2)
{
    const KHVEC *dirs[3] = {dir0, dir1, dir2};
    float(*data)[4] = rndrstream_rt_light_buffer.data;
    for (int light = 0; light < 3; light++) {
        data[0][light] = dirs[light]->x;
        data[1][light] = dirs[light]->y;
        data[2][light] = dirs[light]->z;
    }
    data[0][3] = data[1][3] = data[2][3] = 0.0f;
}

int KhRndrSetDirectionalLights(const KHVEC *dir0, const KHVEC *col0, const KHVEC *dir1, const KHVEC *col1,
                               const KHVEC *dir2, const KHVEC *col2)
{
    SetLightDirections(dir0, dir1, dir2);
    const KHVEC *cols[3] = {col0, col1, col2};
    static const float col_w[3] = {0.0f, 0.0f, 1.0f};
    for (int light = 0; light < 3; light++) {
        float *col = rndrstream_rt_light_buffer.data[3 + light];
        col[0] = cols[light]->x;
        col[1] = cols[light]->y;
        col[2] = cols[light]->z;
        col[3] = col_w[light];
    }
    rndrstream_rt_light_addr = nullptr;
    return 1;
}

int KhRndrSetDirectionalLights4(const KHVEC *dir0, const KHVEC4 *col0, const KHVEC *dir1, const KHVEC4 *col1,
                                const KHVEC *dir2, const KHVEC4 *col2)
{
    SetLightDirections(dir0, dir1, dir2);
    const KHVEC4 *cols[3] = {col0, col1, col2};
    for (int light = 0; light < 3; light++) {
        float *col = rndrstream_rt_light_buffer.data[3 + light];
        col[0] = cols[light]->x;
        col[1] = cols[light]->y;
        col[2] = cols[light]->z;
        col[3] = cols[light]->w;
    }
    rndrstream_rt_light_addr = nullptr;
    return 1;
}

int KhRndrSetAmbientLight(const KHVEC *col)
{
    float *ambient = rndrstream_rt_light_buffer.data[6];
    ambient[0] = col->x;
    ambient[1] = col->y;
    ambient[2] = col->z;
    ambient[3] = 1.0f;
    rndrstream_rt_light_addr = nullptr;
    return 1;
}

int KhRndrSetFxMtx(const KHMTX *mtx)
{
    KhMemCopy128(rndrstream_fx_mtx_buffer.data, mtx, 4);
    rndrstream_fx_mtx_addr = nullptr;
    return 1;
}

// The uv transform maps the camera-space half vector of the light onto the
// specular texture; the intensity fades as the light comes from behind
// the viewer.
int KhRndrSetSpecularLight(const KHVEC *dir, const KHVEC4 *intensity)
{
    if (dir)
        rndrstream_specular_dir = *dir;
    if (intensity)
        rndrstream_specular_intensity = *intensity;
    const KHMTX *camera = &global_camera.mtx;
    KHVEC v;
    KhVecInvMtxRotate(&v, &rndrstream_specular_dir, camera);
    float *data = rndrstream_specular_buffer.data[0];
    float *shown = rndrstream_specular_buffer.data[4];
    shown[0] = rndrstream_specular_intensity.x;
    shown[1] = rndrstream_specular_intensity.y;
    shown[2] = rndrstream_specular_intensity.z;
    shown[3] = rndrstream_specular_intensity.w;
    if (v.z >= 0.5f)
        shown[3] *= 2.0f * (1.0f - v.z);
    static const KHVEC back = {0.0f, 0.0f, -1.0f};
    KHVEC h;
    KhVecLerp(&h, &v, &back, 0.5f);
    KhVecMtxRotate(&h, &h, camera);
    KhVecNorm(&h, &h);
    KHMTX uv = khmtx_identity;
    KhMtxAlignZ(&uv, &h);
    for (int i = 0; i < 3; i++) {
        uv.m[2][i] = -uv.m[2][i];
        uv.m[i][3] = 0.0f;
    }
    uv.m[3][0] = 0.5f;
    uv.m[3][1] = 0.5f;
    uv.m[3][2] = 0.0f;
    uv.m[3][3] = 1.0f;
    KhMemCopy128(data, &uv, 4);
    rndrstream_specular_addr = nullptr;
    return 1;
}

int KhRndrSetGlobalAlpha(void) { return 1; }
int KhRndrStreamSetDirectionalLights(void) { return 0; }
int KhRndrStreamSetAmbientLight(void) { return 0; }

int KhRndrStreamSetViewMtx(KHRNDRSTREAM *stream)
{
    if (stream->view_mtx_id == rndrstream_view_mtx_id || !(stream->flags & RNDRSTREAM_VIEWMTX) ||
        !view_packets_built)
        return 0;
    Append(stream, &rndrstream_view_mtx_buffer_vpc, 10);
    stream->view_mtx_id = rndrstream_view_mtx_id;
    return 1;
}

// Sent every time; the id -2 makes the next viewport request send its own.
int KhRndrStreamSetViewMtxScissorClip(KHRNDRSTREAM *stream)
{
    if (!(stream->flags & RNDRSTREAM_VIEWMTX) || !view_packets_built)
        return 0;
    Append(stream, &rndrstream_view_mtx_buffer_scc, 10);
    stream->view_mtx_id = -2;
    return 1;
}

static unsigned int ControlWord(unsigned int flags)
{
    switch (flags & CONSTANT_FLAGS) {
    case RNDRSTREAM_LIGHT:
        return VU_MCCTL_LIGHT;
    case RNDRSTREAM_SPECULAR:
    case RNDRSTREAM_FXMTX:
        return VU_MCCTL_FX;
    default:
        return 0;
    }
}

// A stream set up before any local matrix was set gets nothing: the empty
// packet would read as a tag that ends the chain.
int KhRndrStreamSetLocalMtx(KHRNDRSTREAM *stream)
{
    if (stream->local_mtx_id == rndrstream_local_mtx_id || !(stream->flags & RNDRSTREAM_LOCALMTX) ||
        !local_packet_built)
        return 0;
    rndrstream_local_mtx_buffer.control[0] = ControlWord(stream->flags);
    Append(stream, &rndrstream_local_mtx_buffer, 7);
    stream->local_mtx_id = rndrstream_local_mtx_id;
    return 1;
}

int KhRndrStreamSetLocalMtxEx(KHRNDRSTREAM *stream, int face)
{
    if (!KhRndrStreamSetLocalMtx(stream))
        return 0;
    if (face)
        stream->ptr = vpDmaTag_CntEx(stream->ptr, Mscal(MPG_FACEINIT), VIF_MSCNT);
    return 1;
}

static void AppendScissorAndOffset(KHRNDRSTREAM *stream)
{
    short xyoffset_id = (short)rndrstream_xyoffset_id;
    if (stream->scissor_id == rndrstream_scissor_id && stream->xyoffset_id == xyoffset_id)
        return;
    unsigned int *tag = stream->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, VIF_FLUSHA, 0);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, GIF_AD);
    p = gsAddressData(p, GS_XYOFFSET_1,
                    (unsigned int)rndrstream_xyoffset[0] | (uint64_t)(unsigned int)rndrstream_xyoffset[1] << 32);
    p = gsAddressData(p, GS_SCISSOR_1, rndrstream_scissor);
    stream->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p)));
    stream->scissor_id = rndrstream_scissor_id;
    stream->xyoffset_id = xyoffset_id;
}

// Each block is copied into the first stream of a segment that needs it;
// later streams refer to that copy with one REF quadword. Every block
// lands where the lights do; the control word tells the programs which.
static void AppendConstantBlock(KHRNDRSTREAM *stream, CONSTBLOCK *block, unsigned int *ref, int qwords, int mark,
                                unsigned int **shared)
{
    if (!block->tag[0]) { // not built yet
        unsigned int unpack = Unpack(UNPACK_V4_32, qwords, VU_LITEDIRS);
        SetTag(block->tag, DMATAG_CNT, qwords, mark, nullptr, VIF_NOP, unpack);
        SetTag(ref, DMATAG_REF, qwords, mark, nullptr, VIF_NOP, unpack);
    }
    if (!*shared) {
        *shared = stream->ptr + 4;
        Append(stream, block, 1 + qwords);
        ref[1] = (unsigned int)(uintptr_t)*shared;
    } else if (stream->const_addr != *shared) {
        Append(stream, ref, 1);
    }
    stream->const_addr = *shared;
}

void KhRndrStreamSetMisc(KHRNDRSTREAM *stream)
{
    AppendScissorAndOffset(stream);
    switch (stream->flags & CONSTANT_FLAGS) {
    case 0:
        break;
    case RNDRSTREAM_LIGHT:
        AppendConstantBlock(stream, &rndrstream_rt_light_buffer, rt_light_ref, 7, MARK_LIGHTLOAD,
                            &rndrstream_rt_light_addr);
        break;
    case RNDRSTREAM_SPECULAR:
        AppendConstantBlock(stream, &rndrstream_specular_buffer, specular_ref, 5, MARK_SPECLOAD,
                            &rndrstream_specular_addr);
        break;
    case RNDRSTREAM_FXMTX:
        // Marked as the specular block is; the mark only names it in listings.
        AppendConstantBlock(stream, &rndrstream_fx_mtx_buffer, fx_mtx_ref, 4, MARK_SPECLOAD, &rndrstream_fx_mtx_addr);
        break;
    default:
        KhErrorProlog(khstream_path, __LINE__)("Invalid attribute combination in stream");
    }
}

// Built without the packet writers, whose open tags a caller may be using.
void KhRndrStreamSetZBState(int base, int psm, int zmsk)
{
    SetTag(zbstatebuff[0], DMATAG_CNT, 2, MARK_BEGINSCENE_ZBS, nullptr, VIF_FLUSH, VIF_DIRECT | 2);
    const unsigned int giftag[4] = {1 | 1 << 15, 1u << 28, GIF_AD, 0}; // NLOOP 1, EOP, PACKED, NREG 1
    memcpy(zbstatebuff[1], giftag, sizeof giftag);
    gsAddressData(zbstatebuff[2], GS_ZBUF_1, (unsigned int)base >> 5 | (unsigned int)psm << 24 |
                                               (uint64_t)(unsigned int)zmsk << 32);
    zbstate_set = 1;
}

// zupd 0 masks z writes.
unsigned int *KhRndrStreamAddZBState(unsigned int *p, int zupd)
{
    if (!zbstate_set)
        return p;
    KhMemCopy128(p, zbstatebuff, 3);
    p[9] = zupd ? 0 : 0xFFFFFFFF;
    return p + 12;
}

void KhRndrStreamClearZBState(void) { zbstate_set = 0; }

void KhRndrStreamFxMPG(int which)
{
    unsigned int *mpg = which == 1 ? vu_load_fx2_mpg : vu_load_fx_mpg;
    if (mpg == rndrstream_fx_microcode)
        return;
    rndrstream_fx->ptr = vpDmaTag_Call(rndrstream_fx->ptr, mpg);
    rndrstream_fx_microcode = mpg;
}

// The face-on sprites of the frame turn about the vertical axis towards
// the camera's yaw.
void FaceYDirStream(int angle)
{
    KhRndrStreamLink(rndrstream_system);
    unsigned int *p = vpDmaTag_CntEx(rndrstream_system->ptr, VIF_NOP, Unpack(UNPACK_V3_32, 1, VU_FACEYDIR));
    float direction[3] = {KhTrigCos(angle), 0.0f, -KhTrigSin(angle)};
    memcpy(p, direction, sizeof direction);
    rndrstream_system->ptr = vpDmaTag_Close(p + 3);
    KhRndrStreamClose(rndrstream_system);
}
