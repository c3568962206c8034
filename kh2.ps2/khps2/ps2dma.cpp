// Channel kicks and polls, the chain sum and the chain decoders.
#include "khps2/ps2dma.h"

#include "host/hostbus.h"
#include "khcore/kherror.h"
#include "khps2/asmdma.h"

#include <cstdio>

// Starts transfers by writing a channel's registers through the host bus, and walks DMA chains in
// software to sum or list them. The write calls spin on their own channel's poll before touching
// its registers. VU1 differs: its poll goes by vu1_dma_status, which VU1_DmaWrite raises and the
// end interrupt clears, and the same poll runs a listing asked for through debug_dma_list. A
// listing passes from TagWalk, which follows the tags, to VifTagWalk for a tag's VIF codes,
// VTDecode for one code and DirectDecode for the GIF packets in DIRECT data. The tag and code
// lines depend on debug_dma_level; the length check does not.
static const char ps2dma_path[] = "..\\kh2.ps2\\khps2\\ps2dma";

// Both macros end in a call that yields something callable, so the parentheses at the point of use
// hold the format and its arguments, and __LINE__ is the line of that use.
#define DMA_MSG KhDebugMsgProlog(ps2dma_path, __LINE__)
#define DMA_HALT KhErrorProlog(ps2dma_path, __LINE__)

// The start values are sums of CHCR bits: 0x100 start, 0x40 tag transfer, 0x04 chain mode, 0x01
// from memory. So 0x145 has all four, and 0x105 is a chain whose tags are not sent on.
enum {
    CHCR_STR = 0x100,
    CHCR_CHAIN_TTE = 0x145,   // chain mode, the tag's upper half to the VIF, from memory
    CHCR_NORMAL_TTE = 0x141,
    CHCR_CHAIN = 0x105,
    CHCR_NORMAL = 0x101,
    CHCR_NORMAL_TO_MEMORY = 0x100,
    UNCACHED = 0x20000000,
};

int vu1_dma_status;
const void *vu1_last_write;
int debug_dma_list;
int debug_dma_level;

// Indexed by the tag's three ID bits; padded to four characters so the listing keeps its columns.
const char *const tagnames[8] = {"REFE", "CNT ", "NEXT", "REF ", "REFS", "CALL", "RET ", "END "};

// Indexed by the mark, bits 16 to 23 of a tag's first word. Entry 0 also stands for marks past the
// end. mark_suppressed runs parallel, so a new mark needs an entry in both and a new bound in
// TagWalk.
const char *const marknames[25] = {
    "unknown", "MTL", "TXTRSET", "TXTRLOAD", "GEOMCALL", "GOBJDATA", "SKINDATA", "SKINHDR",
    "SKINMTX", "BEGINSCENE FB", "BEGINSCENE FBT", "BEGINSCENE ZB", "BEGINSCENE ZBS",
    "STREAMFLUSHLNK", "TEXTPRINT", "CLEARSCREEN", "GRADCLEARSCREEN", "CLIPTRI3D", "CLIPQUAD3D",
    "CLIPTRISTRIP3D", "MTXLOAD", "LIGHTLOAD", "FXMTXLOAD", "SPECLOAD", "FREE",
};

// A 1 keeps the walker away from the tag's contents, as for TXTRLOAD to SKINMTX (3 to 8) and
// TEXTPRINT (14). The tag's own line is still printed.
const int mark_suppressed[25] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Tags and channel registers hold 32-bit addresses, so whatever is passed here must lie in the low
// 4 GB; higher bits are dropped.
static unsigned int Address(const void *address) { return (unsigned int)(uintptr_t)address; }

// The channel registers take physical addresses.
static unsigned int Masked(const void *address) { return Address(address) & 0x0FFFFFFF; }

static int Busy(unsigned int chcr) { return (HostBusRead32(chcr) & CHCR_STR) != 0; }

// Offsets of a channel's registers from its CHCR.
enum { CHANNEL_MADR = 0x10, CHANNEL_QWC = 0x20, CHANNEL_TADR = 0x30, CHANNEL_SADR = 0x80 };

// The count, the address, the channel's interrupt status cleared, the start.
static void Kick(unsigned int chcr_register, int channel, int qwc, unsigned int address_offset,
                 unsigned int address, unsigned int chcr)
{
    HostBusWrite32(chcr_register + CHANNEL_QWC, qwc);
    HostBusWrite32(chcr_register + address_offset, address);
    // D_STAT status bits clear when 1 is written to them. Clearing before the start keeps an
    // earlier completion from passing for this transfer's.
    HostBusWrite32(D_STAT, 1u << channel);
    // CHCR comes last because its start bit sets the channel going with whatever the other
    // registers hold at that moment.
    HostBusWrite32(chcr_register, chcr);
}

// Scratchpad transfers name the scratchpad address too, after the memory one.
static void KickScratchpad(unsigned int chcr_register, int channel, const void *memory,
                           const void *scratchpad, int qwc, unsigned int chcr)
{
    HostBusWrite32(chcr_register + CHANNEL_QWC, qwc);
    HostBusWrite32(chcr_register + CHANNEL_MADR, Masked(memory));
    HostBusWrite32(chcr_register + CHANNEL_SADR, Masked(scratchpad));
    HostBusWrite32(D_STAT, 1u << channel);
    HostBusWrite32(chcr_register, chcr);
}

// Gives the raw start bit, 0x100 when busy, so test for non-zero and not for 1.
int VU0_DmaGetStatus(void) { return HostBusRead32(D0_CHCR) & CHCR_STR; }

void VU0_DmaWrite(const void *chain)
{
    while (VU0_DmaGetStatus())
        ;
    // In chain mode a count of 0 makes the channel begin by fetching the tag at TADR.
    Kick(D0_CHCR, 0, 0, CHANNEL_TADR, Address(chain), CHCR_CHAIN_TTE);
}

void VU1_DmaWrite(const void *chain)
{
    while (VU1_DmaGetStatus())
        ;
    // Raised before the kick: a short chain could finish at once, and a flag set after its end
    // interrupt would stay up with nothing left to clear it.
    vu1_dma_status = 1;
    Kick(D1_CHCR, 1, 0, CHANNEL_TADR, Address(chain), CHCR_CHAIN_TTE);
    // Recorded only after the wait, so a listing triggered by the polls above still decodes the
    // previous chain.
    vu1_last_write = chain;
}

void VU1_DmaWriteN(const void *address, int qwc)
{
    while (VU1_DmaGetStatus())
        ;
    Kick(D1_CHCR, 1, qwc, CHANNEL_MADR, Masked(address), CHCR_NORMAL_TTE);
    vu1_last_write = address;
}

void VU1_DmaRead(const void *address, int wait)
{
    if (wait)
        while (VU1_DmaGetStatus())
            ;
    Kick(D1_CHCR, 1, 0, CHANNEL_TADR, Masked(address), CHCR_NORMAL_TTE);
}

int VU1_DmaGetStatus(void)
{
    // The poll reads no register while the flag is up; the end interrupt
    // that clears it is let in here.
    HostSafePoint();
    // The request is dropped before the walk, so one setting gives one listing. With
    // debug_dma_level at 0 the walk still checks tag alignment and VIF lengths.
    if (debug_dma_list) {
        debug_dma_list = 0;
        TagWalk(vu1_last_write, VifTagWalk);
    }
    if (vu1_dma_status)
        return vu1_dma_status;
    // With the flag down the channel has to be idle; a start bit still set means flag and hardware
    // disagree.
    if (Busy(D1_CHCR))
        DMA_HALT("bad status");
    return 0;
}

// Reads the register alone: no safe point, no listing, no look at vu1_dma_status and no halt. Busy
// is 0x100 here, not 1.
int VU1_DmaGetStatusI(void) { return HostBusRead32(D1_CHCR) & CHCR_STR; }

int SPR_DmaGetWriteStatus(void) { return Busy(D9_CHCR); }

int SPR_DmaGetReadStatus(void) { return Busy(D8_CHCR); }

void SPR_DmaWriteN(const void *scratchpad, const void *memory, int qwc)
{
    while (SPR_DmaGetWriteStatus())
        ;
    // Channel 9 carries memory to the scratchpad and channel 8 the reverse. KickScratchpad takes
    // the memory address first whichever way the data goes.
    KickScratchpad(D9_CHCR, 9, memory, scratchpad, qwc, CHCR_NORMAL);
}

void SPR_DmaReadN(const void *memory, const void *scratchpad, int qwc)
{
    while (SPR_DmaGetReadStatus())
        ;
    KickScratchpad(D8_CHCR, 8, memory, scratchpad, qwc, CHCR_NORMAL_TO_MEMORY);
}

int GS_DmaGetWriteStatus(void) { return Busy(D2_CHCR); }

void GS_DmaWriteN(const void *address, int qwc)
{
    while (GS_DmaGetWriteStatus())
        ;
    Kick(D2_CHCR, 2, qwc, CHANNEL_MADR, Masked(address), CHCR_NORMAL);
}

void GS_DmaWrite(const void *chain)
{
    while (GS_DmaGetWriteStatus())
        ;
    // The GIF takes no data from the tags, hence the chain value without tag transfer.
    Kick(D2_CHCR, 2, 0, CHANNEL_TADR, Masked(chain), CHCR_CHAIN);
}

// Adds 64-bit halves, two per quadword, wrapping on overflow. Being a plain sum, it does not
// notice two halves changing places.
static uint64_t SumQuadwords(unsigned int address, unsigned int qwc)
{
    const uint64_t *half = (const uint64_t *)(uintptr_t)address;
    uint64_t sum = 0;
    for (unsigned int i = 0; i < 2 * qwc; i++)
        sum += half[i];
    return sum;
}

// A CALL nested deeper than the return stack, or a RET with none open, ends
// the sum where it is.
uint64_t CrcChain(const void *chain, int uncached)
{
    enum { RETURN_STACK = 4 };
    unsigned int at = Address(chain), returns[RETURN_STACK];
    int depth = 0;
    uint64_t sum = 0;
    if (!at)
        return 0;
    // Only the start address is moved to the uncached mirror. Tags reached by stepping on from it
    // stay there, while addresses taken from a tag are used as stored.
    if (uncached)
        at |= UNCACHED;
    for (;;) {
        const unsigned int *tag = (const unsigned int *)(uintptr_t)at;
        // The ID is cut to three bits, so a tag with its interrupt bit set is followed like one
        // without; TagWalk halts on such a tag.
        unsigned int qwc = tag[0] & 0xFFFF, id = tag[0] >> 28 & 7, addr = tag[1];
        bool referenced = id == DMATAG_REF || id == DMATAG_REFS || id == DMATAG_REFE;
        // The address after the tag and its inline data: a tag at 0x1000 with QWC 3 gives 0x1000 +
        // 16 + 48 = 0x1040.
        unsigned int behind = at + 16 + 16 * qwc;
        // The tag itself counts as well as its data, and both are added before the ID is acted on,
        // so the tag that ends the chain is included with its data.
        sum += SumQuadwords(at, 1) + SumQuadwords(referenced ? addr : at + 16, qwc);
        switch (id) {
        case DMATAG_CNT:
            at = behind;
            break;
        case DMATAG_NEXT:
            at = addr;
            break;
        case DMATAG_REF:
        // The data lies elsewhere, so the next tag is the very next quadword, whatever QWC says.
        case DMATAG_REFS:
            at += 16;
            break;
        case DMATAG_CALL:
            if (depth == RETURN_STACK)
                return sum;
            returns[depth++] = behind;
            at = addr;
            break;
        case DMATAG_RET:
            if (depth == 0)
                return sum;
            at = returns[--depth];
            break;
        default: // END, REFE
            return sum;
        }
    }
}

// The walk follows CALLs as the controller does, two deep.
void TagWalk(const void *chain, KHTAGWALKER walker)
{
    enum { CALL_STACK = 2 };
    struct {
        const unsigned int *back;
        int suppressed;
    } calls[CALL_STACK];
    int depth = 0;
    if (!chain) {
        DMA_MSG("Duff frame pointer");
        return;
    }
    for (const unsigned int *tag = (const unsigned int *)chain;;) {
        char indent[4 * CALL_STACK + 1];
        // The indent is four columns per open CALL, at most 8, which with the terminator fills the
        // 9 bytes.
        snprintf(indent, sizeof indent, "%*s", 4 * depth, "");
        if (Address(tag) % 16)
            DMA_HALT("** Misaligned DMATAG **");
        unsigned int mark = tag[0] >> 16 & 0xFF, id = tag[0] >> 28, qwc = tag[0] & 0xFFFF;
        // Keeps the table lookups in range: mark 30 is listed as 30 but named "unknown".
        unsigned int known_mark = mark < 25 ? mark : 0;
        // A CALL passes its suppression to what it calls. As the combined value is what gets
        // stored for the next level, it also reaches a CALL inside that one.
        int suppressed = mark_suppressed[known_mark] || (depth && calls[depth - 1].suppressed);
        // An ID with the IRQ bit set is named by its low bits before it halts the walk.
        if (debug_dma_level >= 1)
            DMA_MSG("%s%08d TAG %s: QWC %d NEXT %08d MK %d (%s)%s", indent, (int)Address(tag),
                    tagnames[id & 7], qwc, (int)tag[1], mark, marknames[known_mark],
                    suppressed ? "<suppressed>" : "");
        if (!suppressed)
            walker(tag, indent);
        // Counted in words: QWC 3 gives 4 + 12 = 16 words, or 64 bytes, past the tag.
        const unsigned int *behind = tag + 4 + 4 * qwc;
        const unsigned int *addr = (const unsigned int *)(uintptr_t)tag[1];
        switch (id) {
        case DMATAG_CNT:
            tag = behind;
            break;
        case DMATAG_NEXT:
            tag = addr;
            break;
        case DMATAG_REF:
        case DMATAG_REFS:
            // Only reported, since the walk itself goes on from the next tag and never follows
            // this address.
            if (tag[1] % 16)
                DMA_MSG("** Misaligned DMATAG reference **");
            tag += 4;
            break;
        case DMATAG_CALL:
            if (depth == CALL_STACK) {
                DMA_MSG("***** Stack overflow ******");
                return;
            }
            // RET resumes after the CALL's inline data, not directly after its tag.
            calls[depth].back = behind;
            calls[depth++].suppressed = suppressed;
            tag = addr;
            break;
        case DMATAG_RET:
            if (depth == 0) {
                DMA_MSG("***** Stack underflow ******");
                return;
            }
            tag = calls[--depth].back;
            break;
        case DMATAG_END:
        case DMATAG_REFE:
            return;
        default:
            DMA_HALT("Unknown tag id");
        }
    }
}

const unsigned int *VifTagWalk(const unsigned int *tag, const char *indent)
{
    unsigned int id = tag[0] >> 28;
    // The referenced data is not decoded; only the two VIF codes in the tag's own upper half are,
    // each by itself.
    if (id == DMATAG_REFE || id == DMATAG_REF || id == DMATAG_REFS) {
        VTDecode(tag + 2, indent);
        VTDecode(tag + 3, indent);
        return tag + 4;
    }
    const unsigned int *end = tag + 4 + 4 * (tag[0] & 0xFFFF);
    // Decoding starts inside the tag because tag transfer sends its upper half to the VIF as well.
    // With QWC 1 that makes 2 + 4 = 6 words to account for.
    const unsigned int *at = tag + 2;
    while (at < end)
        at = VTDecode(at, indent);
    // The last code has to finish exactly where the tag's data does; running past it means a
    // code's count and the QWC disagree.
    if (at > end)
        DMA_HALT("VIF code decoded length does not match dmatag length");
    return end;
}

// A walker for TagWalk that leaves the contents alone, for listing tags only.
const unsigned int *VifTagDummy(const unsigned int *tag, const char *) { return tag; }

enum {
    VIF_STCYCL = 0x01, VIF_MSCAL = 0x14, VIF_MSCALF = 0x15, VIF_STMASK = 0x20, VIF_STROW = 0x30,
    VIF_STCOL = 0x31, VIF_MPG = 0x4A, VIF_DIRECT = 0x50, VIF_DIRECTHL = 0x51, VIF_UNPACK = 0x60,
};

// Codes without data or arguments.
static const char *PlainCodeName(unsigned int command)
{
    switch (command) {
    case 0x00: return "NOP";
    case 0x02: return "OFFSET";
    case 0x03: return "BASE";
    case 0x04: return "ITOP";
    case 0x05: return "STMOD";
    case 0x06: return "MSKPATH3";
    case 0x07: return "MARK";
    case 0x10: return "FLUSHE";
    case 0x11: return "FLUSH";
    case 0x13: return "FLUSHA";
    case 0x17: return "MSCNT";
    default: return nullptr;
    }
}

// UNPACK element formats: name and bytes per element; unassigned ones have none.
static const struct {
    // The index is the low four bits of the UNPACK command: the upper two give the number of
    // elements, the lower two their width. 0x6C has index 12, V4-32.
    const char *name;
    unsigned int bytes;
} unpack_formats[16] = {
    {"S-32", 4}, {"S-16", 2}, {"S-8", 1}, {nullptr, 0},
    {"V2-32", 8}, {"V2-16", 4}, {"V2-8", 2}, {nullptr, 0},
    {"V3-32", 12}, {"V3-16", 6}, {"V3-8", 3}, {nullptr, 0},
    {"V4-32", 16}, {"V4-16", 8}, {"V4-8", 4}, {"V4-5", 2},
};

static const unsigned int *Unpack(const unsigned int *code, const char *indent)
{
    // A count field of 0 stands for 256.
    unsigned int c = *code, count = c >> 16 & 0xFF ? c >> 16 & 0xFF : 256;
    // The command's mask bit (0x10) is left out, so masked and unmasked forms share a format.
    unsigned int format = c >> 24 & 0xF;
    if (!unpack_formats[format].name)
        return code + 1;
    char name[16];
    snprintf(name, sizeof name, "VT UNPACK%s%s", c & 0x8000 ? "R" : "", c & 0x4000 ? "(U)" : "");
    if (debug_dma_level >= 1)
        DMA_MSG("%s%08d %s %s %d to %d", indent, (int)Address(code), name,
                unpack_formats[format].name, count, c & 0x3FF);
    // The data is padded to whole words: three V3-16 elements take 18 bytes, (18 + 3) / 4 = 5
    // words, and with the code itself the step is 6.
    return code + 1 + (count * unpack_formats[format].bytes + 3) / 4;
}

static void Direct(const unsigned int *data, const char *indent, unsigned int count)
{
    // Level 5 alone dumps raw quadwords, at most ten and highest word first. Level 6 lists no
    // data, and from 7 up the GIF packets are decoded instead.
    if (debug_dma_level == 5)
        for (unsigned int i = 0; i < count && i < 10; i++, data += 4)
            DMA_MSG("%s  %d - %08x %08x %08x %08x", indent, i, data[3], data[2], data[1], data[0]);
    else if (debug_dma_level >= 7)
        DirectDecode(data, indent, count);
}

const unsigned int *VTDecode(const unsigned int *code, const char *indent)
{
    // Bit 31 is the VIF's interrupt bit and not part of the command, so it is masked off.
    unsigned int c = *code, command = c >> 24 & 0x7F, imm = c & 0xFFFF;
    int at = (int)Address(code);
    const unsigned int *data = code + 1;
    // Gates only the messages. The step to the next code is worked out at every level, as
    // VifTagWalk's length check relies on it.
    bool print = debug_dma_level >= 1;
    if (const char *name = PlainCodeName(command)) {
        if (print)
            DMA_MSG("%s%08d VT %s", indent, at, name);
        return data;
    }
    switch (command) {
    case VIF_STCYCL:
        if (print)
            DMA_MSG("%s%08d VT STCYCL(%d,%d)", indent, at, imm >> 8, imm & 0xFF);
        return data;
    case VIF_MSCAL:
    case VIF_MSCALF:
        if (print)
            DMA_MSG("%s%08d VT %s(%08x)", indent, at, command == VIF_MSCAL ? "MSCAL" : "MSCALF", imm);
        return data;
    case VIF_STMASK:
        if (print)
            DMA_MSG("%s%08d VT STMASK %08x", indent, at, data[0]);
        return data + 1;
    case VIF_STROW:
        if (print)
            DMA_MSG("%s%08d VT STROW %08x %08x %08x %08x", indent, at, data[0], data[1], data[2], data[3]);
        return data + 4;
    case VIF_STCOL:
        if (print)
            DMA_MSG("%s%08d VT STCOL %08d %08d %08d %08d", indent, at, (int)data[0], (int)data[1],
                    (int)data[2], (int)data[3]);
        return data + 4;
    case VIF_MPG: {
        // Counts 64-bit microinstructions, two words each, with 0 standing for 256: a count of 0
        // steps over 512 words.
        unsigned int count = c >> 16 & 0xFF;
        if (print)
            DMA_MSG("%s%08d VT MPG(%d,%d)", indent, at, imm, count);
        return data + 2 * (count ? count : 256);
    }
    case VIF_DIRECT:
    case VIF_DIRECTHL:
        if (print)
            DMA_MSG("%s%08d VT %s %d", indent, at, command == VIF_DIRECT ? "DIRECT" : "DIRECT HL", imm);
        // The contents of DIRECTHL are not listed, but its quadwords are stepped over in the same
        // way.
        if (command == VIF_DIRECT)
            Direct(data, indent, imm);
        return data + 4 * imm;
    default:
        // Everything from 0x60 to 0x7F is an UNPACK; the low bits choose mask and format.
        if (command >= VIF_UNPACK)
            return Unpack(code, indent);
        // No value is returned after this, so the halt must not come back.
        DMA_HALT("%s%08d Unknown Viftag (%08d)- stopping decode", indent, at, (int)c);
    }
}

// Register names as the GS numbers them, padded to ten characters.
static const char *GsRegName(int reg)
{
    static const struct {
        int reg;
        const char *name;
    } names[] = {
        {0x00, "PRIM      "}, {0x01, "RGBAQ     "}, {0x02, "ST        "}, {0x03, "UV        "},
        {0x04, "XYZF2     "}, {0x05, "XYZ2      "}, {0x06, "TEX0_1    "}, {0x07, "TEX0_2    "},
        {0x08, "CLAMP_1   "}, {0x09, "CLAMP_2   "}, {0x0A, "FOG       "}, {0x0C, "XYZF3     "},
        {0x0D, "XYZ3      "}, {0x14, "TEX1_1    "}, {0x15, "TEX1_2    "}, {0x16, "TEX2_1    "},
        {0x17, "TEX2_2    "}, {0x18, "XYOFFSET_1"}, {0x19, "XYOFFSET_2"}, {0x1A, "PRMODECONT"},
        {0x1B, "PRMODE    "}, {0x1C, "TEXCLUT   "}, {0x22, "SCANMSK   "}, {0x34, "MIPTBP1_1 "},
        {0x35, "MIPTBP1_2 "}, {0x36, "MIPTBP2_1 "}, {0x37, "MIPTBP2_2 "}, {0x3B, "TEXA      "},
        {0x3D, "FOGCOL    "}, {0x3F, "TEXFLUSH  "}, {0x40, "SCISSOR_1 "}, {0x41, "SCISSOR_2 "},
        {0x42, "ALPHA_1   "}, {0x43, "ALPHA_2   "}, {0x44, "DIMX      "}, {0x45, "DTHE      "},
        {0x46, "COLCLAMP  "}, {0x47, "TEST_1    "}, {0x48, "TEST_2    "}, {0x49, "PABE      "},
        {0x4A, "FBA_1     "}, {0x4B, "FBA_2     "}, {0x4C, "FRAME_1   "}, {0x4D, "FRAME_2   "},
        {0x4E, "ZBUF_1    "}, {0x4F, "ZBUF_2    "}, {0x50, "BITBLTBUF "}, {0x51, "TRXPOS    "},
        {0x52, "TRXREG    "}, {0x53, "TRXDIR    "}, {0x54, "HWREG     "}, {0x60, "SIGNAL    "},
        {0x61, "FINISH    "}, {0x62, "LABEL     "}, {0x7F, "NOP       "},
    };
    for (const auto &known : names)
        if (known.reg == reg)
            return known.name;
    return "**UNKNOWN**";
}

// A packed quadword is shown whole, as its layout depends on the register; otherwise the low 64
// bits are the register's value.
void GSRegDecode(const char *indent, int reg, const unsigned int *q, int packed)
{
    if (packed)
        DMA_MSG("%s[p]GS %s %08x %08x %08x %08x", indent, GsRegName(reg), q[3], q[2], q[1], q[0]);
    else
        DMA_MSG("%s[r]GS %s %08x %08x", indent, GsRegName(reg), q[1], q[0]);
}

enum { GIF_AD = 14 };

// NREG 0 is read as 16 registers, as the GIF reads it.
const unsigned int *DirectDecode(const unsigned int *data, const char *indent, int qwc)
{
    char gif_indent[64];
    snprintf(gif_indent, sizeof gif_indent, "%s    ", indent);
    int used = 0;
    // Each pass consumes at least the tag, so the loop ends even on tags with NLOOP 0.
    while (used < qwc) {
        const unsigned int *tag = data + 4 * used;
        const unsigned int *q = tag + 4;
        unsigned int nloop = tag[0] & 0x7FFF, flg = tag[1] >> 26 & 3;
        unsigned int nreg = tag[1] >> 28 ? tag[1] >> 28 : 16;
        // Must be 64 bits wide: sixteen descriptors of four bits each, the last reached by a shift
        // of 60.
        uint64_t regs = tag[2] | (uint64_t)tag[3] << 32;
        if (flg == GIF_PACKED) {
            char prim[24] = "";
            // The PRIM field counts only when the tag's enable bit, bit 14 of this word, is set.
            if (tag[1] >> 14 & 1)
                snprintf(prim, sizeof prim, ",PRIM %08x", tag[1] >> 15 & 0x7FF);
            DMA_MSG("%sGiftag(PACKED,QWC=%d%s%s)", gif_indent, nloop * nreg, prim,
                    tag[0] & 0x8000 ? ",EOP" : "");
            for (unsigned int loop = 0; loop < nloop; loop++)
                for (unsigned int r = 0; r < nreg; r++, q += 4) {
                    unsigned int descriptor = regs >> (4 * r) & 0xF;
                    // An address-plus-data quadword names its target register in its third word
                    // and holds the value in the first two, so it is printed in the raw form.
                    if (descriptor == GIF_AD)
                        GSRegDecode(gif_indent, (int)q[2], q, 0);
                    else
                        GSRegDecode(gif_indent, descriptor, q, 1);
                }
            // The tag plus one quadword per register and loop: NLOOP 4 with 3 registers moves on
            // by 13.
            used += 1 + nloop * nreg;
        } else if (flg == GIF_REGLIST) {
            DMA_MSG("%sGiftag(REGLIST,QWC=%d)", indent, nloop * nreg);
            for (unsigned int i = 0; i < nloop * nreg; i++, q += 4)
                GSRegDecode(gif_indent, (int)q[2], q, 0);
            used += 1 + nloop * nreg;
        } else {
            // Image data has no registers to name, so its NLOOP quadwords are only counted and
            // stepped over. Format value 3 lands here too.
            DMA_MSG("%sGiftag(IMAGE,QWC=%d)", gif_indent, nloop);
            used += 1 + nloop;
        }
    }
    return data + 4 * used;
}
