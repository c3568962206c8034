// GIF tags in PACKED, REGLIST and IMAGE modes, one parser state per path.
#include "host/hostgif.h"

#include "host/hostgs.h"
#include "host/hostgsframe.h"

enum { GIF_PACKED = 0, GIF_REGLIST = 1, GIF_DESCRIPTOR_NOP = 15, DESCRIPTOR_AD = 14 };

typedef struct GifPath {
    bool in_tag;           // data of a tag is expected
    bool eop;
    unsigned int flg;
    unsigned int nreg;
    unsigned int loops;    // NLOOP still to come
    unsigned int reg;      // descriptor of the next register in the loop
    uint64_t descriptors;  // REGS, four bits each
} GifPath;

static GifPath paths[4];

static unsigned int Descriptor(const GifPath *p) { return p->descriptors >> (4 * p->reg) & 0xF; }

// One register of the loop done; returns whether the tag's data is complete.
static bool Advance(GifPath *p)
{
    if (++p->reg == p->nreg) {
        p->reg = 0;
        p->loops--;
    }
    p->in_tag = p->loops != 0;
    return !p->in_tag;
}

static bool ReadTag(GifPath *p, int path, const uint32_t *q)
{
    uint64_t tag = q[0] | (uint64_t)q[1] << 32;
    p->loops = tag & 0x7FFF;
    p->eop = tag >> 15 & 1;
    p->flg = tag >> 58 & 3;
    p->nreg = tag >> 60;
    if (p->nreg == 0)
        p->nreg = 16;
    p->reg = 0;
    p->descriptors = q[2] | (uint64_t)q[3] << 32;
    if (tag >> 46 & 1 && p->flg == GIF_PACKED)
        HostGsWrite(path, GS_PRIM, tag >> 47 & 0x7FF);
    p->in_tag = p->loops != 0;
    return !p->in_tag;
}

// REGLIST: two registers per quadword, raw; an odd count leaves the last
// quadword's upper half unused.
static bool RegList(GifPath *p, int path, const uint32_t *q)
{
    for (int half = 0; half < 2; half++) {
        unsigned int descriptor = Descriptor(p);
        if (descriptor != DESCRIPTOR_AD && descriptor != GIF_DESCRIPTOR_NOP)
            HostGsWrite(path, descriptor, q[2 * half] | (uint64_t)q[2 * half + 1] << 32);
        if (Advance(p))
            return true;
    }
    return false;
}

int HostGifSendQuadword(int path, const uint32_t *q)
{
    GifPath *p = &paths[path];
    bool done;
    HostGsFrameRecordQuadword(path, q);
    if (!p->in_tag) {
        done = ReadTag(p, path, q);
    } else if (p->flg == GIF_PACKED) {
        HostGsWritePacked(path, Descriptor(p), q);
        done = Advance(p);
    } else if (p->flg == GIF_REGLIST) {
        done = RegList(p, path, q);
    } else { // IMAGE, and the disabled mode, which acts as IMAGE
        HostGsWriteImage((const unsigned char *)q, 16);
        p->in_tag = --p->loops != 0;
        done = !p->in_tag;
    }
    return done && p->eop;
}

void HostGifSend(int path, const uint32_t *quadwords, unsigned int count)
{
    for (unsigned int i = 0; i < count; i++)
        HostGifSendQuadword(path, quadwords + 4 * i);
}

int HostGifBetweenPackets(void)
{
    for (const GifPath &p : paths)
        if (p.in_tag)
            return 0;
    return 1;
}
