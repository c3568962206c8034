// What the animation tests share: a little-endian byte builder for streams,
// hand-built curve sets, and the live heap blocks.
#pragma once

#include "host/testsupport/consoletest.h"
#include "kh3d/khanim.h"
#include "writers/bytes.h"
#include "khcore/khmem.h"

#include <cstring>
#include <string>
#include <vector>

// The constant that marks an animated channel in a stream.
inline float AnimatedChannel(void)
{
    unsigned int bits = 0x7F7FFFFF;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

inline int LiveBlocks(void)
{
    int count = 0;
    for (KHMEMBLKHDR *block = alloc_list; block; block = block->next)
        count++;
    return count;
}

// A hand-built nine-channel set of constants.
inline KHANIMCURVESET *ConstantSet(unsigned int flags, const float (&constants)[9])
{
    KHANIMCURVESET *set = KhAnimCurveSetCreate(9);
    set->flags = flags;
    memcpy(set->constants, constants, sizeof constants);
    return set;
}

// A two-key curve from value a at time t0 to b at t1, flat at both ends,
// keyed on its chunk's first frame.
inline KHANIMCURVE *TwoKeyCurve(float t0, float a, float t1, float b, unsigned int mask = 1)
{
    KHANIMCURVE *curve = KhAnimCurveCreate(2);
    curve->mask = mask;
    curve->keys[0] = {t0, 1.0f / (t1 - t0), 0.0f, a};
    curve->keys[1] = {t1, 0.0f, 0.0f, b};
    return curve;
}

// One chunk of one set, ending at end_time.
inline KHANIMDATA *OneSetData(KHANIMCURVESET *set, float end_time)
{
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = end_time;
    data->chunks[0] = KhAnimDataChunkCreate(1);
    data->chunks[0]->sets[0] = set;
    return data;
}

// The console's messages less the file system's own about opening and
// closing files.
inline std::vector<std::string> EngineMessages(const ConsoleCapture &console)
{
    std::vector<std::string> messages;
    for (const std::string &message : console.Messages())
        if (message.find("opening file") == std::string::npos && message.rfind("closing file", 0) != 0)
            messages.push_back(message);
    return messages;
}
