#include "display/input.h"

#include "display/sdl.h"

CInput g_input;

void CInput::Poll() {
    SDL_Event event;
    if (g_sdl.PollEvent(&event) == 0) {
        return;
    }
    if (event.type == SDL_QUIT) {
        quit = true;
    } else if (event.type == SDL_MOUSEMOTION) {
        mouseX = event.motion.x;
        mouseY = event.motion.y;
    }
}

bool CInput::IsQuit() {
    return quit;
}

void CInput::Delay(uint32_t milliseconds) {
    g_sdl.Delay(milliseconds);
}
