#include "display/input.h"

#include "display/sdl.h"

CInput g_input;

void CInput::Poll() {
    // Only what waits now: events that keep arriving while these are taken
    // (a moving mouse) must not hold the frame up.
    g_sdl.PumpEvents();
    const int32_t waiting =
        g_sdl.PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event event;
    for (int32_t taken = 0; taken < waiting && g_sdl.PollEvent(&event) != 0; ++taken) {
        if (event.type == SDL_QUIT) {
            quit = true;
        } else if (event.type == SDL_MOUSEMOTION) {
            mouseX = event.motion.x;
            mouseY = event.motion.y;
        }
    }
}

bool CInput::IsQuit() {
    return quit;
}

void CInput::Delay(uint32_t milliseconds) {
    g_sdl.Delay(milliseconds);
}
