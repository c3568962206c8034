// Particle sets and effect headers. The table of a header is a fan of 64
// quads around the particle, each word of its first four carrying a small
// integer for the program in its low byte beside the float.
#include "khps2/ptl.h"

#include "host/hostgs.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <cstdint>
#include <cstring>

// Builds DMA packets for VU1 in the caller's memory and later patches single words of them. A set
// is one packet and an effect header is two, each with its quadword count filled in by
// vpDmaTag_Close. Sets unpack relative to the double buffer, while the header writes fixed
// addresses and so waits with a FLUSH first. LinkDmaParticalSets and PartDebugHeader edit finished
// packets in place and depend on the layout built here.
enum {
    VIF_NOP = 0,
    VIF_FLUSH = 0x11000000,
    VIF_MSCAL = 0x14000000,
    VIF_MSCNT = 0x17000000,
    VIF_UNPACK_V4_32 = 0x6C000000,
    UNPACK_DOUBLE_BUFFERED = 0x8000, // the address counts from the double buffer's base
    PRIM_TRIANGLE_STRIP = 4,
    HEADER_TIME_ADDRESS = 0x3C,
    HEADER_CONSTANTS_ADDRESS = 0x3D,
    ENTRY_DEFAULT = 0x302,
};

static unsigned int Unpack(unsigned int qwords, unsigned int address)
{
    return VIF_UNPACK_V4_32 | (qwords & 0xFF) << 16 | address;
}

static unsigned int *Words(unsigned int *p, unsigned int w0, unsigned int w1, unsigned int w2, unsigned int w3)
{
    p[0] = w0;
    p[1] = w1;
    p[2] = w2;
    p[3] = w3;
    return p + 4;
}

KHDMAPTLSET *CreateDmaParticleSet(void *buffer, int *bytes)
{
    KHDMAPTLSET *set = (KHDMAPTLSET *)buffer;
    unsigned int *p = vpDmaTag_RetEx(set->tag, VIF_NOP, Unpack(1 + 2 * KHDMAPTLSET_SLOTS, UNPACK_DOUBLE_BUFFERED));
    // NLOOP is given here and gsCloseGifPacket is not used, because what follows the tag is
    // particle floats for the program, not the nine registers it announces.
    p = gsBeginGifPacket(p, KHDMAPTLSET_SLOTS, 1, 1, PRIM_TRIANGLE_STRIP, GIF_PACKED, 9, GS_RGBAQ, GS_UV, GS_XYZ2,
                         GS_UV, GS_XYZ2, GS_UV, GS_XYZ2, GS_UV, GS_XYZ2);
    static const KHDMAPTL fresh = {{0, 0, 0, -1.0f, 0, 0, 0, 128.0f}};
    for (int i = 0; i < KHDMAPTLSET_SLOTS; i++, p += 8)
        memcpy(p, &fresh, sizeof fresh);
    *p++ = VIF_MSCNT;
    vpDmaTag_Close(p);
    *bytes = sizeof(KHDMAPTLSET);
    return set;
}

static unsigned int FloatBits(float value)
{
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Gives up the lowest 8 of the 23 mantissa bits, a relative change below 2^-15: -1280.0 with byte
// 128 becomes 0xC4A00080, about -1280.016.
static unsigned int WithLowByte(float value, unsigned int byte) { return (FloatBits(value) & ~0xFFu) | (byte & 0xFF); }

// Entry i of the table, its last two words left as they are.
static void TableEntry(unsigned int *entry, int i)
{
    const float k = 640.0f / 256.0f;
    float s = KhTrigSin(i * 512), c = KhTrigCos(i * 512);
    // The points (-p, p), (0, -2p) and (p, p) are turned by the entry's angle, then x is stretched
    // by k. p grows from 512 at entry 0 to 1016 at entry 63.
    float p = (float)(512 + 8 * i), m = (float)(-512 - 8 * i);
    float q = (float)(1024 + 16 * i), r = (float)(-1024 - 16 * i);
    entry[0] = WithLowByte((m * c - p * s) * k, 128 - i);
    entry[1] = WithLowByte(m * s + p * c, 80 - i);
    entry[2] = WithLowByte(q * s * k, 0);
    entry[3] = WithLowByte(r * c, i < 49 ? 16 : 64 - i);
    entry[4] = FloatBits((p * c - p * s) * k);
    entry[5] = FloatBits(p * s + p * c);
}

void *CreateDmaPartEffectList(void *buffer, int *bytes)
{
    unsigned int *p = vpDmaTag_RetEx((unsigned int *)buffer, VIF_FLUSH, Unpack(1, HEADER_TIME_ADDRESS));
    p[1] = 0; // the game keeps the time in word 3
    p = vpDmaTag_Close(p + 4);
    // A second RET packet, starting at byte 32. Its 131 quadwords are 3 of constants and 64
    // entries of 2, so the table lands at 0x40 to 0xBF.
    p = vpDmaTag_RetEx(p, VIF_FLUSH, Unpack(131, HEADER_CONSTANTS_ADDRESS));
    p = Words(p, 56, 72, 200, 72);
    p = Words(p, 56, 184, 200, 184);
    p += 4; // the effect code's own
    for (int i = 0; i < PTL_EFFECT_TABLE_ENTRIES; i++, p += 8)
        TableEntry(p, i);
    *p++ = VIF_MSCAL | ENTRY_DEFAULT;
    vpDmaTag_Close(p);
    *bytes = PTL_EFFECT_HEADER_BYTES;
    return buffer;
}

void LinkDmaParticalSets(KHDMAPTLSET **sets, int count)
{
    enum { TAG_ID = 7u << 28, SCRATCHPAD = 0x80000000u };
    KHDMAPTLSET *last = sets[count - 1];
    // Only the id bits of this word change, so the quadword count survives and sets can be linked
    // again in another order. count must be at least 1.
    last->tag[0] = (last->tag[0] & ~TAG_ID) | (unsigned int)DMATAG_RET << 28;
    last->tag[1] = 0;
    for (int i = count - 2; i >= 0; i--) {
        unsigned int *tag = sets[i]->tag;
        tag[0] = (tag[0] & ~TAG_ID) | (unsigned int)DMATAG_NEXT << 28;
        tag[1] = (tag[1] & SCRATCHPAD) | ((unsigned int)(uintptr_t)sets[i + 1] & ~SCRATCHPAD);
    }
}

int PartDebugHeader(void *header, int mode)
{
    static const unsigned int entries[3] = {0x302, 0x300, 0x304};
    if (mode < 0 || mode > 2)
        return VIF_MSCAL;
    // The code sits at byte 2144, behind the table: 32 bytes of time packet, 16 of tag, 48 of
    // constants and 64 * 32 of table.
    unsigned int code = VIF_MSCAL | entries[mode];
    ((unsigned int *)header)[2144 / 4] = code;
    return (int)code;
}
