#include "app/extended.h"

#include <algorithm>
#include <cstring>

namespace {

// A 128-bit magnitude.
struct Wide {
    uint64_t high, low;
};

int32_t LeadingZeros(uint64_t x) {
#if defined(__GNUC__)
    return __builtin_clzll(x);
#else
    int32_t count = 0;
    for (uint64_t bit = uint64_t(1) << 63; (x & bit) == 0; bit >>= 1) {
        ++count;
    }
    return count;
#endif
}

int32_t TrailingZeros(uint64_t x) {
#if defined(__GNUC__)
    return __builtin_ctzll(x);
#else
    int32_t count = 0;
    for (uint64_t bit = 1; (x & bit) == 0; bit <<= 1) {
        ++count;
    }
    return count;
#endif
}

// x >> n, with any bit shifted out setting *sticky.
Wide ShiftRight(Wide x, int32_t n, bool* sticky) {
    uint64_t lost;
    Wide shifted;
    if (n == 0) {
        return x;
    }
    if (n < 64) {
        lost = x.low << (64 - n);
        shifted = {x.high >> n, (x.low >> n) | (x.high << (64 - n))};
    } else if (n == 64) {
        lost = x.low;
        shifted = {0, x.high};
    } else if (n < 128) {
        lost = x.low | (x.high << (128 - n));
        shifted = {0, x.high >> (n - 64)};
    } else {
        lost = x.high | x.low;
        shifted = {0, 0};
    }
    *sticky |= lost != 0;
    return shifted;
}

// (x + a fraction of its last unit when sticky) x 2^scale, rounded to 64
// bits. A sticky fraction only comes with x of 66 bits or more, so that it
// lies wholly below the rounding bit.
Extended Round(bool negative, Wide x, bool sticky, int32_t scale) {
    if (x.high == 0 && x.low == 0) {
        return {negative, 0, 0};
    }
    const int32_t top = x.high != 0 ? 127 - LeadingZeros(x.high) : 63 - LeadingZeros(x.low);
    int32_t exponent = scale + top;
    uint64_t significand;
    bool roundBit = false;
    if (top > 63) {
        // 65 bits kept: the significand and the rounding bit.
        const Wide kept = ShiftRight(x, top - 64, &sticky);
        roundBit = (kept.low & 1) != 0;
        significand = (kept.low >> 1) | (kept.high << 63);
    } else {
        significand = x.low << (63 - top);
    }
    if (roundBit && (sticky || (significand & 1) != 0) && ++significand == 0) {
        significand = uint64_t(1) << 63;
        ++exponent;
    }
    return {negative, exponent, significand};
}

// The bits of x rounded to nearest even into the binary format with `bits`
// significant bits and `exponentBits` exponent bits: 53 and 11 for a double,
// 24 and 8 for a float. A carry out of the significand's top moves the
// exponent.
uint64_t RoundedBits(Extended x, int32_t bits, int32_t exponentBits) {
    const uint64_t sign = uint64_t(x.negative) << (bits - 1 + exponentBits);
    if (x.significand == 0) {
        return sign;
    }
    const int32_t dropped = 64 - bits;
    uint64_t kept = x.significand >> dropped;
    const uint64_t rest = x.significand & ((uint64_t(1) << dropped) - 1);
    const uint64_t half = uint64_t(1) << (dropped - 1);
    int32_t exponent = x.exponent;
    if ((rest > half || (rest == half && (kept & 1) != 0)) && ++kept == uint64_t(1) << bits) {
        kept >>= 1;
        ++exponent;
    }
    const int32_t bias = (1 << (exponentBits - 1)) - 1;
    return sign | (uint64_t(exponent + bias) << (bits - 1)) |
           (kept & ((uint64_t(1) << (bits - 1)) - 1));
}

} // namespace

Extended ToExtended(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int32_t biased = int32_t((bits >> 52) & 0x7FF);
    uint64_t significand = bits & ((uint64_t(1) << 52) - 1);
    if (biased == 0 && significand == 0) {
        return {negative, 0, 0};
    }
    // x = significand x 2^power.
    int32_t power = -1074;
    if (biased != 0) {
        significand |= uint64_t(1) << 52;
        power = biased - 1075;
    }
    const int32_t shift = LeadingZeros(significand);
    return {negative, power - shift + 63, significand << shift};
}

Extended ExtendedQuotient(Extended a, Extended b) {
    const bool negative = a.negative != b.negative;
    if (a.significand == 0) {
        return {negative, 0, 0};
    }
    // Long division by the divisor's significant bits, as many quotient bits
    // a step as leave the shifted remainder in a word, up to 66 bits or more
    // (the first division gives 64 - bits of them at least).
    const int32_t zeros = TrailingZeros(b.significand);
    const uint64_t divisor = b.significand >> zeros;
    const int32_t bits = 64 - zeros;
    const int32_t step = std::min(64 - bits, 60);
    Wide quotient = {0, a.significand / divisor};
    uint64_t remainder = a.significand % divisor;
    int32_t shifted = 0;
    for (int32_t known = 64 - bits; known < 66; known += step, shifted += step) {
        remainder <<= step;
        quotient = {(quotient.high << step) | (quotient.low >> (64 - step)),
                    (quotient.low << step) | (remainder / divisor)};
        remainder %= divisor;
    }
    return Round(negative, quotient, remainder != 0, a.exponent - b.exponent - zeros - shifted);
}

Extended ExtendedSum(Extended a, Extended b) {
    if (a.significand == 0 || b.significand == 0) {
        if (a.significand != 0) {
            return a;
        }
        return b.significand != 0 ? b : Extended{a.negative && b.negative, 0, 0};
    }
    if (b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand)) {
        const Extended larger = b;
        b = a;
        a = larger;
    }
    // Both a bit below the top, so that the sum cannot carry out.
    bool sticky = false;
    const Wide x = {a.significand >> 1, a.significand << 63};
    const Wide y = ShiftRight({b.significand, 0}, a.exponent - b.exponent + 1, &sticky);
    Wide result;
    if (a.negative == b.negative) {
        result.low = x.low + y.low;
        result.high = x.high + y.high + (result.low < x.low ? 1 : 0);
    } else {
        // With bits of y shifted out, the difference lies between this and
        // one unit more: one less, and the sticky bit for the rest.
        result.low = x.low - y.low;
        result.high = x.high - y.high - (x.low < y.low ? 1 : 0);
        if (sticky) {
            result.high -= result.low == 0 ? 1 : 0;
            --result.low;
        }
        if (result.high == 0 && result.low == 0) {
            return {false, 0, 0};
        }
    }
    return Round(a.negative, result, sticky, a.exponent - 126);
}

Extended ExtendedProduct(Extended a, Extended b) {
    const bool negative = a.negative != b.negative;
    if (a.significand == 0 || b.significand == 0) {
        return {negative, 0, 0};
    }
    Wide product;
    MultiplyWide(a.significand, b.significand, &product.high, &product.low);
    return Round(negative, product, false, a.exponent + b.exponent - 126);
}

double RoundToDouble(Extended x) {
    const uint64_t bits = RoundedBits(x, 53, 11);
    double result;
    memcpy(&result, &bits, sizeof result);
    return result;
}

float RoundToFloat(Extended x) {
    const uint32_t bits = uint32_t(RoundedBits(x, 24, 8));
    float result;
    memcpy(&result, &bits, sizeof result);
    return result;
}

int64_t TruncateToInteger(Extended x) {
    if (x.significand == 0 || x.exponent < 0) {
        return 0;
    }
    const int64_t magnitude = int64_t(x.significand >> (63 - x.exponent));
    return x.negative ? -magnitude : magnitude;
}

bool OutsideUnit(Extended x) {
    return x.exponent > 0 || (x.exponent == 0 && x.significand > uint64_t(1) << 63);
}

void MultiplyWide(uint64_t a, uint64_t b, uint64_t* high, uint64_t* low) {
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
    const uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    // At most three 32-bit values: no carry out of the word.
    const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    *low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    *high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
}
