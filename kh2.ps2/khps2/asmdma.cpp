// The packet writers and the scratchpad stack. Every write pointer and
// address is a 32-bit console address; addresses go into tags as they are.
#include "khps2/asmdma.h"

#include "host/hostmem.h"
#include "khcore/kherror.h"

#include <cstdarg>

// Builds DMA chains, GIF packets and VIF DIRECT codes in memory, and hands out scratchpad blocks
// as a stack. An open call writes a header and keeps its place in a global; data follows through
// the advancing write pointer, and the matching close goes back to fill in the length. Each of the
// three kinds has one such global, so a header must be closed before the next of its kind is
// opened, though a GIF packet may sit inside an open DMA tag.
static const char asmdma_path[] = "..\\kh2.ps2\\khps2\\asmdma";

unsigned int *vpdmatag_curr;
unsigned int *vt_curr;
unsigned int *gt_curr;
unsigned int ps2_scratch_free = HOST_SCRATCHPAD;

// Keeps the low 32 bits only, so a host pointer put into a tag has to lie below 4 GB.
static unsigned int Address(const void *addr) { return (unsigned int)(uintptr_t)addr; }

unsigned int *vpQuadword(unsigned int *p, unsigned int w0, unsigned int w1, unsigned int w2, unsigned int w3)
{
    p[0] = w0;
    p[1] = w1;
    p[2] = w2;
    p[3] = w3;
    return p + 4;
}

unsigned int *gsAddressData(unsigned int *p, unsigned int reg, uint64_t value)
{
    return vpQuadword(p, (unsigned int)value, (unsigned int)(value >> 32), reg, 0);
}

static unsigned int *OpenTag(unsigned int *p, int id, const void *addr, unsigned int vif0,
                             unsigned int vif1)
{
    // QWC is written as 0 here; vpDmaTag_Close finds the tag again through this pointer.
    vpdmatag_curr = p;
    return vpQuadword(p, (unsigned int)id << 28, Address(addr), vif0, vif1);
}

unsigned int *vpDmaTag_Cnt(unsigned int *p) { return OpenTag(p, DMATAG_CNT, nullptr, 0, 0); }

unsigned int *vpDmaTag_CntEx(unsigned int *p, unsigned int vif0, unsigned int vif1)
{
    return OpenTag(p, DMATAG_CNT, nullptr, vif0, vif1);
}

unsigned int *vpDmaTag_Next(unsigned int *p, const void *addr)
{
    return OpenTag(p, DMATAG_NEXT, addr, 0, 0);
}

unsigned int *vpDmaTag_NextEx(unsigned int *p, const void *addr, unsigned int vif0, unsigned int vif1)
{
    return OpenTag(p, DMATAG_NEXT, addr, vif0, vif1);
}

unsigned int *vpDmaTag_Ref(unsigned int *p, const void *addr)
{
    return OpenTag(p, DMATAG_REF, addr, 0, 0);
}

unsigned int *vpDmaTag_RefEx(unsigned int *p, const void *addr, unsigned int vif0, unsigned int vif1)
{
    return OpenTag(p, DMATAG_REF, addr, vif0, vif1);
}

unsigned int *vpDmaTag_Call(unsigned int *p, const void *addr)
{
    return OpenTag(p, DMATAG_CALL, addr, 0, 0);
}

unsigned int *vpDmaTag_CallEx(unsigned int *p, const void *addr, unsigned int vif0, unsigned int vif1)
{
    return OpenTag(p, DMATAG_CALL, addr, vif0, vif1);
}

unsigned int *vpDmaTag_Ret(unsigned int *p) { return OpenTag(p, DMATAG_RET, nullptr, 0, 0); }

unsigned int *vpDmaTag_RetEx(unsigned int *p, unsigned int vif0, unsigned int vif1)
{
    return OpenTag(p, DMATAG_RET, nullptr, vif0, vif1);
}

unsigned int *vpDmaTag_End(unsigned int *p) { return OpenTag(p, DMATAG_END, nullptr, 0, 0); }

unsigned int *vpDmaTag_EndEx(unsigned int *p, unsigned int vif0, unsigned int vif1)
{
    return OpenTag(p, DMATAG_END, nullptr, vif0, vif1);
}

// Takes the length up front and leaves vpdmatag_curr alone, so a later close still fills the tag
// opened before. With qwc 5 and DMATAG_REF (3) the first word is 0x30000005.
unsigned int *vpDmaTag_Set(unsigned int *p, int qwc, int id, const void *addr)
{
    unsigned int w0 = ((unsigned int)qwc & 0xFFFF) | (unsigned int)((id << 4) & 0xFF) << 24;
    return vpQuadword(p, w0, Address(addr), 0, 0);
}

unsigned int *vpDmaTag_Copy(unsigned int *dst, const unsigned int *src)
{
    return vpQuadword(dst, src[0], src[1], src[2], src[3]);
}

// Keeps the source's ID, QWC and VIF words. All words are read before the first is written, so dst
// may equal src.
unsigned int *vpDmaTag_RepointCopy(unsigned int *dst, const unsigned int *src, const void *addr)
{
    return vpQuadword(dst, src[0], Address(addr), src[2], src[3]);
}

unsigned int *vpDmaTag_ChangeCopy(unsigned int *dst, const unsigned int *src, unsigned int w0,
                                  const void *addr)
{
    return vpQuadword(dst, w0, Address(addr), src[2], src[3]);
}

// Zero words are VIF NOPs, so padding inside VIF data stays valid.
static unsigned int *Pad(unsigned int *p, unsigned int alignment)
{
    // p must be word-aligned, or stepping by 4 bytes would never reach the boundary.
    while (Address(p) % alignment)
        *p++ = 0;
    return p;
}

unsigned int *vpVifAlign128(unsigned int *p) { return Pad(p, 16); }

unsigned int *vpVifAlign64(unsigned int *p) { return Pad(p, 8); }

unsigned int *vpDmaTag_Close(unsigned int *end)
{
    end = Pad(end, 16);
    // The - 1 leaves out the tag itself: with 5 data words after an aligned tag, end is 9 words
    // on, padded to 12, and QWC is 12 / 4 - 1 = 2.
    unsigned int qwc = (unsigned int)(end - vpdmatag_curr) / 4 - 1;
    vpdmatag_curr[0] = (vpdmatag_curr[0] & 0xFFFF0000) | (qwc & 0xFFFF);
    return end;
}

unsigned int *gsBeginGifPacket(unsigned int *p, int nloop, int eop, int pre, int prim, int flg,
                               int nreg, ...)
{
    uint64_t regs = 0;
    va_list descriptors;
    va_start(descriptors, nreg);
    // Descriptors go in four bits apiece, the first lowest, and are not masked, so each must be 0
    // to 15. An nreg of 16 reads all sixteen and is stored as 0.
    for (int i = 0; i < nreg && i < 16; i++)
        regs |= (uint64_t)va_arg(descriptors, int) << (4 * i);
    va_end(descriptors);
    uint64_t tag = (uint64_t)(nloop & 0x7FFF) | (uint64_t)(eop & 1) << 15 | (uint64_t)(pre & 1) << 46 |
                   (uint64_t)(prim & 0x7FF) << 47 | (uint64_t)(flg & 3) << 58 |
                   (uint64_t)(nreg & 0xF) << 60;
    gt_curr = p;
    return vpQuadword(p, (unsigned int)tag, (unsigned int)(tag >> 32), (unsigned int)regs,
                    (unsigned int)(regs >> 32));
}

// NREG 0 stands for 16 registers, as in the tag itself.
unsigned int *gsCloseGifPacket(unsigned int *end)
{
    // The 16 is the GIF tag. PACKED data takes 16 bytes per register and REGLIST 8, so 48 bytes of
    // REGLIST data with 3 registers give NLOOP 2; an incomplete last loop is not counted.
    unsigned int bytes = Address(end) - Address(gt_curr) - 16;
    unsigned int flg = gt_curr[1] >> 26 & 3, nreg = gt_curr[1] >> 28;
    if (nreg == 0)
        nreg = 16;
    unsigned int nloop;
    if (flg == GIF_PACKED)
        nloop = (bytes >> 4) / nreg;
    else if (flg == GIF_REGLIST)
        nloop = (bytes >> 3) / nreg;
    else if (flg == GIF_IMAGE)
        nloop = bytes >> 4;
    else
        return end;
    gt_curr[0] = (gt_curr[0] & ~0x7FFFu) | (nloop & 0x7FFF);
    return end;
}

unsigned int *vtBeginDirect(unsigned int *p, int irq)
{
    vt_curr = p;
    *p = 0x50000000 | (unsigned int)(irq & 1) << 31;
    return p + 1;
}

// The size is ORed in, so a code can be closed only once. The 4 is the code word itself: a code at
// 0x100C with its end at 0x1030 holds 32 bytes, a size of 2.
unsigned int *vtCloseDirect(unsigned int *end)
{
    *vt_curr |= ((Address(end) - 4 - Address(vt_curr)) / 16) & 0xFFFF;
    return end;
}

void KhScratchReset(void) { ps2_scratch_free = HOST_SCRATCHPAD; }

// Each block is followed by a word holding the stack top before it.
static void *ScratchAlloc(int size, unsigned int alignment)
{
    unsigned int old = ps2_scratch_free;
    // The mask needs a power-of-two alignment. From a 16-aligned base with the top at base + 4, 10
    // bytes aligned to 16 give a block at base + 16, the link at base + 28 and the top at base +
    // 32.
    unsigned int block = (old + alignment - 1) & ~(alignment - 1);
    unsigned int link = block + (((unsigned int)size + 3) & ~3u);
    KH_ASSERT(asmdma_path, size >= 0 && link + 4 <= HOST_SCRATCHPAD + HOST_SCRATCHPAD_SIZE);
    *(unsigned int *)(uintptr_t)link = old;
    ps2_scratch_free = link + 4;
    return (void *)(uintptr_t)block;
}

void *KhScratchAlloc32(int size) { return ScratchAlloc(size, 4); }

void *KhScratchAlloc64(int size) { return ScratchAlloc(size, 8); }

void *KhScratchAlloc128(int size) { return ScratchAlloc(size, 16); }

void KhScratchRelease(void)
{
    KH_ASSERT(asmdma_path, ps2_scratch_free > HOST_SCRATCHPAD);
    // Restoring the saved top also gives back the alignment gap before the block.
    ps2_scratch_free = *(unsigned int *)(uintptr_t)(ps2_scratch_free - 4);
}
