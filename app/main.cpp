/*
 * Loads the texture, builds the projection table once and redraws the globe until quit; Load must
 * come first, as its sizes shape the window and the table.
 */
#include "app/globe.h"
#include "display/input.h"
#include "display/screen.h"
#include "image/tga.h"

#include <SDL.h>
#include <cstdint>
#include <cstdlib>

int main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;

    CColor* texture = g_tga.Load("earth.tga", &g_textureWidth, &g_textureHeight);
    int32_t size = g_textureHeight;

    g_screen.Open("Earth", size, size);
    g_screen.CreateFramebuffer();
    g_screen.Clear(CColor(0, 0, 0, 255));

    BuildProjection();

    while (!g_input.IsQuit()) {
        DrawGlobe(texture);
        g_screen.Present();
        g_input.Poll();
        g_input.Delay(16);
    }

    g_screen.Close();
    delete[] texture;
    // The table comes from malloc in BuildProjection.
    free(g_projection);
    return 0;
}
