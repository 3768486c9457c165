/*
 * Computes the expected projection table one view row at a time. ReferenceLongitudes turns a row
 * into a latitude, the disc's radius there and a longitude per pixel; ReferenceColumn scales a
 * longitude to a texture column; ReferenceProjection joins them. Both variants must round at the
 * same steps, or their results could differ in the last bit.
 */
#include "support/projection_model.h"

#include "app/extended.h"

#include <cfloat>
#include <cmath>

#if LDBL_MANT_DIG == 64
// long double is the x87 format, whose arithmetic is the definition's.
void ReferenceLongitudes(int32_t size, int32_t row, float* longitudes) {
    // A double literal without the L suffix: the constant is pi/2 as rounded to double, then
    // widened.
    const long double halfPi = 1.5707963267948966;
    const float half = float(size * 0.5L);
    const double v = double((row - (long double)half) / half);
    const float lat = float(asin(v));
    const float radius = float(half * (long double)cos(double(lat)));
    for (int32_t j = 0; j < size; ++j) {
        const long double u = (j - (long double)half) / radius;
        // The range test comes before u is rounded to double, which could bring a value just above
        // 1 back to 1. For size 4, row 2 has radius 2, so j = 0 gives u = -1 and longitude 0, and
        // j = 2 gives u = 0 and pi/2.
        longitudes[j] = u < -1 || u > 1 ? NAN : float(asin(double(u)) + halfPi);
    }
}

uint16_t ReferenceColumn(float longitude, int32_t width) {
    const long double pi = 3.141592653589793;
    // Truncates: width 256 and longitude pi/2 give column 64.
    return uint16_t(int32_t((long double)width * longitude * 0.5L / pi));
}
#else
// Elsewhere the same steps in integer extended precision, which the tests
// check against the x87 hardware where there is one.
void ReferenceLongitudes(int32_t size, int32_t row, float* longitudes) {
    const Extended halfPi = ToExtended(1.5707963267948966);
    const float half = float(size * 0.5);
    const Extended h = ToExtended(half);
    const double v = RoundToDouble(ExtendedQuotient(ToExtended(row - double(half)), h));
    const float lat = float(asin(v));
    const Extended radius =
        ToExtended(RoundToFloat(ExtendedProduct(h, ToExtended(cos(double(lat))))));
    for (int32_t j = 0; j < size; ++j) {
        const Extended u = ExtendedQuotient(ToExtended(j - double(half)), radius);
        // OutsideUnit likewise sees the unrounded quotient.
        longitudes[j] = OutsideUnit(u)
                            ? NAN
                            : RoundToFloat(ExtendedSum(ToExtended(asin(RoundToDouble(u))), halfPi));
    }
}

uint16_t ReferenceColumn(float longitude, int32_t width) {
    const Extended product =
        ExtendedProduct(ExtendedProduct(ToExtended(width), ToExtended(longitude)), ToExtended(0.5));
    return uint16_t(
        int32_t(TruncateToInteger(ExtendedQuotient(product, ToExtended(3.141592653589793)))));
}
#endif

std::vector<TexCoord> ReferenceProjection(int32_t size, int32_t width) {
    // Widened before multiplying, as the product of two int32_t sizes could overflow.
    std::vector<TexCoord> table(size_t(size) * size_t(size));
    std::vector<float> longitudes(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
        ReferenceLongitudes(size, i, longitudes.data());
        for (int32_t j = 0; j < size; ++j) {
            const float lon = longitudes[size_t(j)];
            // NaN must not reach ReferenceColumn, whose integer conversion has no meaning for it.
            table[size_t(i) * size_t(size) + size_t(j)] =
                std::isnan(lon) ? TexCoord{0, 0}
                                : TexCoord{ReferenceColumn(lon, width), uint16_t(i)};
        }
    }
    return table;
}
