// Particle packets: the bytes of a set and of an effect header, and the
// links that turn sets into one list a render chain can call.
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"
#include "khps2/ptl.h"

#include <cstring>
#include <vector>

// Builds particle packets in memory and compares them word by word with the layout the DMA
// controller, VIF and GIF will read. The two builders run on buffers filled with 0xEE, so a write
// past the end and a word left unwritten both show. The remaining tests start from packets built
// that way: one switches the program call at byte 2144 of an effect header, the other rewrites the
// tags that join sets. Words and floats are read by byte offset through memcpy, which needs no
// alignment.
static unsigned int Word(const void *packet, int offset)
{
    unsigned int word;
    memcpy(&word, (const unsigned char *)packet + offset, sizeof word);
    return word;
}

static float FloatAt(const void *packet, int offset)
{
    float value;
    memcpy(&value, (const unsigned char *)packet + offset, sizeof value);
    return value;
}

// Some floats in the effect header carry a small integer in their lowest 8 mantissa bits. Clearing
// those bits on both sides lets the float be compared alone; the integer is checked apart through
// Word.
static float WithoutLowByte(float value)
{
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    bits &= ~0xFFu;
    memcpy(&value, &bits, sizeof value);
    return value;
}

CONSOLE_TEST(CreateDmaParticleSet, BuildsA1072BytePacketOf32Slots)
{
    alignas(16) unsigned char buffer[1072 + 16];
    memset(buffer, 0xEE, sizeof buffer);
    int bytes = 0;
    EXPECT_EQ((void *)CreateDmaParticleSet(buffer, &bytes), (void *)buffer);
    EXPECT_EQ(bytes, 1072);
    // The 1072 bytes are 67 quadwords: the DMA tag, a GIF tag, 32 slots of two quadwords and the
    // closing MSCNT. The DMA tag counts 66, leaving itself out, and the UNPACK 65, leaving out the
    // MSCNT as well.
    const struct {
        int offset;
        unsigned int word;
    } words[] = {
        {0, 0x60000000u | 66}, // RET over 66 quadwords
        {4, 0},
        {8, 0},                             // NOP
        {12, 0x6C000000u | 65 << 16 | 0x8000}, // UNPACK V4-32 of 65 to 0 from the double buffer's base
        {16, 0x00008000u | 32},             // NLOOP 32, EOP
        {20, 0x90000000u | 4 << 15 | 1 << 14}, // NREG 9, PACKED, PRIM 4, PRE
        {24, 0x35353531},                   // RGBAQ, UV, XYZ2, UV, XYZ2, UV, XYZ2, UV
        {28, 0x5},                          // XYZ2
        {1056, 0x17000000},                 // MSCNT
        {1060, 0}, {1064, 0}, {1068, 0},
    };
    for (const auto &w : words)
        EXPECT_EQ(Word(buffer, w.offset), w.word) << w.offset;
    const float fresh[8] = {0, 0, 0, -1.0f, 0, 0, 0, 128.0f};
    for (int slot = 0; slot < 32; slot++)
        EXPECT_EQ(0, memcmp(buffer + 32 + 32 * slot, fresh, sizeof fresh)) << slot;
    EXPECT_EQ(buffer[1072], 0xEE) << "nothing past the set";
}

CONSOLE_TEST(CreateDmaPartEffectList, BuildsTheTwoPacketsOfAnEffectHeader)
{
    KhTrigInit();
    alignas(16) unsigned char buffer[2160 + 16];
    memset(buffer, 0xEE, sizeof buffer);
    int bytes = 0;
    EXPECT_EQ(CreateDmaPartEffectList(buffer, &bytes), (void *)buffer);
    EXPECT_EQ(bytes, 2160);
    // Two packets lie end to end. The first is a tag and one quadword for 0x3C; the second starts
    // at byte 32 and unpacks 131 quadwords to 0x3D: three of header and 64 entries of two. That
    // puts entry i at 96 + 32 * i and the MSCAL at 96 + 2048 = 2144.
    const struct {
        int offset;
        unsigned int word;
    } words[] = {
        {0, 0x60000000u | 1},  {8, 0x11000000}, {12, 0x6C000000u | 1 << 16 | 0x3C},
        {20, 0},               // word 1 of the time quadword
        {32, 0x60000000u | 132}, {40, 0x11000000}, {44, 0x6C000000u | 131 << 16 | 0x3D},
        {48, 56}, {52, 72}, {56, 200}, {60, 72},
        {64, 56}, {68, 184}, {72, 200}, {76, 184},
        {2144, 0x14000302}, {2148, 0}, {2152, 0}, {2156, 0},
    };
    for (const auto &w : words)
        EXPECT_EQ(Word(buffer, w.offset), w.word) << w.offset;
    const int untouched[] = {16, 24, 28, 80, 84, 88, 92, 96 + 24, 96 + 28, 96 + 63 * 32 + 28};
    for (int offset : untouched)
        EXPECT_EQ(Word(buffer, offset), 0xEEEEEEEEu) << offset << " is the effect code's";
    EXPECT_EQ(buffer[2160], 0xEE);

    // Entry 0: sine 0, cosine 1.
    const unsigned char *entry0 = buffer + 96;
    EXPECT_EQ(WithoutLowByte(FloatAt(entry0, 0)), WithoutLowByte(-512.0f * 2.5f));
    EXPECT_EQ(Word(entry0, 0) & 0xFF, 128u);
    EXPECT_EQ(WithoutLowByte(FloatAt(entry0, 4)), WithoutLowByte(512.0f));
    EXPECT_EQ(Word(entry0, 4) & 0xFF, 80u);
    EXPECT_EQ(Word(entry0, 8), 0u) << "0.0 with a low byte of 0";
    // Only the low byte is tested here, since the upper bits are compared with themselves; the
    // next check covers them.
    EXPECT_EQ(Word(entry0, 12), (Word(entry0, 12) & ~0xFFu) | 16);
    EXPECT_EQ(WithoutLowByte(FloatAt(entry0, 12)), WithoutLowByte(-1024.0f));
    EXPECT_EQ(FloatAt(entry0, 16), 512.0f * 2.5f);
    EXPECT_EQ(FloatAt(entry0, 20), 512.0f);

    // Entry 16 is a quarter turn: sine 1, cosine about 0.
    const unsigned char *entry16 = buffer + 96 + 16 * 32;
    // Entries are 512 angle units apart. The half size has grown from 512 at entry 0 to 640 here.
    float s = KhTrigSin(16 * 512), c = KhTrigCos(16 * 512);
    float p = 640.0f, m = -640.0f;
    EXPECT_EQ(WithoutLowByte(FloatAt(entry16, 0)), WithoutLowByte((m * c - p * s) * 2.5f));
    EXPECT_EQ(Word(entry16, 0) & 0xFF, 112u);
    EXPECT_EQ(WithoutLowByte(FloatAt(entry16, 8)), WithoutLowByte(1280.0f * s * 2.5f));
    EXPECT_EQ(FloatAt(entry16, 20), p * s + p * c);
    // The fourth word's integer is 16 up to entry 48, then 64 - i.
    const struct {
        int entry;
        unsigned int low;
    } fourth[] = {{48, 16}, {49, 15}, {63, 1}};
    for (const auto &f : fourth)
        EXPECT_EQ(Word(buffer, 96 + 32 * f.entry + 12) & 0xFF, f.low) << f.entry;
}

CONSOLE_TEST(PartDebugHeader, PicksTheProgramEntryOfModes0To2)
{
    alignas(16) unsigned char buffer[2160];
    int bytes;
    CreateDmaPartEffectList(buffer, &bytes);
    // The order matters: mode 0 runs just before the modes out of range, so 0x14000302 is what
    // they must leave in the packet. They return a bare MSCAL code and store nothing.
    const struct {
        int mode;
        unsigned int code, stored;
    } cases[] = {
        {1, 0x14000300, 0x14000300}, {2, 0x14000304, 0x14000304}, {0, 0x14000302, 0x14000302},
        {3, 0x14000000, 0x14000302}, {-1, 0x14000000, 0x14000302},
    };
    for (const auto &c : cases) {
        EXPECT_EQ((unsigned int)PartDebugHeader(buffer, c.mode), c.code) << c.mode;
        EXPECT_EQ(Word(buffer, 2144), c.stored) << c.mode;
    }
}

CONSOLE_TEST(LinkDmaParticalSets, ChainsTheSetsWithNextTagsAndEndsWithRet)
{
    static KHDMAPTLSET sets[3];
    int bytes;
    for (KHDMAPTLSET &set : sets)
        CreateDmaParticleSet(&set, &bytes);
    sets[1].tag[1] = 0x80000000; // a scratchpad flag in the address stays
    // A stale address, which has to be cleared because this set ends the list of three.
    sets[2].tag[1] = 0x1234;
    KHDMAPTLSET *list[3] = {&sets[0], &sets[1], &sets[2]};

    // Tag id 2 is NEXT and 6 is RET. The single-set case comes first, so set 0 must turn from RET
    // back into NEXT, and the links checked after the loop are those of the list of three.
    const struct {
        int count;
        std::vector<unsigned int> ids;
    } cases[] = {{1, {6}}, {3, {2, 2, 6}}};
    for (const auto &c : cases) {
        LinkDmaParticalSets(list, c.count);
        for (int i = 0; i < c.count; i++) {
            EXPECT_EQ(sets[i].tag[0] >> 28, c.ids[i]) << c.count << " sets, set " << i;
            EXPECT_EQ(sets[i].tag[0] & 0x0FFFFFFF, 66u) << "the count and other bits stay";
            EXPECT_EQ(sets[i].tag[2], 0u);
        }
        EXPECT_EQ(sets[c.count - 1].tag[1], 0u) << "the last returns, address 0";
    }
    EXPECT_EQ(sets[0].tag[1], (unsigned int)(uintptr_t)&sets[1]);
    EXPECT_EQ(sets[1].tag[1], 0x80000000u | (unsigned int)(uintptr_t)&sets[2]);
}
