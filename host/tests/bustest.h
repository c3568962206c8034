// Helpers for tests that drive the console's bus: the trace by kind, DMA
// switched on, and quadword buffers in main memory, where DMA can reach.
#pragma once

#include "host/hostbus.h"
#include "host/hostmem.h"
#include "host/hosttrace.h"

#include <cstdint>
#include <vector>

inline std::vector<HOSTTRACEENTRY> Traced(HOSTTRACEKIND kind)
{
    int count;
    const HOSTTRACEENTRY *entries = HostTraceEntries(&count);
    std::vector<HOSTTRACEENTRY> chosen;
    for (int i = 0; i < count; i++)
        if (entries[i].kind == kind)
            chosen.push_back(entries[i]);
    return chosen;
}

// The platform reset switches the controller on before the engine's first kick.
inline void EnableDma(void) { HostBusWrite32(D_CTRL, 1); }

inline unsigned int Address(const void *p) { return (unsigned int)(uintptr_t)p; }

// Quadwords in main memory, zeroed; freed with the buffer.
class MainMemory {
public:
    explicit MainMemory(unsigned int qwords)
        : words((uint32_t *)HostMemAlloc(qwords * 16))
    {
        for (unsigned int i = 0; i < qwords * 4; i++)
            words[i] = 0;
    }
    ~MainMemory() { HostMemFree(words); }
    uint32_t *Quadword(unsigned int index) { return words + 4 * index; }
    unsigned int AddressOf(unsigned int index) { return Address(Quadword(index)); }

private:
    uint32_t *words;
};
