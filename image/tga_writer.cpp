// TGA writer: 32-bit true colour, bottom row first, raw or run-length.

#include "image/tga.h"

#include "image/stream_buffer.h"

#include <cstddef>
#include <cstdio>

namespace {

const int32_t kMaxPacket = 128;
const int32_t kMaxSide = 65535; // the header keeps 16 bits of each size
const size_t kHeaderBytes = 18;

bool SameColor(CColor a, CColor b) {
    return ColorWord(a) == ColorWord(b);
}

// Pixels go out as their value bytes blue, green, red, alpha, which is the
// member order of CColor (four bytes, no padding), on any host: so a run of
// them is written as it lies in the caller's array, in one checked write that
// puts the same bytes in the file as a WritePixel per pixel would.
void WritePixels(FileHandle* handle, const CColor* first, int32_t count) {
    g_file.Write(handle, first, size_t(count) * sizeof(CColor));
}

void WriteRaw(FileHandle* handle, const CColor* first, int32_t count) {
    g_file.WriteU8(handle, uint8_t(count - 1));
    WritePixels(handle, first, count);
}

} // namespace

void CTGA::Save(const char* path, int32_t width, int32_t height, const CColor* pixels, bool rle) {
    // Refused before opening, so that a file of that name is left as it was.
    if (width < 0 || width > kMaxSide || height < 0 || height > kMaxSide ||
        (rle && width <= 0 && height >= 1)) {
        g_file.Fail("Image size not supported", path);
    }
    // Written beside and renamed over the old file at the close, so that a
    // save that fails leaves the old picture whole.
    FileHandle* handle = g_file.OpenReplacing(path);
    // The large stream buffer only for files that certainly outgrow it, so
    // that a failing disk is met by the same write, and reported by the same
    // line, as with the default buffer. The bytes written are the same either
    // way.
    uint64_t rows = uint64_t(height);
    uint64_t least =
        kHeaderBytes +
        (rle ? rows * ((uint64_t(width) + kMaxPacket - 1) / kMaxPacket) * (1 + sizeof(CColor))
             : rows * uint64_t(width) * sizeof(CColor));
    char* streamBuffer =
        least > tga_stream::kBufferBytes ? tga_stream::UseLargeBuffer(handle) : nullptr;
    WriteHeader(handle, width, height, rle);
    WriteRows(handle, width, height, pixels, rle);
    g_file.Close(handle);
    // After the close, which flushes the buffer.
    tga_stream::ReleaseLargeBuffer(streamBuffer);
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

// Flattened so that the one-byte writes of the run packets inline into the
// row loops rather than costing a call per packet.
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
        } else if (width > 0) {
            WritePixels(handle, row, width);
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
                    WriteRaw(handle, row + literal, n);
                    literal += n;
                }
                return;
            }
            if (!SameColor(row[i], row[group])) {
                group = i;
            }
            if (i - group == 2) {
                if (group > literal) {
                    WriteRaw(handle, row + literal, group - literal);
                }
                runMode = true;
            } else if (group - literal >= kMaxPacket) {
                WriteRaw(handle, row + literal, kMaxPacket);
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
