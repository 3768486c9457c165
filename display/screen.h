#pragma once

#include "display/color.h"

#include <SDL.h>
#include <cstdint>

// A fixed-size window with an accelerated renderer and an optional software
// framebuffer that every Present uploads whole.
//
// Ownership: the screen owns what Open and CreateFramebuffer make (window,
// renderer, texture and `pixels`, width x height, the top row first), and
// Close destroys and frees all of it and quits SDL; the caller draws into
// `pixels` but never frees or destroys any of them, and after Close uses
// none of them until the next Open.
class CScreen {
  public:
    int32_t width, height;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    CColor* pixels;

    CScreen()
        : width(0), height(0), window(nullptr), renderer(nullptr), texture(nullptr),
          pixels(nullptr) {}

    void Open(const char* title, int32_t width, int32_t height);
    void CreateFramebuffer();
    void Clear(CColor color);
    // Copies the framebuffer to the window's whole output at the largest
    // whole scale that fits (a HiDPI output has more pixels than the
    // desktop's units), or scaled down to fit, centred on black.
    void Present();
    void Close();

    // The two rectangles read their corners differently: DrawRect outlines
    // x1..x2 by y1..y2 with the far corner (x2, y2) included, so (0, 0, 2, 2)
    // is a 3 x 3 ring; FillRect fills x1 <= x < x2, y1 <= y < y2, the far
    // corner excluded, so (0, 0, 2, 2) is a 2 x 2 block.
    void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CColor color);
    void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CColor color);
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CColor color);
    void DrawCircle(int32_t cx, int32_t cy, int32_t r, CColor color);
    void FillCircle(int32_t cx, int32_t cy, int32_t r, CColor color);
};

extern CScreen g_screen;
