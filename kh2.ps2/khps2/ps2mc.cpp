// Memory-card file calls.
#include "khps2/ps2mc.h"

#include "host/hostmc.h"

#include <cstring>

// The result of an issued request: the request's own answer, or with
// waiting the finished card operation's. A refused request has nothing to
// wait for, and waiting would collect another's.
static int Finish(int result, int no_wait)
{
    if (!no_wait && result >= 0)
        HostMcSync(MC_WAIT, nullptr, &result);
    return result;
}

int KhMcOpen(int port, int slot, const char *name, int mode, int no_wait)
{
    return Finish(HostMcOpen(port, slot, name, mode), no_wait);
}

int KhMcRead(int fd, void *buffer, int size, int no_wait)
{
    return Finish(HostMcRead(fd, buffer, size), no_wait);
}

int KhMcWrite(int fd, const void *buffer, int size, int no_wait)
{
    return Finish(HostMcWrite(fd, buffer, size), no_wait);
}

int KhMcClose(int fd, int no_wait) { return Finish(HostMcClose(fd), no_wait); }

int KhMcDelete(int port, int slot, const char *name, int no_wait)
{
    return Finish(HostMcDelete(port, slot, name), no_wait);
}

int KhMcSeek(int fd, int offset, int origin, int no_wait)
{
    return Finish(HostMcSeek(fd, offset, origin), no_wait);
}

// The card reads a written value while it works, after a call that does not
// wait has returned; one request at a time, so one place outlives them all.
static unsigned char written_value[4];

template <typename T> static int WriteValue(int fd, T value, int no_wait)
{
    static_assert(sizeof value <= sizeof written_value, "a value fits its place");
    memcpy(written_value, &value, sizeof value);
    return KhMcWrite(fd, written_value, sizeof value, no_wait);
}

int KhMcWriteFloat(int fd, float value, int no_wait) { return WriteValue(fd, value, no_wait); }

int KhMcWriteInt(int fd, int value, int no_wait) { return WriteValue(fd, value, no_wait); }

int KhMcWriteUnsignedInt(int fd, unsigned int value, int no_wait) { return WriteValue(fd, value, no_wait); }

int KhMcWriteShort(int fd, short value, int no_wait) { return WriteValue(fd, value, no_wait); }

int KhMcWriteChar(int fd, signed char value, int no_wait) { return WriteValue(fd, value, no_wait); }

template <typename T> static T ReadValue(int fd)
{
    T value = 0; // what a read the card fails gives
    KhMcRead(fd, &value, sizeof value, 0);
    return value;
}

float KhMcReadFloat(int fd) { return ReadValue<float>(fd); }

int KhMcReadInt(int fd) { return ReadValue<int>(fd); }

unsigned int KhMcReadUnsignedInt(int fd) { return ReadValue<unsigned int>(fd); }

int KhMcReadShort(int fd) { return ReadValue<short>(fd); }

int KhMcReadChar(int fd) { return ReadValue<signed char>(fd); }
