#include "image/tga.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CTGA g_tga;

namespace {

// The value of the run packet being expanded; no pixel value is longer.
uint8_t g_runPixel[4];

const uint8_t kRunBit = 0x80;
const int32_t kMaxPacket = 128;
// Bytes behind the packed values, for the 32-bit fetch of the last one.
const uint64_t kSlack = 3;

bool IsColorMapped(const TGAHeader* header) {
    return (header->imageType & ~8) == 1;
}

int32_t PixelSize(const TGAHeader* header) {
    return (header->pixelDepth + 7) / 8;
}

// A 5-bit level widened by a shift alone, so 31 gives 248.
uint8_t Level5(uint32_t value, int shift) {
    return uint8_t(((value >> shift) & 0x1F) * 8);
}

// A 16-bit value as the word 0xAARRGGBB; bit 15 carries no colour.
uint32_t Word16(uint32_t value) {
    return 0xFF000000u | uint32_t(Level5(value, 10)) << 16 | uint32_t(Level5(value, 5)) << 8 |
           Level5(value, 0);
}

// Byte counts beyond size_t cannot be allocated, so they count as memory
// exhaustion.
size_t CheckedSize(uint64_t count, FileHandle* handle) {
    if (uint64_t(size_t(count)) != count) {
        g_tga.Fail("Out of memory", handle);
    }
    return size_t(count);
}

// Fills `bytes` bytes with copies of the run value; a fixed size lets each
// copy compile to a few moves.
template <size_t Size> void Repeat(uint8_t* out, size_t bytes) {
    // A local copy, which the stores into `out` cannot alias.
    uint8_t value[Size];
    memcpy(value, g_runPixel, Size);
    for (size_t k = 0; k < bytes; k += Size) {
        memcpy(out + k, value, Size);
    }
}

// Decodes run-length packets covering `total` bytes into `buffer`; with a
// null buffer the packets are only read and checked, through a small scratch
// area, so that a file too short for its header fails with the same line a
// full decode would give without the picture ever being allocated.
void DecodePackets(FileHandle* handle, uint8_t* buffer, uint64_t total, int32_t pixelSize) {
    uint8_t scratch[kMaxPacket * 4];
    uint64_t fill = 0;
    while (fill < total) {
        uint8_t packet = g_file.ReadU8(handle);
        int32_t count = (packet & 0x7F) + 1;
        size_t bytes = size_t(count) * size_t(pixelSize);
        if (fill + bytes > total) {
            g_tga.Fail("Wrong format", handle);
        }
        uint8_t* out = buffer != nullptr ? buffer + fill : nullptr;
        if ((packet & kRunBit) == 0) {
            g_file.Read(handle, out != nullptr ? out : scratch, bytes);
        } else {
            g_file.Read(handle, g_runPixel, size_t(pixelSize));
            if (out != nullptr) {
                switch (pixelSize) {
                case 1:
                    memset(out, g_runPixel[0], bytes);
                    break;
                case 2:
                    Repeat<2>(out, bytes);
                    break;
                case 3:
                    Repeat<3>(out, bytes);
                    break;
                default:
                    Repeat<4>(out, bytes);
                    break;
                }
            }
        }
        fill += bytes;
    }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define EARTH_LITTLE_ENDIAN 1
#endif

// The word 0xAARRGGBB into one pixel; on a little-endian host that is the
// memory order of CColor, so that it takes one store instead of four.
inline void Store(CColor* out, uint32_t word) {
#if defined(EARTH_LITTLE_ENDIAN)
    memcpy(static_cast<void*>(out), &word, sizeof word);
#else
    *out = CColor(word);
#endif
}

// One pass over the packed values in file order, placing each converted
// pixel by the origin flags. The pixel size is a template argument so that
// each (type, size) pair gets its own tight loop.
template <int32_t Size, typename Convert>
void ConvertPixels(const TGAHeader* header, const uint8_t* packed, CColor* result,
                   Convert convert) {
    const size_t width = header->width;
    const size_t height = header->height;
    for (size_t i = 0; i < height; ++i) {
        size_t y = header->bottomOrigin ? height - 1 - i : i;
        CColor* row = result + y * width;
        const uint8_t* in = packed + i * width * Size;
        if (header->rightToLeft) {
            CColor* out = row + width;
            for (size_t j = 0; j < width; ++j, in += Size) {
                Store(--out, convert(in));
            }
        } else {
            for (size_t j = 0; j < width; ++j, in += Size) {
                Store(row + j, convert(in));
            }
        }
    }
}

// A pixel value, little-endian. The packed buffer carries slack behind its
// last value, so that every value can be fetched with one 32-bit load.
template <int32_t Size> uint32_t Value(const uint8_t* p) {
#if defined(EARTH_LITTLE_ENDIAN)
    uint32_t word;
    memcpy(&word, p, sizeof word);
    if constexpr (Size < 4) {
        word &= (1u << (8 * Size)) - 1;
    }
    return word;
#else
    uint32_t value = 0;
    for (int32_t k = 0; k < Size; ++k) {
        value |= uint32_t(p[k]) << (8 * k);
    }
    return value;
#endif
}

template <int32_t Size>
void ConvertMapped(const TGAHeader* header, const uint8_t* packed, CColor* result,
                   const CColor* colorMap, FileHandle* handle) {
    const uint32_t first = header->colorMapFirstEntry;
    const uint32_t length = header->colorMapLength;
    ConvertPixels<Size>(header, packed, result, [=](const uint8_t* p) {
        uint32_t value = Value<Size>(p);
        uint32_t index = value - first;
        if (value < first || index >= length) {
            g_tga.Fail("Wrong format", handle);
        }
        return ColorWord(colorMap[index]);
    });
}

template <int32_t Size>
void ConvertGrey(const TGAHeader* header, const uint8_t* packed, CColor* result) {
    if constexpr (Size == 2) {
        // Grey with alpha, as other tools write it: the level first, then alpha.
        ConvertPixels<2>(header, packed, result,
                         [](const uint8_t* p) { return uint32_t(p[1]) << 24 | p[0] * 0x010101u; });
    } else {
        // The grey level is the most significant byte, the last one stored.
        ConvertPixels<Size>(header, packed, result,
                            [](const uint8_t* p) { return 0xFF000000u | p[Size - 1] * 0x010101u; });
    }
}

void ConvertTrueColor(const TGAHeader* header, const uint8_t* packed, CColor* result,
                      int32_t pixelSize) {
    switch (pixelSize) {
    case 2:
        ConvertPixels<2>(header, packed, result,
                         [](const uint8_t* p) { return Word16(Value<2>(p)); });
        break;
    case 3:
        ConvertPixels<3>(header, packed, result,
                         [](const uint8_t* p) { return 0xFF000000u | Value<3>(p); });
        break;
    case 4:
        if (!header->rightToLeft) {
            // Stored blue, green, red, alpha: already the memory order of CColor.
            const size_t width = header->width;
            const size_t height = header->height;
            for (size_t i = 0; i < height; ++i) {
                size_t y = header->bottomOrigin ? height - 1 - i : i;
                memcpy(static_cast<void*>(result + y * width), packed + i * width * 4, width * 4);
            }
        } else {
            ConvertPixels<4>(header, packed, result, [](const uint8_t* p) { return Value<4>(p); });
        }
        break;
    default:
        // Depth 8 has no true-colour meaning: the pixels stay opaque black.
        break;
    }
}

} // namespace

void CTGA::Fail(const char* message, FileHandle* handle) {
    printf("TGA %s : %s\n", handle->path, message);
    g_file.Close(handle);
    exit(1);
}

void CTGA::ReadHeader(FileHandle* handle, TGAHeader* header) {
    header->idLength = g_file.ReadU8(handle);
    header->colorMapType = g_file.ReadU8(handle);
    if (header->colorMapType > 1) {
        Fail("Wrong format", handle);
    }
    header->imageType = g_file.ReadU8(handle);
    int baseType = header->imageType & ~8;
    if (baseType < 1 || baseType > 3) {
        Fail("Wrong format", handle);
    }
    header->colorMapFirstEntry = g_file.ReadU16(handle);
    header->colorMapLength = g_file.ReadU16(handle);
    header->colorMapEntrySize = g_file.ReadU8(handle);
    uint8_t entrySize = header->colorMapEntrySize;
    if (header->colorMapType == 1 && header->colorMapLength != 0 && entrySize != 15 &&
        entrySize != 16 && entrySize != 24 && entrySize != 32) {
        Fail("Wrong format", handle);
    }
    header->xOrigin = g_file.ReadU16(handle);
    header->yOrigin = g_file.ReadU16(handle);
    header->width = g_file.ReadU16(handle);
    header->height = g_file.ReadU16(handle);
    header->pixelDepth = g_file.ReadU8(handle);
    uint8_t depth = header->pixelDepth;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        Fail("Wrong format", handle);
    }
    uint8_t descriptor = g_file.ReadU8(handle);
    if ((descriptor & 0xC0) != 0) {
        Fail("Wrong format", handle);
    }
    header->alphaBits = descriptor & 0x0F;
    if (header->alphaBits != 0 && header->alphaBits != 1 && header->alphaBits != 8) {
        Fail("Wrong format", handle);
    }
    header->rightToLeft = (descriptor & 0x10) != 0 ? 1 : 0;
    header->bottomOrigin = (descriptor & 0x20) == 0 ? 1 : 0;
    if (IsColorMapped(header) && header->colorMapLength == 0) {
        Fail("Wrong format", handle);
    }
}

CColor* CTGA::Load(const char* path, int32_t* width, int32_t* height) {
    FileHandle* handle = g_file.Open(path, "rb");
    TGAHeader header;
    ReadHeader(handle, &header);
    if (header.idLength != 0) {
        g_file.Seek(handle, header.idLength, SEEK_CUR);
    }
    CColor* colorMap = ReadColorMap(handle, &header);
    CColor* pixels = ReadPixels(handle, &header, colorMap);
    *width = header.width;
    *height = header.height;
    delete[] colorMap;
    g_file.Close(handle);
    return pixels;
}

CColor* CTGA::ReadColorMap(FileHandle* handle, const TGAHeader* header) {
    uint8_t entrySize = header->colorMapEntrySize;
    if (!IsColorMapped(header)) {
        g_file.Seek(handle, int32_t(header->colorMapLength) * ((entrySize + 7) / 8), SEEK_CUR);
        return nullptr;
    }
    // Reachable with colour map type 0, which the header check lets through
    // with any entry size; such a map cannot be told apart from pixel data.
    if (entrySize != 15 && entrySize != 16 && entrySize != 24 && entrySize != 32) {
        Fail("Wrong format", handle);
    }
    CColor* colorMap = new (std::nothrow) CColor[header->colorMapLength];
    if (colorMap == nullptr) {
        Fail("Out of memory", handle);
    }
    for (uint32_t k = 0; k < header->colorMapLength; ++k) {
        if (entrySize <= 16) {
            colorMap[k] = CColor(Word16(g_file.ReadU16(handle)));
        } else {
            uint8_t blue = g_file.ReadU8(handle);
            uint8_t green = g_file.ReadU8(handle);
            uint8_t red = g_file.ReadU8(handle);
            uint8_t alpha = entrySize == 32 ? g_file.ReadU8(handle) : 255;
            colorMap[k] = CColor(red, green, blue, alpha);
        }
    }
    return colorMap;
}

void CTGA::ReadRLE(FileHandle* handle, const TGAHeader* header, uint8_t* buffer,
                   int32_t pixelSize) {
    uint64_t total = uint64_t(header->width) * header->height * uint64_t(pixelSize);
    DecodePackets(handle, buffer, total, pixelSize);
}

CColor* CTGA::ReadPixels(FileHandle* handle, const TGAHeader* header, const CColor* colorMap) {
    const int32_t pixelSize = PixelSize(header);
    const uint64_t count = uint64_t(header->width) * header->height;
    const uint64_t packedBytes = count * uint64_t(pixelSize);
    const bool rle = (header->imageType & 8) != 0;

    // A file too short for the picture its header announces cannot give one;
    // finding that out first keeps a tiny file from allocating gigabytes.
    int64_t remaining = g_file.Remaining(handle);
    if (remaining >= 0) {
        uint64_t least =
            rle ? (count + kMaxPacket - 1) / kMaxPacket * uint64_t(1 + pixelSize) : packedBytes;
        if (uint64_t(remaining) < least) {
            if (!rle) {
                g_file.Fail("Error while reading file", handle);
            }
            // Each packet covers at most 128 pixels in at least 1 + pixel size
            // bytes, so this walk ends in a failure; were it ever to get
            // through, the real decode below starts again from here.
            int32_t start = g_file.Tell(handle);
            DecodePackets(handle, nullptr, packedBytes, pixelSize);
            g_file.Seek(handle, start, SEEK_SET);
        }
    }

    CColor* result = new (std::nothrow) CColor[CheckedSize(count, handle)];
    uint8_t* packed = new (std::nothrow) uint8_t[CheckedSize(packedBytes + kSlack, handle)];
    if (result == nullptr || packed == nullptr) {
        Fail("Out of memory", handle);
    }
    memset(packed + packedBytes, 0, kSlack);
    if (rle) {
        ReadRLE(handle, header, packed, pixelSize);
    } else {
        g_file.Read(handle, packed, size_t(packedBytes));
    }

    switch (header->imageType & ~8) {
    case 1:
        switch (pixelSize) {
        case 1:
            ConvertMapped<1>(header, packed, result, colorMap, handle);
            break;
        case 2:
            ConvertMapped<2>(header, packed, result, colorMap, handle);
            break;
        case 3:
            ConvertMapped<3>(header, packed, result, colorMap, handle);
            break;
        default:
            ConvertMapped<4>(header, packed, result, colorMap, handle);
            break;
        }
        break;
    case 2:
        ConvertTrueColor(header, packed, result, pixelSize);
        break;
    default:
        switch (pixelSize) {
        case 1:
            ConvertGrey<1>(header, packed, result);
            break;
        case 2:
            ConvertGrey<2>(header, packed, result);
            break;
        case 3:
            ConvertGrey<3>(header, packed, result);
            break;
        default:
            ConvertGrey<4>(header, packed, result);
            break;
        }
        break;
    }
    delete[] packed;
    return result;
}

// Writer: 32-bit true colour, bottom row first, raw or run-length.

namespace {

const int32_t kMaxSide = 65535; // the header keeps 16 bits of each size

bool SameColor(CColor a, CColor b) {
    return ColorWord(a) == ColorWord(b);
}

void WriteRaw(CTGA& tga, FileHandle* handle, const CColor* first, int32_t count) {
    g_file.WriteU8(handle, uint8_t(count - 1));
    for (int32_t k = 0; k < count; ++k) {
        tga.WritePixel(handle, first[k]);
    }
}

} // namespace

void CTGA::Save(const char* path, int32_t width, int32_t height, const CColor* pixels, bool rle) {
    // Refused before opening, so that a file of that name is left as it was.
    if (width < 0 || width > kMaxSide || height < 0 || height > kMaxSide ||
        (rle && width <= 0 && height >= 1)) {
        g_file.Fail("Image size not supported", path);
    }
    FileHandle* handle = g_file.Open(path, "wb");
    WriteHeader(handle, width, height, rle);
    WriteRows(handle, width, height, pixels, rle);
    g_file.Close(handle);
}

void CTGA::WriteHeader(FileHandle* handle, int32_t width, int32_t height, bool rle) {
    g_file.WriteU8(handle, 0);            // idLength
    g_file.WriteU8(handle, 0);            // colorMapType
    g_file.WriteU8(handle, rle ? 10 : 2); // imageType
    g_file.WriteU16(handle, 0);           // colorMapFirstEntry
    g_file.WriteU16(handle, 0);           // colorMapLength
    g_file.WriteU8(handle, 0);            // colorMapEntrySize
    g_file.WriteU16(handle, 0);           // xOrigin
    g_file.WriteU16(handle, 0);           // yOrigin
    g_file.WriteU16(handle, uint16_t(width));
    g_file.WriteU16(handle, uint16_t(height));
    g_file.WriteU8(handle, 32); // pixelDepth
    g_file.WriteU8(handle, 8);  // 8 alpha bits, bottom row first, left to right
}

// Flattened so that the one-byte writes of every pixel inline into the row
// loops rather than costing a call per pixel.
[[gnu::flatten]] void CTGA::WriteRows(FileHandle* handle, int32_t width, int32_t height,
                                      const CColor* pixels, bool rle) {
    if (height <= 0) {
        return;
    }
    // 65535 x 65535 pixels do not fit a 32-bit index.
    const CColor* row = pixels + ptrdiff_t(height - 1) * width;
    for (int32_t y = 0; y < height; ++y) {
        if (rle) {
            WriteRLERow(handle, row, width);
        } else {
            for (int32_t x = 0; x < width; ++x) {
                WritePixel(handle, row[x]);
            }
        }
        row -= width;
    }
}

// One pass, holding only the mode, L (first literal not yet written) and G
// (first pixel of the current group).
[[gnu::flatten]] void CTGA::WriteRLERow(FileHandle* handle, const CColor* row, int32_t count) {
    bool runMode = false;
    int32_t literal = 0; // L
    int32_t group = 0;   // G
    for (int32_t i = 1; i <= count; ++i) {
        if (!runMode) {
            if (i == count) {
                while (literal < count) {
                    int32_t n = count - literal < kMaxPacket ? count - literal : kMaxPacket;
                    WriteRaw(*this, handle, row + literal, n);
                    literal += n;
                }
                return;
            }
            if (!SameColor(row[i], row[group])) {
                group = i;
            }
            if (i - group == 2) {
                if (group > literal) {
                    WriteRaw(*this, handle, row + literal, group - literal);
                }
                runMode = true;
            } else if (group - literal >= kMaxPacket) {
                WriteRaw(*this, handle, row + literal, kMaxPacket);
                literal += kMaxPacket;
            }
        } else {
            if (i < count && SameColor(row[i], row[group]) && i - group < kMaxPacket) {
                continue;
            }
            g_file.WriteU8(handle, uint8_t(0x80 + (i - group) - 1));
            WritePixel(handle, row[group]);
            literal = group = i;
            runMode = false;
            if (i == count) {
                return;
            }
        }
    }
}

void CTGA::WritePixel(FileHandle* handle, CColor color) {
    uint32_t word = ColorWord(color);
    g_file.WriteU8(handle, uint8_t(word));       // blue
    g_file.WriteU8(handle, uint8_t(word >> 8));  // green
    g_file.WriteU8(handle, uint8_t(word >> 16)); // red
    g_file.WriteU8(handle, uint8_t(word >> 24)); // alpha
}
