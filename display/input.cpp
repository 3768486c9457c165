#include "display/input.h"

#include "display/sdl.h"

#include <algorithm>

CInput g_input;

void CInput::Poll() {
    // Only what waits now: events that keep arriving while these are taken
    // (a moving mouse) must not hold the frame up.
    g_sdl.PumpEvents();
    int32_t waiting = g_sdl.PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    constexpr int32_t kBatch = 64;
    SDL_Event events[kBatch];
    while (waiting > 0) {
        const int32_t taken = g_sdl.PeepEvents(events, std::min(waiting, kBatch), SDL_GETEVENT,
                                               SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (taken == 0) {
            break;
        }
        for (int32_t k = 0; k < taken; ++k) {
            if (events[k].type == SDL_QUIT) {
                quit = true;
            } else if (events[k].type == SDL_MOUSEMOTION) {
                mouseX = events[k].motion.x;
                mouseY = events[k].motion.y;
            }
        }
        waiting -= taken;
    }
}

bool CInput::IsQuit() {
    return quit;
}

void CInput::Delay(uint32_t milliseconds) {
    g_sdl.Delay(milliseconds);
}
