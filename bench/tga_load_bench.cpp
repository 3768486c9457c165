/*
 * Measures how fast g_tga.Load decodes a 2048 x 1024 picture of 24-bit pixels, from an
 * uncompressed file and from a run-length encoded one. The picture comes from a fixed seed and is
 * encoded in memory, and both forms go to a temporary directory when a benchmark first asks for
 * TheFiles. That happens while the arguments of the shared Load loop are evaluated, so the setup
 * stays out of the timed iterations. Rates count decoded bytes, which keeps them comparable
 * although the files differ in size.
 */
#include "image/tga.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kWidth = 2048;
const int kHeight = 1024;

struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

// A texture-like picture: smooth gradients quantised into stretches of a few
// to a few dozen equal pixels, with noisy bands that leave only raw packets.
std::vector<Bgr> MakePicture() {
    std::vector<Bgr> picture(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Bgr& p = picture[size_t(y) * kWidth + x];
            // x >> 3 ends at 255 for x = 2047 and y >> 2 at 255 for y = 1023, so neither ramp
            // wraps. Red steps every 8 columns, which limits a run to 8 pixels.
            p.r = uint8_t(x >> 3);
            p.g = uint8_t(y >> 2);
            p.b = uint8_t((x + y) >> 5);
            if ((y / 64) % 4 == 3 && (x / 256) % 2 == 1) {
                seed = seed * 1664525u + 1013904223u;
                p.b = uint8_t(p.b + (seed >> 29));
            }
        }
    }
    return picture;
}

void Header(std::vector<uint8_t>& out, uint8_t type) {
    // No image ID, no colour map, 24 bits, bottom origin.
    out.insert(out.end(), {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Sizes go low byte first: 2048 becomes 0, 8 and 1024 becomes 0, 4.
    out.insert(out.end(), {uint8_t(kWidth), uint8_t(kWidth >> 8), uint8_t(kHeight),
                           uint8_t(kHeight >> 8), 24, 0});
}

void Put(std::vector<uint8_t>& out, const Bgr& p) {
    out.push_back(p.b);
    out.push_back(p.g);
    out.push_back(p.r);
}

std::vector<uint8_t> EncodeRaw(const std::vector<Bgr>& picture) {
    std::vector<uint8_t> out;
    Header(out, 2);
    for (const Bgr& p : picture) {
        Put(out, p);
    }
    return out;
}

// Each row by itself: runs of two or more equal pixels, raw packets between.
std::vector<uint8_t> EncodeRLE(const std::vector<Bgr>& picture) {
    std::vector<uint8_t> out;
    Header(out, 10);
    for (int y = 0; y < kHeight; ++y) {
        const Bgr* row = &picture[size_t(y) * kWidth];
        int x = 0;
        while (x < kWidth) {
            int run = 1;
            // A packet's low seven bits hold its length less one, hence the cap of 128; 8 equal
            // pixels give 0x87 and one pixel.
            while (x + run < kWidth && run < 128 && row[x + run] == row[x]) {
                ++run;
            }
            if (run > 1) {
                out.push_back(uint8_t(0x80 | (run - 1)));
                Put(out, row[x]);
                x += run;
                continue;
            }
            int count = 1;
            // A raw packet stops before the next equal pair and leaves it to a run. For A B C C it
            // takes A and B behind the count byte 1, and C C follows as a run.
            while (x + count < kWidth && count < 128 &&
                   !(x + count + 1 < kWidth && row[x + count] == row[x + count + 1])) {
                ++count;
            }
            out.push_back(uint8_t(count - 1));
            for (int k = 0; k < count; ++k) {
                Put(out, row[x + k]);
            }
            x += count;
        }
    }
    return out;
}

// The two files, written once into a private directory removed at exit.
struct Files {
    std::string dir, raw, rle;
    size_t rawBytes = 0, rleBytes = 0;

    Files() {
        char pattern[] = "/tmp/tga-load-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            perror("mkdtemp");
            exit(1);
        }
        dir = pattern;
        raw = dir + "/raw.tga";
        rle = dir + "/rle.tga";
        std::vector<Bgr> picture = MakePicture();
        rawBytes = Write(raw, EncodeRaw(picture));
        rleBytes = Write(rle, EncodeRLE(picture));
    }
    ~Files() {
        unlink(raw.c_str());
        unlink(rle.c_str());
        rmdir(dir.c_str());
    }

    static size_t Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        FILE* file = fopen(path.c_str(), "wb");
        // fclose is tested too, since buffered bytes may fail to reach the file only then.
        if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            fclose(file) != 0) {
            perror(path.c_str());
            exit(1);
        }
        return bytes.size();
    }
};

// Built at the first call and kept, because the library may call a benchmark function several
// times; the files go at normal exit.
Files& TheFiles() {
    static Files files;
    return files;
}

void Load(benchmark::State& state, const std::string& path, size_t fileBytes) {
    for (auto _ : state) {
        int32_t width, height;
        CColor* pixels = g_tga.Load(path.c_str(), &width, &height);
        benchmark::DoNotOptimize(pixels);
        // The caller frees the buffer, and that release is timed along with the load.
        delete[] pixels;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight *
                            int64_t(sizeof(CColor)));
    state.counters["file_MB"] = double(fileBytes) / 1e6;
}

void BM_LoadRaw24(benchmark::State& state) {
    Load(state, TheFiles().raw, TheFiles().rawBytes);
}
void BM_LoadRLE24(benchmark::State& state) {
    Load(state, TheFiles().rle, TheFiles().rleBytes);
}

BENCHMARK(BM_LoadRaw24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRLE24)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
