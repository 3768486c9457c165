#pragma once

#include "display/color.h"

#include <cstdint>

// One entry of the projection table: the texel a view pixel shows.
struct TexCoord {
    uint16_t column;
    uint16_t row;
};

extern int32_t g_textureWidth, g_textureHeight;
// The table, S x S entries in rows, from malloc: the caller frees it with
// free() when done, and before building another (BuildProjection does not).
extern TexCoord* g_projection;

// Builds the S x S table (S = g_textureHeight) that maps the view onto one
// hemisphere of the texture. All trigonometry happens here, once.
void BuildProjection();

// Copies the texels named by the table into g_screen's framebuffer, which
// must be S x S. `texture` (g_textureWidth x g_textureHeight pixels) stays
// the caller's.
void DrawGlobe(const CColor* texture);
