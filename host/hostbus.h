// The console's hardware registers as engine code reaches them: every read
// and write goes through these accessors, which route it to the device's
// model and record it in the trace. Each access is also a safe point, the
// only place where transfers complete and interrupt handlers run.
#pragma once

#include <cstdint>

// Register addresses of the Emotion Engine and the GS, by their standard names.
enum {
    T0_COUNT = 0x10000000, T0_MODE = 0x10000010, T0_COMP = 0x10000020, T0_HOLD = 0x10000030,
    T1_COUNT = 0x10000800, T1_MODE = 0x10000810, T1_COMP = 0x10000820, T1_HOLD = 0x10000830,

    VIF0_STAT = 0x10003800, VIF0_FBRST = 0x10003810,
    VIF1_STAT = 0x10003C00, VIF1_FBRST = 0x10003C10, VIF1_ERR = 0x10003C20,
    VIF1_MARK = 0x10003C30, VIF1_CYCLE = 0x10003C40, VIF1_MODE = 0x10003C50,
    VIF1_NUM = 0x10003C60, VIF1_MASK = 0x10003C70, VIF1_CODE = 0x10003C80,
    VIF1_ITOPS = 0x10003C90, VIF1_BASE = 0x10003CA0, VIF1_OFST = 0x10003CB0,
    VIF1_TOPS = 0x10003CC0, VIF1_ITOP = 0x10003CD0, VIF1_TOP = 0x10003CE0,
    VIF1_R0 = 0x10003D00, VIF1_C0 = 0x10003D40, // R0-R3 and C0-C3, 0x10 apart

    D0_CHCR = 0x10008000, D0_MADR = 0x10008010, D0_QWC = 0x10008020, D0_TADR = 0x10008030,
    D1_CHCR = 0x10009000, D1_MADR = 0x10009010, D1_QWC = 0x10009020, D1_TADR = 0x10009030,
    D1_ASR0 = 0x10009040, D1_ASR1 = 0x10009050,
    D2_CHCR = 0x1000A000, D2_MADR = 0x1000A010, D2_QWC = 0x1000A020, D2_TADR = 0x1000A030,
    D8_CHCR = 0x1000D000, D8_MADR = 0x1000D010, D8_QWC = 0x1000D020, D8_SADR = 0x1000D080,
    D9_CHCR = 0x1000D400, D9_MADR = 0x1000D410, D9_QWC = 0x1000D420, D9_SADR = 0x1000D480,
    D_CTRL = 0x1000E000, D_STAT = 0x1000E010, D_PCR = 0x1000E020,

    I_STAT = 0x1000F000, I_MASK = 0x1000F010,

    GS_PMODE = 0x12000000, GS_SMODE1 = 0x12000010, GS_SMODE2 = 0x12000020,
    GS_SRFSH = 0x12000030, GS_SYNCH1 = 0x12000040, GS_SYNCH2 = 0x12000050,
    GS_SYNCV = 0x12000060, GS_DISPFB1 = 0x12000070, GS_DISPLAY1 = 0x12000080,
    GS_DISPFB2 = 0x12000090, GS_DISPLAY2 = 0x120000A0, GS_EXTBUF = 0x120000B0,
    GS_EXTDATA = 0x120000C0, GS_EXTWRITE = 0x120000D0, GS_BGCOLOR = 0x120000E0,
    GS_CSR = 0x12001000, GS_IMR = 0x12001010, GS_BUSDIR = 0x12001040, GS_SIGLBLID = 0x12001080,
};

unsigned int HostBusRead32(unsigned int address);
void HostBusWrite32(unsigned int address, unsigned int value);
uint64_t HostBusRead64(unsigned int address);
void HostBusWrite64(unsigned int address, uint64_t value);

// Lets transfers complete and delivers pending interrupts. Every host call
// that the engine may wait in calls it first: register accesses, status
// polls, V-sync and path waits, timer and file reads.
void HostSafePoint(void);

// A model of more registers (the timers, say) claims [start, end); its
// accesses then go to it, ahead of the built-in devices. Registers that no
// model claims hold what was last written.
// A model answers 0 for addresses of its range that hold no register of its.
typedef struct HOSTDEVICE {
    unsigned int start, end;
    int (*read)(unsigned int address, uint64_t *value);
    int (*write)(unsigned int address, uint64_t value);
} HOSTDEVICE;
void HostBusMapDevice(const HOSTDEVICE *device);

// Called at every safe point before interrupts are delivered, so that a
// clock can advance and raise its own.
void HostBusAddSafePointHook(void (*hook)(void));
