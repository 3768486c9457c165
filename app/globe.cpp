#include "app/globe.h"

#include "app/extended.h"
#include "app/globe_road.h"

#include "display/screen.h"
#include "io/fatal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

int32_t g_textureWidth;
int32_t g_textureHeight;
TexCoord* g_projection;

namespace {

const double kHalfPi = 1.5707963267948966;
const double kPi = 3.141592653589793;

// Where the host evaluates float and double arithmetic as IEEE binary32 and
// binary64, each operation rounded to its type, the fast road's bounds hold.
constexpr bool kDoublesAsWritten = FLT_EVAL_METHOD == 0 && std::numeric_limits<double>::is_iec559 &&
                                   std::numeric_limits<float>::is_iec559;

// A value rounded to T. Where the host keeps doubles in wider registers
// (x87 on i386) a cast need not round; a store through memory does.
template <typename T, typename From> T Stored(From x) {
#if FLT_EVAL_METHOD == 0
    return T(x);
#else
    volatile T stored = T(x);
    return stored;
#endif
}

template <typename To, typename From> To BitCast(From x) {
    static_assert(sizeof(To) == sizeof(From), "a cast of the bits keeps the size");
    To to;
    memcpy(&to, &x, sizeof to);
    return to;
}

using RadiusRoad = float (*)(int32_t i, float half);
using EntryRoad = TexCoord (*)(int32_t i, int32_t j, float half, float radius, int32_t width);

// The table is defined with extended-precision intermediates (a 64-bit
// significand) and explicit roundings to float and double; in the roads below
// those roundings are the casts and the Round calls, so that exact cases such
// as u = +-0.5 land on the same texel.
//
// In integers, on every host.
float IntegerRadius(int32_t i, float half) {
    const Extended h = ToExtended(half);
    const double v = RoundToDouble(ExtendedQuotient(ToExtended(double(i) - double(half)), h));
    const float lat = Stored<float>(asin(v));
    return RoundToFloat(ExtendedProduct(h, ToExtended(cos(double(lat)))));
}

[[gnu::noinline, gnu::cold]] TexCoord IntegerEntry(int32_t i, int32_t j, float half, float radius,
                                                   int32_t width) {
    const Extended u = ExtendedQuotient(ToExtended(double(j) - double(half)), ToExtended(radius));
    if (OutsideUnit(u)) {
        return {0, 0};
    }
    const float lon = RoundToFloat(
        ExtendedSum(ToExtended(Stored<double>(asin(RoundToDouble(u)))), ToExtended(kHalfPi)));
    const Extended product =
        ExtendedProduct(ExtendedProduct(ToExtended(width), ToExtended(lon)), ToExtended(0.5));
    return {uint16_t(int32_t(TruncateToInteger(ExtendedQuotient(product, ToExtended(kPi))))),
            uint16_t(i)};
}

#if LDBL_MANT_DIG == 64
// In the x87 hardware, where long double is its format.
float HardwareRadius(int32_t i, float half) {
    const double v = Stored<double>((i - (long double)half) / half);
    const float lat = Stored<float>(asin(v));
    return Stored<float>(half * (long double)cos(double(lat)));
}

// Kept out of line, so that the x87 registers it needs never burden the
// double-precision loop around its calls.
[[gnu::noinline, gnu::cold]] TexCoord HardwareEntry(int32_t i, int32_t j, float half, float radius,
                                                    int32_t width) {
    const long double u = (j - (long double)half) / radius;
    if (u < -1 || u > 1) {
        return {0, 0};
    }
    const float lon = Stored<float>(asin(Stored<double>(u)) + (long double)kHalfPi);
    return {uint16_t(int32_t((long double)width * lon * 0.5L / (long double)kPi)), uint16_t(i)};
}
#else
const RadiusRoad HardwareRadius = IntegerRadius;
const EntryRoad HardwareEntry = IntegerEntry;
#endif

// The fast road: each of the three places where the defined arithmetic
// rounds an extended-precision value (u to double, lon to float, the column
// toward zero) is computed in double together with a bound on how far the
// defined value can lie from it; where a rounding boundary lies within that
// bound the entry is computed the defined way instead. Those entries are
// rare (about one in four hundred).
//
// x = (j - half) / r is the exact quotient; the defined u is x rounded to a
// 64-bit significand, q is x rounded to 53 bits. Answers whether u rounded to
// double might differ from q, or u might be +-1, for q within [-1, 1].
inline bool QuotientInDoubt(double a, double r, double q, double remainderLimit) {
    const uint64_t qBits = BitCast<uint64_t>(q);
    // A power of two (this includes 0 and +-1) has a narrower spacing below
    // it, and +-1 is the disc's edge: those take the defined road. Otherwise
    // |q| <= 1 - 2^-53 gives |u| < 1.
    bool doubt = (qBits & 0x000FFFFFFFFFFFFFu) == 0;
    // The remainder e = a - q r, exact: a has at most 17 significant bits and
    // r 24; q splits into 26 and 27 bits whose products with r are exact, the
    // first difference is exact by Sterbenz's lemma and the remainder of a
    // correctly rounded quotient is a double.
    const double qHigh = BitCast<double>(qBits & ~uint64_t(0x7FFFFFF));
    const double qLow = q - qHigh;
    const double e = (a - qHigh * r) - qLow * r;
    // x - q = e / r. The double rounding of u to double differs from q only
    // if u lands on a midpoint, which needs |x - q| >= ulp(q) (1/2 - 2^-12);
    // remainderLimit takes a wider margin to cover the test's own rounding.
    doubt |= std::fabs(e) >= BitCast<double>(qBits & 0x7FF0000000000000u) * remainderLimit;
    return doubt;
}

// The column for q inside the disc, or -1 where it is in doubt.
inline int32_t FastColumn(double q, double columnScale) {
    // lon: the defined value rounds X = asin(q) + pi/2 to 64 bits, then to
    // float. s is X rounded to 53 bits; both lie within half an ulp of s plus
    // 2^-11 of one from X, so less than one ulp of s apart, and round to the
    // same float unless a midpoint between floats lies within one ulp of s.
    // In the binade of s those midpoints are where the 29 bits that float
    // drops read 2^28 (the nearest one of a neighbouring binade is at least
    // 2^27 ulps off).
    const double s = asin(q) + kHalfPi;
    const uint64_t dropped = BitCast<uint64_t>(s) & 0x1FFFFFFFu;
    bool doubt = dropped - 0x0FFFFFFFu <= 2;
    const float lon = float(s);
    // The column: W lon / 2 is exact in either precision (16 + 24 bits), and
    // the defined column is its quotient by pi rounded to 64 bits.
    // Multiplying lon by the rounded W / (2 pi) instead stays within 2^-36 of
    // that below 2^15, so both truncate alike unless it is within 2^-36 of an
    // integer. Added to 2^22, its fraction is rounded to 30 bits, which read
    // 0 or all ones within 2^-30 of an integer.
    const double column = double(lon) * columnScale;
    const uint64_t fraction = BitCast<uint64_t>(column + 0x1p22) & 0x3FFFFFFFu;
    doubt |= ((fraction + 1) & 0x3FFFFFFFu) <= 2;
    return doubt ? -1 : int32_t(column);
}

// One row on the fast road, in chunks: first the quotients and their test,
// which need no call, then the arcsines with the rest.
[[gnu::noinline]] void FastRow(TexCoord* entry, int32_t i, int32_t size, float half, float radius,
                               int32_t width, EntryRoad exact) {
    const double r = radius;
    const double remainderLimit = std::fabs(r) * 0x1p-52 * (0.5 - 0x1p-10);
    const double columnScale = width * 0.5 / kPi;
    constexpr int32_t kChunk = 256;
    double quotient[kChunk];
    bool inDoubt[kChunk];
    for (int32_t first = 0; first < size; first += kChunk, entry += kChunk) {
        const int32_t count = std::min(kChunk, size - first);
        for (int32_t k = 0; k < count; ++k) {
            const double a = double(first + k) - double(half);
            quotient[k] = a / r;
            inDoubt[k] = QuotientInDoubt(a, r, quotient[k], remainderLimit);
        }
        for (int32_t k = 0; k < count; ++k) {
            const double q = quotient[k];
            if (q < -1 || q > 1) {
                // |x| >= 1 + 2^-53, so u is beyond +-1 as well.
                entry[k] = {0, 0};
                continue;
            }
            const int32_t column = inDoubt[k] ? -1 : FastColumn(q, columnScale);
            if (column < 0) {
                entry[k] = exact(i, first + k, half, radius, width);
            } else {
                entry[k] = {uint16_t(column), uint16_t(i)};
            }
        }
    }
}

// Row `from` names a row of its own (at least 1) inside the disc and row 0
// outside it, so the two kinds of entry stay apart.
void CopyRow(TexCoord* to, const TexCoord* from, int32_t size, int32_t row) {
    for (int32_t j = 0; j < size; ++j) {
        to[j] = from[j].row == 0 ? from[j] : TexCoord{from[j].column, uint16_t(row)};
    }
}

} // namespace

void BuildProjection() {
    BuildProjection(ProjectionRoad::kHost);
}

void BuildProjection(ProjectionRoad road) {
    const int32_t size = g_textureHeight;
    const int32_t width = g_textureWidth;

    // In 64 bits: S x S x 4 passes 2^32 for S >= 32768, and a 32-bit size_t
    // would wrap to a short table.
    const uint64_t bytes = uint64_t(size) * uint64_t(size) * sizeof(TexCoord);
    g_projection = bytes <= SIZE_MAX ? static_cast<TexCoord*>(malloc(size_t(bytes))) : nullptr;
    if (g_projection == nullptr && bytes != 0) {
        PrintFatal("Error in %s : %s\n", "BuildProjection", "Out of memory");
        exit(1);
    }
    if (size == 0) {
        return;
    }

    // S x 0.5 is exact in double as in extended precision: one rounding, to
    // float.
    const float half = float(size * 0.5);
    const bool integers = road != ProjectionRoad::kHost;
    const RadiusRoad radiusOf = integers ? IntegerRadius : HardwareRadius;
    const EntryRoad exact = integers ? IntegerEntry : HardwareEntry;
    // The bounds of the fast road hold for the TGA's 16-bit sizes.
    const bool fast = kDoublesAsWritten && road != ProjectionRoad::kIntegersForAll &&
                      size <= 65535 && width >= 0 && width <= 65535;
    TexCoord* entry = g_projection;
    for (int32_t i = 0; i < size; ++i, entry += size) {
        const float radius = radiusOf(i, half);
        // An entry depends on its row only through the row's radius and the
        // row it names, so a row whose radius equals, bit for bit, that of
        // its mirror row above (S - i, which lies as far from the centre)
        // takes that row's columns: the same arithmetic on the same values.
        const int32_t mirror = size - i;
        if (mirror >= 1 && mirror < i &&
            BitCast<uint32_t>(radius) == BitCast<uint32_t>(radiusOf(mirror, half))) {
            CopyRow(entry, g_projection + size_t(mirror) * size_t(size), size, i);
            continue;
        }
        if (fast) {
            FastRow(entry, i, size, half, radius, width, exact);
            continue;
        }
        for (int32_t j = 0; j < size; ++j) {
            entry[j] = exact(i, j, half, radius, width);
        }
    }
}

double ProjectionMultiplyAdd(double a, double b, double c) {
    return a * b + c;
}

void DrawGlobe(const CColor* texture) {
    const int32_t size = g_textureHeight;
    const int32_t width = g_textureWidth;
    const size_t stride = size_t(g_screen.width);
    CColor* line = g_screen.pixels;
    const TexCoord* entry = g_projection;

    if (width == 0) {
        // An empty texture has no texel to show.
        for (int32_t i = 0; i < size; ++i, line += stride) {
            std::fill_n(line, size, CColor(0, 0, 0, 255));
        }
        return;
    }
    for (int32_t i = 0; i < size; ++i, line += stride, entry += size) {
        for (int32_t j = 0; j < size; ++j) {
            line[j] = texture[size_t(width) * entry[j].row + entry[j].column];
        }
    }
}
