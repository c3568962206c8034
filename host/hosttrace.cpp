// The bus trace. Off by default: a game run would grow it without end.
#include "host/hosttrace.h"

#include <vector>

static bool tracing;
static std::vector<HOSTTRACEENTRY> entries;

void HostTraceStart(void)
{
    entries.clear();
    tracing = true;
}

void HostTraceStop(void) { tracing = false; }

const HOSTTRACEENTRY *HostTraceEntries(int *count)
{
    *count = (int)entries.size();
    return entries.data();
}

void HostTraceAdd(HOSTTRACEKIND kind, int unit, unsigned int address, uint64_t value)
{
    if (tracing)
        entries.push_back({kind, unit, address, value});
}
