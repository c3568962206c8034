// DMA channels: normal transfers, the source-chain walk with its two-deep
// call stack, and scratchpad transfers. Addresses are the controller's: bit
// 31 selects the scratchpad (16 KB, wrapping), otherwise the low 28 bits are
// main memory, which the cached and uncached views share.
#include "host/hostdma.h"

#include "host/hostbus.h"
#include "host/hostgif.h"
#include "host/hostintc.h"
#include "host/hostmem.h"
#include "host/hosttimes.h"
#include "host/hosttrace.h"
#include "host/hostvif.h"

#include <cstdio>
#include <cstring>

enum {
    CHCR_DIR = 0x1, CHCR_MOD = 0xC, CHCR_CHAIN = 0x4, CHCR_ASP = 0x30, CHCR_TTE = 0x40,
    CHCR_STR = 0x100,
    D_CTRL_DMAE = 0x1,
    D_STAT_STATUS = 0xE3FF,   // written ones clear these
    D_STAT_MASK = 0x63FF0000, // written ones toggle these
    SPR_ADDRESS = 0x80000000,
    CHAIN_TAG_LIMIT = 1 << 20, // a chain this long is a loop
};

enum { TAG_REFE, TAG_CNT, TAG_NEXT, TAG_REF, TAG_REFS, TAG_CALL, TAG_RET, TAG_END };

enum {
    REG_CHCR = 0x00, REG_MADR = 0x10, REG_QWC = 0x20, REG_TADR = 0x30, REG_ASR0 = 0x40,
    REG_ASR1 = 0x50, REG_SADR = 0x80,
};

typedef struct Channel {
    uint32_t chcr, madr, qwc, tadr, asr[2], sadr;
    bool ending;  // ran; ends at the next safe point
    bool waiting; // started while D_CTRL held DMA off
} Channel;

static const unsigned int channel_base[DMAC_CHANNELS] = {
    0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
    0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400,
};

static Channel channels[DMAC_CHANNELS];
static uint32_t d_ctrl, d_stat;

static void Fault(int ch, const char *what, uint32_t address)
{
    fprintf(stderr, "host: DMA channel %d: %s at %08x; transfer ended\n", ch, what, address);
}

// Host memory behind a controller address, and how many quadwords from there
// are contiguous on the host (at most count); null where nothing is.
static uint32_t *Memory(uint32_t address, uint32_t count, uint32_t *contiguous)
{
    if (address & SPR_ADDRESS) {
        uint32_t offset = address & (HOST_SCRATCHPAD_SIZE - 16);
        uint32_t room = (HOST_SCRATCHPAD_SIZE - offset) / 16;
        *contiguous = count < room ? count : room;
        return (uint32_t *)(HOST_SCRATCHPAD + offset);
    }
    uint32_t physical = address & 0x0FFFFFF0;
    if (physical < HOST_MAIN_MEM_START || physical >= HOST_MAIN_MEM_END)
        return nullptr;
    uint32_t room = (HOST_MAIN_MEM_END - physical) / 16;
    *contiguous = count < room ? count : room;
    return (uint32_t *)physical;
}

static void Deliver(int ch, const uint32_t *data, uint32_t qwc, uint32_t source)
{
    if (ch == 2)
        HostGifSend(HOST_GIF_PATH3, data, qwc);
    else
        HostVifSend(ch, data, qwc * 4, source);
}

// Sends qwc quadwords at address to the channel's device.
static bool Send(int ch, uint32_t address, uint32_t qwc)
{
    while (qwc) {
        uint32_t n;
        const uint32_t *data = Memory(address, qwc, &n);
        if (!data) {
            Fault(ch, "no memory", address);
            return false;
        }
        Deliver(ch, data, n, address);
        address += 16 * n;
        qwc -= n;
    }
    return true;
}

// One packet of a source chain: the tag at TADR, then its data. Returns
// whether the chain goes on.
static bool ChainPacket(int ch, Channel *c)
{
    uint32_t n;
    const uint32_t *tag = Memory(c->tadr, 1, &n);
    if (!tag) {
        Fault(ch, "no memory for a tag", c->tadr);
        return false;
    }
    HostTraceAdd(HOST_TRACE_DMA_TAG, ch, c->tadr, tag[0] | (uint64_t)tag[1] << 32);
    uint32_t qwc = tag[0] & 0xFFFF, id = tag[0] >> 28 & 7, addr = tag[1];
    c->chcr = (c->chcr & 0xFFFF) | (tag[0] & 0xFFFF0000);
    if (c->chcr & CHCR_TTE && ch != 2) // the VIF takes the tag's upper half as two codes
        HostVifSend(ch, tag + 2, 2, c->tadr + 8);
    uint32_t behind = c->tadr + 16, asp = (c->chcr & CHCR_ASP) >> 4;
    bool more = true;
    c->madr = behind;
    switch (id) {
    case TAG_REFE:
        c->madr = addr;
        c->tadr = behind;
        more = false;
        break;
    case TAG_CNT:
        c->tadr = behind + 16 * qwc;
        break;
    case TAG_NEXT:
        c->tadr = addr;
        break;
    case TAG_REF:
    case TAG_REFS:
        c->madr = addr;
        c->tadr = behind;
        break;
    case TAG_CALL:
        if (asp == 2) {
            Fault(ch, "a third nested CALL", c->tadr);
            return false;
        }
        c->asr[asp] = behind + 16 * qwc;
        c->chcr += 0x10; // ASP
        c->tadr = addr;
        break;
    case TAG_RET:
        if (asp == 0) {
            more = false; // a RET with no CALL open ends the chain
            break;
        }
        c->chcr -= 0x10;
        c->tadr = c->asr[asp - 1];
        break;
    case TAG_END:
        more = false;
        break;
    }
    if (!Send(ch, c->madr, qwc))
        return false;
    c->madr += 16 * qwc;
    return more;
}

static void CopyQuadwords(int ch, uint32_t to, uint32_t from, uint32_t qwc)
{
    for (; qwc; qwc--, to += 16, from += 16) {
        uint32_t n;
        uint32_t *destination = Memory(to, 1, &n), *source = Memory(from, 1, &n);
        if (!destination || !source) {
            Fault(ch, "no memory", destination ? from : to);
            return;
        }
        memcpy(destination, source, 16);
    }
}

// The IPU and SIF channels, and VIF1 towards memory, move nothing here.
static void Run(int ch)
{
    HOSTDEVICETIME measured;
    Channel *c = &channels[ch];
    bool chain = (c->chcr & CHCR_MOD) == CHCR_CHAIN;
    if (ch == 8 || ch == 9) { // normal transfers only
        if (ch == 8)
            CopyQuadwords(ch, c->madr, c->sadr | SPR_ADDRESS, c->qwc);
        else
            CopyQuadwords(ch, c->sadr | SPR_ADDRESS, c->madr, c->qwc);
        c->madr += 16 * c->qwc;
        c->sadr += 16 * c->qwc;
    } else if (ch <= 2 && chain) {
        for (int tags = 0; ChainPacket(ch, c); tags++)
            if (tags == CHAIN_TAG_LIMIT) {
                Fault(ch, "a chain that does not end", c->tadr);
                break;
            }
    } else if (ch == 0 || ch == 2 || (ch == 1 && c->chcr & CHCR_DIR)) {
        if (Send(ch, c->madr, c->qwc))
            c->madr += 16 * c->qwc;
    }
    c->qwc = 0;
    c->ending = true;
}

static void Start(int ch)
{
    channels[ch].waiting = !(d_ctrl & D_CTRL_DMAE);
    if (!channels[ch].waiting)
        Run(ch);
}

void HostDmaSafePoint(void)
{
    for (int ch = 0; ch < DMAC_CHANNELS; ch++) {
        Channel *c = &channels[ch];
        if (!c->ending)
            continue;
        c->ending = false;
        c->chcr &= ~CHCR_STR;
        d_stat |= 1u << ch;
    }
}

unsigned int HostDmaTakeInterrupts(void)
{
    unsigned int pending = d_stat & d_stat >> 16 & 0x3FF;
    d_stat &= ~pending;
    return pending;
}

void HostDmaUnmask(int channel) { d_stat |= 0x10000u << channel; }

static uint32_t *Register(unsigned int address, int *ch)
{
    for (*ch = 0; *ch < DMAC_CHANNELS; (*ch)++) {
        Channel *c = &channels[*ch];
        switch (address - channel_base[*ch]) {
        case REG_CHCR: return &c->chcr;
        case REG_MADR: return &c->madr;
        case REG_QWC: return &c->qwc;
        case REG_TADR: return &c->tadr;
        case REG_ASR0: return &c->asr[0];
        case REG_ASR1: return &c->asr[1];
        case REG_SADR: return &c->sadr;
        }
    }
    if (address == D_CTRL)
        return &d_ctrl;
    if (address == D_STAT)
        return &d_stat;
    return nullptr;
}

int HostDmaRegisterRead(unsigned int address, uint64_t *value)
{
    int ch;
    uint32_t *reg = Register(address, &ch);
    if (reg)
        *value = *reg;
    return reg != nullptr;
}

int HostDmaRegisterWrite(unsigned int address, uint64_t value)
{
    int ch;
    uint32_t *reg = Register(address, &ch);
    uint32_t v = (uint32_t)value;
    if (!reg)
        return 0;
    if (address == D_STAT) {
        d_stat = (d_stat & ~(v & D_STAT_STATUS)) ^ (v & D_STAT_MASK);
    } else if (address == D_CTRL) {
        d_ctrl = v;
        for (ch = 0; ch < DMAC_CHANNELS && d_ctrl & D_CTRL_DMAE; ch++)
            if (channels[ch].waiting)
                Start(ch);
    } else if (reg == &channels[ch].chcr) {
        bool starting = v & CHCR_STR && !(*reg & CHCR_STR);
        *reg = v;
        if (starting)
            Start(ch);
        else if (!(v & CHCR_STR))
            channels[ch].waiting = false; // stopped before DMA came on
    } else {
        *reg = reg == &channels[ch].qwc ? v & 0xFFFF : v;
    }
    return 1;
}

void HostDmaReset(int enable)
{
    static const unsigned int registers[] = {REG_CHCR, REG_MADR, REG_QWC, REG_TADR, REG_ASR0, REG_ASR1, REG_SADR};
    HostBusWrite32(D_CTRL, 0);
    for (unsigned int base : channel_base)
        for (unsigned int reg : registers)
            HostBusWrite32(base + reg, 0);
    // Written ones clear the status bits and toggle the masks.
    HostBusWrite32(D_STAT, D_STAT_STATUS | (HostBusRead32(D_STAT) & D_STAT_MASK));
    HostBusWrite32(D_PCR, 0);
    HostBusWrite32(D_CTRL, enable ? (unsigned int)D_CTRL_DMAE : 0);
}

unsigned int HostDmaGetChan(int channel)
{
    return channel >= 0 && channel < DMAC_CHANNELS ? channel_base[channel] : 0;
}
