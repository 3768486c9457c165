#pragma once
// TGA files byte for byte, as a test or benchmark wants them: every header
// field, an image ID, a colour map, pixel values of each kind and depth, raw
// or in run-length packets. Nothing here checks that the result is valid, so
// that broken files are as easy to make as good ones.

#include "display/color.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// `value` as `size` bytes, least significant first.
void AppendValue(Bytes* out, uint32_t value, size_t size);
// Each value as `size` bytes.
Bytes Values(const std::vector<uint32_t>& values, size_t size);

// A colour as a true-colour value or colour map entry of `bits`: 15 or 16
// as 5-bit levels (blue in bits 0-4, green 5-9, red 10-14, bit 15 clear),
// 24 as blue, green, red, 32 as blue, green, red, alpha.
void AppendColor(Bytes* out, CColor color, uint8_t bits);

// One run packet of `count` (1 to 128) copies of the `size`-byte value at
// `value`, and one raw packet of the `count` values from `values`.
void AppendRunPacket(Bytes* out, const uint8_t* value, size_t size, size_t count);
void AppendRawPacket(Bytes* out, const uint8_t* values, size_t size, size_t count);

// Run-length packets over the `size`-byte values: a run packet for every
// two or more equal neighbours, raw packets of up to 128 between them. With
// a `rowLength` each row of that many values is encoded by itself; with 0
// packets run on across rows.
Bytes RunLength(const Bytes& values, size_t size, size_t rowLength = 0);

// The 18 header bytes from the fields, then the body as appended: image ID,
// colour map and pixel data in the order the caller adds them.
class TgaBuilder {
  public:
    uint8_t idLength = 0, colorMapType = 0, imageType = 2;
    uint16_t first = 0, length = 0;
    uint8_t entrySize = 0;
    uint16_t xOrigin = 0, yOrigin = 0, width = 1, height = 1;
    uint8_t depth = 24, descriptor = 0x20;
    Bytes body;

    TgaBuilder& Type(uint8_t type);
    TgaBuilder& Map(uint8_t type, uint16_t firstEntry, uint16_t entries, uint8_t bits);
    TgaBuilder& Size(uint16_t w, uint16_t h);
    TgaBuilder& Depth(uint8_t bits);
    TgaBuilder& Desc(uint8_t value);
    // The length field only; the ID's bytes go into the body.
    TgaBuilder& Id(uint8_t count);
    TgaBuilder& Origin(uint16_t x, uint16_t y);
    TgaBuilder& Body(const Bytes& bytes);
    // Colours as values of `bits` (see AppendColor), for true-colour pixels
    // or colour map entries.
    TgaBuilder& Colors(const std::vector<CColor>& colors, uint8_t bits);

    // The file, cut after `size` bytes when that is shorter.
    Bytes Build(size_t size = SIZE_MAX) const;
};
