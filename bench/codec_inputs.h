#pragma once
// The codec benchmark's inputs: photo-like and flat pictures made from a
// formula, and the TGA files of every kind it times that hold them.

#include "display/color.h"
#include "support/tga_builder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<CColor> pixels; // top row first
    CColor& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Photo-like: smooth fields with a few levels of noise on every pixel, so that
// neighbours rarely repeat. With `flat` set, a sea of one colour and ice
// blocks cover most of it, as on a map of the Earth.
Picture MakePicture(int32_t width, int32_t height, bool flat);

enum Kind { kRaw24, kRaw32, kRle24, kRle32, kMapped8, kRleMapped8, kGrey8, kRleGrey8, kTrue16 };

struct KindInfo {
    const char* name;
    uint8_t imageType, depth, descriptor;
};

const KindInfo kKinds[] = {
    {"raw 24", 2, 24, 0x00},  {"raw 32", 2, 32, 0x08},     {"rle 24", 10, 24, 0x00},
    {"rle 32", 10, 32, 0x08}, {"cmap 8", 1, 8, 0x00},      {"rle cmap 8", 9, 8, 0x00},
    {"grey 8", 3, 8, 0x00},   {"rle grey 8", 11, 8, 0x00}, {"raw 16", 2, 16, 0x00},
};

// The file of `kind` made from `source` (run-length rows each encoded by
// itself), and in `expected` the picture it holds: the source as far as the
// kind can store it.
Bytes FileBytes(const Picture& source, Kind kind, Picture* expected);

// Ends the benchmark with status 2 when the file cannot be written whole.
void WriteFile(const std::string& path, const Bytes& bytes);
