// The packet writers: DMA source-chain tags, GIF tags and VIF DIRECT codes
// written through a write pointer that each call returns advanced, with the
// closes that fill in the lengths; and the scratchpad stack.
#pragma once

#include <cstdint>

// DMA tag IDs.
enum { DMATAG_REFE, DMATAG_CNT, DMATAG_NEXT, DMATAG_REF, DMATAG_REFS, DMATAG_CALL, DMATAG_RET, DMATAG_END };

// GIF tag data formats (FLG).
enum { GIF_PACKED, GIF_REGLIST, GIF_IMAGE };

extern unsigned int *vpdmatag_curr; // the DMA tag opened last
extern unsigned int *vt_curr;       // the DIRECT code opened last
extern unsigned int *gt_curr;       // the GIF tag opened last
extern unsigned int ps2_scratch_free;

// Each writes one quadword and returns p + 16; all but the last four open it.
unsigned int *vpDmaTag_Cnt(unsigned int *p);
unsigned int *vpDmaTag_CntEx(unsigned int *p, unsigned int vif0, unsigned int vif1);
unsigned int *vpDmaTag_Next(unsigned int *p, const void *addr);
unsigned int *vpDmaTag_NextEx(unsigned int *p, const void *addr, unsigned int vif0, unsigned int vif1);
unsigned int *vpDmaTag_Ref(unsigned int *p, const void *addr);
unsigned int *vpDmaTag_RefEx(unsigned int *p, const void *addr, unsigned int vif0, unsigned int vif1);
unsigned int *vpDmaTag_Call(unsigned int *p, const void *addr);
unsigned int *vpDmaTag_CallEx(unsigned int *p, const void *addr, unsigned int vif0, unsigned int vif1);
unsigned int *vpDmaTag_Ret(unsigned int *p);
unsigned int *vpDmaTag_RetEx(unsigned int *p, unsigned int vif0, unsigned int vif1);
unsigned int *vpDmaTag_End(unsigned int *p);
unsigned int *vpDmaTag_EndEx(unsigned int *p, unsigned int vif0, unsigned int vif1);
unsigned int *vpDmaTag_Set(unsigned int *p, int qwc, int id, const void *addr);
unsigned int *vpDmaTag_Copy(unsigned int *dst, const unsigned int *src);
unsigned int *vpDmaTag_RepointCopy(unsigned int *dst, const unsigned int *src, const void *addr);
unsigned int *vpDmaTag_ChangeCopy(unsigned int *dst, const unsigned int *src, unsigned int w0,
                                  const void *addr);

// Pads end with VIF NOPs to a quadword and sets the open tag's QWC to the
// quadwords between it and the padded end, which is returned.
unsigned int *vpDmaTag_Close(unsigned int *end);
unsigned int *vpVifAlign128(unsigned int *p);
unsigned int *vpVifAlign64(unsigned int *p);

// Four words as one quadword.
unsigned int *vpQuadword(unsigned int *p, unsigned int w0, unsigned int w1, unsigned int w2, unsigned int w3);
// One A+D quadword of a PACKED GIF loop: the value, then the register.
unsigned int *gsAddressData(unsigned int *p, unsigned int reg, uint64_t value);

// Followed by nreg register descriptors.
unsigned int *gsBeginGifPacket(unsigned int *p, int nloop, int eop, int pre, int prim, int flg,
                               int nreg, ...);
unsigned int *gsCloseGifPacket(unsigned int *end);
unsigned int *vtBeginDirect(unsigned int *p, int irq);
unsigned int *vtCloseDirect(unsigned int *end);

// Blocks come from the 16 KB scratchpad and go back in reverse order.
void KhScratchReset(void);
void *KhScratchAlloc32(int size);
void *KhScratchAlloc64(int size);
void *KhScratchAlloc128(int size);
void KhScratchRelease(void);
