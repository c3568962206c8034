// Render streams: the frame's DMA chain for VU1, built in one of two frame
// buffers while the other is drawn, as prioritised streams that every flush
// joins into the chain; and the state (matrices, lights, scissor, offset,
// z buffer) that a stream receives only when it has not had it yet.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec4.h"

typedef struct KHMTL KHMTL;

// One segment of the chain. Between appends ptr addresses the stream's open
// link tag, a NEXT whose address a later append or the flush fills in.
typedef struct KHRNDRSTREAM {
    unsigned int *base; // the stream's first quadword this frame; null: empty
    unsigned int *ptr;
    KHMTL *mtl;          // the material selected last
    unsigned int *mpg;   // the VU1 load packet the stream runs with; null: any
    unsigned int drawpri; // higher joins earlier
    int local_mtx_id;
    int view_mtx_id; // -2: the scissor-clip view packet went last
    int dir_light_id;
    int amb_light_id;
    int scissor_id;
    short xyoffset_id;
    short spare_id;
    unsigned int *const_addr; // the constant block the stream refers to
    unsigned int flags;
    int tid; // the texture selected last
} KHRNDRSTREAM;
static_assert(sizeof(KHRNDRSTREAM) == 56, "fifteen 32-bit fields, two of them halves");

// flags
enum {
    RNDRSTREAM_LIGHT = 1,     // the directional and ambient light block
    RNDRSTREAM_SPECULAR = 2,  // the specular uv-transform block
    RNDRSTREAM_VIEWMTX = 4,
    RNDRSTREAM_LOCALMTX = 8,
    RNDRSTREAM_MTL = 16,      // switches materials and textures
    RNDRSTREAM_3D = 32,
    RNDRSTREAM_FXMTX = 64,    // the fx-matrix block
};

enum { RNDRSTREAM_MAX = 32 };

extern unsigned char *rndrstream_a, *rndrstream_b;
extern int rndrstream_buffid;          // the buffer this frame is built in
extern int khrndr_maxstreamsize;       // bytes of each buffer
extern unsigned char *frame_base;      // first byte written this frame
extern unsigned char *rndrstream_free; // 16-byte aligned
extern unsigned int *rndrstream_start; // the chain's first tag; null until a flush joined one
extern unsigned int *rndrstream_end;   // the chain's last link tag
extern KHRNDRSTREAM rndrstreams[RNDRSTREAM_MAX];
extern KHRNDRSTREAM *sortstreams[RNDRSTREAM_MAX]; // in join order
extern int numstreams;
extern int sortstreams_enabled;
extern KHRNDRSTREAM *rndrstream_3d; // the stream object drawing writes to
extern unsigned int *rndrstream_fx_microcode;

extern KHRNDRSTREAM *rndrstream_system, *rndrstream_stars, *rndrstream_mtl_sort, *rndrstream_faceon,
    *rndrstream_3d_u, *rndrstream_3d_l, *rndrstream_2d, *rndrstream_ptl, *rndrstream_fx,
    *rndrstream_ot_sort;

// A test aid that moves each frame's first byte along the buffer.
extern int stream_start_offset, stream_start_automove, stream_start_automove_cnt,
    stream_start_automove_range;

void KhRndrStreamInit(int size);
void KhRndrInitStreams(void);
void KhRndrStreamResetStreams(int reset_ids);
KHRNDRSTREAM *KhRndrStreamAllocStream(unsigned int drawpri, unsigned int *mpg, unsigned int flags);

// Appending: link, write at ptr, close. Nothing may take memory from the
// free pointer while a stream is open, and only one is open at a time.
// A free pointer past the buffer's end halts both.
void KhRndrStreamLink(KHRNDRSTREAM *stream);
void KhRndrStreamClose(KHRNDRSTREAM *stream);

// qwords quadwords at the free pointer, valid until this buffer is built
// again. Running past the buffer's end halts.
void *KhRndrStreamAlloc(int qwords);
// Halts when end lies past the current buffer's end.
void KhRndrStreamCheckFree(const void *end);

unsigned int *KhRndrStreamPrependMPG(KHRNDRSTREAM *stream, unsigned int *loaded);
void KhRndrStreamFlush(void);
void KhRndrVu1Draw(void);
void KhRndrSwapStreamBuffers(void);
void *KhStreamGetOutputBuffer(int n);
void CheckRndrStream(void);

// The current values, each with the id its setter changes.
extern int rndrstream_view_mtx_id, rndrstream_local_mtx_id, rndrstream_scissor_id,
    rndrstream_xyoffset_id;
extern unsigned long long rndrstream_scissor; // SCISSOR: x0, x1, y0, y1 in 16-bit fields
extern int rndrstream_xyoffset[2];            // OFX, OFY in 12.4
// Where this segment's first copy of each constant block lies; null: none yet.
extern unsigned int *rndrstream_rt_light_addr, *rndrstream_specular_addr, *rndrstream_fx_mtx_addr;
extern KHMTX rndrstream_view_nozfix_mtx, rndrstream_zfix_mtx;
extern float rndrstream_oldzfix;
extern KHVEC rndrstream_specular_dir;
extern KHVEC4 rndrstream_specular_intensity;
extern int zbstate_set;

int KhRndrSetViewMtx(const KHMTX *view, const KHMTX *clip_viewport, const KHMTX *clip_scissor);
int KhRndrSetZFix(int z);
int KhRndrSetLocalMtx(const KHMTX *mtx, int clip); // clip 1: wholly inside the view
void KhRndrSetXYOffset(int x, int y);
void KhRndrSetScissor(int x0, int y0, int x1, int y1);
unsigned long long *KhRndrStreamGetScissor(void);
int *KhRndrStreamGetOffset(void);
int KhRndrSetDirectionalLights(const KHVEC *dir0, const KHVEC *col0, const KHVEC *dir1, const KHVEC *col1,
                               const KHVEC *dir2, const KHVEC *col2);
// The colours' fourth components go to VU1 as given.
int KhRndrSetDirectionalLights4(const KHVEC *dir0, const KHVEC4 *col0, const KHVEC *dir1, const KHVEC4 *col1,
                                const KHVEC *dir2, const KHVEC4 *col2);
int KhRndrSetAmbientLight(const KHVEC *col);
int KhRndrSetFxMtx(const KHMTX *mtx);
int KhRndrSetSpecularLight(const KHVEC *dir, const KHVEC4 *intensity); // null keeps the stored one
int KhRndrSetGlobalAlpha(void);
int KhRndrStreamSetDirectionalLights(void);
int KhRndrStreamSetAmbientLight(void);

// On an open stream, each appending at its ptr.
int KhRndrStreamSetViewMtx(KHRNDRSTREAM *stream);
int KhRndrStreamSetViewMtxScissorClip(KHRNDRSTREAM *stream);
int KhRndrStreamSetLocalMtx(KHRNDRSTREAM *stream);
int KhRndrStreamSetLocalMtxEx(KHRNDRSTREAM *stream, int face);
void KhRndrStreamSetMisc(KHRNDRSTREAM *stream);
void KhRndrStreamSetZBState(int base, int psm, int zmsk);
unsigned int *KhRndrStreamAddZBState(unsigned int *p, int zupd);
void KhRndrStreamClearZBState(void);
void KhRndrStreamFxMPG(int which);
void FaceYDirStream(int angle);
