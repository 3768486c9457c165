// BuildProjection and DrawGlobe side by side with the plain loops a
// programmer would write for the same table, and BuildProjection with the
// integer road for every entry: interleaved rounds, ratios of medians.
// Usage: globe_bench [ROUNDS]
#include "app/globe.h"
#include "app/globe_road.h"
#include "bench/support.h"
#include "display/screen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The same table in plain double precision, as the peer of BuildProjection;
// nothing guarantees that it matches the defined table, so the run counts
// the entries where it does not.
TexCoord* PlainDoubleBuild(int32_t size, int32_t width) {
    TexCoord* table =
        static_cast<TexCoord*>(malloc(size_t(size) * size_t(size) * sizeof(TexCoord)));
    if (table == nullptr) {
        printf("out of memory\n");
        exit(1);
    }
    const double halfPi = 1.5707963267948966;
    const double pi = 3.141592653589793;
    const double half = size * 0.5;
    TexCoord* entry = table;
    for (int32_t i = 0; i < size; ++i) {
        const double v = (i - half) / half;
        const float lat = float(asin(v));
        const float radius = float(half * cos(double(lat)));
        for (int32_t j = 0; j < size; ++j, ++entry) {
            const double u = (j - half) / radius;
            if (u < -1 || u > 1) {
                *entry = {0, 0};
                continue;
            }
            const float lon = float(asin(u) + halfPi);
            *entry = {uint16_t(int32_t(width * double(lon) * 0.5 / pi)), uint16_t(i)};
        }
    }
    return table;
}

// The plain gather loop through the table, the peer of DrawGlobe.
void PlainGather(CColor* target, int32_t stride, const TexCoord* table, const CColor* texture,
                 int32_t size, int32_t width) {
    for (int32_t i = 0; i < size; ++i) {
        for (int32_t j = 0; j < size; ++j) {
            const TexCoord e = table[size_t(i) * size_t(size) + size_t(j)];
            target[size_t(i) * size_t(stride) + size_t(j)] =
                texture[size_t(width) * e.row + e.column];
        }
    }
}

template <typename Work> double Milliseconds(Work work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times each of `works` `rounds` times, each round in an order turned by one
// from the last; the medians, in the order of `works`.
std::vector<double> Interleave(int rounds, const std::vector<std::function<void()>>& works) {
    std::vector<std::vector<double>> times(works.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < works.size(); ++k) {
            const size_t work = (size_t(round) + k) % works.size();
            times[work].push_back(Milliseconds(works[work]));
        }
    }
    std::vector<double> medians;
    medians.reserve(times.size());
    for (const std::vector<double>& samples : times) {
        medians.push_back(Median(samples));
    }
    return medians;
}

void Run(int32_t size, int32_t width, int rounds) {
    g_textureWidth = width;
    g_textureHeight = size;
    const size_t count = size_t(size) * size_t(size);

    // Every round allocates its table afresh, as the viewer does once. The
    // integer road for every entry is what a host without the fast road and
    // without x87 hardware would pay.
    const std::vector<double> builds =
        Interleave(rounds, {[&] {
                                BuildProjection();
                                free(g_projection);
                            },
                            [&] { free(PlainDoubleBuild(size, width)); },
                            [&] {
                                BuildProjection(ProjectionRoad::kIntegersForAll);
                                free(g_projection);
                            }});
    const double build = builds[0], plainBuild = builds[1], integerBuild = builds[2];

    BuildProjection();
    TexCoord* plain = PlainDoubleBuild(size, width);
    size_t differing = 0;
    for (size_t k = 0; k < count; ++k) {
        if (memcmp(&plain[k], &g_projection[k], sizeof(TexCoord)) != 0) {
            ++differing;
        }
    }
    free(plain);

    std::vector<CColor> texture(size_t(width) * size_t(size));
    for (size_t k = 0; k < texture.size(); ++k) {
        texture[k] = CColor(uint32_t(0xFF000000u | (k * 2654435761u >> 8)));
    }
    // Only the framebuffer is needed, cleared as the viewer clears it.
    std::vector<CColor> framebuffer(count, CColor(0, 0, 0, 255));
    g_screen.width = size;
    g_screen.height = size;
    g_screen.pixels = framebuffer.data();
    const std::vector<double> draws =
        Interleave(rounds, {[&] { DrawGlobe(texture.data()); },
                            [&] {
                                PlainGather(framebuffer.data(), size, g_projection, texture.data(),
                                            size, width);
                            }});
    const double draw = draws[0], gather = draws[1];
    g_screen.pixels = nullptr;
    free(g_projection);
    g_projection = nullptr;

    printf("%5d %5d | %8.2f %8.2f %5.2f %7.1f | %8.2f %5.2f | %7.3f %7.3f %5.2f | %zu\n", size,
           width, build, plainBuild, build / plainBuild, build * 1e6 / double(count), integerBuild,
           integerBuild / plainBuild, draw, gather, draw / gather, differing);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? int(strtol(argv[1], nullptr, 10)) : 11;
    if (rounds < 1) {
        printf("usage: globe_bench [ROUNDS]\n");
        return 2;
    }
    PinAllocatorToFreshPages();
    printf("medians of %d interleaved rounds, milliseconds; ratio = ours / plain loop\n", rounds);
    printf(
        "    S     W |    Build    plain ratio ns/pix | integers ratio |    Draw  gather ratio | "
        "entries the plain build gets wrong\n");
    Run(1024, 2048, rounds);
    Run(2048, 4096, rounds);
    return 0;
}
