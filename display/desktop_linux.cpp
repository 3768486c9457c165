// Linux and the other desktops of X11 and Wayland.
#include "display/desktop.h"

#include "display/sdl.h"

#include <cstdlib>
#include <cstring>

const char* PreferredVideoDriver() {
    // SDL tries x11 first, which a Wayland session serves through XWayland:
    // the window is then scaled by the compositor, blurred at a scale of 2.
    // The session's socket is the display's name in the runtime folder, or
    // the display's name itself when that is a path; without either,
    // libwayland would print an error of its own before SDL moves on.
    const char* display = getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0') {
        return nullptr;
    }
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (display[0] != '/' && (runtime == nullptr || *runtime == '\0')) {
        return nullptr;
    }
    return "wayland";
}

uint32_t DesktopWindowFlags() {
    // Wayland then renders at the output's whole scale; X11 ignores it.
    return SDL_WINDOW_ALLOW_HIGHDPI;
}

void KeepWindowSize(SDL_Window* window, int32_t width, int32_t height) {
    // SDL's x11 driver marks a window that cannot be resized so itself; its
    // wayland driver sends the compositor no size limits until asked, and a
    // tiling compositor floats only a window whose limits are equal.
    const char* driver = g_sdl.GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "wayland") != 0) {
        return;
    }
    // A window larger than the screen is left to the compositor to size, so
    // that the whole globe shows, smaller.
    SDL_Rect usable;
    g_sdl.GetDisplayUsableBounds(g_sdl.GetWindowDisplayIndex(window), &usable);
    if (width > usable.w || height > usable.h) {
        return;
    }
    g_sdl.SetWindowMinimumSize(window, width, height);
    g_sdl.SetWindowMaximumSize(window, width, height);
}
