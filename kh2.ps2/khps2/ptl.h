// Ready-made VU1 packets for particles: an effect header per effect type
// (constants and a 64-entry table, then the start of the particle program)
// and sets of 32 particles that the game fills each frame and links into
// one list. Both end in RET tags, so a render chain CALLs them.
#pragma once

enum { KHDMAPTLSET_SLOTS = 32, PTL_EFFECT_HEADER_BYTES = 2160, PTL_EFFECT_TABLE_ENTRIES = 64 };

// A particle: eight floats that the particle program reads.
typedef struct KHDMAPTL {
    float data[8];
} KHDMAPTL;

typedef struct alignas(16) KHDMAPTLSET {
    unsigned int tag[4];    // DMA tag, then a NOP and the UNPACK of what follows
    unsigned int giftag[4]; // what the program sends before each particle's registers
    KHDMAPTL slot[KHDMAPTLSET_SLOTS];
    unsigned int vif[4];    // MSCNT: the program goes on with the next set
} KHDMAPTLSET;
static_assert(sizeof(KHDMAPTLSET) == 1072, "a set is 67 quadwords");

// Build into a 16-byte aligned buffer; *bytes receives the bytes used.
KHDMAPTLSET *CreateDmaParticleSet(void *buffer, int *bytes);
void *CreateDmaPartEffectList(void *buffer, int *bytes);

// Sets 0 to count - 2 go on to the next set; the last returns.
void LinkDmaParticalSets(KHDMAPTLSET **sets, int count);

// Picks the program entry the header starts: mode 0, 1 or 2. Returns the
// MSCAL code; other modes change nothing.
int PartDebugHeader(void *header, int mode);
