#include "app/globe.h"
#include "display/screen.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kSize = 1024;
constexpr int32_t kWidth = 2048;

void BM_BuildProjection(benchmark::State& state) {
    g_textureWidth = kWidth;
    g_textureHeight = kSize;
    for (auto _ : state) {
        BuildProjection();
        benchmark::DoNotOptimize(g_projection);
        free(g_projection);
    }
    g_projection = nullptr;
}
BENCHMARK(BM_BuildProjection)->Unit(benchmark::kMillisecond);

void BM_DrawGlobe(benchmark::State& state) {
    g_textureWidth = kWidth;
    g_textureHeight = kSize;
    std::vector<CColor> texture(size_t(kWidth) * kSize);
    for (size_t k = 0; k < texture.size(); ++k) {
        texture[k] = CColor(uint32_t(0xFF000000u | (k * 2654435761u >> 8)));
    }
    BuildProjection();
    // Only the framebuffer is needed; no window.
    std::vector<CColor> framebuffer(size_t(kSize) * kSize);
    g_screen.width = kSize;
    g_screen.height = kSize;
    g_screen.pixels = framebuffer.data();
    for (auto _ : state) {
        DrawGlobe(texture.data());
        benchmark::ClobberMemory();
    }
    g_screen.pixels = nullptr;
    free(g_projection);
    g_projection = nullptr;
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_DrawGlobe)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
