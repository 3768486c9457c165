/*
 * Makes pictures from formulas and packs them as TGA files in memory. FileBytes has EncodeValues
 * turn each source pixel into its stored bytes and, in the same pass, into the colour a reader
 * should give back. TgaBuilder then joins the header, a colour map for mapped kinds and the plain
 * or run-length body.
 */
#include "bench/codec_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The limits come before the cast, as converting a double outside uint8_t's range is undefined.
uint8_t Clamp(double value) {
    return uint8_t(std::min(255.0, std::max(0.0, std::round(value))));
}

// A 6 x 7 x 6 colour cube.
const int kPaletteSize = 252;
// Splits index = red * 42 + green * 6 + blue, with red and blue levels 0 to 5 and green 0 to 6.
// The brightest green is 6 * 42 = 252, not 255.
CColor PaletteEntry(int index) {
    return CColor(uint8_t(index / 42 * 51), uint8_t(index / 6 % 7 * 42), uint8_t(index % 6 * 51));
}
// Adding 127 rounds to the nearest level: red 200 gives 1127 / 255 = 4, which PaletteEntry turns
// into 204. White gives 210 + 36 + 5 = 251, the last index.
int PaletteIndex(CColor c) {
    return (c.red * 5 + 127) / 255 * 42 + (c.green * 6 + 127) / 255 * 6 + (c.blue * 5 + 127) / 255;
}

// What the file of `kind` made from `source` holds, and its stored values
// (bottom row first, `size` bytes each).
struct Encoded {
    Picture expected;
    Bytes values;
    size_t size = 0;
};

Encoded EncodeValues(const Picture& source, Kind kind) {
    Encoded out;
    out.expected = source;
    // Kind indexes kKinds, so enum and table must keep the same order.
    out.size = kKinds[kind].depth / 8;
    out.values.reserve(source.pixels.size() * out.size);
    for (int32_t y = source.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < source.width; ++x) {
            CColor c = source.pixels[size_t(y) * size_t(source.width) + size_t(x)];
            CColor& e = out.expected.At(x, y);
            switch (kind) {
            case kRaw24:
            case kRle24:
                e.alpha = 255;
                AppendColor(&out.values, c, 24);
                break;
            case kRaw32:
            case kRle32:
                AppendColor(&out.values, c, 32);
                break;
            case kMapped8:
            case kRleMapped8: {
                int index = PaletteIndex(c);
                e = PaletteEntry(index);
                out.values.push_back(uint8_t(index));
                break;
            }
            case kGrey8:
            case kRleGrey8: {
                // The weights add up to 256, so white stays 255 after the shift.
                uint8_t g = uint8_t((c.red * 77 + c.green * 150 + c.blue * 29) >> 8);
                e = CColor(g, g, g);
                out.values.push_back(g);
                break;
            }
            case kTrue16:
                e = CColor(uint8_t(c.red & 0xF8), uint8_t(c.green & 0xF8), uint8_t(c.blue & 0xF8));
                AppendColor(&out.values, c, 16);
                break;
            }
        }
    }
    return out;
}

} // namespace

Picture MakePicture(int32_t width, int32_t height, bool flat) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            uint32_t noise = Hash(uint32_t(y) * 65537u + uint32_t(x));
            // The low four bits shift the colours by up to 7.5 either way. Alpha takes five other
            // bits and peaks at 200 + 31 + 23 = 254, so it cannot wrap.
            double n = double(noise & 15) - 7.5;
            CColor color(Clamp(90 + 80 * std::sin(9 * u) * std::cos(5 * v) + n),
                         Clamp(110 + 70 * std::sin(13 * v + 3 * u) + n * 0.8),
                         Clamp(70 + 60 * std::cos(7 * u + 11 * v) - n),
                         uint8_t(200 + ((noise >> 8) & 31) + y * 24 / height));
            if (flat) {
                double land = std::sin(6 * u + 2 * std::sin(5 * v)) * std::cos(4 * v);
                // Ice takes a twelfth of the height at each end, 100 rows each of 1200. It is
                // tested before the sea; where neither applies, the noisy colour stays.
                if (y < height / 12 || y >= height - height / 12) {
                    color = CColor(240, 240, 250);
                } else if (land < 0.2) {
                    color = CColor(10, 40, 120);
                }
            }
            picture.At(x, y) = color;
        }
    }
    return picture;
}

Bytes FileBytes(const Picture& source, Kind kind, Picture* expected) {
    const KindInfo& info = kKinds[kind];
    Encoded encoded = EncodeValues(source, kind);
    *expected = std::move(encoded.expected);
    // Bit 3 of a TGA image type marks run-length coding; without it, types 1 and 9 are both
    // colour-mapped.
    const bool mapped = (info.imageType & ~8) == 1;
    TgaBuilder tga = TgaBuilder()
                         .Type(info.imageType)
                         .Size(uint16_t(source.width), uint16_t(source.height))
                         .Depth(info.depth)
                         .Desc(info.descriptor);
    if (mapped) {
        std::vector<CColor> palette;
        palette.reserve(kPaletteSize);
        for (int k = 0; k < kPaletteSize; ++k) {
            palette.push_back(PaletteEntry(k));
        }
        tga.Map(1, 0, kPaletteSize, 24).Colors(palette, 24);
    }
    if ((info.imageType & 8) != 0) {
        tga.Body(RunLength(encoded.values, encoded.size, size_t(source.width)));
    } else {
        tga.Body(encoded.values);
    }
    return tga.Build();
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    // fclose is checked too, since buffered bytes may fail to be written only then.
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        fclose(file) != 0) {
        perror(path.c_str());
        exit(2);
    }
}
