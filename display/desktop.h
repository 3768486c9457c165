#pragma once

#include <SDL.h>
#include <cstdint>

// What the desktop of each platform asks of the screen's window, one source
// file per platform. Not installed: only CSDL and CScreen use it.

// The video driver to try before SDL's own order when the user names none;
// null for SDL's own order.
const char* PreferredVideoDriver();

// The flags of the screen's window besides SDL_WINDOW_SHOWN.
uint32_t DesktopWindowFlags();

// Tells the desktop that `window` keeps its size, where SDL does not
// already tell it so.
void KeepWindowSize(SDL_Window* window, int32_t width, int32_t height);
