// The GS's registers and the transfers between the host and video memory;
// drawing is the rasteriser's (hostdraw).
#include "host/hostgs.h"

#include "host/hostbus.h"
#include "host/hostdraw.h"
#include "host/hosttrace.h"
#include "host/hostvram.h"

// Holds the GS register state and moves pixels between the host and video memory.
// HostGsWritePacked unpacks a quadword and hands it to HostGsWrite, which stores the value, tells
// the rasteriser and starts a transfer on TRXDIR. The rectangle's registers must be set before
// that, and they are read again for each pixel, so a change halfway moves the rest of the
// rectangle. Image bytes then go in through HostGsWriteImage or out through HostGsReadImage, with
// part pixels held between calls. The privileged registers are separate, plain storage reached by
// bus address.
enum {
    GENERAL_REGISTERS = 0x100,
    PRIVILEGED_LOW = 15,  // PMODE to BGCOLOR, 0x10 apart
    PRIVILEGED_HIGH = 9,  // CSR to SIGLBLID, 0x10 apart
    DESCRIPTOR_AD = 14,
};

// Global so that HostGsRegisterValue can read it inline; general names the same array in this
// file.
uint64_t host_gs_registers[GENERAL_REGISTERS];
static uint64_t (&general)[GENERAL_REGISTERS] = host_gs_registers;
static uint64_t privileged_low[PRIVILEGED_LOW];
static uint64_t privileged_high[PRIVILEGED_HIGH];
static uint32_t packed_q = 0x3F800000; // 1.0: Q of the last PACKED ST, for PACKED RGBAQ

// The transfer in progress between the host and video memory: a rectangle
// walked row by row, in the direction TRXDIR gave.
static struct {
    bool active;
    unsigned int direction;
    unsigned int x, y;
    uint64_t bits; // bits taken in or read out but not yet passed on
    unsigned int count;
    HOSTVRAMPAGES pages; // what the rectangle may touch
} transfer;

enum { HOST_TO_LOCAL = 0, LOCAL_TO_HOST = 1, LOCAL_TO_LOCAL = 2 };

static unsigned int Field(uint64_t value, int shift, int bits)
{
    // bits must stay below 32, or the shift that makes the mask is undefined.
    return (unsigned int)(value >> shift) & ((1u << bits) - 1);
}

static void StartTransfer(unsigned int direction)
{
    uint64_t trxreg = general[GS_TRXREG];
    // Local to local moves nothing here.
    transfer.active = direction <= LOCAL_TO_HOST && Field(trxreg, 0, 12) != 0 && Field(trxreg, 32, 12) != 0;
    transfer.direction = direction;
    transfer.x = transfer.y = 0;
    transfer.bits = 0;
    transfer.count = 0;
    // Primitives still queued go on drawing beside the transfer unless they
    // use its pages.
    uint64_t bitbltbuf = general[GS_BITBLTBUF], trxpos = general[GS_TRXPOS];
    // BITBLTBUF and TRXPOS hold the source in their low half and the destination in the high one.
    int side = direction == HOST_TO_LOCAL ? 32 : 0;
    // Drops the all-pages mark that HostGsWrite set as the rectangle's registers were written.
    transfer.pages = {};
    HostVramAddRectanglePages(Field(bitbltbuf, side, 14), Field(bitbltbuf, side + 16, 6),
                              Field(bitbltbuf, side + 24, 6), Field(trxpos, side, 11), Field(trxpos, side + 16, 11),
                              Field(trxreg, 0, 12), Field(trxreg, 32, 12), &transfer.pages);
}

// On to the next pixel of the rectangle; the transfer ends after the last.
static void Step(void)
{
    uint64_t trxreg = general[GS_TRXREG];
    if (++transfer.x < Field(trxreg, 0, 12))
        return;
    transfer.x = 0;
    if (++transfer.y == Field(trxreg, 32, 12))
        transfer.active = false; // what follows is dropped
}

static void PutPixel(unsigned int value)
{
    uint64_t bitbltbuf = general[GS_BITBLTBUF], trxpos = general[GS_TRXPOS];
    HostVramWriteBesideQueue(Field(bitbltbuf, 32, 14), Field(bitbltbuf, 48, 6), Field(bitbltbuf, 56, 6),
                             Field(trxpos, 32, 11) + transfer.x, Field(trxpos, 48, 11) + transfer.y, value);
    Step();
}

static unsigned int GetPixel(void)
{
    uint64_t bitbltbuf = general[GS_BITBLTBUF], trxpos = general[GS_TRXPOS];
    unsigned int value =
        HostVramReadBesideQueue(Field(bitbltbuf, 0, 14), Field(bitbltbuf, 16, 6), Field(bitbltbuf, 24, 6),
                                Field(trxpos, 0, 11) + transfer.x, Field(trxpos, 16, 11) + transfer.y);
    Step();
    return value;
}

void HostGsWriteImage(const unsigned char *data, unsigned int bytes)
{
    unsigned int bpp = HostVramTransferBits(Field(general[GS_BITBLTBUF], 56, 6));
    if (transfer.direction != HOST_TO_LOCAL || !transfer.active)
        return;
    HostDrawWaitForPages(&transfer.pages, true);
    // A bpp of 0 must not get in, since the inner loop would then never use up its bits.
    for (unsigned int i = 0; i < bytes && transfer.active && bpp; i++) {
        transfer.bits |= (uint64_t)data[i] << transfer.count;
        // Takes pixels from the low end: a byte holds two pixels of 4 bits, while one of 24 bits
        // needs three bytes. Whatever is left waits for the next byte or call.
        for (transfer.count += 8; transfer.count >= bpp && transfer.active; transfer.count -= bpp) {
            PutPixel((unsigned int)transfer.bits & (unsigned int)((1ull << bpp) - 1));
            transfer.bits >>= bpp;
        }
    }
}

unsigned int HostGsReadImage(unsigned char *data, unsigned int bytes)
{
    unsigned int bpp = HostVramTransferBits(Field(general[GS_BITBLTBUF], 24, 6));
    unsigned int i = 0;
    if (transfer.direction != LOCAL_TO_HOST || !bpp)
        return 0;
    // Once the last pixel is fetched only held bits remain, and those need no wait.
    if (transfer.active)
        HostDrawWaitForPages(&transfer.pages, false);
    // Goes on after the last pixel until the held bits are out: 3 x 3 pixels of 4 bits end in a
    // fifth byte with its upper half zero.
    for (; i < bytes && (transfer.active || transfer.count); i++) {
        // Pixels are ORed in above the held bits, at most 7 + 32 = 39 in all, so GetPixel must
        // return nothing above bpp bits.
        for (; transfer.count < 8 && transfer.active; transfer.count += bpp)
            transfer.bits |= (uint64_t)GetPixel() << transfer.count;
        data[i] = (unsigned char)transfer.bits;
        transfer.bits >>= 8;
        transfer.count = transfer.count > 8 ? transfer.count - 8 : 0;
    }
    return i;
}

void HostGsWrite(int path, unsigned int reg, uint64_t value)
{
    reg %= GENERAL_REGISTERS;
    HostTraceAdd(HOST_TRACE_GS_WRITE, path, reg, value);
    // Stored before the rasteriser is told, so that a read through HostGsRegisterValue already
    // gives the new value.
    general[reg] = value;
    if (HostDrawSelectsUndrawnMode(reg, value) || (reg == GS_TRXDIR && Field(value, 0, 2) == LOCAL_TO_LOCAL))
        HostTraceAdd(HOST_TRACE_GS_UNDRAWN, path, reg, value);
    HostDrawRegisterWritten(reg, value);
    // The rectangle moved under a transfer: it may touch any page.
    if (reg == GS_BITBLTBUF || reg == GS_TRXPOS || reg == GS_TRXREG)
        HostVramAddAllPages(&transfer.pages);
    if (reg == GS_TRXDIR)
        StartTransfer(Field(value, 0, 2));
    else if (reg == GS_HWREG)
        HostGsWriteImage((const unsigned char *)&value, sizeof value);
}

static uint64_t Low64(const uint32_t *q) { return q[0] | (uint64_t)q[1] << 32; }

// XYZF2 and XYZ2 with ADC set go to XYZF3 and XYZ3, which draw no primitive.
static void WriteXyz(int path, unsigned int reg, const uint32_t *q)
{
    uint64_t xy = (q[0] & 0xFFFF) | (uint64_t)(q[1] & 0xFFFF) << 16;
    bool fog = reg == GS_XYZF2 || reg == GS_XYZF3;
    // The fog formats carry a 24-bit Z and an 8-bit F, each four bits up in its word; the others
    // take a whole word as Z.
    uint64_t z = fog ? (uint64_t)Field(q[2], 4, 24) << 32 | (uint64_t)Field(q[3], 4, 8) << 56
                     : (uint64_t)q[2] << 32;
    if (q[3] & 0x8000 && (reg == GS_XYZF2 || reg == GS_XYZ2))
        reg = fog ? GS_XYZF3 : GS_XYZ3;
    HostGsWrite(path, reg, xy | z);
}

void HostGsWritePacked(int path, unsigned int descriptor, const uint32_t *q)
{
    switch (descriptor) {
    case GS_PRIM:
        HostGsWrite(path, GS_PRIM, q[0] & 0x7FF);
        break;
    case GS_RGBAQ:
        // PACKED RGBAQ has no Q of its own, so the ST that belongs to it must come earlier in the
        // loop.
        HostGsWrite(path, GS_RGBAQ,
                    (q[0] & 0xFF) | (q[1] & 0xFF) << 8 | (q[2] & 0xFF) << 16 |
                        (uint64_t)(q[3] & 0xFF) << 24 | (uint64_t)packed_q << 32);
        break;
    case GS_ST:
        packed_q = q[2];
        HostGsWrite(path, GS_ST, Low64(q));
        break;
    case GS_UV:
        HostGsWrite(path, GS_UV, (q[0] & 0x3FFF) | (q[1] & 0x3FFF) << 16);
        break;
    case GS_XYZF2:
    case GS_XYZ2:
    case GS_XYZF3:
    case GS_XYZ3:
        WriteXyz(path, descriptor, q);
        break;
    case GS_FOG:
        HostGsWrite(path, GS_FOG, (uint64_t)Field(q[3], 4, 8) << 56);
        break;
    case GS_TEX0_1:
    case GS_TEX0_2:
    case GS_CLAMP_1:
    case GS_CLAMP_2:
        HostGsWrite(path, descriptor, Low64(q));
        break;
    case DESCRIPTOR_AD:
        // The address is the quadword's ninth byte; an ST written this way leaves packed_q alone.
        HostGsWrite(path, q[2] & 0xFF, Low64(q));
        break;
    default: // 11 is reserved, 15 is NOP
        break;
    }
}

void HostGsSetRegisters(const uint64_t *values)
{
    // Stores straight into the array, since HostGsWrite would trace, draw and start transfers.
    for (unsigned int reg = 0; reg < GENERAL_REGISTERS; reg++)
        general[reg] = values[reg];
    transfer.active = false;
    HostDrawRegisterWritten(GS_PRIM, general[GS_PRIM]);
}

static uint64_t *Privileged(unsigned int address)
{
    // One slot per 0x10 bytes: offset 0xE0 is index 14, the last of the low bank, and 0x80 is
    // index 8, the last of the high one.
    unsigned int index = (address & 0xFFF) / 0x10;
    if (address % 0x10)
        return nullptr;
    if (address >= GS_PMODE && address < GS_PMODE + 0x1000)
        return index < PRIVILEGED_LOW ? &privileged_low[index] : nullptr;
    if (address >= GS_CSR && address < GS_CSR + 0x1000)
        return index < PRIVILEGED_HIGH ? &privileged_high[index] : nullptr;
    return nullptr;
}

int HostGsPrivilegedRead(unsigned int address, uint64_t *value)
{
    uint64_t *reg = Privileged(address);
    // The caller's value is left untouched when the address has no register.
    if (reg)
        *value = *reg;
    return reg != nullptr;
}

int HostGsPrivilegedWrite(unsigned int address, uint64_t value)
{
    uint64_t *reg = Privileged(address);
    if (reg)
        *reg = value;
    return reg != nullptr;
}
