// The table behind fastInvSqrt: entry i holds the top 8 mantissa bits of 1/sqrt(x) for
// x in [0.5, 2) chosen by i (bit 6 of i is the lowest exponent bit, bits 0-5 the top mantissa bits).
#include "base/invsqrt.h"

#include <cmath>

uint8_t invSqrtTable[128];

void buildInvSqrtTable()
{
    for (uint32_t i = 0; i < 128; i++) {
        uint32_t bits = (i | 0x1F80u) << 17;
        float x;
        std::memcpy(&x, &bits, 4);
        float r = 1.0f / std::sqrt(x);
        uint32_t rb;
        std::memcpy(&rb, &r, 4);
        invSqrtTable[i] = uint8_t((rb + 0x2000u) >> 15);
    }
    // For x at or just above 1.0 the exponent rule lands one octave low; 255/256 brings it back.
    invSqrtTable[64] = 255;
}
