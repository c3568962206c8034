// Register accesses routed to the device models, and the safe point.
#include "host/hostbus.h"

#include "host/hostclock.h"
#include "host/hostdma.h"
#include "host/hostgs.h"
#include "host/hostintc.h"
#include "host/hosttrace.h"
#include "host/hostvif.h"

#include <map>
#include <vector>

// Routes each access to the first entry, front to back, whose range holds the address and whose
// handler returns non-zero. A zero return passes it on: T0_COMP, offset 0x20 in the timers' range,
// is refused there and ends in plain_registers.
static std::vector<HOSTDEVICE> devices = {
    {T0_COUNT, T0_COUNT + 0x2000, HostTimerRegisterRead, HostTimerRegisterWrite},
    {VIF0_STAT, VIF1_STAT + 0x400, HostVifRegisterRead, HostVifRegisterWrite},
    {D0_CHCR, D_CTRL + 0x1000, HostDmaRegisterRead, HostDmaRegisterWrite},
    {I_STAT, I_STAT + 0x100, HostIntcRegisterRead, HostIntcRegisterWrite},
    {GS_PMODE, GS_CSR + 0x1000, HostGsPrivilegedRead, HostGsPrivilegedWrite},
};
static std::map<unsigned int, uint64_t> plain_registers;
static std::vector<void (*)(void)> safe_point_hooks;

// Goes in front, so the device mapped last is asked first and can override a built-in one.
void HostBusMapDevice(const HOSTDEVICE *device) { devices.insert(devices.begin(), *device); }

// Not for use inside a hook: growing the vector would invalidate the loop in HostSafePoint.
void HostBusAddSafePointHook(void (*hook)(void)) { safe_point_hooks.push_back(hook); }

void HostSafePoint(void)
{
    HostDmaSafePoint();
    HostClockSafePoint();
    for (void (*hook)(void) : safe_point_hooks)
        hook();
    // Last, so that what the DMA, the clock and the hooks have just raised is delivered at this
    // same safe point.
    HostIntcDeliver();
}

static uint64_t Read(unsigned int address, int bytes)
{
    // Before the lookup, so a poll sees progress: the first read of CHCR after a start already
    // finds STR clear.
    HostSafePoint();
    uint64_t value = 0;
    bool claimed = false;
    for (const HOSTDEVICE &device : devices)
        if (address >= device.start && address < device.end && device.read(address, &value)) {
            claimed = true;
            break;
        }
    if (!claimed) {
        auto plain = plain_registers.find(address);
        value = plain == plain_registers.end() ? 0 : plain->second;
    }
    if (bytes == 4)
        value = (uint32_t)value;
    HostTraceAdd(HOST_TRACE_READ, bytes, address, value);
    return value;
}

static void Write(unsigned int address, uint64_t value, int bytes)
{
    HostSafePoint();
    // Traced before the device acts, so a DMA start precedes the tags its chain records.
    HostTraceAdd(HOST_TRACE_WRITE, bytes, address, value);
    for (const HOSTDEVICE &device : devices)
        if (address >= device.start && address < device.end && device.write(address, value))
            return;
    plain_registers[address] = value;
}

unsigned int HostBusRead32(unsigned int address) { return (unsigned int)Read(address, 4); }

void HostBusWrite32(unsigned int address, unsigned int value) { Write(address, value, 4); }

uint64_t HostBusRead64(unsigned int address) { return Read(address, 8); }

void HostBusWrite64(unsigned int address, uint64_t value) { Write(address, value, 8); }
