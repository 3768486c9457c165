// Fuzz target for the TGA writer: the file named on the command line
// describes a picture, which is saved raw and run-length, loaded back and
// required to be the same; the run-length file may exceed the raw one by at
// most one packet header for every started 128 pixels of each row. Any
// mismatch aborts, which the fuzzer records as a crash.
//
// Input: byte 0 and bit 0 of byte 1 give the width less one (1 to 512),
// byte 2 and bit 1 of byte 1 the height (0 to 511); then commands, each
//   0x80 + n: the previous pixel n + 1 more times,
//   0x40 + n: again the pixel n + 1 places back,
//   other:    a new pixel from the next four bytes (blue, green, red, alpha).
// The height shrinks to the rows the commands fill, and to 16384 pixels at
// most; the last row is completed by repeating the pixels from the start.
#include "image/tga.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps each run quick.
const size_t kMaxPixels = 1 << 14;

std::vector<uint8_t> ReadInput(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        printf("cannot open %s\n", path);
        exit(2);
    }
    uint8_t buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    bool failed = ferror(file) != 0;
    if (fclose(file) != 0 || failed) {
        printf("cannot read %s\n", path);
        exit(2);
    }
    return bytes;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        (void)fprintf(stderr, "mismatch: %s\n", what);
        abort();
    }
}

long FileSize(const std::string& path) {
    struct stat info;
    Check(stat(path.c_str(), &info) == 0, "saved file missing");
    return long(info.st_size);
}

void CheckLoadsBack(const std::string& path, int32_t width, int32_t height,
                    const std::vector<CColor>& pixels) {
    int32_t loadedWidth = -1, loadedHeight = -1;
    CColor* loaded = g_tga.Load(path.c_str(), &loadedWidth, &loadedHeight);
    Check(loadedWidth == width && loadedHeight == height, "size read back");
    Check(pixels.empty() || memcmp(static_cast<const void*>(loaded), pixels.data(),
                                   pixels.size() * sizeof(CColor)) == 0,
          "pixels read back");
    delete[] loaded;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        printf("usage: tga_write_fuzz FILE\n");
        return 2;
    }
    std::vector<uint8_t> input = ReadInput(argv[1]);
    if (input.size() < 3) {
        return 0;
    }
    int32_t width = 1 + (input[0] | (input[1] & 1) << 8);
    int32_t height = input[2] | (input[1] & 2) << 7;

    std::vector<CColor> stream;
    size_t limit = size_t(width) * size_t(height);
    if (limit > kMaxPixels) {
        limit = kMaxPixels;
    }
    for (size_t at = 3; at < input.size() && stream.size() < limit;) {
        uint8_t command = input[at++];
        if ((command & 0x80) != 0) {
            CColor last = stream.empty() ? CColor() : stream.back();
            stream.insert(stream.end(), size_t(command & 0x7F) + 1, last);
        } else if ((command & 0x40) != 0) {
            size_t back = size_t(command & 0x3F) + 1;
            stream.push_back(back <= stream.size() ? stream[stream.size() - back] : CColor());
        } else if (at + 4 <= input.size()) {
            stream.push_back(CColor(input[at + 2], input[at + 1], input[at], input[at + 3]));
            at += 4;
        } else {
            break;
        }
    }
    if (stream.empty()) {
        stream.push_back(CColor());
    }
    int32_t rows = int32_t((std::min(stream.size(), limit) + size_t(width) - 1) / size_t(width));
    if (rows < height) {
        height = rows;
    }
    std::vector<CColor> pixels(size_t(width) * size_t(height));
    for (size_t k = 0; k < pixels.size(); ++k) {
        pixels[k] = stream[k % stream.size()];
    }

    // Beside each other in the temporary directory, apart for every run.
    const char* base = getenv("TMPDIR");
    std::string prefix = std::string(base != nullptr ? base : "/tmp") + "/tga_write_fuzz." +
                         std::to_string(getpid());
    std::string raw = prefix + ".raw.tga", rle = prefix + ".rle.tga";
    g_tga.Save(raw.c_str(), width, height, pixels.data(), false);
    g_tga.Save(rle.c_str(), width, height, pixels.data(), true);

    CheckLoadsBack(raw, width, height, pixels);
    CheckLoadsBack(rle, width, height, pixels);
    long rawSize = FileSize(raw), rleSize = FileSize(rle);
    Check(rawSize == 18 + 4 * long(pixels.size()), "raw file size");
    Check(rleSize <= rawSize + long(height) * ((width + 127) / 128), "run-length file size");
    unlink(raw.c_str());
    unlink(rle.c_str());
    return 0;
}
