// What went through the console's bus, for tests: register accesses, DMA
// tags, VIF codes, GS register writes, GS modes the model does not draw and
// interrupt deliveries, in order.
#pragma once

#include <cstdint>

typedef enum HOSTTRACEKIND {
    HOST_TRACE_READ,      // address: register; value: what was read; unit: bytes
    HOST_TRACE_WRITE,     // address: register; value: what was written; unit: bytes
    HOST_TRACE_DMA_TAG,   // address: the tag; value: its low 64 bits; unit: channel
    HOST_TRACE_VIF_CODE,  // address: the code's source, 0 if none; value: the code; unit: VIF
    HOST_TRACE_GS_WRITE,  // address: GS register; value: what was written; unit: GIF path
    HOST_TRACE_INTERRUPT, // address: cause or channel; unit: HOST_TRACE_INTC or _DMAC
    HOST_TRACE_GS_UNDRAWN, // a GS write selecting a mode or format the model does not draw;
                           // address: GS register; value: what was written; unit: GIF path
} HOSTTRACEKIND;

enum { HOST_TRACE_INTC = 0, HOST_TRACE_DMAC = 1 };

typedef struct HOSTTRACEENTRY {
    HOSTTRACEKIND kind;
    int unit;
    unsigned int address;
    uint64_t value;
} HOSTTRACEENTRY;

// Recording is off until started; starting clears what was recorded.
void HostTraceStart(void);
void HostTraceStop(void);
const HOSTTRACEENTRY *HostTraceEntries(int *count);

void HostTraceAdd(HOSTTRACEKIND kind, int unit, unsigned int address, uint64_t value);
