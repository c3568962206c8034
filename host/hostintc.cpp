// Handler chains and the interrupt controller's I_STAT and I_MASK. Every
// handler of a source runs, whatever it returns: no platform handlers of
// ours sit in the chains for a result to hold back.
#include "host/hostintc.h"

#include "host/hostbus.h"
#include "host/hostdma.h"
#include "host/hosttrace.h"

#include <vector>

typedef struct Handler {
    HOSTINTHANDLER run;
    int id;
} Handler;

static std::vector<Handler> intc_handlers[INTC_COUNT];
static std::vector<Handler> dmac_handlers[DMAC_CHANNELS];
static uint32_t i_stat, i_mask;
static bool delivering;
static int last_id;

static int Add(std::vector<Handler> &chain, HOSTINTHANDLER run, int next)
{
    Handler handler = {run, ++last_id};
    chain.insert(next == 0 ? chain.begin() : chain.end(), handler);
    return handler.id;
}

int HostAddIntcHandler(int cause, HOSTINTHANDLER handler, int next)
{
    return cause >= 0 && cause < INTC_COUNT ? Add(intc_handlers[cause], handler, next) : -1;
}

int HostAddDmacHandler(int channel, HOSTINTHANDLER handler, int next)
{
    return channel >= 0 && channel < DMAC_CHANNELS ? Add(dmac_handlers[channel], handler, next) : -1;
}

void HostEnableIntc(int cause) { i_mask |= 1u << cause; }

void HostEnableDmac(int channel) { HostDmaUnmask(channel); }

void HostRaiseIntc(int cause) { i_stat |= 1u << cause; }

static void RunChain(const std::vector<Handler> &chain, int unit, int source)
{
    HostTraceAdd(HOST_TRACE_INTERRUPT, unit, source, 0);
    for (const Handler &handler : std::vector<Handler>(chain)) // a handler may add handlers
        handler.run(source);
}

void HostIntcDeliver(void)
{
    if (delivering)
        return;
    struct Delivering {
        Delivering() { delivering = true; }
        ~Delivering() { delivering = false; } // also when a handler halts a test
    } guard;
    uint32_t causes = i_stat & i_mask;
    i_stat &= ~causes;
    for (int cause = 0; cause < INTC_COUNT; cause++)
        if (causes >> cause & 1)
            RunChain(intc_handlers[cause], HOST_TRACE_INTC, cause);
    uint32_t channels = HostDmaTakeInterrupts();
    for (int channel = 0; channel < DMAC_CHANNELS; channel++)
        if (channels >> channel & 1)
            RunChain(dmac_handlers[channel], HOST_TRACE_DMAC, channel);
}

int HostIntcRegisterRead(unsigned int address, uint64_t *value)
{
    if (address != I_STAT && address != I_MASK)
        return 0;
    *value = address == I_STAT ? i_stat : i_mask;
    return 1;
}

int HostIntcRegisterWrite(unsigned int address, uint64_t value)
{
    if (address == I_STAT)
        i_stat &= ~(uint32_t)value; // written ones acknowledge
    else if (address == I_MASK)
        i_mask ^= (uint32_t)value;  // written ones toggle
    else
        return 0;
    return 1;
}
