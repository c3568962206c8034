// What the render-stream tests share: streams on a started platform, a
// GS write appended to a stream by the append protocol, and the frame's
// chain as the hand-over sends it, checked by the chain decoder on the way.
#pragma once

#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"
#include "khps2/ps2dma.h"
#include "khps2/tests/platform.h"
#include "khps2/vu1man.h"

#include <ostream>
#include <vector>

inline void StartStreams(int size = 0x10000)
{
    KhTrigInit();
    StartPlatform();
    KhPs2InitVU();
    KhRndrStreamInit(size);
}

// A DMA tag as channel 1 read it: where, and its first two words.
struct SENTTAG {
    unsigned int address, w0, w1;
    SENTTAG(unsigned int address, unsigned int w0, unsigned int w1) : address(address), w0(w0), w1(w1) {}
    SENTTAG(const void *tag, unsigned int w0, unsigned int w1) : SENTTAG(Address(tag), w0, w1) {}
    bool operator==(const SENTTAG &other) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const SENTTAG &tag)
{
    return out << std::hex << "{" << tag.address << ": " << tag.w0 << " " << tag.w1 << "}";
}

// Hands the frame over and waits for the transfer; the decoder's silent
// walk halts on a packet whose VIF codes overrun its tag.
inline std::vector<SENTTAG> Kick(void)
{
    if (rndrstream_start)
        TagWalk(rndrstream_start, VifTagWalk);
    HostTraceStart();
    KhRndrVu1Draw();
    while (VU1_DmaGetStatus())
        ;
    std::vector<SENTTAG> tags;
    for (const HOSTTRACEENTRY &tag : Traced(HOST_TRACE_DMA_TAG))
        if (tag.unit == 1)
            tags.emplace_back(tag.address, (unsigned int)tag.value, (unsigned int)(tag.value >> 32));
    return tags;
}

// Appends a packet that writes one GS register through VIF DIRECT and
// returns where it starts.
inline unsigned int *AppendGsWrite(KHRNDRSTREAM *stream, unsigned int reg, uint64_t value)
{
    KhRndrStreamLink(stream);
    unsigned int *tag = stream->ptr;
    unsigned int *p = vpDmaTag_CntEx(tag, 0, 0);
    vtBeginDirect(tag + 3, 0);
    p = gsBeginGifPacket(p, 0, 1, 0, 0, GIF_PACKED, 1, 14);
    p[0] = (unsigned int)value;
    p[1] = (unsigned int)(value >> 32);
    p[2] = reg;
    p[3] = 0;
    stream->ptr = vpDmaTag_Close(vtCloseDirect(gsCloseGifPacket(p + 4)));
    KhRndrStreamClose(stream);
    return tag;
}
