// Single-instruction operations of the float unit, its accumulator among them.
// A sum of products a b + c d + e f is KhFmula (a, b), KhFmadda (c, d),
// KhFmadd (e, f).
#pragma once

float KhFsqrt(float x);
float KhFrsqrt(float a, float b); // a / square root of b

void KhFadda(float a, float b);  // accumulator = a + b
void KhFsuba(float a, float b);  // accumulator = a - b
void KhFmula(float a, float b);  // accumulator = a b
void KhFmadda(float a, float b); // accumulator += a b
void KhFmsuba(float a, float b); // accumulator -= a b
float KhFmadd(float a, float b); // accumulator + a b; the accumulator keeps its value
