#pragma once

#include <cstdint>

// One pixel. The memory order blue, green, red, alpha is SDL_PIXELFORMAT_BGRA32
// on every host (ARGB8888, the word 0xAARRGGBB, on a little-endian one), so
// pixel arrays go to the texture unconverted. A plain value: it owns nothing.
struct CColor {
    uint8_t blue, green, red, alpha;

    CColor(uint8_t r = 0, uint8_t g = 0, uint8_t b = 0, uint8_t a = 255)
        : blue(b), green(g), red(r), alpha(a) {}

    explicit CColor(uint32_t word)
        : blue(uint8_t(word)), green(uint8_t(word >> 8)), red(uint8_t(word >> 16)),
          alpha(uint8_t(word >> 24)) {}
};

static_assert(sizeof(CColor) == 4, "CColor must be one 32-bit pixel");

// The colour as the word 0xAARRGGBB.
inline uint32_t ColorWord(CColor color) {
    return uint32_t(color.blue) | uint32_t(color.green) << 8 | uint32_t(color.red) << 16 |
           uint32_t(color.alpha) << 24;
}
