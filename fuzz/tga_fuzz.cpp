// Fuzz target for the TGA reader: loads the file named on the command line.
// A rejected file ends the process with status 1, which the fuzzer's fork
// server counts as an ordinary run; only crashes and hangs are findings.
#include "image/tga.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        printf("usage: tga_fuzz FILE\n");
        return 2;
    }
    int32_t width = 0;
    int32_t height = 0;
    CColor* pixels = g_tga.Load(argv[1], &width, &height);
    // Touch every pixel so that a short array shows up under the sanitizers.
    uint32_t sum = 0;
    for (int64_t k = 0; k < int64_t(width) * height; ++k) {
        sum += ColorWord(pixels[k]);
    }
    delete[] pixels;
    volatile uint32_t sink = sum;
    (void)sink;
    return 0;
}
