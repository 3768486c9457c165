#include "support/helpers.h"
#include "support/projection_model.h"

#include "app/extended.h"
#include "app/globe.h"
#include "app/globe_road.h"
#include "display/screen.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <type_traits>

namespace {

// A table row as text: "out" for an outside pixel, else "column,row".
std::string TableText(int32_t size, int32_t width, ProjectionRoad road = ProjectionRoad::kHost) {
    g_textureHeight = size;
    g_textureWidth = width;
    BuildProjection(road);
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

void PrintTo(const TableCase& c, std::ostream* out) {
    *out << "S = " << c.size << ", W = " << c.width;
}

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

TEST_P(ProjectionTable, EveryRoadMatchesEveryEntry) {
    const TableCase& c = GetParam();
    for (ProjectionRoad road :
         {ProjectionRoad::kIntegersForDoubts, ProjectionRoad::kIntegersForAll}) {
        EXPECT_EQ(TableText(c.size, c.width, road), c.table) << "road " << int(road);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectionTable, ::testing::ValuesIn(kTables),
                         [](const auto& info) {
                             return "S" + std::to_string(info.param.size) + "W" +
                                    std::to_string(info.param.width);
                         });

// The integer extended precision against the x87 hardware, over operands
// drawn from the projection's own domains and from random and near-boundary
// bit patterns; a million of each kind.
#if LDBL_MANT_DIG == 64
constexpr int32_t kDraws = 1 << 20;

// An x87 value as its 64-bit significand, then sign and biased exponent.
Extended FromHardware(long double x) {
    uint64_t significand;
    uint16_t top;
    memcpy(&significand, &x, sizeof significand);
    memcpy(&top, reinterpret_cast<const char*>(&x) + 8, sizeof top);
    return {(top >> 15) != 0, significand == 0 ? 0 : int32_t(top & 0x7FFF) - 16383, significand};
}

std::string Text(Extended x) {
    std::ostringstream text;
    text << (x.negative ? "-" : "+") << "0x" << std::hex << x.significand << std::dec << " p"
         << x.exponent;
    return text.str();
}

std::string Text(double a, double b) {
    char text[80];
    (void)snprintf(text, sizeof text, "%a and %a", a, b);
    return text;
}

class ExtendedArithmetic : public ::testing::Test {
  protected:
    // A pair of operands of one kind.
    struct Kind {
        const char* name;
        std::function<std::pair<double, double>()> draw;
    };

    uint64_t Below(uint64_t n) { return random() % n; }
    bool Coin() { return (random() & 1) != 0; }
    // `bits` significant bits (1 to 53), a random sign and a binary
    // exponent in [low, high].
    double Random(int32_t bits, int32_t low, int32_t high) {
        const uint64_t significand = (random() >> (64 - bits)) | (uint64_t(1) << (bits - 1));
        const int32_t exponent = low + int32_t(Below(uint64_t(high - low) + 1));
        const double x = ldexp(double(significand), exponent - (bits - 1));
        return Coin() ? -x : x;
    }
    double AnyBits(int32_t low, int32_t high) { return Random(1 + int32_t(Below(53)), low, high); }
    // A view's centre and one of its pixel offsets, as BuildProjection has.
    float Half() { return float((1 + int32_t(Below(65535))) * 0.5); }
    double Offset(float half) { return double(Below(uint64_t(2 * half))) - half; }
    // Some ulps beside x.
    double Beside(double x) {
        for (uint64_t steps = Below(4); steps-- > 0;) {
            x = nextafter(x, Coin() ? INFINITY : -INFINITY);
        }
        return x;
    }

    // Runs `check` on kDraws pairs of each kind; it returns "" or what differs.
    void ForEachDraw(const std::vector<Kind>& kinds,
                     const std::function<std::string(double, double)>& check) {
        for (const Kind& kind : kinds) {
            size_t wrong = 0;
            std::string first;
            for (int32_t draw = 0; draw < kDraws; ++draw) {
                const std::pair<double, double> operands = kind.draw();
                const std::string difference = check(operands.first, operands.second);
                if (!difference.empty() && wrong++ == 0) {
                    first = Text(operands.first, operands.second) + ": " + difference;
                }
            }
            EXPECT_EQ(wrong, 0u) << kind.name << ", the first for " << first;
        }
    }

    std::mt19937_64 random{20261224};
};

// A double or a float compared by its bits, so that signed zeros differ.
template <typename T> bool SameBits(T a, T b) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    static_assert(sizeof(Bits) == sizeof(T), "double or float only");
    Bits x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    return x == y;
}

// What an extended result and its roundings to double and float show
// against the hardware's, or "".
std::string Differences(Extended ours, long double hardware) {
    const Extended expected = FromHardware(hardware);
    if (ours.negative != expected.negative || ours.exponent != expected.exponent ||
        ours.significand != expected.significand) {
        return Text(ours) + " for " + Text(expected);
    }
    if (!SameBits(RoundToDouble(ours), double(hardware))) {
        return "rounded to double";
    }
    // Only where a float holds the value.
    const long double size = fabsl(hardware);
    const bool asFloat = size == 0 || (size >= 0x1p-125L && size <= 0x1p126L);
    if (asFloat && !SameBits(RoundToFloat(ours), float(hardware))) {
        return "rounded to float";
    }
    if (OutsideUnit(ours) != (hardware < -1 || hardware > 1)) {
        return "outside the unit";
    }
    return "";
}

TEST_F(ExtendedArithmetic, QuotientsAsTheHardware) {
    const std::vector<Kind> kinds = {
        {"pixel offsets over radii",
         [&] {
             const float half = Half();
             return std::make_pair(Offset(half), double(float(Random(24, -26, 15))));
         }},
        {"row offsets over half",
         [&] {
             const float half = Half();
             return std::make_pair(Offset(half), double(half));
         }},
        {"doubles", [&] { return std::make_pair(Random(53, -60, 60), Random(53, -60, 60)); }},
        {"short significands",
         [&] { return std::make_pair(AnyBits(-30, 30), Random(1 + int32_t(Below(24)), -30, 30)); }},
        {"near one",
         [&] {
             const double x = Random(53, -20, 20);
             return std::make_pair(x, Beside(Coin() ? x : -x));
         }},
    };
    ForEachDraw(kinds, [](double a, double b) {
        return Differences(ExtendedQuotient(ToExtended(a), ToExtended(b)), (long double)a / b);
    });
}

TEST_F(ExtendedArithmetic, SumsAsTheHardware) {
    const std::vector<Kind> kinds = {
        {"arcsines and pi/2",
         [&] {
             double u = Random(53, -34, -1);
             if (Below(4) == 0) {
                 u = Beside(Coin() ? 1.0 : -1.0);
             }
             return std::make_pair(asin(std::max(-1.0, std::min(1.0, u))), 1.5707963267948966);
         }},
        {"doubles, near exponents",
         [&] {
             const int32_t e = int32_t(Below(80)) - 40;
             return std::make_pair(Random(53, e, e), Random(53, e - 70, e + 2));
         }},
        {"doubles, far apart", [&] { return std::make_pair(Random(53, 60, 70), AnyBits(-90, 0)); }},
        {"cancelling",
         [&] {
             const double x = AnyBits(-40, 40);
             return std::make_pair(x, -Beside(x));
         }},
    };
    ForEachDraw(kinds, [](double a, double b) {
        return Differences(ExtendedSum(ToExtended(a), ToExtended(b)), (long double)a + b);
    });
}

TEST_F(ExtendedArithmetic, ProductsAsTheHardware) {
    const std::vector<Kind> kinds = {
        {"half by cosines",
         [&] {
             return std::make_pair(double(Half()),
                                   cos(double(float(Random(53, -30, 0) * 1.5707963267948966))));
         }},
        {"widths by longitudes",
         [&] {
             return std::make_pair(double(Below(uint64_t(1) << 31)),
                                   double(float(fabs(Random(53, -30, 1)))));
         }},
        {"doubles", [&] { return std::make_pair(Random(53, -60, 60), Random(53, -60, 60)); }},
    };
    ForEachDraw(kinds, [](double a, double b) {
        return Differences(ExtendedProduct(ToExtended(a), ToExtended(b)), (long double)a * b);
    });
}

// The column: W x lon x 0.5 / pi truncated, with longitudes at random and
// right at a column's boundary.
TEST_F(ExtendedArithmetic, ColumnsAsTheHardware) {
    const double pi = 3.141592653589793;
    const std::vector<Kind> kinds = {
        {"longitudes",
         [&] {
             return std::make_pair(
                 double(1 + Below(65535)),
                 double(float(ldexp(double(Below(uint64_t(1) << 53)), -53) * pi)));
         }},
        {"boundaries",
         [&] {
             const double width = double(1 + (Coin() ? Below(65535) : Below(uint64_t(1) << 31)));
             const double column = double(Below(uint64_t(width / 2) + 1));
             return std::make_pair(width, double(float(Beside(column * 2 * pi / width))));
         }},
    };
    ForEachDraw(kinds, [pi](double width, double lon) {
        const Extended quotient = ExtendedQuotient(
            ExtendedProduct(ExtendedProduct(ToExtended(width), ToExtended(lon)), ToExtended(0.5)),
            ToExtended(pi));
        const long double hardware = (long double)width * lon * 0.5L / (long double)pi;
        std::string difference = Differences(quotient, hardware);
        if (!difference.empty() || TruncateToInteger(quotient) == int64_t(hardware)) {
            return difference;
        }
        return std::string("truncated");
    });
}

// Any extended value, with the bits that the roundings drop at and beside
// their halfway points.
TEST_F(ExtendedArithmetic, RoundingsAsTheHardware) {
    for (int32_t draw = 0; draw < kDraws; ++draw) {
        uint64_t significand = random() | uint64_t(1) << 63;
        const int32_t dropped = Coin() ? 11 : 40;
        const uint64_t half = uint64_t(1) << (dropped - 1);
        const uint64_t patterns[] = {0, half, half - 1, half + 1, significand};
        significand = (significand & ~(2 * half - 1)) | (patterns[Below(5)] & (2 * half - 1));
        const Extended x = {Coin(), int32_t(Below(125)) - 62, significand};
        const long double hardware = ldexpl((long double)significand, x.exponent - 63);
        const long double value = x.negative ? -hardware : hardware;
        ASSERT_EQ(Differences(x, value), "") << Text(x);
        ASSERT_EQ(TruncateToInteger(x), int64_t(value)) << Text(x);
    }
}
#else
TEST(ExtendedArithmetic, AsTheHardware) {
    GTEST_SKIP() << "compared with the x87 hardware, on x86-64 and i386";
}
#endif

// The plain 128-bit product against the compiler's, where it has one, and
// at the words' edges.
TEST(WideProduct, FromHalvesAsTheCompilers) {
    const uint64_t max = ~uint64_t(0);
    const struct {
        uint64_t a, b, high, low;
    } edges[] = {
        {0, max, 0, 0},
        {1, max, 0, max},
        {max, max, max - 1, 1},
        {uint64_t(1) << 63, 2, 1, 0},
        {0x100000001u, 0x100000001u, 1, 0x200000001u},
    };
    for (const auto& edge : edges) {
        uint64_t high, low;
        MultiplyWide(edge.a, edge.b, &high, &low);
        EXPECT_EQ(high, edge.high) << edge.a << " x " << edge.b;
        EXPECT_EQ(low, edge.low) << edge.a << " x " << edge.b;
    }
#if defined(__SIZEOF_INT128__)
    std::mt19937_64 random(7);
    for (int32_t draw = 0; draw < 1 << 20; ++draw) {
        const uint64_t a = random() >> (random() % 64), b = random() >> (random() % 64);
        uint64_t high, low;
        MultiplyWide(a, b, &high, &low);
        const unsigned __int128 product = (unsigned __int128)a * b;
        ASSERT_EQ(high, uint64_t(product >> 64)) << a << " x " << b;
        ASSERT_EQ(low, uint64_t(product)) << a << " x " << b;
    }
#endif
}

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
// one pixel and the largest width, and the sizes where a plain double-precision
// loop goes wrong or where the fast road needs its width bound. Cases split
// the sizes so that they run in parallel.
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

// Each case's tables hashed in order, as the transcription computes them on
// x86-64: the reference where no x87 hardware is there to transcribe.
struct SweepCase {
    std::string name;
    std::vector<int32_t> sizes;
    std::vector<WidthRule> widths;
    uint64_t hash;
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
        {"Sizes1To250", Range(1, 250), all, 0},
        {"Sizes251To380", Range(251, 380), all, 0},
        {"Sizes381To470", Range(381, 470), all, 0},
        {"Sizes471To540", Range(471, 540), all, 0},
        {"Sizes541To600", Range(541, 600), all, 0},
        {"SizesNear1024", {1000, 1023, 1024, 1025}, all, 0},
        {"SizesNear2048", {2047, 2048, 2049}, all, 0},
        // A plain double-precision loop gets entries of these wrong (of the
        // first, (562, 1674) and (1757, 1674): 2493 for 2494).
        {"S2319W7409", {2319}, {[](int32_t) { return int32_t(7409); }}, 0},
        {"S2469W7409", {2469}, {[](int32_t) { return int32_t(7409); }}, 0},
        {"S5004W2047", {5004}, {[](int32_t) { return int32_t(2047); }}, 0},
        // Beyond the TGA's 16 bits, reachable only here: the fast road's
        // width bound keeps two entries right.
        {"S429W2147483647", {429}, {[](int32_t) { return int32_t(2147483647); }}, 0},
    };
    // One table of these at a time, and one case per width, to keep memory
    // and run time of a case small.
    const char* names[] = {"TwiceTheView", "AsTheView", "Odd", "OnePixel", "Largest"};
    for (int32_t size : {4096, 8192}) {
        for (size_t w = 0; w < all.size(); ++w) {
            cases.push_back({"Size" + std::to_string(size) + names[w], {size}, {all[w]}, 0});
        }
    }
    const uint64_t hashes[] = {
        0x5f72ccd10852d4f2u, 0xf1c32c55ba8ad544u, 0x0e6ed1908a4b121fu, 0x54f82f677d413a9au,
        0x0813b1111417e808u, 0xa2816333d45ea0b0u, 0xa829c9351e716889u, 0x94e71e27006621c5u,
        0x749c0da6f6450d19u, 0xe39c9a21d401cdc6u, 0x8be2e08ba63d8e79u, 0xa3a02cbcf1217493u,
        0x17ffde24dbf2825fu, 0xf79405ce71f50064u, 0x7b0579eeb36f8b09u, 0x447690f6f40694efu,
        0x781be477deb4b454u, 0x5448f139a2927a2cu, 0x527b1e180dcc9a9eu, 0xaef60aa1f53964f2u,
        0x382f70b9a710114du,
    };
    // A case without a stored hash keeps 0 and fails.
    for (size_t k = 0; k < cases.size() && k < std::size(hashes); ++k) {
        cases[k].hash = hashes[k];
    }
    return cases;
}

// 64-bit FNV-1a over each entry's column and row, low byte first, so that
// every host hashes a table alike.
class TableHash {
  public:
    void Add(const TexCoord* table, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            for (uint16_t field : {table[k].column, table[k].row}) {
                Byte(uint8_t(field));
                Byte(uint8_t(field >> 8));
            }
        }
    }
    uint64_t Value() const { return value; }

  private:
    void Byte(uint8_t byte) { value = (value ^ byte) * 0x100000001B3u; }
    uint64_t value = 0xCBF29CE484222325u;
};

// Where long double is the x87 format and doubles are evaluated as such
// (x86-64), the transcription is quick enough to check every entry;
// elsewhere the stored hashes are the reference, which keeps the sweep short
// under emulation.
constexpr bool kTranscribe = LDBL_MANT_DIG == 64 && FLT_EVAL_METHOD == 0;

// Builds the case's tables by `road`, compares their hash with the stored one
// and, with the transcription, every entry.
void ExpectTablesAsDefined(const SweepCase& c, ProjectionRoad road) {
    TableHash hash;
    for (int32_t size : c.sizes) {
        // One table per width; the definition's longitudes are the same for
        // all of them.
        std::vector<int32_t> widths;
        std::vector<TexCoord*> tables;
        for (WidthRule rule : c.widths) {
            g_textureHeight = size;
            g_textureWidth = rule(size);
            BuildProjection(road);
            widths.push_back(g_textureWidth);
            tables.push_back(g_projection);
            hash.Add(g_projection, size_t(size) * size_t(size));
        }
        g_projection = nullptr;
        std::vector<float> longitudes(static_cast<size_t>(size));
        size_t wrong = 0;
        std::string first;
        for (int32_t i = 0; kTranscribe && i < size; ++i) {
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
    EXPECT_EQ(hash.Value(), c.hash) << "hash 0x" << std::hex << hash.Value();
}

class ProjectionSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ProjectionSweep, EveryEntryAsDefined) {
    ExpectTablesAsDefined(GetParam(), ProjectionRoad::kHost);
}

// Every entry that the fast road doubts, and every radius, in integers.
TEST_P(ProjectionSweep, IntegerRoadWhereInDoubt) {
    if (!kTranscribe) {
        GTEST_SKIP() << "here that is the host's own road or the integer road for every entry";
    }
    ExpectTablesAsDefined(GetParam(), ProjectionRoad::kIntegersForDoubts);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectionSweep, ::testing::ValuesIn(SweepCases()),
                         [](const auto& info) { return info.param.name; });

// Every entry and radius in integers, the road of a host without the fast
// road and without x87 hardware; over the cases that a few seconds allow.
class ProjectionIntegerSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ProjectionIntegerSweep, EveryEntryAsDefined) {
    ExpectTablesAsDefined(GetParam(), ProjectionRoad::kIntegersForAll);
}

std::vector<SweepCase> IntegerSweepCases() {
    const std::vector<std::string> names = {"Sizes1To250", "S2319W7409", "S2469W7409", "S5004W2047",
                                            "S429W2147483647"};
    std::vector<SweepCase> cases;
    for (const SweepCase& c : SweepCases()) {
        if (std::find(names.begin(), names.end(), c.name) != names.end()) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProjectionIntegerSweep, ::testing::ValuesIn(IntegerSweepCases()),
                         [](const auto& info) { return info.param.name; });

// A table that cannot be allocated ends the program with one line: 6.4 GB,
// and 4 GiB, which a 32-bit size would wrap to 0.
TEST(Projection, FailedAllocationIsOutOfMemory) {
    if (const char* reason = NoAddressSpaceCap()) {
        GTEST_SKIP() << "needs an address-space cap: " << reason;
    }
    for (int32_t size : {40000, 32768}) {
        EXPECT_EXIT_OUTPUT(
            {
                if (!LimitAddressSpace(256 << 20)) {
                    printf("no address-space cap\n");
                    exit(2);
                }
                g_textureHeight = size;
                g_textureWidth = 2 * size;
                BuildProjection();
            },
            1, "Error in BuildProjection : Out of memory\n")
            << "S = " << size;
    }
}

// A texture of height 0: a table of no entries, which draws nothing, and
// nothing printed.
TEST(Projection, EmptyViewBuildsAnEmptyTable) {
    EXPECT_EXIT_OUTPUT(
        {
            g_textureHeight = 0;
            g_textureWidth = 10;
            BuildProjection();
            CColor untouched(0x12345678u);
            g_screen.width = 1;
            g_screen.pixels = &untouched;
            DrawGlobe(nullptr);
            exit(ColorWord(untouched) == 0x12345678u ? 0 : 3);
        },
        0, "");
}

// The projection's code is built so that a x b + c rounds twice, as written:
// fused into one rounding it would keep 2^-60 here.
TEST(Projection, MultiplyAddRoundsTwice) {
    if (FLT_EVAL_METHOD != 0) {
        GTEST_SKIP() << "doubles are evaluated in wider registers here, and the fast road is off";
    }
    const double a = 1 + 0x1p-30;
    EXPECT_EQ(ProjectionMultiplyAdd(a, a, -(1 + 0x1p-29)), 0.0);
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
