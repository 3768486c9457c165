#pragma once
// Extended precision (a 64-bit significand, rounding to nearest even, as the
// x87 format) computed exactly in 64-bit integers, so that the projection's
// intermediate values are the same on every host, whatever its long double.
// Only what the projection rounds through is here, for finite operands whose
// results stay well inside the normal range of the format they are rounded to.

#include <cstdint>

// (-1)^negative x significand x 2^(exponent - 63); the significand has its top
// bit set, or is 0 for a zero.
struct Extended {
    bool negative;
    int32_t exponent;
    uint64_t significand;
};

// Exact.
Extended ToExtended(double x);
// a / b rounded to 64 bits; b is not zero and has at most 53 significant bits
// (any double, or a product of two floats).
Extended ExtendedQuotient(Extended a, Extended b);
// a + b rounded to 64 bits.
Extended ExtendedSum(Extended a, Extended b);
// a x b rounded to 64 bits.
Extended ExtendedProduct(Extended a, Extended b);

// Round to nearest even, from the 64-bit significand.
double RoundToDouble(Extended x);
float RoundToFloat(Extended x);
// Toward zero; |x| < 2^63.
int64_t TruncateToInteger(Extended x);
// x < -1 or x > 1.
bool OutsideUnit(Extended x);

// The full 128-bit product of two words, from their 32-bit halves.
void MultiplyWide(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low);
