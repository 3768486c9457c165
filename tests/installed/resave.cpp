// Loads the TGA file named first and saves its pixels to the file named
// second as 32-bit raw true colour, with the installed framework.
#include "image/tga.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        printf("usage: resave INPUT OUTPUT\n");
        return 2;
    }
    int32_t width = 0, height = 0;
    CColor* pixels = g_tga.Load(argv[1], &width, &height);
    g_tga.Save(argv[2], width, height, pixels, false);
    delete[] pixels;
    return 0;
}
