#include "support/helpers.h"
#include "support/projection_model.h"

#include "app/globe.h"
#include "image/tga.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

const std::string kTexture = std::string(EARTH_SOURCE_DIR) + "/assets/earth.tga";

// The shipped texture's first texel is what the view shows around the disc;
// it is black so that the globe stands on black.
TEST(ShippedTexture, FirstTexelIsOpaqueBlack) {
    int32_t width = 0, height = 0;
    CColor* texels = g_tga.Load(kTexture.c_str(), &width, &height);
    ASSERT_EQ(width, 2048);
    ASSERT_EQ(height, 1024);
    EXPECT_EQ(texels[0], CColor(0, 0, 0, 255));
    // Its neighbour, still in the run the black texel was split from, keeps
    // the ice of the original picture.
    EXPECT_EQ(texels[1], CColor(255, 255, 255, 255));
    delete[] texels;
}

// The first texel may change colour without changing the globe only if no
// pixel inside the disc shows it.
TEST(ShippedTexture, NoPixelInsideTheDiscShowsTheFirstTexel) {
    const int32_t size = 1024, width = 2048;
    g_textureHeight = size;
    g_textureWidth = width;
    BuildProjection();
    std::vector<float> longitudes(size);
    int64_t inside = 0;
    for (int32_t i = 0; i < size; ++i) {
        ReferenceLongitudes(size, i, longitudes.data());
        for (int32_t j = 0; j < size; ++j) {
            if (std::isnan(longitudes[j])) {
                continue;
            }
            ++inside;
            const TexCoord& entry = g_projection[static_cast<int64_t>(i) * size + j];
            EXPECT_FALSE(entry.column == 0 && entry.row == 0) << "row " << i << ", column " << j;
        }
    }
    // The disc is there: about pi / 4 of the view.
    EXPECT_GT(inside, static_cast<int64_t>(size) * size * 3 / 4);
    free(g_projection);
    g_projection = nullptr;
}

} // namespace
