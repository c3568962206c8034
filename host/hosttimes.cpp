// The game thread's processor time by V-blank: the whole span and the
// device models' share. Processor time, not wall time, so that a loaded
// machine does not count the time other programs took.
#include "host/hosttimes.h"

#include <cstdio>
#include <ctime>

static FILE *times;
static int depth;
static unsigned long long device_ns, device_since, blank_since;

static unsigned long long ThreadNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (unsigned long long)now.tv_sec * 1000000000ull + now.tv_nsec;
}

void HostTimesOpen(const char *path)
{
    if (times)
        fclose(times);
    times = path ? fopen(path, "w") : nullptr;
    if (path && !times)
        fprintf(stderr, "host: cannot write the times to %s\n", path);
    depth = 0;
    device_ns = 0;
    blank_since = ThreadNs();
}

void HostTimesDeviceStart(void)
{
    if (times && depth++ == 0)
        device_since = ThreadNs();
}

void HostTimesDeviceEnd(void)
{
    if (times && depth > 0 && --depth == 0)
        device_ns += ThreadNs() - device_since;
}

void HostTimesBlank(unsigned long long blank)
{
    if (!times)
        return;
    unsigned long long now = ThreadNs();
    fprintf(times, "%llu %llu %llu\n", blank, now - blank_since, device_ns);
    fflush(times);
    blank_since = now;
    device_ns = 0;
}
