#include "display/sdl.h"

#include "display/desktop.h"
#include "io/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CSDL g_sdl;

namespace {

// SDL falls back to these when it finds no display; they show nothing.
bool ShowsNothing(const char* driver) {
    return driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

} // namespace

void CSDL::Init(uint32_t flags) {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool named = asked != nullptr && *asked != '\0';
    const char* preferred = named ? nullptr : PreferredVideoDriver();
    bool started = false;
    if (preferred != nullptr) {
        // At the default priority, which SDL_VIDEODRIVER in the environment
        // beats; when the driver cannot start, SDL's own order follows.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, preferred, SDL_HINT_DEFAULT);
        started = SDL_Init(flags) == 0;
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    if (!started && SDL_Init(flags) != 0) {
        Fail("CSDL::Init");
    }
    // Without a display SDL quietly picks a driver that shows nothing, and the
    // program would run unseen; only someone who names one gets it.
    if (!named && ShowsNothing(SDL_GetCurrentVideoDriver())) {
        // Shut down first: SDL_Quit drops the error text along with the rest.
        Quit();
        SDL_SetError("%s", "No display found (check DISPLAY or WAYLAND_DISPLAY, or set "
                           "SDL_VIDEODRIVER)");
        Fail("CSDL::Init");
    }
}

SDL_Window* CSDL::CreateWindow(const char* title, int32_t x, int32_t y, int32_t w, int32_t h,
                               uint32_t flags) {
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    if (window == nullptr) {
        Fail("CSDL::CreateWindow");
    }
    return window;
}

void CSDL::DestroyWindow(SDL_Window* window) {
    SDL_DestroyWindow(window);
}

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int32_t index, uint32_t flags) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
    if (renderer == nullptr) {
        Fail("CSDL::CreateRenderer");
    }
    return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer) {
    SDL_DestroyRenderer(renderer);
}

void CSDL::Quit() {
    SDL_Quit();
}

void CSDL::Delay(uint32_t milliseconds) {
    SDL_Delay(milliseconds);
}

int32_t CSDL::PollEvent(SDL_Event* event) {
    return SDL_PollEvent(event);
}

void CSDL::PumpEvents() {
    SDL_PumpEvents();
}

int32_t CSDL::PeepEvents(SDL_Event* events, int32_t count, SDL_eventaction action, uint32_t minType,
                         uint32_t maxType) {
    int32_t result = SDL_PeepEvents(events, count, action, minType, maxType);
    if (result < 0) {
        Fail("CSDL::PeepEvents");
    }
    return result;
}

void CSDL::SetRenderDrawColor(SDL_Renderer* renderer, uint8_t red, uint8_t green, uint8_t blue,
                              uint8_t alpha) {
    if (SDL_SetRenderDrawColor(renderer, red, green, blue, alpha) != 0) {
        Fail("CSDL::SetRenderDrawColor");
    }
}

void CSDL::RenderClear(SDL_Renderer* renderer) {
    if (SDL_RenderClear(renderer) != 0) {
        Fail("CSDL::RenderClear");
    }
}

void CSDL::RenderPresent(SDL_Renderer* renderer) {
    SDL_RenderPresent(renderer);
}

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, uint32_t format, int32_t access, int32_t w,
                                 int32_t h) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
    if (texture == nullptr) {
        Fail("CSDL::CreateTexture");
    }
    return texture;
}

void CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                         int32_t pitch) {
    if (SDL_UpdateTexture(texture, rect, pixels, pitch) != 0) {
        Fail("CSDL::UpdateTexture");
    }
}

void CSDL::DestroyTexture(SDL_Texture* texture) {
    SDL_DestroyTexture(texture);
}

void CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* source,
                      const SDL_Rect* destination) {
    if (SDL_RenderCopy(renderer, texture, source, destination) != 0) {
        Fail("CSDL::RenderCopy");
    }
}

// Checked: SDL finds a display for any window it made, so a failure here is
// SDL's state gone wrong, not a driver without the feature.
int32_t CSDL::GetWindowDisplayIndex(SDL_Window* window) {
    int32_t index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) {
        Fail("CSDL::GetWindowDisplayIndex");
    }
    return index;
}

// Checked: drivers that cannot tell the usable area give the whole display,
// so only a display that does not exist fails.
void CSDL::GetDisplayUsableBounds(int32_t displayIndex, SDL_Rect* rect) {
    if (SDL_GetDisplayUsableBounds(displayIndex, rect) != 0) {
        Fail("CSDL::GetDisplayUsableBounds");
    }
}

// Not checked, the status handed back: drivers such as dummy and offscreen
// cannot tell a frame's size, and a window there is still a window.
int32_t CSDL::GetWindowBordersSize(SDL_Window* window, int32_t* top, int32_t* left, int32_t* bottom,
                                   int32_t* right) {
    return SDL_GetWindowBordersSize(window, top, left, bottom, right);
}

// Not checked: SDL reports nothing.
void CSDL::GetWindowPosition(SDL_Window* window, int32_t* x, int32_t* y) {
    SDL_GetWindowPosition(window, x, y);
}

// Not checked: SDL reports nothing; the window manager may refuse the move.
void CSDL::SetWindowPosition(SDL_Window* window, int32_t x, int32_t y) {
    SDL_SetWindowPosition(window, x, y);
}

// Not checked: SDL reports nothing. A window smaller than the size is made
// that size.
void CSDL::SetWindowMinimumSize(SDL_Window* window, int32_t w, int32_t h) {
    SDL_SetWindowMinimumSize(window, w, h);
}

// Not checked: SDL reports nothing.
void CSDL::SetWindowMaximumSize(SDL_Window* window, int32_t w, int32_t h) {
    SDL_SetWindowMaximumSize(window, w, h);
}

// Checked: every renderer can tell its size, so a failure is SDL's state
// gone wrong.
void CSDL::GetRendererOutputSize(SDL_Renderer* renderer, int32_t* w, int32_t* h) {
    if (SDL_GetRendererOutputSize(renderer, w, h) != 0) {
        Fail("CSDL::GetRendererOutputSize");
    }
}

// Not checked: null before SDL's video has started.
const char* CSDL::GetCurrentVideoDriver() {
    return SDL_GetCurrentVideoDriver();
}

void CSDL::Fail(const char* name) {
    PrintFatal("Error in %s : %s\n", name, SDL_GetError());
    exit(1);
}
