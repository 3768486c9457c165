// Saving a 2048 x 1024 picture through the checked byte-at-a-time writers,
// side by side with stb_image_write on the same picture, and the typed
// readers against a plain buffered fread.

#include "image/tga.h"
#include "io/file.h"

#include <benchmark/benchmark.h>

#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int32_t kWidth = 2048;
const int32_t kHeight = 1024;
// 8 MiB, a multiple of four, so that the 32-bit reader covers the whole file in 2097152 calls.
const size_t kReadBytes = size_t(8) << 20;

std::string ScratchPath(const char* name) {
    // /dev/shm is held in memory on Linux, which keeps the disk's speed out of the figures. The
    // process ID in the name keeps simultaneous runs apart.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/earth-bench-" + std::to_string(getpid()) + "-" + name;
}

// A benchmark on a file that cannot be written or read measures nothing: the
// run ends, as the file layer's own failures end it.
[[noreturn]] void Fail(const std::string& path, const char* message) {
    printf("%s : %s\n", path.c_str(), message);
    (void)remove(path.c_str());
    exit(1);
}

// A texture-like picture: smooth gradients, so that neighbours repeat in
// short stretches, with a flat band (sea) and flat blocks (ice) among them.
const std::vector<CColor>& Picture() {
    static const std::vector<CColor> pixels = [] {
        std::vector<CColor> picture(size_t(kWidth) * kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Each channel stays within a byte at the far corner: red and green reach 255,
                // blue is 3070 / 12 = 255 and alpha falls to 255 - 127 = 128.
                CColor color(uint8_t(x * 255 / (kWidth - 1)), uint8_t(y * 255 / (kHeight - 1)),
                             uint8_t((x + y) / 12), uint8_t(255 - y / 8));
                // The band is tested first, so blocks never cut into rows 400 to 559. Both flat
                // colours take the default alpha of 255.
                if (y >= 400 && y < 560) {
                    color = CColor(10, 40, 120);
                } else if ((x / 256 + y / 128) % 5 == 0) {
                    color = CColor(240, 240, 250);
                }
                picture[size_t(y) * kWidth + x] = color;
            }
        }
        return picture;
    }();
    return pixels;
}

// stb takes red, green, blue, alpha in memory order.
const std::vector<uint8_t>& PictureRGBA() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> rgba;
        rgba.reserve(Picture().size() * 4);
        for (CColor color : Picture()) {
            // CColor lies in memory as blue, green, red, alpha, so the channels are picked out one
            // by one rather than copied as a block.
            rgba.insert(rgba.end(), {color.red, color.green, color.blue, color.alpha});
        }
        return rgba;
    }();
    return bytes;
}

void BM_Save(benchmark::State& state) {
    bool rle = state.range(0) != 0;
    // Fetched before the loop, so that building the picture on first use is not timed.
    const CColor* pixels = Picture().data();
    std::string path = ScratchPath(rle ? "ours-rle.tga" : "ours-raw.tga");
    for (auto _ : state) {
        g_tga.Save(path.c_str(), kWidth, kHeight, pixels, rle);
    }
    // The rate counts the picture's 8388608 bytes per save, not the bytes written, so the raw and
    // run-length forms compare by time alone.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    (void)remove(path.c_str());
}
BENCHMARK(BM_Save)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveStb(benchmark::State& state) {
    // This is a global of the library that outlives the benchmark, so each run sets it, to 0 as
    // well as to 1.
    stbi_write_tga_with_rle = int(state.range(0));
    const uint8_t* rgba = PictureRGBA().data();
    std::string path = ScratchPath(state.range(0) != 0 ? "stb-rle.tga" : "stb-raw.tga");
    for (auto _ : state) {
        if (stbi_write_tga(path.c_str(), kWidth, kHeight, 4, rgba) == 0) {
            Fail(path, "stbi_write_tga failed");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    (void)remove(path.c_str());
}
BENCHMARK(BM_SaveStb)->ArgName("rle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor under both: the same number of bytes in one block write.
void BM_SaveFloor(benchmark::State& state) {
    // 18 header bytes and four for each pixel, 8388626 in all: the size of an uncompressed 32-bit
    // file without a footer.
    std::vector<uint8_t> bytes(18 + PictureRGBA().size(), 0);
    std::string path = ScratchPath("floor.tga");
    for (auto _ : state) {
        FILE* out = fopen(path.c_str(), "wb");
        if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            fclose(out) != 0) {
            Fail(path, "cannot write the scratch file");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    (void)remove(path.c_str());
}
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond);

// Writes the read benchmarks' input at the first call and returns its path, not its contents. The
// string is static, so the c_str() pointers taken from it hold for the whole run, and main calls
// this again for the name to remove.
const std::string& ReadFile() {
    static const std::string path = [] {
        std::string name = ScratchPath("read.bin");
        FILE* out = fopen(name.c_str(), "wb");
        std::vector<uint8_t> bytes(kReadBytes);
        for (size_t k = 0; k < bytes.size(); ++k) {
            // 131 is odd, so any 256 neighbours within a 4096-byte block hold every byte value
            // once, and each block starts one higher: byte 0 is 0, byte 4096 is 1.
            bytes[k] = uint8_t(k * 131 + k / 4096);
        }
        if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            fclose(out) != 0) {
            Fail(name, "cannot write the scratch file");
        }
        return name;
    }();
    return path;
}

void BM_ReadU8(benchmark::State& state) {
    const char* path = ReadFile().c_str();
    for (auto _ : state) {
        // Opening and closing are timed with the reads, as in the other read benchmarks.
        FileHandle* in = g_file.Open(path, "rb");
        uint32_t sum = 0;
        for (size_t k = 0; k < kReadBytes; ++k) {
            sum += g_file.ReadU8(in);
        }
        g_file.Close(in);
        // Marks the sum as used, so that the compiler cannot drop the work behind it. The sum
        // itself may wrap, which is harmless in unsigned arithmetic.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadBytes));
}
BENCHMARK(BM_ReadU8)->Unit(benchmark::kMillisecond);

void BM_ReadU32(benchmark::State& state) {
    const char* path = ReadFile().c_str();
    for (auto _ : state) {
        FileHandle* in = g_file.Open(path, "rb");
        uint32_t sum = 0;
        for (size_t k = 0; k < kReadBytes / 4; ++k) {
            sum += g_file.ReadU32(in);
        }
        g_file.Close(in);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadBytes));
}
BENCHMARK(BM_ReadU32)->Unit(benchmark::kMillisecond);

// The yardstick: the same bytes through the stream in 64 KiB blocks, summed
// alike so that both loops touch every byte.
void BM_FreadBlocks(benchmark::State& state) {
    const char* path = ReadFile().c_str();
    std::vector<uint8_t> block(size_t(64) * 1024);
    for (auto _ : state) {
        FILE* in = fopen(path, "rb");
        if (in == nullptr) {
            Fail(path, "cannot open the scratch file");
        }
        uint32_t sum = 0;
        size_t got;
        // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
        // apart afterwards, while the stream is still open.
        while ((got = fread(block.data(), 1, block.size(), in)) > 0) {
            for (size_t k = 0; k < got; ++k) {
                sum += block[k];
            }
        }
        if (ferror(in) != 0 || fclose(in) != 0) {
            Fail(path, "cannot read the scratch file");
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadBytes));
}
BENCHMARK(BM_FreadBlocks)->Unit(benchmark::kMillisecond);

// What the typed reader would cost with a library call (fgetc) per byte.
void BM_LockedGetc(benchmark::State& state) {
    const char* path = ReadFile().c_str();
    for (auto _ : state) {
        FILE* in = fopen(path, "rb");
        if (in == nullptr) {
            Fail(path, "cannot open the scratch file");
        }
        uint32_t sum = 0;
        // An int, because EOF must stay distinct from the 256 byte values; in a uint8_t a 0xFF
        // byte and EOF would look alike.
        int byte;
        while ((byte = fgetc(in)) != EOF) {
            sum += uint32_t(byte);
        }
        if (ferror(in) != 0 || fclose(in) != 0) {
            Fail(path, "cannot read the scratch file");
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kReadBytes));
}
BENCHMARK(BM_LockedGetc)->Unit(benchmark::kMillisecond);

} // namespace

// Spelled out instead of BENCHMARK_MAIN so that the shared read file can be removed after the last
// benchmark. Initialize takes the library's own flags out of argv; anything left over ends the run
// before a scratch file exists.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    (void)remove(ReadFile().c_str());
    return 0;
}
