// Uses a name from each public header, so that every include path and
// link dependency is exercised.
#include "app/globe.h"
#include "display/color.h"
#include "display/input.h"
#include "display/screen.h"
#include "display/sdl.h"
#include "image/tga.h"
#include "io/file.h"

#include <cstdio>

// The signature SDL's main-entry convention takes over (on Windows).
int main(int, char*[]) {
    CColor pixel(1, 2, 3, 4);
    g_tga.Save("consumer.tga", 1, 1, &pixel, true);
    int32_t width = 0, height = 0;
    CColor* loaded = g_tga.Load("consumer.tga", &width, &height);
    bool same = width == 1 && height == 1 && ColorWord(loaded[0]) == 0x04010203u;
    delete[] loaded;
    g_textureWidth = 4;
    g_textureHeight = 2;
    BuildProjection();
    bool projected = g_projection[3].column == 1 && g_projection[3].row == 1;
    printf("%s\n", same && projected && !g_input.IsQuit() && g_screen.pixels == nullptr &&
                           sizeof(g_sdl) == 1 && sizeof(g_file) == 1
                       ? "ok"
                       : "wrong");
    return same && projected ? 0 : 1;
}
