// The reader against stb_image on files of every kind both accept, read from
// the same bytes; files that stb_image_write makes; and files that our writer
// makes, read back by stb_image and, where it is installed, SDL_image.
#include "support/helpers.h"

#include "image/tga.h"

#if defined(EARTH_HAVE_SDL_IMAGE)
#include <SDL_image.h>
#endif
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<CColor>;

// Around the 128-pixel packet limit, odd widths among them; heights that
// give a middle row to flip and packets that span rows.
const int kWidths[] = {1, 127, 128, 129, 255, 257};
const int kHeights[] = {1, 2, 5};

std::string SizeName(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

Picture LoadOurs(const std::string& path, int* width, int* height) {
    int32_t w = 0, h = 0;
    CColor* pixels = g_tga.Load(path.c_str(), &w, &h);
    Picture picture(pixels, pixels + size_t(w) * size_t(h));
    delete[] pixels;
    *width = w;
    *height = h;
    return picture;
}

// stb_image's reading as four components (red, green, blue, alpha in
// memory); empty when it refuses the file.
Picture LoadStb(const std::string& path, int* width, int* height) {
    int components = 0;
    stbi_uc* data = stbi_load(path.c_str(), width, height, &components, 4);
    if (data == nullptr) {
        ADD_FAILURE() << "stb_image refuses " << path << ": " << stbi_failure_reason();
        return {};
    }
    Picture picture(size_t(*width) * size_t(*height));
    for (size_t k = 0; k < picture.size(); ++k) {
        const stbi_uc* p = data + 4 * k;
        picture[k] = CColor(p[0], p[1], p[2], p[3]);
    }
    stbi_image_free(data);
    return picture;
}

#if defined(EARTH_HAVE_SDL_IMAGE)
// SDL_image's reading, converted to the word 0xAARRGGBB per pixel.
Picture LoadSdlImage(const std::string& path, int* width, int* height) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr) {
        ADD_FAILURE() << "SDL_image refuses " << path << ": " << IMG_GetError();
        return {};
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (argb == nullptr) {
        ADD_FAILURE() << "cannot convert " << path << ": " << SDL_GetError();
        return {};
    }
    *width = argb->w;
    *height = argb->h;
    Picture picture;
    SDL_LockSurface(argb);
    for (int y = 0; y < argb->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(argb->pixels) + ptrdiff_t(y) * argb->pitch;
        for (int x = 0; x < argb->w; ++x) {
            uint32_t word;
            memcpy(&word, row + size_t(x) * 4, sizeof word);
            picture.push_back(CColor(word));
        }
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    return picture;
}

#endif

// Pixel for pixel, naming the file and the first difference.
::testing::AssertionResult SamePicture(const std::string& file, int width, int height,
                                       const Picture& got, const char* gotName, const Picture& want,
                                       const char* wantName) {
    size_t count = size_t(width) * size_t(height);
    if (got.size() != count || want.size() != count) {
        return ::testing::AssertionFailure()
               << file << ": " << gotName << " has " << got.size() << " pixels, " << wantName << " "
               << want.size() << ", " << SizeName(width, height) << " expected";
    }
    for (size_t k = 0; k < count; ++k) {
        if (got[k] != want[k]) {
            size_t differing = 0;
            for (size_t j = k; j < count; ++j) {
                differing += got[j] != want[j] ? 1 : 0;
            }
            return ::testing::AssertionFailure()
                   << file << ": first difference at x " << k % size_t(width) << ", y "
                   << k / size_t(width) << ": " << gotName << " "
                   << ::testing::PrintToString(got[k]) << ", " << wantName << " "
                   << ::testing::PrintToString(want[k]) << " (" << differing << " of " << count
                   << " pixels differ)";
        }
    }
    return ::testing::AssertionSuccess();
}

// A stream of `count` values from `next`, single ones mixed with runs of
// lengths around the packet limit.
template <typename Next>
std::vector<uint32_t> WithRuns(size_t count, std::mt19937& random, Next next) {
    const size_t kRuns[] = {2, 3, 127, 128, 129, 300};
    std::vector<uint32_t> values;
    while (values.size() < count) {
        uint32_t value = next();
        size_t length = random() % 4 == 0 ? kRuns[random() % 6] : 1;
        values.insert(values.end(), std::min(length, count - values.size()), value);
    }
    return values;
}

CColor Levels5(uint32_t value) {
    return CColor(uint8_t((value >> 10 & 31) * 8), uint8_t((value >> 5 & 31) * 8),
                  uint8_t((value & 31) * 8), 255);
}

// ------------------------------------------------- against stb_image

// How stb_image's reading of a file rightly differs from ours.
enum Difference : unsigned {
    kSame = 0,
    // 5-bit levels widen by a shift here (31 gives 248) and by v * 255 / 31
    // in stb_image. Bit 15 of a 16-bit value is alpha for neither reader.
    kLevels5 = 1,
    // stb_image ignores the right-to-left flag: it sees our picture mirrored.
    kMirrored = 2,
    // stb_image skips the first entry's worth of bytes before the colour map
    // and takes the pixel value itself as the index: only our expectation
    // from the source values applies.
    kOursOnly = 4,
};

struct Kind {
    const char* name;
    uint8_t baseType; // 1 colour-mapped, 2 true colour, 3 grey
    uint8_t depth;
    uint8_t entrySize; // colour-mapped only
    uint16_t mapLength, first;
    uint8_t descriptor; // alpha bits and right to left; the origin varies
    unsigned differences;
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

const Kind kKinds[] = {
    {"true16", 2, 16, 0, 0, 0, 0x01, kLevels5},
    {"true24", 2, 24, 0, 0, 0, 0x00, kSame},
    {"true32", 2, 32, 0, 0, 0, 0x08, kSame},
    {"cmap8_e24", 1, 8, 24, 256, 0, 0x00, kSame},
    {"cmap8_e32", 1, 8, 32, 200, 0, 0x08, kSame},
    {"cmap8_e16", 1, 8, 16, 256, 0, 0x00, kLevels5},
    {"cmap8_e15", 1, 8, 15, 100, 0, 0x00, kLevels5},
    {"cmap16_e24", 1, 16, 24, 700, 0, 0x00, kSame},
    {"grey8", 3, 8, 0, 0, 0, 0x00, kSame},
    {"grey16", 3, 16, 0, 0, 0, 0x08, kSame},
    {"true24_rtl", 2, 24, 0, 0, 0, 0x10, kMirrored},
    {"true16_rtl", 2, 16, 0, 0, 0, 0x11, kMirrored | kLevels5},
    {"grey16_rtl", 3, 16, 0, 0, 0, 0x18, kMirrored},
    {"cmap8_e24_first40", 1, 8, 24, 100, 40, 0x00, kOursOnly},
};

// Our reading of one value: the layouts of the format, decoded here
// independently of the reader.
CColor Decode(uint32_t value, uint8_t baseType, uint8_t bits) {
    if (baseType == 3) {
        return bits == 8 ? CColor(uint8_t(value), uint8_t(value), uint8_t(value), 255)
                         : CColor(uint8_t(value), uint8_t(value), uint8_t(value),
                                  uint8_t(value >> 8)); // grey, then alpha
    }
    switch (bits) {
    case 15:
    case 16:
        return Levels5(value);
    case 24:
        return CColor(0xFF000000u | value);
    default:
        return CColor(value);
    }
}

struct Generated {
    Bytes file;
    Picture expected;
};

Generated Generate(const Kind& kind, int width, int height, bool rle, bool top,
                   std::mt19937& random) {
    const size_t count = size_t(width) * size_t(height);
    const int size = kind.depth / 8;
    const bool mapped = kind.baseType == 1;
    const int entryBytes = (kind.entrySize + 7) / 8;

    std::vector<CColor> map;
    Bytes mapBytes;
    for (int k = 0; k < kind.mapLength; ++k) {
        uint32_t entry = random() & (entryBytes == 4 ? 0xFFFFFFFFu : (1u << 8 * entryBytes) - 1);
        AppendValue(&mapBytes, entry, entryBytes);
        map.push_back(Decode(entry, 2, kind.entrySize));
    }
    std::vector<uint32_t> values = WithRuns(count, random, [&]() -> uint32_t {
        if (mapped) {
            return kind.first + random() % kind.mapLength;
        }
        return size == 4 ? random() : random() & ((1u << 8 * size) - 1);
    });

    // The top-left files carry an image ID as well.
    const Bytes id = top ? Bytes{'i', 'd', '!'} : Bytes{};
    const Bytes stored = Values(values, size_t(size));
    Generated out;
    out.file = TgaBuilder()
                   .Id(uint8_t(id.size()))
                   .Type(uint8_t(kind.baseType + (rle ? 8 : 0)))
                   .Map(mapped ? 1 : 0, kind.first, kind.mapLength, kind.entrySize)
                   .Size(uint16_t(width), uint16_t(height))
                   .Depth(kind.depth)
                   .Desc(uint8_t(kind.descriptor | (top ? 0x20 : 0)))
                   .Body(id)
                   .Body(mapBytes)
                   .Body(rle ? RunLength(stored, size_t(size)) : stored)
                   .Build();

    const bool rightToLeft = (kind.descriptor & 0x10) != 0;
    out.expected.resize(count);
    for (size_t i = 0; i < count; ++i) {
        size_t column = i % size_t(width), row = i / size_t(width);
        size_t x = rightToLeft ? size_t(width) - 1 - column : column;
        size_t y = top ? row : size_t(height) - 1 - row;
        out.expected[y * size_t(width) + x] =
            mapped ? map[values[i] - kind.first] : Decode(values[i], kind.baseType, kind.depth);
    }
    return out;
}

uint8_t StbLevel(uint8_t shifted) {
    return uint8_t((shifted >> 3) * 255 / 31);
}

// Our picture in the form stb_image gives for the same file.
Picture StbForm(const Picture& ours, int width, int height, unsigned differences) {
    Picture out(ours.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int from = (differences & kMirrored) != 0 ? width - 1 - x : x;
            CColor color = ours[size_t(y) * size_t(width) + size_t(from)];
            if ((differences & kLevels5) != 0) {
                color = CColor(StbLevel(color.red), StbLevel(color.green), StbLevel(color.blue),
                               color.alpha);
            }
            out[size_t(y) * size_t(width) + size_t(x)] = color;
        }
    }
    return out;
}

class StbDifferential : public ::testing::TestWithParam<Kind> {
  protected:
    TempDir dir;
};

TEST_P(StbDifferential, EveryStorageOriginAndSize) {
    const Kind& kind = GetParam();
    std::mt19937 random(std::hash<std::string>()(kind.name) & 0xFFFFFFFFu);
    for (bool rle : {false, true}) {
        for (bool top : {false, true}) {
            for (int width : kWidths) {
                for (int height : kHeights) {
                    Generated generated = Generate(kind, width, height, rle, top, random);
                    std::string path = dir.Write(std::string(kind.name) + (rle ? "_rle" : "_raw") +
                                                     (top ? "_top_" : "_bottom_") +
                                                     SizeName(width, height) + ".tga",
                                                 generated.file);
                    int ourWidth = 0, ourHeight = 0;
                    Picture ours = LoadOurs(path, &ourWidth, &ourHeight);
                    ASSERT_EQ(ourWidth, width) << path;
                    ASSERT_EQ(ourHeight, height) << path;
                    ASSERT_TRUE(SamePicture(path, width, height, ours, "ours", generated.expected,
                                            "expected"));
                    if ((kind.differences & kOursOnly) != 0) {
                        continue;
                    }
                    int stbWidth = 0, stbHeight = 0;
                    Picture stb = LoadStb(path, &stbWidth, &stbHeight);
                    ASSERT_EQ(stbWidth, width) << path;
                    ASSERT_EQ(stbHeight, height) << path;
                    ASSERT_TRUE(SamePicture(path, width, height, stb, "stb_image",
                                            StbForm(ours, width, height, kind.differences),
                                            "ours in stb_image's form"));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StbDifferential, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// The 5-bit widening of each reader, level by level: the documented
// difference itself, not only its use above.
TEST(StbDifferential, FiveBitLevelsWidenByShiftHereAndByScaleInStbImage) {
    TempDir dir;
    // One row of 32 grey-ish 16-bit pixels, level v in every channel, bit 15
    // set on the odd ones.
    Bytes values;
    for (uint32_t v = 0; v < 32; ++v) {
        AppendValue(&values, (v % 2) << 15 | v << 10 | v << 5 | v, 2);
    }
    Bytes file = TgaBuilder().Size(32, 1).Depth(16).Desc(0x21).Body(values).Build();
    std::string path = dir.Write("levels.tga", file);
    int width = 0, height = 0;
    Picture ours = LoadOurs(path, &width, &height);
    Picture stb = LoadStb(path, &width, &height);
    ASSERT_EQ(ours.size(), 32u);
    ASSERT_EQ(stb.size(), 32u);
    for (uint8_t v = 0; v < 32; ++v) {
        uint8_t shifted = uint8_t(v * 8), scaled = uint8_t(v * 255 / 31);
        EXPECT_EQ(ours[v], CColor(shifted, shifted, shifted, 255)) << "level " << int(v);
        EXPECT_EQ(stb[v], CColor(scaled, scaled, scaled, 255)) << "level " << int(v);
    }
    EXPECT_EQ(ours[31].red, 248);
    EXPECT_EQ(stb[31].red, 255);
}

// ------------------------------------------- stb_image_write's grey with alpha

// stb_image_write's two-component files (type 3 or 11, depth 16, grey then
// alpha in each pixel), as it writes them (bottom-left) and, written with
// its rows flipped and the descriptor's top-origin bit set, top-left.
TEST(StbWrittenGreyAlpha, LoadsAsStbImageReadsIt) {
    TempDir dir;
    std::mt19937 random(16);
    for (bool rle : {false, true}) {
        for (bool top : {false, true}) {
            for (int width : kWidths) {
                for (int height : kHeights) {
                    size_t count = size_t(width) * size_t(height);
                    std::vector<uint32_t> values =
                        WithRuns(count, random, [&] { return uint32_t(random() & 0xFFFF); });
                    Bytes greyAlpha;
                    Picture expected;
                    for (uint32_t value : values) {
                        uint8_t grey = uint8_t(value), alpha = uint8_t(value >> 8);
                        greyAlpha.insert(greyAlpha.end(), {grey, alpha});
                        expected.push_back(CColor(grey, grey, grey, alpha));
                    }
                    std::string path =
                        dir.File(std::string("stb") + (rle ? "_rle" : "_raw") +
                                 (top ? "_top_" : "_bottom_") + SizeName(width, height) + ".tga");
                    stbi_write_tga_with_rle = rle ? 1 : 0;
                    stbi_flip_vertically_on_write(top ? 1 : 0);
                    ASSERT_NE(stbi_write_tga(path.c_str(), width, height, 2, greyAlpha.data()), 0)
                        << path;
                    stbi_flip_vertically_on_write(0);
                    Bytes file = ReadWholeFile(path);
                    ASSERT_GE(file.size(), 18u) << path;
                    ASSERT_EQ(file[2], rle ? 11 : 3) << path;
                    ASSERT_EQ(file[16], 16) << path;
                    ASSERT_EQ(file[17], 0x08) << path;
                    if (top) {
                        file[17] |= 0x20;
                        WriteWholeFile(path, file);
                    }
                    int w = 0, h = 0;
                    Picture ours = LoadOurs(path, &w, &h);
                    ASSERT_TRUE(
                        SamePicture(path, width, height, ours, "ours", expected, "written"));
                    Picture stb = LoadStb(path, &w, &h);
                    ASSERT_TRUE(SamePicture(path, width, height, ours, "ours", stb, "stb_image"));
                }
            }
        }
    }
    stbi_write_tga_with_rle = 1;
}

// ------------------------------------------------ our files in other readers

// What CTGA::Save writes, raw and run-length, loads to exactly the saved
// pixels, alpha included, in stb_image and in SDL_image.
TEST(SavedFiles, LoadExactlyInStbImageAndSdlImage) {
    TempDir dir;
    std::mt19937 random(32);
    for (bool rle : {false, true}) {
        for (int width : kWidths) {
            for (int height : kHeights) {
                size_t count = size_t(width) * size_t(height);
                std::vector<uint32_t> words = WithRuns(count, random, [&] { return random(); });
                Picture saved;
                for (uint32_t word : words) {
                    saved.push_back(CColor(word));
                }
                std::string path = dir.File(std::string("saved") + (rle ? "_rle_" : "_raw_") +
                                            SizeName(width, height) + ".tga");
                g_tga.Save(path.c_str(), width, height, saved.data(), rle);
                int w = 0, h = 0;
                Picture stb = LoadStb(path, &w, &h);
                ASSERT_TRUE(SamePicture(path, width, height, stb, "stb_image", saved, "saved"));
#if defined(EARTH_HAVE_SDL_IMAGE)
                Picture sdl = LoadSdlImage(path, &w, &h);
                ASSERT_EQ(w, width) << path;
                ASSERT_EQ(h, height) << path;
                ASSERT_TRUE(SamePicture(path, width, height, sdl, "SDL_image", saved, "saved"));
#endif
            }
        }
    }
}

} // namespace
