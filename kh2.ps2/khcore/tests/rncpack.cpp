// The packer writes bits into bit bytes reserved in the stream at the moment
// the first of their bits is needed, and whole bytes right behind, which is
// the order in which the unpacker takes them.
#include "khcore/tests/rncpack.h"

#include <vector>

// Packs data into an RNC method-2 file by greedy matching. RncPack looks up earlier occurrences
// through hash chains, falls back to nearby pairs, and leaves unmatched bytes pending until the
// next match or the end flushes them through PutLiterals. Codes go to a STREAM, where bits and
// whole bytes interleave, so the order of Bit and Byte calls is itself the format. The header is
// put in front last, since it needs the finished stream's size.
enum { WINDOW = 4096, MIN_RUN = 12, MAX_RUN = 72, MAX_MATCH = 263, CHAIN_DEPTH = 32 };

typedef struct STREAM {
    std::string bytes;
    size_t bit_byte;
    // Starting at 8, as if a byte were full, makes the first Bit reserve one.
    int bits_used = 8;

    void Bit(int bit)
    {
        if (bits_used == 8) {
            bit_byte = bytes.size();
            bytes += '\0';
            bits_used = 0;
        }
        if (bit)
            bytes[bit_byte] |= (char)(0x80 >> bits_used);
        bits_used++;
    }
    void Bits(int value, int count)
    {
        // The test lowers count first, so it is the shift for the current bit, highest first.
        while (count--)
            Bit(value >> count & 1);
    }
    void Byte(int value) { bytes += (char)value; }
} STREAM;

// The high part of offset, then its low byte.
static void PutOffset(STREAM &s, int offset)
{
    int high = offset >> 8;
    if (high == 0) {
        s.Bit(0);
    } else if (high == 1) {
        s.Bits(0b110, 3);
    } else if (high <= 3) {
        s.Bits(0b100, 3);
        s.Bit(high - 2);
    } else {
        // From 8 up the lowest bit is split off and sent last: 13 gives x = 6 and the bits 1 1 1 0
        // 0 1.
        int x = high < 8 ? high : high >> 1; // 4 to 7: 4 + 2 * b1 + b3
        s.Bit(1);
        s.Bit((x - 4) >> 1);
        s.Bit(1);
        s.Bit((x - 4) & 1);
        s.Bit(high < 8);
        if (high >= 8)
            s.Bit(high & 1);
    }
    s.Byte(offset & 0xFF);
}

static void PutMatch(STREAM &s, int length, int distance)
{
    int offset = distance - 1;
    if (length == 2) {
        s.Bits(0b110, 3);
        // A pair has a single offset byte, so its distance must not exceed 256.
        s.Byte(offset);
        return;
    }
    if (length == 3) {
        s.Bits(0b1110, 4);
    } else if (length <= 5) {
        s.Bits(0b10, 2);
        s.Bit(length - 4);
        s.Bit(0);
    } else if (length <= 8) {
        // Length 8 must leave m at 0, because 10111 opens a literal run.
        int l = length == 8, m = length == 7;
        s.Bits(0b10, 2);
        s.Bit(l);
        s.Bit(1);
        s.Bit(m);
    } else {
        s.Bits(0b1111, 4);
        // Lengths 9 to 263 become 1 to 255; a 0 here marks the end of a chunk instead.
        s.Byte(length - 8);
    }
    PutOffset(s, offset);
}

static void PutLiterals(STREAM &s, const std::string &data, size_t from, size_t count)
{
    while (count >= MIN_RUN) {
        // Runs are multiples of 4, coded 0 for 12 up to 15 for 72. Of 30 literals, 28 go as a run
        // and 2 singly.
        size_t run = count < (size_t)MAX_RUN ? count & ~(size_t)3 : (size_t)MAX_RUN;
        s.Bits(0b10111, 5);
        s.Bits(run / 4 - 3, 4);
        s.bytes.append(data, from, run);
        from += run;
        count -= run;
    }
    for (; count; count--) {
        s.Bit(0);
        s.Byte((unsigned char)data[from++]);
    }
}

static unsigned int Hash(const std::string &data, size_t at)
{
    // Different triples may share a hash, which is harmless because candidates are compared from
    // their first byte.
    return ((unsigned char)data[at] << 8 ^ (unsigned char)data[at + 1] << 4 ^ (unsigned char)data[at + 2]) & 0xFFFF;
}

std::string RncPack(const std::string &data, size_t chunk_size, size_t padding)
{
    STREAM s;
    s.Bits(0, 2);
    std::vector<int> head(0x10000, -1), previous(data.size(), -1), last_pair(0x10000, -1);
    size_t literals_from = 0, chunk_start = 0;
    auto pair = [&](size_t at) { return (unsigned char)data[at] << 8 | (unsigned char)data[at + 1]; };
    auto insert = [&](size_t at) {
        if (at + 2 <= data.size())
            last_pair[pair(at)] = at;
        if (at + 3 <= data.size()) {
            unsigned int h = Hash(data, at);
            previous[at] = head[h];
            head[h] = at;
        }
    };
    for (size_t at = 0; at < data.size();) {
        int best = 2, best_distance = 0; // a chain match must be longer than a pair
        if (at + 3 <= data.size()) {
            int depth = CHAIN_DEPTH;
            for (int candidate = head[Hash(data, at)]; candidate >= 0 && depth--; candidate = previous[candidate]) {
                int distance = at - candidate;
                // Chains run from newest to oldest, so the remaining candidates lie even further
                // back.
                if (distance > WINDOW)
                    break;
                int length = 0;
                while (length < MAX_MATCH && at + length < data.size() && data[candidate + length] == data[at + length])
                    length++;
                if (length > best) {
                    best = length;
                    best_distance = distance;
                }
            }
        }
        if (!best_distance && at + 2 <= data.size()) {
            // A pair nearby is still cheaper than two literals.
            int seen = last_pair[pair(at)];
            if (seen >= 0 && at - seen <= 256)
                best_distance = at - seen;
        }
        if (!best_distance) {
            insert(at++);
            continue;
        }
        PutLiterals(s, data, literals_from, at - literals_from);
        PutMatch(s, best, best_distance);
        // Positions inside the match are indexed too, so later matches can start there.
        for (int i = 0; i < best; i++)
            insert(at++);
        literals_from = at;
        // Tested only after a match, so a chunk can exceed chunk_size. At the end of the data the
        // final mark takes over.
        if (at - chunk_start >= chunk_size && at < data.size()) {
            s.Bits(0b1111, 4);
            s.Byte(0);
            s.Bit(1);
            chunk_start = at;
        }
    }
    PutLiterals(s, data, literals_from, data.size() - literals_from);
    s.Bits(0b1111, 4);
    s.Byte(0);
    s.Bit(0);
    // Padding follows the end mark, so it raises the packed size in the header but not the output.
    s.bytes.append(padding, '\0');

    std::string file = "RNC\x02";
    for (unsigned int value : {(unsigned int)data.size(), (unsigned int)s.bytes.size()})
        for (int shift = 24; shift >= 0; shift -= 8)
            file += (char)(value >> shift);
    file.append(6, '\0'); // checksums, leeway, chunk count: not read
    return file + s.bytes;
}
