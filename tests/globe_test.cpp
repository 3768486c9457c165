#include "support.h"

#include "app/globe.h"
#include "display/screen.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// A table row as text: "out" for an outside pixel, else "column,row".
std::string TableText(int32_t size, int32_t width) {
    g_textureHeight = size;
    g_textureWidth = width;
    BuildProjection();
    std::ostringstream text;
    for (int32_t i = 0; i < size; ++i) {
        for (int32_t j = 0; j < size; ++j) {
            const TexCoord& entry = g_projection[i * size + j];
            // Inside pixels always carry their own row, so (0, 0) marks
            // outside except on row 0, where no inside pixel has column 0.
            bool outside = entry.column == 0 && entry.row == 0;
            text << (j != 0 ? " " : "");
            if (outside) {
                text << "out";
            } else {
                text << entry.column << "," << entry.row;
            }
        }
        text << "\n";
    }
    free(g_projection);
    g_projection = nullptr;
    return text.str();
}

struct TableCase {
    int32_t size, width;
    const char* table;
};

const TableCase kTables[] = {
    {4, 8,
     "out out 2,0 out\n"
     "out 1,1 2,1 2,1\n"
     "0,2 1,2 2,2 2,2\n"
     "out 1,3 2,3 2,3\n"},
    {8, 16,
     "out out out out 4,0 out out out\n"
     "out out 1,1 3,1 4,1 4,1 6,1 out\n"
     "out 1,2 2,2 3,2 4,2 4,2 5,2 6,2\n"
     "out 1,3 2,3 3,3 4,3 4,3 5,3 6,3\n"
     "0,4 1,4 2,4 3,4 4,4 4,4 5,4 6,4\n"
     "out 1,5 2,5 3,5 4,5 4,5 5,5 6,5\n"
     "out 1,6 2,6 3,6 4,6 4,6 5,6 6,6\n"
     "out out 1,7 3,7 4,7 4,7 6,7 out\n"},
    // u = -0.5 and 0.5 fall exactly on column boundaries; the single-precision
    // longitude puts them just above.
    {4, 12,
     "out out 3,0 out\n"
     "out 1,1 3,1 4,1\n"
     "0,2 2,2 3,2 4,2\n"
     "out 1,3 3,3 4,3\n"},
    {1, 7, "out\n"},
    {2, 4,
     "out 1,0\n"
     "0,1 1,1\n"},
    {5, 10,
     "out out out out out\n"
     "out 1,1 2,1 2,1 3,1\n"
     "out 1,2 2,2 2,2 3,2\n"
     "out 1,3 2,3 2,3 3,3\n"
     "out 1,4 2,4 2,4 3,4\n"},
};

class ProjectionTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(ProjectionTable, MatchesEveryEntry) {
    const TableCase& c = GetParam();
    EXPECT_EQ(TableText(c.size, c.width), c.table) << "S = " << c.size << ", W = " << c.width;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectionTable, ::testing::ValuesIn(kTables));

// Over a range of sizes every entry names an existing texel, inside pixels
// keep their row, and each row reaches from W / 4 at the centre to at most W / 2.
TEST(Projection, EveryEntryNamesATexel) {
    for (int32_t size : {3, 6, 7, 31, 64, 101, 300}) {
        for (int32_t width : {1, 2, 5, 2 * size, 65535}) {
            g_textureHeight = size;
            g_textureWidth = width;
            BuildProjection();
            for (int32_t i = 0; i < size; ++i) {
                for (int32_t j = 0; j < size; ++j) {
                    const TexCoord& e = g_projection[i * size + j];
                    ASSERT_LE(e.column, width / 2)
                        << size << "x" << width << " at " << i << "," << j;
                    ASSERT_TRUE(e.row == i || (e.row == 0 && e.column == 0))
                        << size << "x" << width << " at " << i << "," << j;
                }
            }
            if (size % 2 == 0) {
                const TexCoord& centre = g_projection[(size / 2) * size + size / 2];
                EXPECT_EQ(centre.column, width / 4);
                EXPECT_EQ(centre.row, size / 2);
            }
            free(g_projection);
        }
    }
    g_projection = nullptr;
}

// The whole table against one worked out straight from the definition, over
// every size up to 600 and the sizes around the powers of two, for textures
// of twice the view's width (the viewer's), the view's width, an odd width,
// one pixel and the largest width. Cases split the sizes so that they run in
// parallel.
int32_t TwiceTheView(int32_t size) {
    return 2 * size;
}
int32_t AsTheView(int32_t size) {
    return size;
}
int32_t Odd(int32_t size) {
    return 2 * size + 1;
}
int32_t OnePixel(int32_t) {
    return 1;
}
int32_t Largest(int32_t) {
    return 65535;
}

using WidthRule = int32_t (*)(int32_t size);
const WidthRule kAllWidths[] = {TwiceTheView, AsTheView, Odd, OnePixel, Largest};

struct SweepCase {
    std::string name;
    std::vector<int32_t> sizes;
    std::vector<WidthRule> widths;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> sizes;
    for (int32_t size = first; size <= last; ++size) {
        sizes.push_back(size);
    }
    return sizes;
}

std::vector<SweepCase> SweepCases() {
    const std::vector<WidthRule> all(std::begin(kAllWidths), std::end(kAllWidths));
    std::vector<SweepCase> cases = {
        {"Sizes1To250", Range(1, 250), all},
        {"Sizes251To380", Range(251, 380), all},
        {"Sizes381To470", Range(381, 470), all},
        {"Sizes471To540", Range(471, 540), all},
        {"Sizes541To600", Range(541, 600), all},
        {"SizesNear1024", {1000, 1023, 1024, 1025}, all},
        {"SizesNear2048", {2047, 2048, 2049}, all},
    };
    // One table of these at a time, and one case per width, to keep memory
    // and run time of a case small.
    const char* names[] = {"TwiceTheView", "AsTheView", "Odd", "OnePixel", "Largest"};
    for (int32_t size : {4096, 8192}) {
        for (size_t w = 0; w < all.size(); ++w) {
            cases.push_back({"Size" + std::to_string(size) + names[w], {size}, {all[w]}});
        }
    }
    return cases;
}

class ProjectionSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ProjectionSweep, EveryEntryAsDefined) {
    for (int32_t size : GetParam().sizes) {
        // The viewer's tables, one per width; the definition's longitudes are
        // the same for all of them.
        std::vector<int32_t> widths;
        std::vector<TexCoord*> tables;
        for (WidthRule rule : GetParam().widths) {
            g_textureHeight = size;
            g_textureWidth = rule(size);
            BuildProjection();
            widths.push_back(g_textureWidth);
            tables.push_back(g_projection);
        }
        g_projection = nullptr;
        std::vector<float> longitudes(static_cast<size_t>(size));
        size_t wrong = 0;
        std::string first;
        for (int32_t i = 0; i < size; ++i) {
            ReferenceLongitudes(size, i, longitudes.data());
            for (size_t w = 0; w < widths.size(); ++w) {
                const TexCoord* row = tables[w] + size_t(i) * size_t(size);
                for (int32_t j = 0; j < size; ++j) {
                    const float lon = longitudes[size_t(j)];
                    const TexCoord expected =
                        std::isnan(lon) ? TexCoord{0, 0}
                                        : TexCoord{ReferenceColumn(lon, widths[w]), uint16_t(i)};
                    if (row[j].column == expected.column && row[j].row == expected.row) {
                        continue;
                    }
                    if (wrong++ == 0) {
                        std::ostringstream text;
                        text << "W = " << widths[w] << ", row " << i << ", column " << j
                             << ": expected " << expected.column << "," << expected.row
                             << ", built " << row[j].column << "," << row[j].row;
                        first = text.str();
                    }
                }
            }
        }
        for (TexCoord* table : tables) {
            free(table);
        }
        ASSERT_EQ(wrong, 0u) << "entries differ for S = " << size << ", the first at " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectionSweep, ::testing::ValuesIn(SweepCases()),
                         [](const auto& info) { return info.param.name; });

// A table that cannot be allocated ends the program with one line.
TEST(Projection, FailedAllocationIsOutOfMemory) {
    if (const char* reason = NoAddressSpaceCap()) {
        GTEST_SKIP() << "needs an address-space cap: " << reason;
    }
    EXPECT_EXIT_OUTPUT(
        {
            if (!LimitAddressSpace(256 << 20)) {
                printf("no address-space cap\n");
                exit(2);
            }
            g_textureHeight = 40000; // a 6.4 GB table
            g_textureWidth = 80000;
            BuildProjection();
        },
        1, "Error in BuildProjection : Out of memory\n");
}

TEST(Projection, EmptyViewBuildsAnEmptyTable) {
    g_textureHeight = 0;
    g_textureWidth = 10;
    BuildProjection();
    free(g_projection);
    g_projection = nullptr;
}

// The viewer draws into g_screen; one real framebuffer serves all cases.
class DrawGlobeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_screen.Open("globe test", 8, 8);
        g_screen.CreateFramebuffer();
    }
    static void TearDownTestSuite() { g_screen.Close(); }
    void TearDown() override {
        free(g_projection);
        g_projection = nullptr;
    }
};

TEST_F(DrawGlobeTest, CopiesTheNamedTexelsWithAlpha) {
    const int32_t size = 8, width = 16;
    std::vector<CColor> texture(size_t(width) * size);
    for (size_t k = 0; k < texture.size(); ++k) {
        texture[k] = CColor(uint32_t(0x01000000u * uint32_t(k % 200) + 0x00A0B000u + k));
    }
    g_textureWidth = width;
    g_textureHeight = size;
    BuildProjection();
    g_screen.Clear(CColor(0x12345678u));

    DrawGlobe(texture.data());

    for (int32_t i = 0; i < size; ++i) {
        for (int32_t j = 0; j < size; ++j) {
            const TexCoord& e = g_projection[i * size + j];
            ASSERT_EQ(g_screen.pixels[i * size + j], texture[size_t(width) * e.row + e.column])
                << "at row " << i << ", column " << j;
        }
    }
    // Outside pixels show the first texel; the centre shows column W / 4 of its row.
    EXPECT_EQ(g_screen.pixels[0], texture[0]);
    EXPECT_EQ(g_screen.pixels[4 * size + 4], texture[4 * width + 4]);

    // A second call over a disturbed framebuffer gives the same picture.
    std::vector<CColor> first(g_screen.pixels, g_screen.pixels + ptrdiff_t(size) * size);
    g_screen.Clear(CColor(0xFFFFFFFFu));
    DrawGlobe(texture.data());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), g_screen.pixels));
}

// A framebuffer with longer rows than the view: each view row starts one
// framebuffer row further on, and the pixels beside and below the view keep
// what they held.
TEST(DrawGlobe, KeepsToTheFramebuffersRowLength) {
    const int32_t size = 8, width = 16, stride = 13, rows = 10;
    std::vector<CColor> texture(size_t(width) * size);
    for (size_t k = 0; k < texture.size(); ++k) {
        texture[k] = CColor(uint32_t(0xFF000000u + 0x010203u * uint32_t(k + 1)));
    }
    const CColor untouched(0x12345678u);
    std::vector<CColor> framebuffer(size_t(stride) * rows, untouched);
    g_textureWidth = width;
    g_textureHeight = size;
    BuildProjection();
    g_screen.width = stride;
    g_screen.height = rows;
    g_screen.pixels = framebuffer.data();

    DrawGlobe(texture.data());

    g_screen.pixels = nullptr;
    free(g_projection);
    g_projection = nullptr;
    const std::vector<TexCoord> table = ReferenceProjection(size, width);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < stride; ++x) {
            CColor expected = untouched;
            if (y < size && x < size) {
                const TexCoord& e = table[size_t(y) * size + x];
                expected = texture[size_t(width) * e.row + e.column];
            }
            ASSERT_EQ(framebuffer[size_t(y) * stride + x], expected)
                << "at row " << y << ", column " << x;
        }
    }
}

TEST_F(DrawGlobeTest, EmptyTextureShowsOpaqueBlack) {
    g_textureWidth = 0;
    g_textureHeight = 8;
    BuildProjection();
    g_screen.Clear(CColor(0x12345678u));
    // No texel exists, so any read through this pointer would be a fault.
    DrawGlobe(nullptr);
    for (int32_t k = 0; k < 64; ++k) {
        ASSERT_EQ(g_screen.pixels[k], CColor(0xFF000000u)) << "pixel " << k;
    }
}

} // namespace
