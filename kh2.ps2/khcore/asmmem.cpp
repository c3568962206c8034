// 128-bit fill and copy: eight units a round through vector registers, then a
// straight run of single units entered at the right place for the rest.
#include "khcore/asmmem.h"

#include <emmintrin.h>

// Fills and copies 16-byte units with aligned vector stores, so a misaligned address faults. Both
// functions move their pointers on by eight units a round until fewer than eight remain, and the
// switch then finishes from the moved pointers. The fill repeats only the low byte of value, so
// 0x1234 fills with 0x34.
void KhMemSet128(void *dest, int value, int count)
{
    __m128i *d = (__m128i *)dest;
    const __m128i fill = _mm_set1_epi8((char)value);
    for (; count >= 8; count -= 8, d += 8)
        for (int unit = 0; unit < 8; unit++)
            _mm_store_si128(d + unit, fill);
    // The cases fall through on purpose: a count of 19 takes two rounds, leaves 3, and enters at
    // case 3 to write units 2, 1 and 0. A count of zero or less matches no case and writes
    // nothing.
    switch (count) {
    case 7: _mm_store_si128(d + 6, fill); [[fallthrough]];
    case 6: _mm_store_si128(d + 5, fill); [[fallthrough]];
    case 5: _mm_store_si128(d + 4, fill); [[fallthrough]];
    case 4: _mm_store_si128(d + 3, fill); [[fallthrough]];
    case 3: _mm_store_si128(d + 2, fill); [[fallthrough]];
    case 2: _mm_store_si128(d + 1, fill); [[fallthrough]];
    case 1: _mm_store_si128(d, fill);
    }
}

// Source and destination advance in step, so the offsets in the switch name the same unit in both.
void KhMemCopy128(void *dest, const void *src, int count)
{
    __m128i *d = (__m128i *)dest;
    const __m128i *s = (const __m128i *)src;
    for (; count >= 8; count -= 8, d += 8, s += 8) {
        // Four registers: four loads, four stores, twice.
        for (int half = 0; half < 8; half += 4) {
            __m128i a = _mm_load_si128(s + half), b = _mm_load_si128(s + half + 1);
            __m128i c = _mm_load_si128(s + half + 2), e = _mm_load_si128(s + half + 3);
            _mm_store_si128(d + half, a);
            _mm_store_si128(d + half + 1, b);
            _mm_store_si128(d + half + 2, c);
            _mm_store_si128(d + half + 3, e);
        }
    }
    switch (count) {
    case 7: _mm_store_si128(d + 6, _mm_load_si128(s + 6)); [[fallthrough]];
    case 6: _mm_store_si128(d + 5, _mm_load_si128(s + 5)); [[fallthrough]];
    case 5: _mm_store_si128(d + 4, _mm_load_si128(s + 4)); [[fallthrough]];
    case 4: _mm_store_si128(d + 3, _mm_load_si128(s + 3)); [[fallthrough]];
    case 3: _mm_store_si128(d + 2, _mm_load_si128(s + 2)); [[fallthrough]];
    case 2: _mm_store_si128(d + 1, _mm_load_si128(s + 1)); [[fallthrough]];
    case 1: _mm_store_si128(d, _mm_load_si128(s));
    }
}
