// Fast reciprocal square root: an 8-bit table estimate refined by one Newton-Raphson step.
// Every vector normalisation on the processor goes through fastInvSqrt.
#pragma once

#include <cstdint>
#include <cstring>

extern uint8_t invSqrtTable[128];

void buildInvSqrtTable();  // must run before the first fastInvSqrt

inline float fastInvSqrt(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, 4);
    uint32_t exponent = (b >> 23) & 0xFF;
    uint32_t index = (b >> 17) & 0x7F;
    uint32_t estimate = ((0x5F000000u - (exponent << 22)) & 0xFF800000u) | (uint32_t(invSqrtTable[index]) << 15);
    float y;
    std::memcpy(&y, &estimate, 4);
    return y * (3.0f - y * (y * x)) * 0.5f;
}
