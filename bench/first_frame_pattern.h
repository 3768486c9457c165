#pragma once

#include <cstdint>

// The picture of the minimal SDL program: every pixel opaque, and rows and
// columns distinct, so that only the whole upload matches it.
inline uint32_t PatternPixel(int32_t x, int32_t y) {
    return 0xFF000000u | (uint32_t(x) * 0x0103u + uint32_t(y) * 0x010700u) % 0x01000000u;
}
