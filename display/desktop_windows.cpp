#include "display/desktop.h"

const char* PreferredVideoDriver() {
    return nullptr;
}

uint32_t DesktopWindowFlags() {
    // SDL's windows driver reads the flag only where SDL scales for the
    // display itself (SDL_HINT_WINDOWS_DPI_SCALING); the manifest makes the
    // program aware of the display's scale.
    return SDL_WINDOW_ALLOW_HIGHDPI;
}

void KeepWindowSize(SDL_Window* window, int32_t width, int32_t height) {
    // A window that cannot be resized has no sizing frame.
    (void)window;
    (void)width;
    (void)height;
}
