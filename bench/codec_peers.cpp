/*
 * Reads and writes TGA files through several libraries and checks what they decode. Load fills the
 * one pointer of Loaded that belongs to `lib`, Pixel goes by `lib` to undo that library's layout,
 * and Compare works on the colours Pixel gives. For writing, MakeEncodeInput prepares the layouts
 * beforehand and Save picks one.
 */
#include "bench/codec_peers.h"

#include "image/tga.h"

#include <SDL_image.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>

bool Loaded::Ok() const {
    return ours != nullptr || stb != nullptr || sdl != nullptr || fi != nullptr;
}

// Each block is freed the way its library requires. The reset at the end nulls the pointers, so a
// second call frees nothing twice.
void Loaded::Release() {
    delete[] ours;
    stbi_image_free(stb);
    if (sdl != nullptr) {
        SDL_FreeSurface(sdl);
    }
    if (fi != nullptr) {
        FreeImage_Unload(fi);
    }
    *this = Loaded();
}

CColor Loaded::Pixel(int32_t x, int32_t y) const {
    switch (lib) {
    case kOurs:
        return ours[size_t(y) * size_t(width) + size_t(x)];
    case kStb: {
        const unsigned char* p = stb + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return CColor(p[0], p[1], p[2], p[3]);
    }
    case kSdl: {
        uint32_t word;
        // `pitch` counts bytes and may exceed width * 4 where rows are padded. ARGB8888 is a
        // packed native word, so the four bytes are copied out as one.
        memcpy(&word,
               static_cast<const uint8_t*>(sdl->pixels) + size_t(y) * sdl->pitch + size_t(x) * 4,
               4);
        return CColor(word);
    }
    default: {
        const BYTE* p = FreeImage_GetScanLine(fi, height - 1 - y) + size_t(x) * 4;
        return CColor(p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], p[FI_RGBA_ALPHA]);
    }
    }
}

Loaded Load(Lib lib, const char* path) {
    Loaded out;
    out.lib = lib;
    switch (lib) {
    case kOurs:
        out.ours = g_tga.Load(path, &out.width, &out.height);
        break;
    case kStb: {
        int channels;
        out.stb = stbi_load(path, &out.width, &out.height, &channels, 4);
        break;
    }
    case kSdl: {
        SDL_Surface* surface = IMG_Load(path);
        if (surface != nullptr) {
            // The conversion makes a new surface, so the loaded one is freed whether or not it
            // worked; on failure `sdl` stays null and the size 0.
            out.sdl = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(surface);
        }
        if (out.sdl != nullptr) {
            out.width = out.sdl->w;
            out.height = out.sdl->h;
        }
        break;
    }
    default: {
        FIBITMAP* dib = FreeImage_Load(FIF_TARGA, path, 0);
        if (dib != nullptr) {
            out.fi = FreeImage_ConvertTo32Bits(dib);
            FreeImage_Unload(dib);
        }
        if (out.fi != nullptr) {
            out.width = int32_t(FreeImage_GetWidth(out.fi));
            out.height = int32_t(FreeImage_GetHeight(out.fi));
        }
        break;
    }
    }
    return out;
}

std::string Compare(const Loaded& loaded, const Picture& expected, bool levels5) {
    if (!loaded.Ok()) {
        return "not decoded";
    }
    // This must precede the pixel loop: Pixel checks no bounds, and a smaller decoded picture
    // would be read past its end.
    if (loaded.width != expected.width || loaded.height != expected.height) {
        return "size " + std::to_string(loaded.width) + "x" + std::to_string(loaded.height);
    }
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            uint32_t got = ColorWord(loaded.Pixel(x, y));
            uint32_t want = ColorWord(expected.pixels[size_t(y) * size_t(expected.width) + x]);
            // 0xF8 keeps the top five bits, so a level widened to 0xFF matches an expected 0xF8.
            // Alpha is still compared in full.
            uint32_t mask = levels5 ? 0xFFF8F8F8u : 0xFFFFFFFFu;
            if ((got & mask) != (want & mask)) {
                char text[96];
                (void)snprintf(text, sizeof text, "pixel (%d, %d) is %08x, not %08x", x, y, got,
                               want);
                return text;
            }
        }
    }
    return "";
}

EncodeInput MakeEncodeInput(const Picture& picture) {
    EncodeInput in;
    // Only the address is kept, so `picture` must outlive the result.
    in.picture = &picture;
    in.rgba.reserve(picture.pixels.size() * 4);
    for (CColor c : picture.pixels) {
        in.rgba.insert(in.rgba.end(), {c.red, c.green, c.blue, c.alpha});
    }
    in.dib = FreeImage_Allocate(picture.width, picture.height, 32, FI_RGBA_RED_MASK,
                                FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    for (int32_t y = 0; y < picture.height; ++y) {
        BYTE* line = FreeImage_GetScanLine(in.dib, picture.height - 1 - y);
        for (int32_t x = 0; x < picture.width; ++x) {
            CColor c = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            line[x * 4 + FI_RGBA_RED] = c.red;
            line[x * 4 + FI_RGBA_GREEN] = c.green;
            line[x * 4 + FI_RGBA_BLUE] = c.blue;
            line[x * 4 + FI_RGBA_ALPHA] = c.alpha;
        }
    }
    return in;
}

bool Save(Writer writer, const EncodeInput& in, const char* path, bool rle) {
    const Picture& p = *in.picture;
    switch (writer) {
    case kWriteOurs:
        g_tga.Save(path, p.width, p.height, p.pixels.data(), rle);
        return true;
    case kWriteStb:
        // This is a global of stb_image_write, so it is set on each call lest an earlier choice
        // remain.
        stbi_write_tga_with_rle = rle ? 1 : 0;
        return stbi_write_tga(path, p.width, p.height, 4, in.rgba.data()) != 0;
    default:
        return FreeImage_Save(FIF_TARGA, in.dib, path, rle ? TARGA_SAVE_RLE : TARGA_DEFAULT) != 0;
    }
}
