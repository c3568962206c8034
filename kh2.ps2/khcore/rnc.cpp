// RNC method-2 unpacking: a bit stream taken most significant bit first, one
// byte at a time, with whole bytes (literals, offset low bytes) taken from
// the same stream between those bit bytes.
#include "khcore/rnc.h"

#include "khcore/kherror.h"
#include "khps2/ps2video.h"

#include <climits>
#include <cstdint>
#include <cstring>

static const char rnc_path[] = "..\\kh2.ps2\\khcore\\rnc";

enum {
    PROBE_SIZE = 12,       // signature, unpacked size, packed size
    SIGNATURE_SIZE = 4,    // "RNC" and the method, not loaded
    HEADER_AFTER_SIGNATURE = KHPP_HEADER_SIZE - SIGNATURE_SIZE,
    // The longest match, 263 bytes, costs 21 bits of stream: no packed byte
    // unpacks to more than about 100.
    MAX_EXPANSION = 101,
};

typedef struct RNCSTREAM {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned int bits; // the bit byte's bits left, from bit 31 down, then a marker bit
    int damaged;
} RNCSTREAM;

static unsigned int BigEndian32(const unsigned char *bytes)
{
    return (unsigned int)bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

static int Byte(RNCSTREAM *s)
{
    if (s->in == s->in_end) {
        s->damaged = 1;
        return 0;
    }
    return *s->in++;
}

enum { MARKER_ONLY = 0x80000000u }; // every bit of the bit byte taken

static int Bit(RNCSTREAM *s)
{
    if (s->bits == MARKER_ONLY)
        s->bits = (unsigned int)Byte(s) << 24 | MARKER_ONLY >> 8;
    int bit = s->bits >> 31;
    s->bits <<= 1;
    return bit;
}

static int Bits(RNCSTREAM *s, int count)
{
    int value = 0;
    while (count--)
        value = value << 1 | Bit(s);
    return value;
}

// The high part of a match offset, 0 to 15.
static int OffsetHigh(RNCSTREAM *s)
{
    if (!Bit(s))
        return 0;
    int b1 = Bit(s);
    if (!Bit(s))
        return b1 ? 1 : 2 + Bit(s);
    int x = 4 + 2 * b1 + Bit(s);
    if (Bit(s))
        return x;
    return 2 * x + Bit(s);
}

// Forward and byte by byte in effect: a distance below the length repeats
// the bytes just written.
// Most matches are short and far: those go in word moves, since the 32-bit
// build otherwise copies them with one string instruction per byte.
static void CopyMatch(unsigned char *out, int distance, int length)
{
    const unsigned char *from = out - distance;
    if (distance >= 8) {
        for (; length >= 8; length -= 8, out += 8, from += 8)
            memcpy(out, from, 8);
        if (length >= 4) {
            memcpy(out, from, 4);
            length -= 4, out += 4, from += 4;
        }
        if (length >= 2) {
            memcpy(out, from, 2);
            length -= 2, out += 2, from += 2;
        }
        if (length)
            *out = *from;
        return;
    }
    for (int i = 0; i < length; i++)
        out[i] = from[i];
}

int KhPPUnpack(const void *source, void *dest)
{
    const unsigned char *header = (const unsigned char *)source;
    unsigned char *const start = (unsigned char *)dest;
    unsigned char *const out_end = start + BigEndian32(header);
    unsigned char *out = start;
    RNCSTREAM s = {header + HEADER_AFTER_SIGNATURE, header + HEADER_AFTER_SIGNATURE + BigEndian32(header + 4),
                   MARKER_ONLY, 0};
    Bits(&s, 2);

    while (!s.damaged) {
        if (!Bit(&s)) {
            if (out == out_end)
                return -1;
            *out++ = Byte(&s);
            continue;
        }
        int length;
        if (!Bit(&s)) {
            int l = Bit(&s);
            if (!Bit(&s)) {
                length = 4 + l;
            } else {
                length = (3 + l) * 2 + Bit(&s);
                if (length == 9) {
                    int run = (Bits(&s, 4) + 3) * 4;
                    if (run > s.in_end - s.in || run > out_end - out)
                        return -1;
                    // In place the input lies above the output; memmove
                    // keeps a stream that overtakes itself harmless.
                    memmove(out, s.in, run);
                    s.in += run;
                    out += run;
                    continue;
                }
            }
        } else if (!Bit(&s)) {
            length = 2;
        } else if (!Bit(&s)) {
            length = 3;
        } else {
            int b = Byte(&s);
            if (b == 0) {
                if (!Bit(&s))
                    break;
                continue;
            }
            length = b + 8;
        }
        int high = length == 2 ? 0 : OffsetHigh(&s);
        int distance = (high << 8 | Byte(&s)) + 1;
        if (distance > out - start || length > out_end - out)
            return -1;
        CopyMatch(out, distance, length);
        out += length;
    }
    return s.damaged ? -1 : out - start;
}

static int IsPacked(const unsigned char *probe)
{
    return probe[0] == 'R' && probe[1] == 'N' && probe[2] == 'C' && probe[3] == 2;
}

// The first bytes of the file, zero where it is shorter.
static void ReadProbe(KHFILE file, unsigned char probe[PROBE_SIZE])
{
    memset(probe, 0, PROBE_SIZE);
    KhFileSeek(file, 0, KHFILE_FROM_START);
    KhFileRead(file, probe, PROBE_SIZE);
}

int KhPPGetSize(KHFILE file)
{
    int position = KhFileSeek(file, 0, KHFILE_FROM_CURRENT);
    unsigned char probe[PROBE_SIZE];
    ReadProbe(file, probe);
    int size = KhFileOpenSize(file);
    if (IsPacked(probe)) {
        // A packed stream longer than its file is cut short: refused before
        // anything is set aside for what it claims to unpack to.
        int64_t packed = BigEndian32(probe + 8);
        if (packed + KHPP_HEADER_SIZE > size) {
            KhDebugMsgProlog(rnc_path, __LINE__)("KhPPGetSize : packed data cut short");
            size = -1;
        } else if (BigEndian32(probe + 4) > packed * MAX_EXPANSION ||
                   BigEndian32(probe + 4) > INT_MAX - KHPP_SLACK) {
            // Nor is a size the stream cannot reach, or one whose buffer
            // size overflows, set aside.
            KhDebugMsgProlog(rnc_path, __LINE__)("KhPPGetSize : packed data damaged");
            size = -1;
        } else {
            size = (int)BigEndian32(probe + 4);
        }
    }
    KhFileSeek(file, position, KHFILE_FROM_START);
    return size;
}

static int Damaged(void)
{
    KhDebugMsgProlog(rnc_path, __LINE__)("KhPPLoadBuffer : packed data damaged");
    return 0;
}

int KhPPLoadBuffer(KHFILE file, void *buffer, int buffer_size)
{
    unsigned char probe[PROBE_SIZE];
    ReadProbe(file, probe);
    if (!IsPacked(probe)) {
        int size = KhFileOpenSize(file);
        if (size > buffer_size)
            KhErrorProlog(rnc_path, __LINE__)("given buffer (%d) too small for (%d)", buffer_size, size);
        KhFileSeek(file, 0, KHFILE_FROM_START);
        KhFileRead(file, buffer, size);
        return size;
    }

    int64_t unpacked = BigEndian32(probe + 4);
    int64_t packed = BigEndian32(probe + 8);
    if (unpacked + KHPP_SLACK > buffer_size)
        KhErrorProlog(rnc_path, __LINE__)("given buffer (%d) too small for (%d)", buffer_size,
                                          (int)(unpacked + KHPP_SLACK));
    // The file ends KHPP_SLACK bytes behind the unpacked data; a file too
    // large for that would start before the buffer.
    int64_t source_offset = unpacked + KHPP_SLACK - (packed + KHPP_HEADER_SIZE);
    if (source_offset < 0)
        return Damaged();
    unsigned char *source = (unsigned char *)buffer + source_offset;
    int load = (int)packed + HEADER_AFTER_SIGNATURE;

    timeUserReset();
    KhFileSeek(file, SIGNATURE_SIZE, KHFILE_FROM_START);
    if (KhFileRead(file, source, load) != load || KhPPUnpack(source, buffer) < 0)
        return Damaged();
    int ticks = timeUserRead();
    KhDebugMsgProlog(rnc_path, __LINE__)("Loaded %d bytes and unpacked to %d bytes in %d ticks",
                                         (int)packed + KHPP_HEADER_SIZE, (int)unpacked, ticks);
    return (int)unpacked;
}
