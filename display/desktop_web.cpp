#include "display/desktop.h"

const char* PreferredVideoDriver() {
    return nullptr;
}

uint32_t DesktopWindowFlags() {
    // The page scales the canvas in whole device pixels itself; with the
    // flag SDL would make the canvas the device pixel ratio times larger.
    return 0;
}

void KeepWindowSize(SDL_Window* window, int32_t width, int32_t height) {
    // The page sizes the canvas.
    (void)window;
    (void)width;
    (void)height;
}
