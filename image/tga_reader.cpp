// TGA reader: header checks, colour map, raw and run-length pixel data.

#include "image/tga.h"

#include "image/huge_pages.h"
#include "image/stream_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

CTGA g_tga;

namespace {

const uint8_t kRunBit = 0x80;
const int32_t kMaxPacket = 128;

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

// Reads and checks the packets that cover `total` pixels without keeping
// them, through a small scratch area: a file too short for its header then
// fails with the line a full decode gives, before the picture is allocated.
void WalkPackets(FileHandle* handle, uint64_t total, int32_t pixelSize) {
    uint8_t scratch[kMaxPacket * 4];
    uint64_t fill = 0;
    while (fill < total) {
        uint8_t packet = g_file.ReadU8(handle);
        int32_t count = (packet & 0x7F) + 1;
        if (fill + uint64_t(count) > total) {
            g_tga.Fail("Wrong format", handle);
        }
        size_t bytes = (packet & kRunBit) == 0 ? size_t(count) * size_t(pixelSize) : pixelSize;
        g_file.Read(handle, scratch, bytes);
        fill += uint64_t(count);
    }
}

// The result array, from the C++ array allocator so that the caller frees it
// with delete[]. It is left unconstructed, since the reader stores every one
// of its pixels: constructing it would touch every page before the huge-page
// advice could take effect, and write it twice.
CColor* AllocatePixels(uint64_t count, FileHandle* handle) {
    // delete[] on memory that no new-expression constructed is right only for
    // a type with no destructor to run, and so no array cookie in front of the
    // array; and pixels stored as bytes need a trivially copyable type.
    static_assert(std::is_trivially_destructible<CColor>::value &&
                      std::is_trivially_copyable<CColor>::value,
                  "the result array is raw memory that the caller frees with delete[]");
    size_t bytes = CheckedSize(count * sizeof(CColor), handle);
    void* memory = ::operator new[](bytes, std::nothrow);
    if (memory == nullptr) {
        g_tga.Fail("Out of memory", handle);
    }
    tga_pages::AdviseHugePages(memory, bytes);
    return static_cast<CColor*>(memory);
}

// The result row that stored row i (in file order) becomes.
CColor* ResultRow(const TGAHeader* header, CColor* result, size_t i) {
    size_t y = header->bottomOrigin != 0 ? header->height - 1 - i : i;
    return result + y * header->width;
}

// The packed values of a row wait in the tail of the row's own result
// memory: `width` values of `pixelSize` bytes end where the row ends. No
// buffer of the whole picture is needed, and the values are converted where
// they lie.
uint8_t* PackedTail(CColor* row, size_t width, int32_t pixelSize) {
    return reinterpret_cast<uint8_t*>(row) + (sizeof(CColor) - size_t(pixelSize)) * width;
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

// A pixel value of Size bytes, little-endian.
template <int32_t Size> uint32_t Value(const uint8_t* p) {
    uint32_t value = 0;
    for (int32_t k = 0; k < Size; ++k) {
        value |= uint32_t(p[k]) << (8 * k);
    }
    return value;
}

// Converts the row whose packed values fill its tail (see PackedTail), front
// to back, in place. This is exact: value j is fetched before pixel j is
// stored, and that store (bytes 4j to 4j + 3 of the row) ends before value
// j + 1 begins, at (4 - Size) * width + Size * (j + 1), for every j < width;
// so no value is overwritten before it is read.
template <int32_t Size, typename Convert>
void ConvertInPlace(CColor* row, size_t width, Convert convert) {
    const uint8_t* in = PackedTail(row, width, Size);
    for (size_t j = 0; j < width; ++j, in += Size) {
        Store(row + j, convert(in));
    }
}

// 24-bit true colour in place, as above, fetching each value with one 32-bit
// load whose fourth byte belongs to value j + 1: still unread and not yet
// overwritten, by the same argument. The last value has no successor inside
// the row and is fetched bytewise.
void ConvertTrue24InPlace(CColor* row, size_t width) {
    if (width == 0) {
        return;
    }
#if defined(EARTH_LITTLE_ENDIAN)
    const uint8_t* in = PackedTail(row, width, 3);
    for (size_t j = 0; j + 1 < width; ++j, in += 3) {
        uint32_t word;
        memcpy(&word, in, sizeof word);
        Store(row + j, word | 0xFF000000u);
    }
    Store(row + width - 1, 0xFF000000u | Value<3>(in));
#else
    ConvertInPlace<3>(row, width, [](const uint8_t* p) { return 0xFF000000u | Value<3>(p); });
#endif
}

// Colour-mapped values; false when one lies outside the map. Such a pixel is
// left black and the file is rejected once all of it has been read, so that
// a file that is also cut short still reports the read error first.
template <int32_t Size>
bool ConvertMappedInPlace(CColor* row, size_t width, const TGAHeader* header,
                          const CColor* colorMap) {
    const uint32_t first = header->colorMapFirstEntry;
    const uint32_t length = header->colorMapLength;
    bool inRange = true;
    ConvertInPlace<Size>(row, width, [&](const uint8_t* p) {
        // A value below the first entry wraps to an index far beyond the map.
        uint32_t index = Value<Size>(p) - first;
        if (index >= length) {
            inRange = false;
            return 0xFF000000u;
        }
        return ColorWord(colorMap[index]);
    });
    return inRange;
}

template <int32_t Size> void ConvertGreyInPlace(CColor* row, size_t width) {
    if constexpr (Size == 2) {
        // Grey with alpha, as other tools write it: the level first, then alpha.
        ConvertInPlace<2>(row, width,
                          [](const uint8_t* p) { return uint32_t(p[1]) << 24 | p[0] * 0x010101u; });
    } else {
        // The grey level is the most significant byte, the last one stored.
        ConvertInPlace<Size>(
            row, width, [](const uint8_t* p) { return 0xFF000000u | p[Size - 1] * 0x010101u; });
    }
}

// Calls `work` with the pixel size, 1 to 4, as a compile-time constant, so
// that each size gets a loop of its own.
template <typename Work> auto WithPixelSize(int32_t pixelSize, Work work) {
    switch (pixelSize) {
    case 1:
        return work(std::integral_constant<int32_t, 1>());
    case 2:
        return work(std::integral_constant<int32_t, 2>());
    case 3:
        return work(std::integral_constant<int32_t, 3>());
    default:
        return work(std::integral_constant<int32_t, 4>());
    }
}

// One row from its packed tail to pixels in their place; false when a colour
// index lies outside the map.
bool ConvertRow(const TGAHeader* header, CColor* row, const CColor* colorMap) {
    const size_t width = header->width;
    const int32_t pixelSize = PixelSize(header);
    bool inRange = true;
    switch (header->imageType & ~8) {
    case 1:
        inRange = WithPixelSize(pixelSize, [&](auto size) {
            return ConvertMappedInPlace<decltype(size)::value>(row, width, header, colorMap);
        });
        break;
    case 2:
        switch (pixelSize) {
        case 2:
            ConvertInPlace<2>(row, width, [](const uint8_t* p) { return Word16(Value<2>(p)); });
            break;
        case 3:
            ConvertTrue24InPlace(row, width);
            break;
        case 4:
            // Stored blue, green, red, alpha: the member order of CColor, so
            // the bytes read into the row already are its pixels.
            break;
        default:
            // Depth 8 has no true-colour meaning: the pixels are opaque black.
            std::fill(row, row + width, CColor());
            break;
        }
        break;
    default:
        WithPixelSize(pixelSize,
                      [&](auto size) { ConvertGreyInPlace<decltype(size)::value>(row, width); });
        break;
    }
    if (header->rightToLeft != 0) {
        // Converted in file order, then turned: the row is still in cache.
        std::reverse(row, row + width);
    }
    return inRange;
}

// Copies of the run value into `count` values of Size bytes; a fixed size
// lets each copy compile to a few moves.
template <int32_t Size> void Repeat(uint8_t* out, size_t count, const uint8_t* runPixel) {
    if constexpr (Size == 1) {
        memset(out, runPixel[0], count);
    } else {
        // A copy of its own, which the stores into `out` cannot alias.
        uint8_t value[Size];
        memcpy(value, runPixel, Size);
        for (size_t k = 0; k < count; ++k) {
            memcpy(out + k * Size, value, Size);
        }
    }
}

void RepeatRunPixel(uint8_t* out, size_t count, const uint8_t* runPixel, int32_t pixelSize) {
    WithPixelSize(pixelSize,
                  [&](auto size) { Repeat<decltype(size)::value>(out, count, runPixel); });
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
    // Run-length packets are read a few bytes at a time, and each refill of
    // the stream is a system call.
    char* streamBuffer = tga_stream::UseLargeBuffer(handle);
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
    tga_stream::ReleaseLargeBuffer(streamBuffer);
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

// `buffer` is the result array: the packed values of each stored row go to
// the tail of that row's own result memory (see PackedTail), where
// CTGA::ReadPixels converts them. Packets run on across rows.
void CTGA::ReadRLE(FileHandle* handle, const TGAHeader* header, uint8_t* buffer,
                   int32_t pixelSize) {
    CColor* result = reinterpret_cast<CColor*>(buffer);
    const size_t width = header->width;
    const uint64_t total = uint64_t(width) * header->height;
    uint64_t fill = 0;
    size_t row = 0;    // stored row being filled
    size_t column = 0; // values already in it
    uint8_t* tail = nullptr;
    // The value of the run packet being expanded; no pixel value is longer.
    uint8_t runPixel[4];
    while (fill < total) {
        uint8_t packet = g_file.ReadU8(handle);
        size_t count = size_t(packet & 0x7F) + 1;
        if (fill + count > total) {
            Fail("Wrong format", handle);
        }
        bool run = (packet & kRunBit) != 0;
        if (run) {
            // Byte by byte: one read of pixelSize bytes unrolls, in gcc's
            // eyes, into stores past the four the header check allows.
            for (int32_t k = 0; k < pixelSize; ++k) {
                runPixel[k] = g_file.ReadU8(handle);
            }
        }
        fill += count;
        while (count > 0) {
            if (column == 0) {
                tail = PackedTail(ResultRow(header, result, row), width, pixelSize);
            }
            size_t n = std::min(count, width - column);
            uint8_t* out = tail + column * size_t(pixelSize);
            if (run) {
                RepeatRunPixel(out, n, runPixel, pixelSize);
            } else {
                g_file.Read(handle, out, n * size_t(pixelSize));
            }
            count -= n;
            column += n;
            if (column == width) {
                column = 0;
                ++row;
            }
        }
    }
}

CColor* CTGA::ReadPixels(FileHandle* handle, const TGAHeader* header, const CColor* colorMap) {
    const int32_t pixelSize = PixelSize(header);
    const size_t width = header->width;
    const size_t height = header->height;
    const uint64_t count = uint64_t(width) * height;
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
            WalkPackets(handle, count, pixelSize);
            g_file.Seek(handle, start, SEEK_SET);
        }
    }

    CColor* result = AllocatePixels(count, handle);
    if (rle) {
        ReadRLE(handle, header, reinterpret_cast<uint8_t*>(result), pixelSize);
    }
    bool inRange = true;
    for (size_t i = 0; i < height; ++i) {
        CColor* row = ResultRow(header, result, i);
        if (!rle) {
            // Each raw row is read straight into its place.
            g_file.Read(handle, PackedTail(row, width, pixelSize), width * size_t(pixelSize));
        }
        inRange = ConvertRow(header, row, colorMap) && inRange;
    }
    if (!inRange) {
        Fail("Wrong format", handle);
    }
    return result;
}
