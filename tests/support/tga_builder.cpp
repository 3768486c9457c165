/*
 * Builds TGA images in memory, well formed or deliberately odd, since field values are stored
 * unchecked. The builder's setters overwrite header fields, while Body and Colors append to one
 * shared body, so their calls must come in file order: id bytes, colour map, pixels. Build puts
 * the header before that body. RunLength packs pixel values for a compressed image and its result
 * can go in through Body.
 */
#include "support/tga_builder.h"

#include <cstring>

void AppendValue(Bytes* out, uint32_t value, size_t size) {
    for (size_t k = 0; k < size; ++k) {
        // Low byte first: 0x1234 in two bytes becomes 0x34, 0x12.
        out->push_back(uint8_t(value >> (8 * k)));
    }
}

Bytes Values(const std::vector<uint32_t>& values, size_t size) {
    Bytes out;
    out.reserve(values.size() * size);
    for (uint32_t value : values) {
        AppendValue(&out, value, size);
    }
    return out;
}

void AppendColor(Bytes* out, CColor color, uint8_t bits) {
    switch (bits) {
    case 15:
    case 16:
        // Keeps the top five bits of each channel and leaves bit 15 clear, so alpha is dropped.
        // Red 255, green 128, blue 0 give 0x7E00.
        AppendValue(out,
                    uint32_t(color.red >> 3) << 10 | uint32_t(color.green >> 3) << 5 |
                        uint32_t(color.blue >> 3),
                    2);
        break;
    case 24:
        out->insert(out->end(), {color.blue, color.green, color.red});
        break;
    default:
        out->insert(out->end(), {color.blue, color.green, color.red, color.alpha});
        break;
    }
}

void AppendRunPacket(Bytes* out, const uint8_t* value, size_t size, size_t count) {
    // The high bit marks a run and the rest holds count - 1, so count must be 1 to 128: a run of 5
    // starts with 0x84.
    out->push_back(uint8_t(0x80 | (count - 1)));
    out->insert(out->end(), value, value + size);
}

void AppendRawPacket(Bytes* out, const uint8_t* values, size_t size, size_t count) {
    // Also 1 to 128 values: at 129 the header would become 0x80, a run of one.
    out->push_back(uint8_t(count - 1));
    out->insert(out->end(), values, values + count * size);
}

Bytes RunLength(const Bytes& values, size_t size, size_t rowLength) {
    Bytes out;
    const size_t count = values.size() / size;
    // rowLength counts values, not bytes; 0 treats them all as one row. No packet crosses the end
    // of a row.
    const size_t row = rowLength == 0 ? count : rowLength;
    auto same = [&](size_t a, size_t b) {
        return memcmp(&values[a * size], &values[b * size], size) == 0;
    };
    for (size_t begin = 0; begin < count; begin += row) {
        const size_t end = begin + row < count ? begin + row : count;
        for (size_t i = begin; i < end;) {
            size_t run = 1;
            // One-byte values 7 7 7 1 2 2 become 0x82 7, 0x00 1, 0x81 2. Of 129 equal values, the
            // last goes into a raw packet of its own.
            while (i + run < end && run < 128 && same(i, i + run)) {
                ++run;
            }
            if (run >= 2) {
                AppendRunPacket(&out, &values[i * size], size, run);
                i += run;
                continue;
            }
            // Up to the next pair, which begins a run.
            size_t literals = 1;
            // The bound is tested before same looks one value further ahead.
            while (i + literals < end && literals < 128 &&
                   !(i + literals + 1 < end && same(i + literals, i + literals + 1))) {
                ++literals;
            }
            AppendRawPacket(&out, &values[i * size], size, literals);
            i += literals;
        }
    }
    return out;
}

TgaBuilder& TgaBuilder::Type(uint8_t type) {
    imageType = type;
    return *this;
}

TgaBuilder& TgaBuilder::Map(uint8_t type, uint16_t firstEntry, uint16_t entries, uint8_t bits) {
    colorMapType = type;
    first = firstEntry;
    length = entries;
    entrySize = bits;
    return *this;
}

TgaBuilder& TgaBuilder::Size(uint16_t w, uint16_t h) {
    width = w;
    height = h;
    return *this;
}

TgaBuilder& TgaBuilder::Depth(uint8_t bits) {
    depth = bits;
    return *this;
}

TgaBuilder& TgaBuilder::Desc(uint8_t value) {
    descriptor = value;
    return *this;
}

TgaBuilder& TgaBuilder::Id(uint8_t count) {
    // Sets the header's count alone; the id bytes themselves must come first in the body.
    idLength = count;
    return *this;
}

TgaBuilder& TgaBuilder::Origin(uint16_t x, uint16_t y) {
    xOrigin = x;
    yOrigin = y;
    return *this;
}

TgaBuilder& TgaBuilder::Body(const Bytes& bytes) {
    body.insert(body.end(), bytes.begin(), bytes.end());
    return *this;
}

TgaBuilder& TgaBuilder::Colors(const std::vector<CColor>& colors, uint8_t bits) {
    for (CColor color : colors) {
        AppendColor(&body, color, bits);
    }
    return *this;
}

Bytes TgaBuilder::Build(size_t size) const {
    Bytes out = {idLength, colorMapType, imageType};
    AppendValue(&out, first, 2);
    AppendValue(&out, length, 2);
    out.push_back(entrySize);
    for (uint16_t value : {xOrigin, yOrigin, width, height}) {
        AppendValue(&out, value, 2);
    }
    out.push_back(depth);
    out.push_back(descriptor);
    out.insert(out.end(), body.begin(), body.end());
    // Cuts the file short, even inside its 18-byte header, but never pads it.
    if (size < out.size()) {
        out.resize(size);
    }
    return out;
}
