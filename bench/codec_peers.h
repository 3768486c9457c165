#pragma once
// The readers and writers the codec benchmark sets side by side: ours,
// stb_image and stb_image_write, SDL_image and FreeImage, each behind one
// call, with the pictures in the layouts they take and give.

#include "bench/codec_inputs.h"

#include <FreeImage.h>
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

enum Lib { kOurs, kStb, kSdl, kFreeImage, kLibs };
const char* const kLibNames[kLibs] = {"ours", "stb_image", "SDL_image", "FreeImage"};

// One library's decoded picture in its own layout, as a user gets it: ours
// as CColor, stb_image as RGBA, SDL_image converted to ARGB8888, FreeImage
// converted to 32 bits (bottom row first).
struct Loaded {
    Lib lib = kOurs;
    int32_t width = 0, height = 0;
    CColor* ours = nullptr;
    unsigned char* stb = nullptr;
    SDL_Surface* sdl = nullptr;
    FIBITMAP* fi = nullptr;

    bool Ok() const;
    void Release();
    CColor Pixel(int32_t x, int32_t y) const;
};

// Null pointers in the result when the library refuses the file.
Loaded Load(Lib lib, const char* path);

// Empty when `loaded` shows `expected`; else what differs. With `levels5`
// the colour channels are compared as 5-bit levels, for the 16-bit files
// whose levels each library widens its own way.
std::string Compare(const Loaded& loaded, const Picture& expected, bool levels5);

// Encoders: each gets the picture in the layout it takes, made beforehand.
enum Writer { kWriteOurs, kWriteStb, kWriteFreeImage, kWriters };
const char* const kWriterNames[kWriters] = {"ours", "stbi_write_tga", "FreeImage"};

struct EncodeInput {
    const Picture* picture = nullptr;
    std::vector<uint8_t> rgba;
    FIBITMAP* dib = nullptr;
};

// `picture` in every writer's layout; `dib` is the caller's to unload.
EncodeInput MakeEncodeInput(const Picture& picture);

// False when the writer reports a failure.
bool Save(Writer writer, const EncodeInput& in, const char* path, bool rle);
