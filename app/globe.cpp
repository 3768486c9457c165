#include "app/globe.h"

#include "display/screen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

int32_t g_textureWidth;
int32_t g_textureHeight;
TexCoord* g_projection;

// The table is defined with extended-precision intermediates (x87 long double)
// and explicit roundings to float and double; the casts below are those
// roundings, so that exact cases such as u = +-0.5 land on the same texel.
void BuildProjection() {
    const int32_t size = g_textureHeight;
    const int32_t width = g_textureWidth;
    const size_t count = size_t(size) * size_t(size);

    g_projection = static_cast<TexCoord*>(malloc(count * sizeof(TexCoord)));
    if (g_projection == nullptr && count != 0) {
        printf("Error in %s : %s\n", "BuildProjection", "Out of memory");
        exit(1);
    }
    if (size == 0) {
        return;
    }

    const long double halfPi = 1.5707963267948966;
    const long double pi = 3.141592653589793;
    const float half = float(size * 0.5L);

    TexCoord* entry = g_projection;
    for (int32_t i = 0; i < size; ++i) {
        const double v = double((i - (long double)half) / half);
        const float lat = float(asin(v));
        const float radius = float(half * (long double)cos(double(lat)));
        for (int32_t j = 0; j < size; ++j, ++entry) {
            const long double u = (j - (long double)half) / radius;
            if (u < -1 || u > 1) {
                entry->column = 0;
                entry->row = 0;
                continue;
            }
            const float lon = float(asin(double(u)) + halfPi);
            entry->column = uint16_t(int32_t((long double)width * lon * 0.5L / pi));
            entry->row = uint16_t(i);
        }
    }
}

void DrawGlobe(const CColor* texture) {
    const int32_t size = g_textureHeight;
    const int32_t width = g_textureWidth;
    const int32_t stride = g_screen.width;
    CColor* target = g_screen.pixels;
    const TexCoord* entry = g_projection;

    for (int32_t i = 0; i < size; ++i) {
        CColor* line = target + size_t(stride) * size_t(i);
        if (width == 0) {
            // An empty texture has no texel to show.
            for (int32_t j = 0; j < size; ++j) {
                line[j] = CColor(0, 0, 0, 255);
            }
            continue;
        }
        for (int32_t j = 0; j < size; ++j, ++entry) {
            line[j] = texture[size_t(width) * entry->row + entry->column];
        }
    }
}
