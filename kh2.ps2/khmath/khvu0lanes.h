// Four-lane helpers that the vector-unit forms share. A weight is broadcast
// straight from memory, which costs less than shuffling it out of a register.
#pragma once

#include <xmmintrin.h>

// v[0] row0 + v[1] row1 + v[2] row2, added in that order.
static inline __m128 KhVu0XyzTimes(const float *v, __m128 row0, __m128 row1, __m128 row2)
{
    __m128 sum = _mm_mul_ps(_mm_set1_ps(v[0]), row0);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(v[1]), row1));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(v[2]), row2));
}

// The vector's own w weights row 3.
static inline __m128 KhVu0RowTimes(const float *v, __m128 row0, __m128 row1, __m128 row2, __m128 row3)
{
    return _mm_add_ps(KhVu0XyzTimes(v, row0, row1, row2), _mm_mul_ps(_mm_set1_ps(v[3]), row3));
}

// A point: row 3 added whole, the fourth lane of v never read.
static inline __m128 KhVu0PointTimes(const float *v, __m128 row0, __m128 row1, __m128 row2, __m128 row3)
{
    return _mm_add_ps(KhVu0XyzTimes(v, row0, row1, row2), row3);
}

static inline float KhVu0Lane(__m128 v, int lane)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[lane];
}
