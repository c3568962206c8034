// The patch renderer's processor side: the patch stream's packets, the
// light texture, the materials and the water table. The VU1 patch program
// does all subdivision; the processor never touches a generated vertex.
#include "kh3d/khfpatchrndr.h"

#include <cmath>
#include <cstring>

#include "kh3d/khcamera.h"
#include "kh3d/khmtl.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khmath/khrand.h"
#include "khps2/asmdma.h"
#include "khps2/vu1man.h"

// Queues patches as DMA and VIF packets on one stream for the VU1 patch program. KhRndrFPatchBegin
// makes the stream and light texture once, and on each call reserves texture memory and queues the
// upload. KhRndrFPatchInit then sends camera, tables and relief, KhRndrFPatchHeightField sends one
// patch and starts the program, and KhRndrFPatchEnd gives the reservation back. The calls have to
// come in that order, since a patch relies on the tables Init left in VU memory. They share the
// stream, the light texture ids and the water flag, which swaps both the relief table and the
// light picture.
static const char khfpatchrndr_path[] = "..\\kh2.ps2\\kh3d\\khfpatchrndr";

// Non-zero starts the patch program at address 2 instead of 0.
int vu_debug;

static KHRNDRSTREAM *rs;
// Only z is ever written; x, y and w stay zero from static storage, as they are in randomTable.
static KHVEC4 waterTable[256];
// Set by KhFPatchAnimateWaterTable and never cleared, so one call switches all later passes to
// water.
static int use_water_table;
static KHTEX light_texture;
static int light_tid; // the texture Begin made, which KhFPatchUpdateLight rewrites
// The texture patches are lit with: light_tid at first, the sky picture once water has loaded it.
// Begin sizes its reservation from this one.
static int current_light_tid;
static int current_light_addr;
// Non-zero once the sky texture exists, which keeps it from being loaded again.
static int origtex;
static int reservations; // taken by Begin and not yet released by End

enum {
    PATCH_DRAWPRI = 0x7FFFFFFD, LIGHT_SIZE = 32, LIGHT_BYTES = LIGHT_SIZE * LIGHT_SIZE * 4,
    LIGHT_PIXELS_OFFSET = 112, // behind the level packet's tags and transfer registers
    VIF_NOP = 0, VIF_FLUSHE = 0x10000000, VIF_STMASK = 0x20000000, VIF_MSCAL = 0x14000000,
    VIF_DIRECT = 0x50000000, VIF_UNPACK_V4_32 = 0x6C000000, VIF_UNPACK_S32_MASKED = 0x70000000,
    GS_PRMODE = 0x1B, GS_TEX0_2 = 0x07, GS_TEX1_2 = 0x15, GIF_AD = 0xE,
    TEX_TYPE_RGB24 = 2, TEX_TYPE_RGBA32 = 3, TEX_TYPE_PAL4 = 4,
};

static unsigned int *Quadword(unsigned int *p, unsigned int w0, unsigned int w1, unsigned int w2, unsigned int w3)
{
    p[0] = w0, p[1] = w1, p[2] = w2, p[3] = w3;
    return p + 4;
}

static unsigned int *Floats(unsigned int *p, const float *f, int qwords)
{
    // Copies raw bits, so f must hold 4 x qwords floats; matrix callers rely on rows lying one
    // after another.
    memcpy(p, f, (size_t)qwords * 16);
    return p + 4 * qwords;
}

// A GIF tag: NLOOP, EOP, PRE and PRIM, PACKED, NREG and the registers.
static unsigned int *GifTag(unsigned int *p, unsigned int nloop, unsigned int eop, unsigned int prim, unsigned int nreg,
                            uint64_t regs)
{
    // PRE is set only with a non-zero prim, so a tag with prim 0 leaves the GS primitive as it
    // was. NLOOP 10, prim 5 and three registers make the second word 0x3002C000.
    unsigned int pre = prim ? 1 : 0;
    return Quadword(p, nloop | eop << 15, pre << 14 | prim << 15 | nreg << 28, (unsigned int)regs,
                    (unsigned int)(regs >> 32));
}

static unsigned int *AdWrite(unsigned int *p, unsigned int reg, uint64_t value)
{
    return Quadword(p, (unsigned int)value, (unsigned int)(value >> 32), reg, 0);
}

// Context 2 with the texture given: PRMODE with blending, TEX0_2, TEX1_2.
static unsigned int *Context2(unsigned int *p, uint64_t tex0, unsigned int tex1_reg, uint64_t tex1)
{
    // One tag and three register writes make 4 quadwords, the count the unpacks in
    // KhRndrFPatchHeightField state. EOP is 0, so the GIF packet has to go on after it.
    p = GifTag(p, 1, 0, 0, 3, 0xEEE);
    p = AdWrite(p, GS_PRMODE, 0x258);
    p = AdWrite(p, GS_TEX0_2, tex0);
    return AdWrite(p, tex1_reg, tex1);
}

static bool HaveStream(int line)
{
    // The caller passes its own line so that the message points at the misplaced call.
    if (!rs)
        KhDebugMsgProlog(khfpatchrndr_path, line)("Patch pass used before KhRndrFPatchBegin");
    return rs != nullptr;
}

void KhFPatchLightTexture(KHTEX *desc, int n, const KHVEC *light, float e, float a, float b)
{
    // The slope step divides by n - 1, so a size of 1 cannot work; desc is left untouched then.
    // Otherwise the caller owns desc->bits.
    if (n < 2) {
        KhDebugMsgProlog(khfpatchrndr_path, __LINE__)("Light texture of size %d: at least 2 needed", n);
        return;
    }
    desc->type = TEX_TYPE_RGBA32;
    desc->width = desc->height = n;
    desc->mmcount = 0;
    desc->bits = KhMemAllocFn(n * n * 4, khfpatchrndr_path, __LINE__);
    if (!desc->bits)
        return;
    unsigned char *pixel = (unsigned char *)desc->bits;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++, pixel += 4) {
            // Each texel stands for a pair of surface slopes, running from e at the first to -e at
            // the last: with e = 4 and n = 32, x = 0 gives 4 and x = 31 gives -4. The program can
            // thus light a point by looking up its slopes.
            KHVEC slope = {e - 2 * e * (float)x / (float)(n - 1), e - 2 * e * (float)y / (float)(n - 1), 1.0f};
            KhVecNorm(&slope, &slope);
            float s = KhVecDot(&slope, light);
            if (s < 0)
                s = 0;
            // The cast keeps the low 8 bits, so s * a + b has to stay at 255 or below: 256 would
            // come out black. All four channels get the same byte.
            memset(pixel, (unsigned char)(int)(s * a + b), 4);
        }
}

void KhFPatchUpdateLight(const KHVEC *light, float a, float b)
{
    KHPS2TEX *gs;
    // This goes by light_tid, so once the sky picture stands in, the change does not reach the
    // texture in use.
    if (!KhTexGetPointers(light_tid, nullptr, &gs) || !gs->level_packet[0])
        return;
    KHTEX desc = {};
    KhFPatchLightTexture(&desc, LIGHT_SIZE, light, 4.0f, a, b);
    if (!desc.bits)
        return;
    // The pixels are replaced inside the existing upload packet, which keeps its tags and
    // registers. That holds only while size and format match what Begin created.
    memcpy((unsigned char *)gs->level_packet[0] + LIGHT_PIXELS_OFFSET, desc.bits, LIGHT_BYTES);
    KhMemFreeFn(desc.bits, khfpatchrndr_path, __LINE__);
}

void KhFPatchAnimateWaterTable(float t)
{
    KhFPatchCreateRandomTable();
    for (int i = 0; i < 256; i++) {
        float r = randomTable[i].z;
        // Each entry gets its own speed and phase from its relief value: r = 0.2 gives 0.1
        // sin(1.06 t + 0.6284). The result reaches VU memory only with the next KhRndrFPatchInit.
        float argument = t * (r * 0.3f + 1.0f) + r * 3.142f;
        waterTable[i].z = (float)((double)(r * 0.5f) * sin((double)argument));
    }
    use_water_table = 1;
}

void KhRndrFPatchBegin(const KHVEC *light, float a, float b)
{
    // Light, a and b count only on the call that creates the stream; later changes go through
    // KhFPatchUpdateLight.
    if (!rs) {
        rs = KhRndrStreamAllocStream(PATCH_DRAWPRI, patch_vu0_mpg, 0xFFFFFFFF);
        if (!rs)
            return;
        KhFPatchLightTexture(&light_texture, LIGHT_SIZE, light, 4.0f, a, b);
        light_tid = current_light_tid = KhTexCreate(&light_texture);
        KhFPatchCreateRandomTable();
    }
    KHPS2TEX *gs = nullptr;
    KhTexGetPointers(current_light_tid, nullptr, &gs);
    // The sky picture, once it stands in, may need more than the light texture.
    int bytes = gs && gs->total_blocks * 256 > LIGHT_BYTES ? gs->total_blocks * 256 : LIGHT_BYTES;
    // Comparing the stack pointer counts a reservation only if one was really pushed, so that End
    // does not release somebody else's.
    int before = khtex_reserve_sp;
    current_light_addr = KhTexReserve(bytes);
    reservations += khtex_reserve_sp - before;
    KhRndrStreamLink(rs);
    // The address passed is the end of the reserved area, in units of 256 bytes: 4096 bytes add
    // 16.
    if (gs)
        rs->ptr = KhPs2TxGenUpload(rs->ptr, gs, current_light_addr + (bytes + 255) / 256);
    KhRndrStreamClose(rs);
}

// Clip planes, the inverse of projection x screen, and view x projection x
// screen for the current camera.
static void initCamera(KHMTX *planes, KHMTX *inverse, KHMTX *vpsc, float *nearclip, float *farclip)
{
    KHMTX m = *KhCameraGetScalingMtx(), t;
    // A projected x of 1 lands at 32768 + 5120 = 37888, which is pixel 2368, or 320 right of the
    // centre at 2048. The negative y scale turns the picture the right way up for downward screen
    // rows.
    m.m[0][0] = 5120.0f; // half the screen's width and height, and its centre, in 1/16 pixel
    m.m[1][1] = -1792.0f;
    m.m[3][0] = 32768.0f;
    m.m[3][1] = 32768.0f;
    KhMtxMulH(&t, KhCameraGetProjectionMtx(), &m);
    KhMtxMulH(vpsc, KhCameraGetViewMtx(), &t);
    KhMtxInvH(inverse, &t);
    const KHCAMERA *camera = KhCameraGetCam();
    // The side planes use tan(half) / aspect, so fov is the vertical angle in radians and aspect
    // is height over width.
    double half = camera->fov * 0.5;
    float side = (float)(tan(half) / camera->aspect);
    KHVEC columns[4] = {{-1, 0, side}, {1, 0, side}, {0, (float)cos(half), (float)sin(half)},
                        {0, (float)-cos(half), (float)sin(half)}};
    // Only the side planes need this; the other two are built from a cosine and a sine and have
    // length 1 already.
    KhVecNorm(&columns[0], &columns[0]);
    KhVecNorm(&columns[1], &columns[1]);
    for (int j = 0; j < 4; j++) {
        planes->m[0][j] = columns[j].x;
        planes->m[1][j] = columns[j].y;
        planes->m[2][j] = columns[j].z;
        // The last row adds w, so a point with w = 1 scores one more than its distance from the
        // plane.
        planes->m[3][j] = 1.0f;
    }
    *nearclip = camera->nearclip;
    *farclip = camera->farclip;
}

// Jump slots per near mask and child; the program adds 2.
static const int stitchtable[16][4] = {
    {2, 2, 2, 2},   {6, 8, 16, 2}, {8, 4, 2, 12}, {8, 8, 2, 2}, {2, 12, 18, 10}, {2, 2, 2, 2},
    {2, 12, 2, 12}, {2, 2, 2, 2},  {16, 2, 14, 18}, {16, 2, 16, 2}, {2, 2, 2, 2}, {2, 2, 2, 2},
    {2, 2, 18, 18}, {2, 2, 2, 2},  {2, 2, 2, 2},  {2, 2, 2, 2},
};
// Offsets into the 9 x 9 height array in corner order: a step in u, a step of as many rows in v,
// and both, so 4, 4 x 9 = 36 and 40. The step halves per row, and 1 is the last that still meets a
// sample.
static const int heightTable[3][4] = {{0, 4, 36, 40}, {0, 2, 18, 20}, {0, 1, 9, 10}};
enum { STITCHJUMP = 2 };

// The block from ROOT: scales, tags, matrices, tables and contexts.
static void BuildBlock(unsigned int (*q)[4], unsigned int d, int heightfield, float s, float r, float k)
{
    auto at = [q](int address) { return q[address - FPATCH_ROOT]; };
    float radius = r;
    // The radius halves with each starting depth: r = 100 and d = 2 give 25, stored as 43.3.
    for (unsigned int i = 0; i < d; i++)
        radius *= 0.5f;
    const float scales[4] = {1.0f, 0.125f, radius * 1.732f, 0.0f};
    Floats(at(FPATCH_SCALES), scales, 1);
    GifTag(at(FPATCH_GIFTAG), 10, 0, 5, 3, 0x512);
    // Only the midpoint rows of subTop are sent, once behind each u matrix. subBottom holds the
    // same two rows in reverse order, and its others just keep a value or halve a slope.
    const KHMTX *mid_rows = &subTop;
    unsigned int *p = Floats(at(FPATCH_SUBDIVMTX), &subLeft.m[0][0], 4);
    p = Floats(p, &mid_rows->m[2][0], 2);
    p = Floats(p, &subRight.m[0][0], 4);
    Floats(p, &mid_rows->m[2][0], 2);
    KHMTX planes, inverse, vpsc;
    float nearclip, farclip;
    initCamera(&planes, &inverse, &vpsc, &nearclip, &farclip);
    Floats(at(FPATCH_VPSC), &vpsc.m[0][0], 4);
    const float zrange[4] = {s, s, s, s}, nearfar[4] = {nearclip, farclip, s, s}, one[4] = {1, 1, 1, 1};
    Floats(at(FPATCH_ZRANGE), zrange, 1);
    // The offset is added before the upload and the slots go out as integers, so 6 is sent as 8.
    for (int row = 0; row < 16; row++)
        for (int c = 0; c < 4; c++)
            at(FPATCH_STITCHFLAGS + row)[c] = (unsigned int)(stitchtable[row][c] + STITCHJUMP);
    Floats(at(FPATCH_CLIPPINGMTX), &planes.m[0][0], 4);
    Floats(at(FPATCH_INV_PCSMTX), &inverse.m[0][0], 4);
    Floats(at(FPATCH_NEARFARCLIP), nearfar, 1);
    Floats(at(FPATCH_ONE), one, 1);
    p = GifTag(at(FPATCH_CONTEXT1), 1, 0, 0, 2, 0xEE);
    p = AdWrite(p, GS_PRMODE, 0x18);
    AdWrite(p, GS_PRMODE, 0x18);
    // This context and FPATCH_CONTEXT3 hold zeros for now; KhRndrFPatchHeightField overwrites both
    // before it starts the program.
    Context2(at(FPATCH_CONTEXT2), 0, GS_TEX0_2, 0);
    // Equal to FPATCH_GIFTAG except for EOP, which closes the GIF packet.
    GifTag(at(FPATCH_GIFTAG2), 10, 1, 5, 3, 0x512);
    // Distances halve, relief shrinks and light slopes steepen per depth.
    float x = 2 * s, z = 0.47f, b = use_water_table ? 0.375f : 0.25f;
    // Starting at depth d shifts the table: d = 1 without water opens with x = s, z = 0.2209 and b
    // = 0.5. Both s and k must be non-zero, as each row divides by x * k.
    for (unsigned int i = 0; i < d; i++) {
        x *= 0.5f;
        z *= 0.47f;
        b *= 2.0f;
    }
    // Four times this is what b reaches in row 2, so height-field rows 0 to 2 share that row's
    // value: 1.0 for a start of 0.25.
    float first_b = b;
    for (int row = 0; row < 16; row++) {
        // Height-field rows keep the array's one slope scale.
        float w = heightfield && row < 3 ? 4 * first_b : b;
        const float values[4] = {x, -1.0f / (x * k), z, w};
        Floats(at(FPATCH_DEPTHTABLE + row), values, 1);
        x *= 0.5f;
        z *= 0.47f;
        b *= 2.0f;
    }
    GifTag(at(FPATCH_NOPGIFTAG), 0, 1, 5, 0, 0);
    Context2(at(FPATCH_CONTEXT3), 0, GS_TEX0_2, 0);
    Quadword(at(FPATCH_ARGB), 128, 128, 128, 128);
    // Row 0 of the height table stays zero from the memset in KhRndrFPatchInit.
    for (int row = 0; row < 3; row++)
        memcpy(at(FPATCH_HEIGHTTABLE + 1 + row), heightTable[row], 16);
}

static unsigned int *FlushUnpack(unsigned int *p, unsigned int count, unsigned int address)
{
    // The unpack code sits in the last word so that its data starts on a quadword. FLUSHE waits
    // for the running program before its memory is overwritten. A count of 256 is masked to 0,
    // which the VIF reads as 256.
    return Quadword(p, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_UNPACK_V4_32 | (count & 0xFF) << 16 | address);
}

void KhRndrFPatchInit(unsigned int d, int heightfield, float s, float r, float k)
{
    if (!HaveStream(__LINE__))
        return;
    static unsigned int block[FPATCH_BLOCK_QWORDS][4];
    // The block is static, so the last call's values have to go; BuildBlock leaves gaps that must
    // be zero.
    memset(block, 0, sizeof block);
    BuildBlock(block, d, heightfield, s, r, k);
    KhRndrStreamLink(rs);
    unsigned int *p = vpDmaTag_Cnt(rs->ptr);
    // The DIRECT count of 3 covers the tag and the two quadwords after it, and has to change with
    // them.
    p = Quadword(p, VIF_NOP, VIF_NOP, VIF_FLUSHE, VIF_DIRECT | 3);
    p = GifTag(p, 1, 1, 4, 2, 0x12);
    const float st[4] = {1, 1, 1, 1};
    p = Floats(p, st, 1);
    p = Quadword(p, 128, 128, 128, 128);
    p = FlushUnpack(p, 128, FPATCH_GIFPKT);
    for (int i = 0; i < 128; i++)
        p = Quadword(p, 128, 128, 128, 128);
    KhRandSeed(17); // restarts the shared sequence as the table's creation did
    p = FlushUnpack(p, 256, FPATCH_RANDOM);
    p = Floats(p, &(use_water_table ? waterTable : randomTable)[0].x, 256);
    p = FlushUnpack(p, FPATCH_BLOCK_QWORDS, FPATCH_ROOT);
    memcpy(p, block, sizeof block);
    rs->ptr = vpDmaTag_Close(p + 4 * FPATCH_BLOCK_QWORDS);
    KhRndrStreamClose(rs);
}

void KhRndrFPatchCameraUpdate(void)
{
    if (!HaveStream(__LINE__))
        return;
    KhRndrStreamLink(rs);
    // Only the view-dependent matrix is replaced. Clip planes, inverse and near and far distances
    // stay as Init sent them, which suits a camera that moves or turns; a new fov, aspect or clip
    // range needs Init again.
    unsigned int *p = FlushUnpack(vpDmaTag_Cnt(rs->ptr), 4, FPATCH_VPSC);
    rs->ptr = vpDmaTag_Close(Floats(p, &KhCameraGetVPCSMtx()->m[0][0], 4));
    KhRndrStreamClose(rs);
}

// The per-patch block from PATCH: the height matrix, the flag, and the
// corners, uvs and vectors where the program's frame 0 grids keep them.
static unsigned int *PatchBlock(unsigned int *p, const KHFPATCH *patch, int heightfield)
{
    unsigned int (*q)[4] = (unsigned int (*)[4])p;
    memset(q, 0, FPATCH_PATCH_QWORDS * 16);
    memcpy(q[0], &patch->hmtx, 64);
    q[FPATCH_HEIGHTFIELDFLAG - FPATCH_PATCH][0] = heightfield ? 1 : 0;
    // The grids are three wide, so the four corners fill the first two places of the first two
    // rows; the other places stay zero.
    static const int grid[4] = {0, 1, 3, 4};
    for (int i = 0; i < 4; i++) {
        memcpy(q[FPATCH_CORNERS - FPATCH_PATCH + grid[i]], &patch->corners[i], 16);
        memcpy(q[FPATCH_UVS - FPATCH_PATCH + grid[i]], &patch->uvs[i], 16);
        memcpy(q[FPATCH_NORMALS - FPATCH_PATCH + grid[i]], &patch->normals[i], 16);
    }
    return p + 4 * FPATCH_PATCH_QWORDS;
}

void KhRndrFPatchHeightField(const KHFPATCH *patch, const float *heights)
{
    if (!HaveStream(__LINE__))
        return;
    KhRndrStreamLink(rs);
    if (!origtex && use_water_table) {
        KHTEX *sky = KhTexReadBitmap("sky2.bmp");
        if (sky)
            origtex = current_light_tid = KhTexCreate(sky);
    }
    uint64_t light_tex0 = current_light_tid ? KhTexGetTex0(current_light_tid) : 0;
    // Materials may be shared between patches, so each gets this patch's texture just before it is
    // added to the stream. Both pointers must be set, which KhFPatchSetTidsN does.
    patch->mtl0->tid = patch->tid0;
    patch->mtl1->tid = patch->tid1;
    KhRndrStreamAddMtl(rs, patch->mtl0);
    KhRndrStreamAddMtl(rs, patch->mtl1);
    uint64_t detail_tex0 = KhTexGetTex0(patch->tid1), plain = 0x60, mipped = 0x60;
    KHPS2TEX *gs;
    if (KhTexGetPointers(patch->tid1, nullptr, &gs)) {
        // The shift through int64_t keeps a negative mipk in two's complement: -175 makes the high
        // word 0xFFFFFF51.
        uint64_t lod = (uint64_t)patch->mtl1->mipl << 19 | (uint64_t)(int64_t)patch->mtl1->mipk << 32;
        plain = 0x60 | lod;
        // With 4 levels and mipl 1 the low word is 0x8016C, the highest level number 3 sitting at
        // bit 2.
        mipped = 0x160 | (uint64_t)(gs->level_count - 1) << 2 | lod;
    }
    unsigned int *p = vpDmaTag_Cnt(rs->ptr);
    p = PatchBlock(FlushUnpack(p, FPATCH_PATCH_QWORDS, FPATCH_PATCH), patch, heights != nullptr);
    p = Context2(FlushUnpack(p, 4, FPATCH_CONTEXT2), light_tex0, GS_TEX1_2, plain);
    p = Context2(FlushUnpack(p, 4, FPATCH_CONTEXT3), detail_tex0, GS_TEX1_2, mipped);
    if (heights) {
        // Only the w of the relief entries takes the array.
        p = Quadword(p, VIF_STMASK, 0x3F, VIF_FLUSHE,
                     VIF_UNPACK_S32_MASKED | FPATCH_HEIGHTFIELD_SIZE << 16 | FPATCH_RANDOM);
        // One float goes to each of the first 243 relief entries; the mask 0x3F protects x, y and
        // z, so the relief itself survives.
        memcpy(p, heights, FPATCH_HEIGHTFIELD_SIZE * 4);
        p += FPATCH_HEIGHTFIELD_SIZE;
    }
    // The start comes after all the data. Nothing waits for it here, because the next upload opens
    // with a FLUSHE.
    p = Quadword(p, VIF_NOP, VIF_NOP, VIF_NOP, VIF_MSCAL | (vu_debug ? 2 : 0));
    rs->ptr = vpDmaTag_Close(p);
    KhRndrStreamClose(rs);
}

void KhRndrFPatch(const KHFPATCH *patch) { KhRndrFPatchHeightField(patch, nullptr); }

void KhRndrFPatchN(const KHFPATCH *patches, int n)
{
    for (int i = 0; i < n; i++)
        KhRndrFPatchHeightField(&patches[i], nullptr);
}

void KhRndrFPatchHeightFieldIndex(const KHFPATCH *patch, const float *heights, int index, int tid0, int tid1)
{
    KHFPATCH cell;
    KhFPatchHeightFieldIndex(patch, heights, index, &cell);
    cell.tid0 = tid0;
    cell.tid1 = tid1;
    // The cell's matrix already carries its heights, so no array is sent and the flag stays 0. The
    // local record may go out of scope, as its contents are copied into the packet.
    KhRndrFPatchHeightField(&cell, nullptr);
}

void KhRndrFPatchEnd(void)
{
    if (!HaveStream(__LINE__))
        return;
    KhRndrStreamLink(rs);
    rs->ptr = vpDmaTag_Call(rs->ptr, vu_load_xform_mpg);
    KhRndrStreamClose(rs);
    // Each End gives back one reservation at most, and none if Begin took none.
    if (reservations > 0) {
        KhTexUnReserve();
        reservations--;
    }
}

KHRNDRSTREAM *KhFPatchGetStream(void) { return rs; }

static void mtlSetDefaults(KHMTL *m)
{
    // Texture, mipk and mipl are not set here, so callers fill them in afterwards, along with any
    // context or alpha mode of their own.
    m->attrib.alpha = 0;
    m->attrib.filter = 2;
    m->attrib.utc = 1;
    m->attrib.vtc = 1;
    m->attrib.reserved_a = 2;
    m->attrib.zmode = 0;
    m->attrib.lighting = 2;
    m->attrib.colour = 0;
    m->attrib.reserved_b = 1;
    m->attrib.atst = 0;
    m->attrib.aref = 0;
    m->attrib2.afail = 3;
    m->attrib2.uvcoords = 0;
    m->ambient[0] = m->ambient[1] = m->ambient[2] = 0.0f;
    m->diffuse[0] = m->diffuse[1] = m->diffuse[2] = 1.0f;
    m->alpha = 1.0f;
    m->context = 0;
}

static void *ZeroBuffer(int bytes)
{
    void *p = KhMemAllocFn(bytes, khfpatchrndr_path, __LINE__);
    if (p)
        memset(p, 0, (size_t)bytes);
    return p;
}

// Laid out for the compression maps: a 64 x 64 colour map drawn opaque in
// context 1 and a 256 x 256 luminance map multiplied on in context 2.
void KhFPatchMakeMaterial(KHMTL **m0, KHMTL **m1)
{
    // The top level needs 64 x 64 x 3 = 12288 bytes; the buffer leaves room for the smaller levels
    // behind it.
    KHTEX colour = {TEX_TYPE_RGB24, 64, 64, 7, ZeroBuffer(32768), ZeroBuffer(1024)};
    KHTEX luminance = {TEX_TYPE_PAL4, 256, 256, 0, ZeroBuffer(524288), ZeroBuffer(1024)};
    int colour_tid = KhTexCreate(&colour), luminance_tid = KhTexCreate(&luminance);
    KHMTL *a = KhMtlCreate(1), *b = KhMtlCreate(1);
    // On failure the caller's pointers are left as they were, so they should be null beforehand.
    if (!a || !b)
        return;
    mtlSetDefaults(a);
    a->tid = colour_tid;
    a->mipk = -175;
    a->mipl = 1;
    a->context = 0;
    a->attrib.alpha = 0;
    mtlSetDefaults(b);
    b->tid = luminance_tid;
    b->mipk = -175;
    b->mipl = 1;
    // Contexts count from 0 here, so 1 selects the GS's context 2.
    b->context = 1;
    b->attrib.alpha = 6;
    KhMtlUpdate(a);
    KhMtlUpdate(b);
    *m0 = a;
    *m1 = b;
}
