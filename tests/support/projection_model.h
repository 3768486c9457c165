#pragma once

#include "app/globe.h"

#include <cstdint>
#include <vector>

// The projection table worked out straight from its definition, apart from
// the viewer's code: the extended-precision quotients and sums, with their
// roundings to float and double, as the definition names them. Extended
// precision is the x87 hardware's where long double is its format, else the
// integer arithmetic of app/extended.h.
// The longitude of each pixel of view row `row` of a view `size` wide; NaN
// for a pixel outside the disc. It does not depend on the texture's width.
void ReferenceLongitudes(int32_t size, int32_t row, float* longitudes);
// The texture column of an inside pixel's longitude.
uint16_t ReferenceColumn(float longitude, int32_t width);
// The whole table, row-major.
std::vector<TexCoord> ReferenceProjection(int32_t size, int32_t width);
