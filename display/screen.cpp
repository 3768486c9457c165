#include "display/screen.h"

#include "display/sdl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CScreen g_screen;

void CScreen::Open(const char* title, int32_t width, int32_t height) {
    g_sdl.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    this->width = width;
    this->height = height;
    window = g_sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                height, SDL_WINDOW_SHOWN);
    renderer = g_sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateFramebuffer() {
    texture = g_sdl.CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                  width, height);
    // SDL accepted the texture, so both sides are positive and small.
    size_t count = size_t(width) * size_t(height);
    pixels = new (std::nothrow) CColor[count];
    if (pixels == nullptr) {
        printf("Error in %s : %s\n", "CScreen::CreateFramebuffer", "Out of memory");
        exit(1);
    }
    // The first upload shows transparent black, not the opaque default.
    memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
}

void CScreen::Clear(CColor color) {
    if (pixels == nullptr) {
        uint32_t word = ColorWord(color);
        g_sdl.SetRenderDrawColor(renderer, uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word),
                                 uint8_t(word >> 24));
        g_sdl.RenderClear(renderer);
        return;
    }
    if (width <= 0 || height <= 0) {
        return;
    }
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        pixels[i] = color;
    }
}

void CScreen::Present() {
    if (pixels != nullptr) {
        g_sdl.UpdateTexture(texture, nullptr, pixels, width * int32_t(sizeof(CColor)));
        g_sdl.RenderCopy(renderer, texture, nullptr, nullptr);
    }
    g_sdl.RenderPresent(renderer);
}

void CScreen::Close() {
    if (pixels != nullptr) {
        delete[] pixels;
        g_sdl.DestroyTexture(texture);
    }
    g_sdl.DestroyRenderer(renderer);
    g_sdl.DestroyWindow(window);
    g_sdl.Quit();
}
