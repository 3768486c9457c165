// The least an SDL program does to show one picture: the viewer's window,
// renderer and texture, one upload of a static texture and one present. Usage: first_frame_peer
// SIZE
#include "first_frame_pattern.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
    const int size = argc == 2 ? int(strtol(argv[1], nullptr, 10)) : 0;
    if (size <= 0) {
        printf("usage: first_frame_peer SIZE\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        printf("SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Earth", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          size, size, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer =
        window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_Texture* texture = renderer != nullptr
                               ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                   SDL_TEXTUREACCESS_STATIC, size, size)
                               : nullptr;
    if (texture == nullptr) {
        printf("SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<uint32_t> pixels(size_t(size) * size_t(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            pixels[size_t(y) * size_t(size) + size_t(x)] = PatternPixel(x, y);
        }
    }
    if (SDL_UpdateTexture(texture, nullptr, pixels.data(), size * 4) != 0 ||
        SDL_RenderCopy(renderer, texture, nullptr, nullptr) != 0) {
        printf("SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RenderPresent(renderer);
    // A present before the window is up on the screen can be lost, so the
    // uploaded texture is shown again every 16 ms, as the viewer shows its
    // frames, until the quit request.
    SDL_Event event;
    while (!(SDL_WaitEventTimeout(&event, 16) != 0 && event.type == SDL_QUIT)) {
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
