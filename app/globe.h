#pragma once

#include "display/color.h"

#include <cstdint>

// One entry of the projection table: the texel a view pixel shows.
struct TexCoord {
    uint16_t column;
    uint16_t row;
};

extern int32_t g_textureWidth, g_textureHeight;
extern TexCoord* g_projection;

// Builds the S x S table (S = g_textureHeight) that maps the view onto one
// hemisphere of the texture. All trigonometry happens here, once.
void BuildProjection();

// Copies the texels named by the table into g_screen's framebuffer.
void DrawGlobe(const CColor* texture);
