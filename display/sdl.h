#pragma once

#include <SDL.h>
#include <cstdint>

// Checked access to SDL: a wrapper whose SDL call fails prints
// "Error in <name> : <SDL error>" and ends the process with status 1.
//
// Ownership is SDL's own: a window, renderer or texture made here is the
// caller's, to pass to the matching Destroy call (a texture before its
// renderer, the renderer before its window), and Quit after the last.
class CSDL {
  public:
    void Init(uint32_t flags);
    SDL_Window* CreateWindow(const char* title, int32_t x, int32_t y, int32_t w, int32_t h,
                             uint32_t flags);
    void DestroyWindow(SDL_Window* window);
    SDL_Renderer* CreateRenderer(SDL_Window* window, int32_t index, uint32_t flags);
    void DestroyRenderer(SDL_Renderer* renderer);
    void Quit();
    void Delay(uint32_t milliseconds);
    int32_t PollEvent(SDL_Event* event);
    void PumpEvents();
    int32_t PeepEvents(SDL_Event* events, int32_t count, SDL_eventaction action, uint32_t minType,
                       uint32_t maxType);
    void SetRenderDrawColor(SDL_Renderer* renderer, uint8_t red, uint8_t green, uint8_t blue,
                            uint8_t alpha);
    void RenderClear(SDL_Renderer* renderer);
    void RenderPresent(SDL_Renderer* renderer);
    SDL_Texture* CreateTexture(SDL_Renderer* renderer, uint32_t format, int32_t access, int32_t w,
                               int32_t h);
    void UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                       int32_t pitch);
    void DestroyTexture(SDL_Texture* texture);
    void RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                    const SDL_Rect* destination);
    int32_t GetWindowDisplayIndex(SDL_Window* window);
    void GetDisplayUsableBounds(int32_t displayIndex, SDL_Rect* rect);
    int32_t GetWindowBordersSize(SDL_Window* window, int32_t* top, int32_t* left, int32_t* bottom,
                                 int32_t* right);
    void GetWindowPosition(SDL_Window* window, int32_t* x, int32_t* y);
    void SetWindowPosition(SDL_Window* window, int32_t x, int32_t y);
    void SetWindowMinimumSize(SDL_Window* window, int32_t w, int32_t h);
    void SetWindowMaximumSize(SDL_Window* window, int32_t w, int32_t h);
    void GetRendererOutputSize(SDL_Renderer* renderer, int32_t* w, int32_t* h);
    const char* GetCurrentVideoDriver();

    // Reads SDL_GetError, so call it before another SDL call can replace the text.
    [[noreturn]] void Fail(const char* name);
};

extern CSDL g_sdl;
