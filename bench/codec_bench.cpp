// The TGA reader and writer side by side with stb_image, SDL_image and
// FreeImage: time ratios ours / peer per case (medians of interleaved rounds,
// each load into fresh pages), the first load of a fresh process, and the
// peak memory of one load in bytes per pixel.
//
//   codec_bench [--rounds N] [--children N] [--sizes WxH,WxH] [--dir DIR]
//   codec_bench --check      small pictures only: every library must agree
//   --keep leaves the generated inputs in DIR; --decode-only, --encode-only
//
// Peak memory is the growth of the kernel's resident high-water mark
// (VmHWM, reset through /proc/self/clear_refs) over one load in a fresh child
// process, after a small load of the same kind has paged in the library's
// code. It counts every page a library touches, whichever allocator it uses,
// and nothing it only reserves.

#include "bench/support.h"
#include "image/tga.h"

#include <FreeImage.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- pictures

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<CColor> pixels; // top row first
    CColor& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint8_t Clamp(double value) {
    return uint8_t(std::min(255.0, std::max(0.0, std::round(value))));
}

// Photo-like: smooth fields with a few levels of noise on every pixel, so that
// neighbours rarely repeat. With `flat` set, a sea of one colour and ice
// blocks cover most of it, as on a map of the Earth.
Picture MakePicture(int32_t width, int32_t height, bool flat) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double u = double(x) / width, v = double(y) / height;
            uint32_t noise = Hash(uint32_t(y) * 65537u + uint32_t(x));
            double n = double(noise & 15) - 7.5;
            CColor color(Clamp(90 + 80 * std::sin(9 * u) * std::cos(5 * v) + n),
                         Clamp(110 + 70 * std::sin(13 * v + 3 * u) + n * 0.8),
                         Clamp(70 + 60 * std::cos(7 * u + 11 * v) - n),
                         uint8_t(200 + ((noise >> 8) & 31) + y * 24 / height));
            if (flat) {
                double land = std::sin(6 * u + 2 * std::sin(5 * v)) * std::cos(4 * v);
                if (y < height / 12 || y >= height - height / 12) {
                    color = CColor(240, 240, 250);
                } else if (land < 0.2) {
                    color = CColor(10, 40, 120);
                }
            }
            picture.At(x, y) = color;
        }
    }
    return picture;
}

// ---------------------------------------------------------------- files

enum Kind { kRaw24, kRaw32, kRle24, kRle32, kMapped8, kRleMapped8, kGrey8, kRleGrey8, kTrue16 };

struct KindInfo {
    const char* name;
    uint8_t imageType, depth, descriptor;
};

const KindInfo kKinds[] = {
    {"raw 24", 2, 24, 0x00},  {"raw 32", 2, 32, 0x08},     {"rle 24", 10, 24, 0x00},
    {"rle 32", 10, 32, 0x08}, {"cmap 8", 1, 8, 0x00},      {"rle cmap 8", 9, 8, 0x00},
    {"grey 8", 3, 8, 0x00},   {"rle grey 8", 11, 8, 0x00}, {"raw 16", 2, 16, 0x00},
};

// A 6 x 7 x 6 colour cube: 252 entries.
CColor PaletteEntry(int index) {
    return CColor(uint8_t(index / 42 * 51), uint8_t(index / 6 % 7 * 42), uint8_t(index % 6 * 51));
}
int PaletteIndex(CColor c) {
    return (c.red * 5 + 127) / 255 * 42 + (c.green * 6 + 127) / 255 * 6 + (c.blue * 5 + 127) / 255;
}

// What the file of `kind` made from `source` holds, and its stored values
// (bottom row first, `size` bytes each).
struct Encoded {
    Picture expected;
    std::vector<uint8_t> values;
    size_t size = 0;
};

Encoded EncodeValues(const Picture& source, Kind kind) {
    Encoded out;
    out.expected = source;
    out.size = kKinds[kind].depth / 8;
    out.values.reserve(source.pixels.size() * out.size);
    for (int32_t y = source.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < source.width; ++x) {
            CColor c = source.pixels[size_t(y) * size_t(source.width) + size_t(x)];
            CColor& e = out.expected.At(x, y);
            switch (kind) {
            case kRaw24:
            case kRle24:
                e.alpha = 255;
                out.values.insert(out.values.end(), {c.blue, c.green, c.red});
                break;
            case kRaw32:
            case kRle32:
                out.values.insert(out.values.end(), {c.blue, c.green, c.red, c.alpha});
                break;
            case kMapped8:
            case kRleMapped8: {
                int index = PaletteIndex(c);
                e = PaletteEntry(index);
                out.values.push_back(uint8_t(index));
                break;
            }
            case kGrey8:
            case kRleGrey8: {
                uint8_t g = uint8_t((c.red * 77 + c.green * 150 + c.blue * 29) >> 8);
                e = CColor(g, g, g);
                out.values.push_back(g);
                break;
            }
            case kTrue16: {
                uint16_t v = uint16_t((c.red >> 3) << 10 | (c.green >> 3) << 5 | (c.blue >> 3));
                e = CColor(uint8_t(c.red & 0xF8), uint8_t(c.green & 0xF8), uint8_t(c.blue & 0xF8));
                out.values.insert(out.values.end(), {uint8_t(v), uint8_t(v >> 8)});
                break;
            }
            }
        }
    }
    return out;
}

// Each row by itself: runs of two or more equal values, raw packets between.
std::vector<uint8_t> EncodePackets(const std::vector<uint8_t>& values, size_t size, int32_t width,
                                   int32_t height) {
    std::vector<uint8_t> out;
    auto same = [&](size_t a, size_t b) {
        return memcmp(&values[a * size], &values[b * size], size) == 0;
    };
    for (int32_t y = 0; y < height; ++y) {
        size_t begin = size_t(y) * size_t(width), end = begin + size_t(width);
        size_t x = begin;
        while (x < end) {
            size_t run = 1;
            while (x + run < end && run < 128 && same(x, x + run)) {
                ++run;
            }
            if (run > 1) {
                out.push_back(uint8_t(0x80 | (run - 1)));
                out.insert(out.end(), &values[x * size], &values[(x + 1) * size]);
                x += run;
                continue;
            }
            size_t count = 1;
            while (x + count < end && count < 128 &&
                   !(x + count + 1 < end && same(x + count, x + count + 1))) {
                ++count;
            }
            out.push_back(uint8_t(count - 1));
            out.insert(out.end(), &values[x * size], &values[(x + count) * size]);
            x += count;
        }
    }
    return out;
}

std::vector<uint8_t> FileBytes(const Picture& source, Kind kind, Picture* expected) {
    const KindInfo& info = kKinds[kind];
    Encoded encoded = EncodeValues(source, kind);
    *expected = std::move(encoded.expected);
    bool mapped = (info.imageType & ~8) == 1;
    uint16_t mapLength = mapped ? 252 : 0;
    std::vector<uint8_t> out = {0,
                                uint8_t(mapped ? 1 : 0),
                                info.imageType,
                                0,
                                0,
                                uint8_t(mapLength),
                                uint8_t(mapLength >> 8),
                                uint8_t(mapped ? 24 : 0),
                                0,
                                0,
                                0,
                                0,
                                uint8_t(source.width),
                                uint8_t(source.width >> 8),
                                uint8_t(source.height),
                                uint8_t(source.height >> 8),
                                info.depth,
                                info.descriptor};
    for (int k = 0; k < mapLength; ++k) {
        CColor c = PaletteEntry(k);
        out.insert(out.end(), {c.blue, c.green, c.red});
    }
    if ((info.imageType & 8) != 0) {
        std::vector<uint8_t> packets =
            EncodePackets(encoded.values, encoded.size, source.width, source.height);
        out.insert(out.end(), packets.begin(), packets.end());
    } else {
        out.insert(out.end(), encoded.values.begin(), encoded.values.end());
    }
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        fclose(file) != 0) {
        perror(path.c_str());
        exit(2);
    }
}

// ---------------------------------------------------------------- libraries

enum Lib { kOurs, kStb, kSdl, kFreeImage, kLibs };
const char* const kLibNames[kLibs] = {"ours", "stb_image", "SDL_image", "FreeImage"};

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One library's decoded picture in its own layout, as a user gets it: ours
// as CColor, stb_image as RGBA, SDL_image converted to ARGB8888, FreeImage
// converted to 32 bits (bottom row first).
struct Loaded {
    Lib lib = kOurs;
    int32_t width = 0, height = 0;
    CColor* ours = nullptr;
    unsigned char* stb = nullptr;
    SDL_Surface* sdl = nullptr;
    FIBITMAP* fi = nullptr;

    bool Ok() const { return ours != nullptr || stb != nullptr || sdl != nullptr || fi != nullptr; }

    void Release() {
        delete[] ours;
        stbi_image_free(stb);
        if (sdl != nullptr) {
            SDL_FreeSurface(sdl);
        }
        if (fi != nullptr) {
            FreeImage_Unload(fi);
        }
        *this = Loaded();
    }

    CColor Pixel(int32_t x, int32_t y) const {
        switch (lib) {
        case kOurs:
            return ours[size_t(y) * size_t(width) + size_t(x)];
        case kStb: {
            const unsigned char* p = stb + (size_t(y) * size_t(width) + size_t(x)) * 4;
            return CColor(p[0], p[1], p[2], p[3]);
        }
        case kSdl: {
            uint32_t word;
            memcpy(&word,
                   static_cast<const uint8_t*>(sdl->pixels) + size_t(y) * sdl->pitch +
                       size_t(x) * 4,
                   4);
            return CColor(word);
        }
        default: {
            const BYTE* p = FreeImage_GetScanLine(fi, height - 1 - y) + size_t(x) * 4;
            return CColor(p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], p[FI_RGBA_ALPHA]);
        }
        }
    }
};

Loaded Load(Lib lib, const char* path) {
    Loaded out;
    out.lib = lib;
    switch (lib) {
    case kOurs:
        out.ours = g_tga.Load(path, &out.width, &out.height);
        break;
    case kStb: {
        int channels;
        out.stb = stbi_load(path, &out.width, &out.height, &channels, 4);
        break;
    }
    case kSdl: {
        SDL_Surface* surface = IMG_Load(path);
        if (surface != nullptr) {
            out.sdl = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(surface);
        }
        if (out.sdl != nullptr) {
            out.width = out.sdl->w;
            out.height = out.sdl->h;
        }
        break;
    }
    default: {
        FIBITMAP* dib = FreeImage_Load(FIF_TARGA, path, 0);
        if (dib != nullptr) {
            out.fi = FreeImage_ConvertTo32Bits(dib);
            FreeImage_Unload(dib);
        }
        if (out.fi != nullptr) {
            out.width = int32_t(FreeImage_GetWidth(out.fi));
            out.height = int32_t(FreeImage_GetHeight(out.fi));
        }
        break;
    }
    }
    return out;
}

// Empty when `loaded` shows `expected`; else what differs. With `levels5`
// the colour channels are compared as 5-bit levels, for the 16-bit files
// whose levels each library widens its own way.
std::string Compare(const Loaded& loaded, const Picture& expected, bool levels5) {
    if (!loaded.Ok()) {
        return "not decoded";
    }
    if (loaded.width != expected.width || loaded.height != expected.height) {
        return "size " + std::to_string(loaded.width) + "x" + std::to_string(loaded.height);
    }
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            uint32_t got = ColorWord(loaded.Pixel(x, y));
            uint32_t want = ColorWord(expected.pixels[size_t(y) * size_t(expected.width) + x]);
            uint32_t mask = levels5 ? 0xFFF8F8F8u : 0xFFFFFFFFu;
            if ((got & mask) != (want & mask)) {
                char text[96];
                (void)snprintf(text, sizeof text, "pixel (%d, %d) is %08x, not %08x", x, y, got,
                               want);
                return text;
            }
        }
    }
    return "";
}

double TimedLoad(Lib lib, const char* path) {
    double start = Now();
    Loaded loaded = Load(lib, path);
    double seconds = Now() - start;
    if (!loaded.Ok()) {
        (void)fprintf(stderr, "%s failed on %s\n", kLibNames[lib], path);
        exit(2);
    }
    loaded.Release();
    return seconds;
}

// Encoders: each gets the picture in the layout it takes, made beforehand.
enum Writer { kWriteOurs, kWriteStb, kWriteFreeImage, kWriters };
const char* const kWriterNames[kWriters] = {"ours", "stbi_write_tga", "FreeImage"};

struct EncodeInput {
    const Picture* picture = nullptr;
    std::vector<uint8_t> rgba;
    FIBITMAP* dib = nullptr;
};

EncodeInput MakeEncodeInput(const Picture& picture) {
    EncodeInput in;
    in.picture = &picture;
    in.rgba.reserve(picture.pixels.size() * 4);
    for (CColor c : picture.pixels) {
        in.rgba.insert(in.rgba.end(), {c.red, c.green, c.blue, c.alpha});
    }
    in.dib = FreeImage_Allocate(picture.width, picture.height, 32, FI_RGBA_RED_MASK,
                                FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    for (int32_t y = 0; y < picture.height; ++y) {
        BYTE* line = FreeImage_GetScanLine(in.dib, picture.height - 1 - y);
        for (int32_t x = 0; x < picture.width; ++x) {
            CColor c = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            line[x * 4 + FI_RGBA_RED] = c.red;
            line[x * 4 + FI_RGBA_GREEN] = c.green;
            line[x * 4 + FI_RGBA_BLUE] = c.blue;
            line[x * 4 + FI_RGBA_ALPHA] = c.alpha;
        }
    }
    return in;
}

bool Save(Writer writer, const EncodeInput& in, const char* path, bool rle) {
    const Picture& p = *in.picture;
    switch (writer) {
    case kWriteOurs:
        g_tga.Save(path, p.width, p.height, p.pixels.data(), rle);
        return true;
    case kWriteStb:
        stbi_write_tga_with_rle = rle ? 1 : 0;
        return stbi_write_tga(path, p.width, p.height, 4, in.rgba.data()) != 0;
    default:
        return FreeImage_Save(FIF_TARGA, in.dib, path, rle ? TARGA_SAVE_RLE : TARGA_DEFAULT) != 0;
    }
}

// ---------------------------------------------------------------- statistics

// Ratio of ours to the fastest peer, printed with that peer's initial.
std::string Fastest(const double* medians, const bool* usable, int first, int count,
                    const char* const* names) {
    int best = -1;
    for (int k = first; k < count; ++k) {
        if (usable[k] && (best < 0 || medians[k] < medians[best])) {
            best = k;
        }
    }
    if (best < 0) {
        return "-";
    }
    char text[64];
    (void)snprintf(text, sizeof text, "%.2f (%s)", medians[0] / medians[best], names[best]);
    return text;
}

// ---------------------------------------------------------------- fresh child

// -1 when the field cannot be read.
long StatusKilobytes(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    size_t length = strlen(field);
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, field, length) == 0) {
            char* end = nullptr;
            value = strtol(line + length, &end, 10);
            if (end == line + length || *end != ' ') {
                value = -1;
            }
        }
    }
    bool failed = ferror(status) != 0;
    if (fclose(status) != 0 || failed) {
        return -1;
    }
    return value;
}

// In a fresh process: a small load of the same kind pages in the library's
// code, then the high-water mark is reset and the real load measured.
int RunChild(Lib lib, const char* warmPath, const char* path) {
    TimedLoad(lib, warmPath);
    long before = StatusKilobytes("VmRSS:");
    if (before < 0) {
        (void)fprintf(stderr, "cannot read the resident size\n");
        return 2;
    }
    FILE* clear = fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr || fputs("5", clear) < 0 || fclose(clear) != 0) {
        (void)fprintf(stderr, "cannot reset the high-water mark\n");
        return 2;
    }
    double start = Now();
    Loaded loaded = Load(lib, path);
    double seconds = Now() - start;
    long peak = StatusKilobytes("VmHWM:");
    if (!loaded.Ok() || peak < 0) {
        return 2;
    }
    double pixels = double(loaded.width) * loaded.height;
    loaded.Release();
    printf("%.9f %.4f\n", seconds, double(peak - before) * 1024.0 / pixels);
    return 0;
}

struct ChildResult {
    double seconds = 0, bytesPerPixel = 0;
};

// The child's one line: seconds, then bytes per pixel.
bool ParseChildLine(const char* text, ChildResult* result) {
    char* end = nullptr;
    result->seconds = strtod(text, &end);
    if (end == text) {
        return false;
    }
    const char* rest = end;
    result->bytesPerPixel = strtod(rest, &end);
    return end != rest && *end == '\n';
}

ChildResult SpawnChild(Lib lib, const std::string& warmPath, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        exit(2);
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(fds[1], STDOUT_FILENO) < 0) {
            _exit(127);
        }
        close(fds[0]);
        close(fds[1]);
        std::string libArg = std::to_string(int(lib));
        execl("/proc/self/exe", "codec_bench", "--child", libArg.c_str(), warmPath.c_str(),
              path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[128] = {};
    ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    int status = 0;
    bool waited = waitpid(pid, &status, 0) == pid;
    ChildResult result;
    if (got <= 0 || !waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !ParseChildLine(buffer, &result)) {
        (void)fprintf(stderr, "child for %s on %s failed\n", kLibNames[lib], path.c_str());
        exit(2);
    }
    return result;
}

// ---------------------------------------------------------------- main

struct Options {
    int32_t rounds = 9, children = 7;
    std::vector<std::pair<int32_t, int32_t>> sizes = {{2048, 1024}, {4096, 2048}};
    std::string dir;
    bool check = false, decode = true, encode = true, keep = false;
};

[[noreturn]] void Usage() {
    (void)fprintf(stderr, "usage: codec_bench [--rounds N] [--children N] [--sizes WxH,WxH] "
                          "[--dir DIR] [--check] [--keep] [--decode-only] [--encode-only]\n");
    exit(2);
}

// A decimal number from `low` to `high` at the start of `text`, with `*end`
// left after it; false when there is none or it is out of range.
bool ParseNumber(const char* text, const char** end, int32_t low, int32_t high, int32_t* value) {
    char* stop = nullptr;
    errno = 0;
    long number = strtol(text, &stop, 10);
    *end = stop;
    if (stop == text || errno != 0 || number < low || number > high) {
        return false;
    }
    *value = int32_t(number);
    return true;
}

// The whole of `text` as a number from `low` up, or the usage line.
int32_t WholeNumber(const std::string& text, int32_t low) {
    const char* end = nullptr;
    int32_t value = 0;
    if (!ParseNumber(text.c_str(), &end, low, INT32_MAX, &value) || *end != '\0') {
        Usage();
    }
    return value;
}

// WxH,WxH: each side from 1 to the 16 bits a TGA header keeps.
std::vector<std::pair<int32_t, int32_t>> ParseSizes(const std::string& text) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    const char* p = text.c_str();
    for (;;) {
        int32_t w = 0, h = 0;
        if (!ParseNumber(p, &p, 1, 65535, &w) || *p != 'x' ||
            !ParseNumber(p + 1, &p, 1, 65535, &h)) {
            Usage();
        }
        sizes.push_back({w, h});
        if (*p == '\0') {
            return sizes;
        }
        if (*p != ',') {
            Usage();
        }
        ++p;
    }
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        std::string value = k + 1 < argc ? argv[k + 1] : "";
        if (arg == "--rounds") {
            options.rounds = WholeNumber(value, 1);
            ++k;
        } else if (arg == "--children") {
            options.children = WholeNumber(value, 0);
            ++k;
        } else if (arg == "--dir") {
            options.dir = value;
            ++k;
        } else if (arg == "--sizes") {
            options.sizes = ParseSizes(value);
            ++k;
        } else if (arg == "--check") {
            options.check = true;
            options.sizes = {{257, 130}, {1, 3}};
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--decode-only") {
            options.encode = false;
        } else if (arg == "--encode-only") {
            options.decode = false;
        } else {
            (void)fprintf(stderr, "unknown argument %s\n", arg.c_str());
            Usage();
        }
    }
    return options;
}

struct Case {
    std::string name, path, warmPath;
    Picture expected;
    bool usable[kLibs] = {};
};

// Every library must decode each input to the expected pixels before any of
// it is timed; a peer that cannot is reported and left out of that case.
bool CheckDecoders(std::vector<Case>& cases, bool verbose) {
    bool ok = true;
    for (Case& c : cases) {
        bool levels5 = c.name.find("raw 16") != std::string::npos;
        for (int lib = 0; lib < kLibs; ++lib) {
            Loaded loaded = Load(Lib(lib), c.path.c_str());
            std::string problem = Compare(loaded, c.expected, levels5);
            loaded.Release();
            c.usable[lib] = problem.empty();
            if (!problem.empty()) {
                printf("  %-28s %-10s left out: %s\n", c.name.c_str(), kLibNames[lib],
                       problem.c_str());
                ok = ok && lib != kOurs;
            } else if (verbose) {
                printf("  %-28s %-10s same pixels%s\n", c.name.c_str(), kLibNames[lib],
                       levels5 && lib != kOurs ? " (as 5-bit levels)" : "");
            }
        }
    }
    return ok;
}

// Each row is shown as soon as it is measured; a table that cannot be
// written ends the run, as nothing measured after it would be seen.
void FlushRow() {
    if (fflush(stdout) != 0) {
        perror("stdout");
        exit(2);
    }
}

void RunDecode(std::vector<Case>& cases, const Options& options) {
    printf("\nDecode: time ours / peer (ratio of medians of %d interleaved rounds, fresh pages)\n",
           options.rounds);
    printf("fresh: one load in each of %d fresh processes, ours / fastest peer (median, worst "
           "ours vs median peer); B/px: peak memory of that load\n",
           options.children);
    printf("%-28s %8s %10s %10s %10s %16s | %-17s %7s | %5s %5s %5s %5s\n", "case", "ours ms",
           "stb", "SDL", "FreeImage", "fastest", "fresh med, worst", "", "ours", "stb", "SDL",
           "FI");
    for (Case& c : cases) {
        std::vector<double> times[kLibs];
        for (int round = 0; round < options.rounds; ++round) {
            for (int k = 0; k < kLibs; ++k) {
                int lib = (round + k) % kLibs;
                if (c.usable[lib]) {
                    times[lib].push_back(TimedLoad(Lib(lib), c.path.c_str()));
                }
            }
        }
        double medians[kLibs] = {};
        char ratios[kLibs][16] = {};
        for (int lib = 0; lib < kLibs; ++lib) {
            (void)snprintf(ratios[lib], sizeof ratios[lib], "-");
            if (c.usable[lib]) {
                medians[lib] = Median(times[lib]);
                (void)snprintf(ratios[lib], sizeof ratios[lib], "%.2f", medians[0] / medians[lib]);
            }
        }
        std::string fastest = Fastest(medians, c.usable, 1, kLibs, kLibNames);

        std::vector<double> fresh[kLibs], memory[kLibs];
        for (int child = 0; child < options.children; ++child) {
            for (int k = 0; k < kLibs; ++k) {
                int lib = (child + k) % kLibs;
                if (c.usable[lib]) {
                    ChildResult r = SpawnChild(Lib(lib), c.warmPath, c.path);
                    fresh[lib].push_back(r.seconds);
                    memory[lib].push_back(r.bytesPerPixel);
                }
            }
        }
        char freshText[48] = "-";
        char memoryText[kLibs][16] = {};
        if (options.children > 0) {
            double freshMedians[kLibs] = {};
            for (int lib = 0; lib < kLibs; ++lib) {
                if (c.usable[lib]) {
                    freshMedians[lib] = Median(fresh[lib]);
                }
            }
            double best = 0;
            for (int lib = 1; lib < kLibs; ++lib) {
                if (c.usable[lib] && (best == 0 || freshMedians[lib] < best)) {
                    best = freshMedians[lib];
                }
            }
            double worst = *std::max_element(fresh[0].begin(), fresh[0].end());
            if (best > 0) {
                (void)snprintf(freshText, sizeof freshText, "%.2f, %.2f", freshMedians[0] / best,
                               worst / best);
            }
        }
        for (int lib = 0; lib < kLibs; ++lib) {
            (void)snprintf(memoryText[lib], sizeof memoryText[lib], "-");
            if (c.usable[lib] && !memory[lib].empty()) {
                (void)snprintf(memoryText[lib], sizeof memoryText[lib], "%.2f",
                               *std::max_element(memory[lib].begin(), memory[lib].end()));
            }
        }
        printf("%-28s %8.2f %10s %10s %10s %16s | %-17s %7s | %5s %5s %5s %5s\n", c.name.c_str(),
               medians[0] * 1e3, ratios[1], ratios[2], ratios[3], fastest.c_str(), freshText, "",
               memoryText[0], memoryText[1], memoryText[2], memoryText[3]);
        FlushRow();
    }
}

// Each writer's file must load back (through our reader) to the picture
// before any of it is timed.
bool CheckEncoders(const Options& options, const std::string& dir, bool verbose,
                   bool freeImageReads) {
    bool ok = true;
    // Its files would then be as wrong, and our reader ends the run on them.
    if (!freeImageReads) {
        printf("  %-42s left out: its reader failed the decode check here\n", "FreeImage");
    }
    for (auto [width, height] : options.sizes) {
        for (bool flat : {false, true}) {
            Picture picture = MakePicture(width, height, flat);
            EncodeInput in = MakeEncodeInput(picture);
            for (bool rle : {false, true}) {
                for (int w = 0; w < kWriters; ++w) {
                    if (w == kWriteFreeImage && !freeImageReads) {
                        continue;
                    }
                    std::string path = dir + "/check-" + kWriterNames[w] + ".tga";
                    bool saved = Save(Writer(w), in, path.c_str(), rle);
                    Loaded back = saved ? Load(kOurs, path.c_str()) : Loaded();
                    std::string problem = Compare(back, picture, false);
                    back.Release();
                    unlink(path.c_str());
                    if (!problem.empty() || verbose) {
                        printf("  save %dx%d %s %s %-15s %s\n", width, height,
                               flat ? "flat " : "photo", rle ? "rle" : "raw", kWriterNames[w],
                               problem.empty() ? "loads back the same" : problem.c_str());
                    }
                    ok = ok && problem.empty();
                }
            }
            FreeImage_Unload(in.dib);
        }
    }
    return ok;
}

void RunEncode(const Options& options, const std::string& dir) {
    printf("\nEncode to files on disk: time ours / peer (ratio of medians of %d interleaved "
           "rounds)\n",
           options.rounds);
    printf("%-28s %8s %14s %10s %16s\n", "case", "ours ms", "stbi_write_tga", "FreeImage",
           "fastest");
    for (auto [width, height] : options.sizes) {
        for (bool flat : {false, true}) {
            Picture picture = MakePicture(width, height, flat);
            EncodeInput in = MakeEncodeInput(picture);
            for (bool rle : {false, true}) {
                std::vector<double> times[kWriters];
                for (int round = 0; round < options.rounds; ++round) {
                    for (int k = 0; k < kWriters; ++k) {
                        int w = (round + k) % kWriters;
                        std::string path = dir + "/save-" + kWriterNames[w] + ".tga";
                        unlink(path.c_str());
                        double start = Now();
                        bool saved = Save(Writer(w), in, path.c_str(), rle);
                        times[w].push_back(Now() - start);
                        if (!saved) {
                            (void)fprintf(stderr, "%s failed\n", kWriterNames[w]);
                            exit(2);
                        }
                    }
                }
                double medians[kWriters];
                bool usable[kWriters] = {true, true, true};
                for (int w = 0; w < kWriters; ++w) {
                    medians[w] = Median(times[w]);
                }
                char name[64];
                (void)snprintf(name, sizeof name, "%dx%d %s %s", width, height,
                               flat ? "flat" : "photo", rle ? "rle" : "raw");
                printf("%-28s %8.2f %14.2f %10.2f %16s\n", name, medians[0] * 1e3,
                       medians[0] / medians[1], medians[0] / medians[2],
                       Fastest(medians, usable, 1, kWriters, kWriterNames).c_str());
                FlushRow();
            }
            FreeImage_Unload(in.dib);
        }
    }
    for (int w = 0; w < kWriters; ++w) {
        unlink((dir + "/save-" + kWriterNames[w] + ".tga").c_str());
    }
}

std::vector<Case> MakeCases(const Options& options, const std::string& dir) {
    std::vector<Case> cases;
    const int32_t warmWidth = 64, warmHeight = 32;
    for (auto [width, height] : options.sizes) {
        for (bool flat : {false, true}) {
            Picture source = MakePicture(width, height, flat);
            Picture warm = MakePicture(warmWidth, warmHeight, flat);
            for (int kind = 0; kind < int(sizeof kKinds / sizeof kKinds[0]); ++kind) {
                Case c;
                char name[64];
                (void)snprintf(name, sizeof name, "%dx%d %s %s", width, height,
                               flat ? "flat" : "photo", kKinds[kind].name);
                c.name = name;
                std::string stem = dir + "/" + std::to_string(width) + "x" +
                                   std::to_string(height) + (flat ? "-flat-" : "-photo-") +
                                   std::to_string(kind);
                c.path = stem + ".tga";
                c.warmPath = stem + "-warm.tga";
                WriteFile(c.path, FileBytes(source, Kind(kind), &c.expected));
                Picture ignored;
                WriteFile(c.warmPath, FileBytes(warm, Kind(kind), &ignored));
                cases.push_back(std::move(c));
            }
        }
    }
    return cases;
}

} // namespace

int main(int argc, char** argv) {
    PinAllocatorToFreshPages();
    FreeImage_Initialise(FALSE);
    if (argc == 5 && strcmp(argv[1], "--child") == 0) {
        const char* end = nullptr;
        int32_t lib = 0;
        if (!ParseNumber(argv[2], &end, 0, kLibs - 1, &lib) || *end != '\0') {
            Usage();
        }
        return RunChild(Lib(lib), argv[3], argv[4]);
    }
    Options options = Parse(argc, argv);
    bool ownDir = options.dir.empty();
    if (ownDir) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/codec-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            perror(pattern.c_str());
            return 2;
        }
        options.dir = buffer.data();
    }

    printf("Inputs in %s\n", options.dir.c_str());
    std::vector<Case> cases;
    bool ok = true;
    if (options.decode) {
        cases = MakeCases(options, options.dir);
        printf("Decoded pixels:\n");
        ok = CheckDecoders(cases, options.check);
    }
    if (options.encode) {
        printf("Written files:\n");
        bool freeImageReads = true;
        for (const Case& c : cases) {
            freeImageReads = freeImageReads && c.usable[kFreeImage];
        }
        ok = CheckEncoders(options, options.dir, options.check, freeImageReads) && ok;
    }
    if (ok && !options.check) {
        if (options.decode) {
            RunDecode(cases, options);
        }
        if (options.encode) {
            RunEncode(options, options.dir);
        }
    }
    for (const Case& c : cases) {
        if (!options.keep) {
            unlink(c.path.c_str());
            unlink(c.warmPath.c_str());
        }
    }
    if (ownDir && !options.keep) {
        rmdir(options.dir.c_str());
    }
    FreeImage_DeInitialise();
    if (!ok) {
        printf("FAILED: our reader or writer does not give the expected pixels\n");
    }
    return ok ? 0 : 1;
}
