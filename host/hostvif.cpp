// VIF codes: cycles, masks and modes of UNPACK, double buffering with BASE,
// OFFSET and TOPS, program upload and start, DIRECT. Microprograms and
// transfers run to their end when started, so the waits (FLUSH*, MSCAL's
// wait for the running program) and MSKPATH3 have nothing to act on.
#include "host/hostvif.h"

#include "host/hostbus.h"
#include "host/hostconsole.h"
#include "host/hostgif.h"
#include "host/hostintc.h"
#include "host/hosttrace.h"
#include "host/hostvu.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Words sent to a VIF unit are cut into codes and the data that follows them. HostVifSend hands a
// code word to TakeCode, which has DataWords work out how many words belong to it; Execute runs
// once the last of them is in, which may be in a later call. The codes share one Vif state per
// unit: STCYCL, STMASK, STMOD and STROW set what later UNPACKs use, and a program start flips the
// buffer those UNPACKs write to. Register reads look into the same state.
enum {
    VIF_NOP = 0x00, VIF_STCYCL = 0x01, VIF_OFFSET = 0x02, VIF_BASE = 0x03, VIF_ITOP = 0x04,
    VIF_STMOD = 0x05, VIF_MSKPATH3 = 0x06, VIF_MARK = 0x07, VIF_FLUSHE = 0x10, VIF_FLUSH = 0x11,
    VIF_FLUSHA = 0x13, VIF_MSCAL = 0x14, VIF_MSCALF = 0x15, VIF_MSCNT = 0x17, VIF_STMASK = 0x20,
    VIF_STROW = 0x30, VIF_STCOL = 0x31, VIF_MPG = 0x4A, VIF_DIRECT = 0x50, VIF_DIRECTHL = 0x51,
    VIF_UNPACK = 0x60,
};

enum { MODE_OFFSET = 1, MODE_DIFFERENCE = 2 };
enum { MASK_ROW = 1, MASK_COLUMN = 2, MASK_PROTECT = 3 };

// All zeros is the reset state. While need is 0 the next word is a code; otherwise it joins data,
// which survives from one send to the next.
typedef struct Vif {
    uint32_t code;         // the code whose data is awaited
    unsigned int need;     // its data words still to come
    std::vector<uint32_t> data;
    uint32_t mark, cycle, mode, mask, itops, itop, base, ofst, tops, top, dbf;
    uint32_t row[4], col[4];
} Vif;

static Vif vifs[2];

// Found from the position in vifs, so v must point into that array, never to a copy.
static int Unit(const Vif *v) { return (int)(v - vifs); }

// Drops bit 31, the interrupt request, which Execute tests for itself.
static unsigned int Command(uint32_t code) { return code >> 24 & 0x7F; }
static unsigned int Count(uint32_t code) { return code >> 16 & 0xFF ? code >> 16 & 0xFF : 256; }

static bool Known(const Vif *v, unsigned int command)
{
    switch (command) {
    case VIF_NOP: case VIF_STCYCL: case VIF_ITOP: case VIF_STMOD: case VIF_MARK:
    case VIF_FLUSHE: case VIF_MSCAL: case VIF_MSCALF: case VIF_MSCNT: case VIF_STMASK:
    case VIF_STROW: case VIF_STCOL: case VIF_MPG:
        return true;
    case VIF_OFFSET: case VIF_BASE: case VIF_MSKPATH3: case VIF_FLUSH: case VIF_FLUSHA:
    case VIF_DIRECT: case VIF_DIRECTHL:
        return Unit(v) == 1;
    // Of the commands ending in binary 11, 0x6F and 0x7F pass, while 0x63, 0x67 and 0x6B are
    // refused.
    default: // UNPACK; a 5-bit element exists only as V4-5
        return command >= VIF_UNPACK && ((command & 3) != 3 || (command & 0xF) == 0xF);
    }
}

// CL and WL; a zero in either writes consecutively.
static void Cycle(const Vif *v, unsigned int *cl, unsigned int *wl)
{
    *cl = v->cycle & 0xFF;
    *wl = v->cycle >> 8 & 0xFF;
    // Unpack divides by WL, so it must not stay 0.
    if (*cl == 0 || *wl == 0)
        *cl = *wl = 1;
}

static unsigned int ElementBits(unsigned int command)
{
    unsigned int vn = command >> 2 & 3, vl = command & 3;
    // V3-16 has vn 2 and vl 1: 3 * 16 = 48 bits.
    return vl == 3 ? 16 : (vn + 1) * (32 >> vl);
}

// With WL above CL, only the first CL writes of each cycle take data.
static unsigned int UnpackWords(const Vif *v, uint32_t code)
{
    unsigned int cl, wl, num = Count(code);
    Cycle(v, &cl, &wl);
    // With CL 2, WL 4 and a count of 6, one whole cycle takes 2 elements and the 2 writes left
    // over take 2 more, so 4 in all.
    unsigned int elements = wl <= cl ? num : num / wl * cl + (num % wl < cl ? num % wl : cl);
    // Rounded up to whole words: three V3-8 elements are 9 bytes and take 3 words. This must agree
    // with what Unpack reads, or the word after the data is mistaken for a code.
    return (elements * ElementBits(Command(code)) / 8 + 3) / 4;
}

static unsigned int DataWords(const Vif *v, uint32_t code)
{
    switch (unsigned int command = Command(code)) {
    case VIF_STMASK:
        return 1;
    case VIF_STROW:
    case VIF_STCOL:
        return 4;
    case VIF_MPG:
        return Count(code) * 2;
    case VIF_DIRECT:
    case VIF_DIRECTHL:
        // The count is in quadwords of 4 words, and 0 stands for 65536 of them.
        return (code & 0xFFFF ? code & 0xFFFF : 0x10000) * 4;
    default:
        return command >= VIF_UNPACK ? UnpackWords(v, code) : 0;
    }
}

// One element's fields; S formats fill all four. Returns the fields set.
static unsigned int ReadElement(const unsigned char **at, unsigned int command, bool is_unsigned,
                                uint32_t field[4])
{
    const unsigned char *p = *at;
    unsigned int vn = command >> 2 & 3, vl = command & 3;
    if (vl == 3) { // V4-5: 5 bits per colour and one of alpha
        unsigned int h = p[0] | p[1] << 8;
        field[0] = (h & 0x1F) << 3;
        field[1] = (h >> 5 & 0x1F) << 3;
        field[2] = (h >> 10 & 0x1F) << 3;
        field[3] = (h >> 15) << 7;
        *at = p + 2;
        return 4;
    }
    // 4, 2 or 1 bytes. The narrower ones are widened to 32 bits, with their sign unless the code
    // asks for unsigned.
    unsigned int size = 4 >> vl;
    for (unsigned int f = 0; f <= vn; f++, p += size) {
        if (size == 4)
            memcpy(&field[f], p, 4);
        else if (size == 2)
            field[f] = is_unsigned ? (uint32_t)(p[0] | p[1] << 8) : (uint32_t)(int16_t)(p[0] | p[1] << 8);
        else
            field[f] = is_unsigned ? (uint32_t)p[0] : (uint32_t)(int8_t)p[0];
    }
    *at = p;
    if (vn == 0) {
        field[1] = field[2] = field[3] = field[0];
        return 4;
    }
    return vn + 1; // the fields a V2 or V3 leaves out keep their value
}

static uint32_t AddMode(Vif *v, unsigned int f, uint32_t value)
{
    if (v->mode == MODE_OFFSET)
        return value + v->row[f];
    // The row register keeps the running sum: from 10, the values 1 and 2 write 11 and 13. Fields
    // the mask takes elsewhere never get here and leave the sum alone.
    if (v->mode == MODE_DIFFERENCE)
        return v->row[f] += value;
    return value;
}

static void Unpack(Vif *v, uint32_t code, const uint32_t *words)
{
    HOSTVU *vu = HostVu(Unit(v));
    unsigned int command = Command(code), num = Count(code), cl, wl;
    Cycle(v, &cl, &wl);
    unsigned int address = code & 0x3FF;
    // Bit 15 makes the address relative to the buffer now being filled; VIF0 has no double buffer.
    if (code & 0x8000 && Unit(v) == 1)
        address += v->tops;
    bool masked = command & 0x10, is_unsigned = code & 0x4000;
    const unsigned char *bytes = (const unsigned char *)words;
    for (unsigned int n = 0; n < num; n++) {
        // The mask has four rows of four 2-bit fields; the fourth write of a cycle and those after
        // it share the last row. Position 1, field 2 uses bits 12 and 13.
        unsigned int position = n % wl, row = position < 3 ? position : 3;
        // With CL 4 and WL 1, writes land at address, address + 4, address + 8, leaving gaps of
        // three quadwords; when WL is above CL they are consecutive. Addresses wrap at the end of
        // data memory.
        uint32_t *q = vu->data[(wl <= cl ? address + n / wl * cl + position : address + n) % vu->data_qwords];
        uint32_t field[4];
        // Writes past CL in a filling cycle have no data of their own.
        unsigned int fields = position < cl ? ReadElement(&bytes, command, is_unsigned, field) : 0;
        // The element has been read by now, so masked fields still use up their data.
        for (unsigned int f = 0; f < 4; f++) {
            unsigned int m = masked ? v->mask >> (2 * (row * 4 + f)) & 3 : 0;
            if (m == MASK_ROW)
                q[f] = v->row[f];
            else if (m == MASK_COLUMN)
                q[f] = v->col[row];
            else if (m != MASK_PROTECT && f < fields)
                q[f] = AddMode(v, f, field[f]);
        }
    }
}

// MSCAL, MSCALF and MSCNT: the program reads the buffer just filled, and
// VIF1 turns to the other one.
static void StartProgram(Vif *v, unsigned int pc)
{
    HOSTVU *vu = HostVu(Unit(v));
    if (Unit(v) == 1) {
        // TOP must take the old TOPS before the flip. With BASE 0x10, OFST 0x100 and the flag at
        // 0, the program gets 0x10 and the next UNPACKs go to 0x110.
        v->top = v->tops;
        v->dbf ^= 1;
        v->tops = v->base + (v->dbf ? v->ofst : 0);
    }
    v->itop = v->itops;
    vu->top = v->top;
    vu->itop = v->itop;
    HostVuRun(vu, pc);
}

// Data is null for codes that take none, so only cases to which DataWords gives a length may read
// it.
static void Execute(Vif *v, uint32_t code, const uint32_t *data)
{
    unsigned int imm = code & 0xFFFF;
    HOSTVU *vu = HostVu(Unit(v));
    switch (unsigned int command = Command(code)) {
    case VIF_STCYCL:
        v->cycle = imm;
        break;
    case VIF_OFFSET:
        v->ofst = imm & 0x3FF;
        // OFFSET starts again at the first buffer. BASE alone leaves TOPS as it is until the next
        // OFFSET or program start.
        v->dbf = 0;
        v->tops = v->base;
        break;
    case VIF_BASE:
        v->base = imm & 0x3FF;
        break;
    case VIF_ITOP:
        v->itops = imm & 0x3FF;
        break;
    case VIF_STMOD:
        v->mode = imm & 3;
        break;
    case VIF_MARK:
        v->mark = imm;
        break;
    case VIF_MSCAL:
    case VIF_MSCALF:
        StartProgram(v, imm);
        break;
    case VIF_MSCNT:
        // Carries on from the VU's own program counter instead of an address in the code.
        StartProgram(v, vu->tpc);
        break;
    case VIF_STMASK:
        v->mask = data[0];
        break;
    case VIF_STROW:
        memcpy(v->row, data, sizeof v->row);
        break;
    case VIF_STCOL:
        memcpy(v->col, data, sizeof v->col);
        break;
    case VIF_MPG:
        for (unsigned int i = 0; i < Count(code); i++)
            vu->code[(imm + i) % vu->code_pairs] = data[2 * i] | (uint64_t)data[2 * i + 1] << 32;
        break;
    case VIF_DIRECT:
    case VIF_DIRECTHL:
        HostGifSend(HOST_GIF_PATH2, data, DataWords(v, code) / 4);
        break;
    default:
        if (command >= VIF_UNPACK)
            Unpack(v, code, data);
        break;
    }
    // Raised after the code has done its work, so a code with data interrupts once that data is
    // in.
    if (code & 0x80000000)
        HostRaiseIntc(Unit(v) ? INTC_VIF1 : INTC_VIF0);
}

static void TakeCode(Vif *v, uint32_t code, unsigned int source)
{
    // Traced before the check, so a refused code is in the trace too.
    HostTraceAdd(HOST_TRACE_VIF_CODE, Unit(v), source, code);
    if (!Known(v, Command(code))) {
        fprintf(stderr, "host: VIF%d cannot run the code %08x at %08x\n", Unit(v), code, source);
        HostHalt();
    }
    v->code = code;
    v->need = DataWords(v, code);
    v->data.clear();
    if (v->need == 0)
        Execute(v, code, nullptr);
}

void HostVifSend(int unit, const uint32_t *words, unsigned int count, unsigned int source)
{
    Vif *v = &vifs[unit & 1];
    for (unsigned int i = 0; i < count;) {
        if (v->need == 0) {
            // Each word is 4 bytes on from the source, so the third word sent from 0x1000 is
            // traced at 0x1008; a source of 0 means none and stays 0.
            TakeCode(v, words[i], source ? source + 4 * i : 0);
            i++;
            continue;
        }
        // Takes what the code still needs or what this call has left, whichever is less. An MPG of
        // one pair cut after its first data word waits with need at 1 for the next call.
        unsigned int take = count - i < v->need ? count - i : v->need;
        v->data.insert(v->data.end(), words + i, words + i + take);
        i += take;
        v->need -= take;
        if (v->need == 0)
            Execute(v, v->code, v->data.data());
    }
}

static Vif *VifAt(unsigned int address, unsigned int *offset)
{
    *offset = address & 0x3FF;
    // The subtraction is unsigned: an address below the block wraps to a huge number, so one
    // comparison checks both ends.
    if (address - VIF0_STAT < 0x400)
        return &vifs[0];
    if (address - VIF1_STAT < 0x400)
        return &vifs[1];
    return nullptr;
}

// VIF1's offsets serve both units. The pointer leads into the live state, and null means no such
// register.
static uint32_t *Register(Vif *v, unsigned int offset)
{
    switch (offset) {
    case VIF1_MARK - VIF1_STAT: return &v->mark;
    case VIF1_CYCLE - VIF1_STAT: return &v->cycle;
    case VIF1_MODE - VIF1_STAT: return &v->mode;
    case VIF1_MASK - VIF1_STAT: return &v->mask;
    case VIF1_CODE - VIF1_STAT: return &v->code;
    case VIF1_ITOPS - VIF1_STAT: return &v->itops;
    case VIF1_BASE - VIF1_STAT: return &v->base;
    case VIF1_OFST - VIF1_STAT: return &v->ofst;
    case VIF1_TOPS - VIF1_STAT: return &v->tops;
    case VIF1_ITOP - VIF1_STAT: return &v->itop;
    case VIF1_TOP - VIF1_STAT: return &v->top;
    }
    // The four row registers lie 0x10 apart: 0x20 past R0 is row[2]. The columns below follow the
    // same pattern.
    if (offset >= VIF1_R0 - VIF1_STAT && offset < VIF1_R0 - VIF1_STAT + 0x40 && offset % 0x10 == 0)
        return &v->row[(offset - (VIF1_R0 - VIF1_STAT)) / 0x10];
    if (offset >= VIF1_C0 - VIF1_STAT && offset < VIF1_C0 - VIF1_STAT + 0x40 && offset % 0x10 == 0)
        return &v->col[(offset - (VIF1_C0 - VIF1_STAT)) / 0x10];
    return nullptr;
}

int HostVifRegisterRead(unsigned int address, uint64_t *value)
{
    unsigned int offset;
    Vif *v = VifAt(address, &offset);
    if (!v)
        return 0;
    if (offset == 0) { // STAT: only the double buffer flag
        *value = v->dbf << 7;
        return 1;
    }
    uint32_t *reg = Register(v, offset);
    if (reg)
        *value = *reg;
    return reg != nullptr;
}

int HostVifRegisterWrite(unsigned int address, uint64_t value)
{
    unsigned int offset;
    Vif *v = VifAt(address, &offset);
    if (!v)
        return 0;
    if (offset == VIF1_FBRST - VIF1_STAT) {
        // Reset also drops a code still waiting for data, so the next word sent is taken as a
        // code.
        if (value & 1) // RST
            *v = Vif{};
        return 1;
    }
    if (offset == VIF1_MARK - VIF1_STAT) {
        v->mark = (uint32_t)value & 0xFFFF;
        return 1;
    }
    // Not handled here; 0 tells the caller so.
    return 0;
}
