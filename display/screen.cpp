#include "display/screen.h"

#include "display/desktop.h"
#include "display/sdl.h"
#include "io/fatal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CScreen g_screen;

namespace {

// SDL centres a window on its display, so one taller than the display's usable
// area has its title bar above the top, out of the mouse's reach. Such a
// window is moved down until its frame's top edge is the usable area's; a
// window that fits, or whose frame is not known (no window manager, or a
// driver that cannot tell), stays where the system put it.
void KeepTitleBarReachable(SDL_Window* window, int32_t height) {
    // The window manager tells the frame's size in an event of its own.
    g_sdl.PumpEvents();
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    if (g_sdl.GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 || top <= 0) {
        return;
    }
    SDL_Rect usable;
    g_sdl.GetDisplayUsableBounds(g_sdl.GetWindowDisplayIndex(window), &usable);
    if (int64_t(top) + height + bottom <= usable.h) {
        return;
    }
    int32_t x = 0, y = 0;
    g_sdl.GetWindowPosition(window, &x, &y);
    // SDL places the window's inside; the frame's top lies `top` above it.
    g_sdl.SetWindowPosition(window, x, usable.y + top);
}

// Where a width x height picture goes on an output of outputWidth x
// outputHeight pixels: scaled by the largest whole factor that fits, so that
// each of its pixels is a whole block of the output's (a HiDPI output has
// two or more pixels for each of the desktop's), or scaled down to fit when
// it is larger than the output; centred either way, so that a round globe
// stays round in a window that the desktop gave another size.
SDL_Rect Placement(int32_t width, int32_t height, int32_t outputWidth, int32_t outputHeight) {
    int64_t w = width, h = height;
    const int64_t factor = std::min(outputWidth / w, outputHeight / h);
    if (factor >= 1) {
        w *= factor;
        h *= factor;
    } else if (int64_t(outputWidth) * height <= int64_t(outputHeight) * width) {
        h = h * outputWidth / w;
        w = outputWidth;
    } else {
        w = w * outputHeight / h;
        h = outputHeight;
    }
    return {int32_t((outputWidth - w) / 2), int32_t((outputHeight - h) / 2), int32_t(w),
            int32_t(h)};
}

} // namespace

void CScreen::Open(const char* title, int32_t width, int32_t height) {
    g_sdl.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    this->width = width;
    this->height = height;
    // The size is in the desktop's units; a HiDPI desktop gives the renderer
    // more pixels than that, which Present fills in whole blocks.
    window = g_sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                height, SDL_WINDOW_SHOWN | DesktopWindowFlags());
    renderer = g_sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    // Before the first frame, which shows the window.
    KeepWindowSize(window, width, height);
    // After the renderer: an OpenGL one replaces the window with another.
    KeepTitleBarReachable(window, height);
}

void CScreen::CreateFramebuffer() {
    texture = g_sdl.CreateTexture(renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STATIC, width,
                                  height);
    // SDL accepted the texture, so both sides are positive and small.
    size_t count = size_t(width) * size_t(height);
    pixels = new (std::nothrow) CColor[count];
    if (pixels == nullptr) {
        PrintFatal("Error in %s : %s\n", "CScreen::CreateFramebuffer", "Out of memory");
        exit(1);
    }
    // The first upload shows transparent black, not the opaque default.
    memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
}

void CScreen::Clear(CColor color) {
    if (pixels == nullptr) {
        uint32_t word = ColorWord(color);
        g_sdl.SetRenderDrawColor(renderer, uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word),
                                 uint8_t(word >> 24));
        g_sdl.RenderClear(renderer);
        return;
    }
    if (width <= 0 || height <= 0) {
        return;
    }
    size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        pixels[i] = color;
    }
}

void CScreen::Present() {
    if (pixels != nullptr) {
        g_sdl.UpdateTexture(texture, nullptr, pixels, width * int32_t(sizeof(CColor)));
        int32_t outputWidth = 0, outputHeight = 0;
        g_sdl.GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
        const SDL_Rect place = Placement(width, height, outputWidth, outputHeight);
        if (place.w == outputWidth && place.h == outputHeight) {
            g_sdl.RenderCopy(renderer, texture, nullptr, nullptr);
        } else {
            // The border, which nothing else draws on.
            g_sdl.SetRenderDrawColor(renderer, 0, 0, 0, 255);
            g_sdl.RenderClear(renderer);
            g_sdl.RenderCopy(renderer, texture, nullptr, &place);
        }
    }
    g_sdl.RenderPresent(renderer);
}

void CScreen::Close() {
    if (pixels != nullptr) {
        delete[] pixels;
        g_sdl.DestroyTexture(texture);
    }
    g_sdl.DestroyRenderer(renderer);
    g_sdl.DestroyWindow(window);
    g_sdl.Quit();
}

// The primitives clip against the framebuffer: what lies inside is drawn
// exactly as the unclipped shape would draw it and nothing outside is ever
// written. Coordinates are widened to 64 bits before any sum or difference,
// so that no argument of the 32-bit range can overflow.

namespace {

// Sets columns x1..x2 of row y, the part of them on the framebuffer.
void SetSpan(CScreen& screen, int64_t y, int64_t x1, int64_t x2, CColor color) {
    if (y < 0 || y >= screen.height) {
        return;
    }
    x1 = std::max<int64_t>(x1, 0);
    x2 = std::min<int64_t>(x2, int64_t(screen.width) - 1);
    if (x1 > x2) {
        return;
    }
    std::fill_n(screen.pixels + y * screen.width + x1, x2 - x1 + 1, color);
}

// Sets rows y1..y2 of column x, the part of them on the framebuffer.
void SetColumn(CScreen& screen, int64_t x, int64_t y1, int64_t y2, CColor color) {
    if (x < 0 || x >= screen.width) {
        return;
    }
    y1 = std::max<int64_t>(y1, 0);
    y2 = std::min<int64_t>(y2, int64_t(screen.height) - 1);
    for (int64_t y = y1; y <= y2; ++y) {
        screen.pixels[y * screen.width + x] = color;
    }
}

uint64_t SquareRoot(uint64_t n) {
    uint64_t root = 0;
    uint64_t bit = uint64_t(1) << 62;
    while (bit > n) {
        bit >>= 2;
    }
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// The offsets lo..hi from the centre of the columns set in one row of a
// circle; none when hi < lo.
struct CircleRow {
    int64_t lo, hi;
};

// The row t away from the centre of the midpoint circle of radius r,
// 0 <= t <= r, in closed form, so that a clipped circle costs its visible rows
// only. The walk's x at step y is the least x with (2x+1)² + 4y² > 4r², and
// step y is taken while that x is at least y. Row t holds the point of step t
// when that step is taken, and the mirrored points of the steps whose x is t.
// All squares stay below 2^64 because r < 2^31.
CircleRow CircleColumns(uint64_t r, uint64_t t) {
    uint64_t rr4 = 4 * r * r;
    uint64_t x = (SquareRoot(rr4 - 4 * t * t) + 1) / 2;
    if (x > t) {
        return {int64_t(x), int64_t(x)};
    }
    // The first step whose x is at most t.
    uint64_t first = 0;
    if ((2 * t + 1) * (2 * t + 1) <= rr4) {
        first = (SquareRoot(rr4 - (2 * t + 1) * (2 * t + 1)) + 2) / 2;
    }
    if (x == t) {
        return {int64_t(first), int64_t(t)};
    }
    // x < t, so t > 0: the last step whose x is still at least t.
    uint64_t last = SquareRoot(rr4 - (2 * t - 1) * (2 * t - 1)) / 2;
    if (first > last) {
        return {0, -1};
    }
    return {int64_t(first), int64_t(last)};
}

// Calls visit(row, span) for each framebuffer row that the circle of radius r
// about row cy reaches and sets pixels in, so that a clipped circle costs its
// visible rows only.
template <typename Visit>
void ForEachVisibleCircleRow(const CScreen& screen, int64_t cy, int64_t r, Visit visit) {
    int64_t top = std::max<int64_t>(cy - r, 0);
    int64_t bottom = std::min<int64_t>(cy + r, int64_t(screen.height) - 1);
    for (int64_t row = top; row <= bottom; ++row) {
        int64_t t = row - cy;
        CircleRow span = CircleColumns(uint64_t(r), uint64_t(t < 0 ? -t : t));
        if (span.lo <= span.hi) {
            visit(row, span);
        }
    }
}

// The midpoint circle of radius r, one octant: visit(x, y, xChanges) for
// each step from (r, 0) while x >= y, with the decision variable scaled by 4;
// xChanges tells that x decreases after this step.
template <typename Visit> void WalkOctant(int64_t r, Visit visit) {
    int64_t x = r, y = 0, d = 5 - 4 * r;
    while (x >= y) {
        bool xChanges = d > 0;
        visit(x, y, xChanges);
        if (xChanges) {
            x -= 1;
            d -= 8 * x;
        }
        y += 1;
        d += 8 * y + 4;
    }
}

bool CircleInside(const CScreen& screen, int64_t cx, int64_t cy, int64_t r) {
    return cx - r >= 0 && cx + r < screen.width && cy - r >= 0 && cy + r < screen.height;
}

} // namespace

void CScreen::DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CColor color) {
    if (pixels == nullptr) {
        return;
    }
    if (x1 <= x2) {
        SetSpan(*this, y1, x1, x2, color);
        if (y2 != y1) {
            SetSpan(*this, y2, x1, x2, color);
        }
    }
    SetColumn(*this, x1, int64_t(y1) + 1, int64_t(y2) - 1, color);
    if (x2 != x1) {
        SetColumn(*this, x2, int64_t(y1) + 1, int64_t(y2) - 1, color);
    }
}

void CScreen::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CColor color) {
    if (pixels == nullptr) {
        return;
    }
    int32_t top = std::max<int32_t>(y1, 0);
    int32_t bottom = std::min<int32_t>(y2, height);
    int32_t left = std::max<int32_t>(x1, 0);
    int32_t right = std::min<int32_t>(x2, width);
    if (left >= right) {
        return;
    }
    for (int32_t y = top; y < bottom; ++y) {
        std::fill_n(pixels + size_t(y) * size_t(width) + size_t(left), right - left, color);
    }
}

void CScreen::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CColor color) {
    if (pixels == nullptr) {
        return;
    }
    int64_t dx = int64_t(x2) - x1;
    int64_t dy = int64_t(y2) - y1;
    // Also the line whose endpoints coincide: it sets its one pixel.
    if (dy == 0) {
        SetSpan(*this, y1, std::min(x1, x2), std::max(x1, x2), color);
        return;
    }
    if (dx == 0) {
        SetColumn(*this, x1, std::min(y1, y2), std::max(y1, y2), color);
        return;
    }
    int64_t sx = dx < 0 ? -1 : 1;
    int64_t sy = dy < 0 ? -1 : 1;
    bool xMajor = dx * sx >= dy * sy;
    int64_t major = xMajor ? dx * sx : dy * sy;
    int64_t minor = xMajor ? dy * sy : dx * sx;
    bool inside = x1 >= 0 && x1 < width && x2 >= 0 && x2 < width && y1 >= 0 && y1 < height &&
                  y2 >= 0 && y2 < height;
    if (inside) {
        int64_t majorStep = xMajor ? sx : sy * width;
        int64_t minorStep = xMajor ? sy * width : sx;
        CColor* pixel = pixels + int64_t(y1) * width + x1;
        int64_t e = -major;
        for (int64_t k = 0;; ++k) {
            *pixel = color;
            if (k == major) {
                break;
            }
            e += 2 * minor;
            if (e >= 0) {
                pixel += minorStep;
                e -= 2 * major;
            }
            pixel += majorStep;
        }
        return;
    }
    // Walk only the steps whose major coordinate is on the framebuffer,
    // starting from the state the full walk has there: after k steps it has
    // moved floor((2km + M) / 2M) along the minor axis, and its error term is
    // 2km - M - 2M times that. k * m < 2^64 since both are below 2^32.
    int64_t majorFrom = xMajor ? x1 : y1;
    int64_t minorFrom = xMajor ? y1 : x1;
    int64_t majorSign = xMajor ? sx : sy;
    int64_t minorSign = xMajor ? sy : sx;
    int64_t majorSize = xMajor ? width : height;
    int64_t minorSize = xMajor ? height : width;
    int64_t first, last;
    if (majorSign > 0) {
        first = std::max<int64_t>(0, -majorFrom);
        last = std::min(major, majorSize - 1 - majorFrom);
    } else {
        first = std::max<int64_t>(0, majorFrom - (majorSize - 1));
        last = std::min(major, majorFrom);
    }
    if (first > last) {
        return;
    }
    uint64_t product = uint64_t(first) * uint64_t(minor);
    int64_t moved = int64_t(product / uint64_t(major));
    int64_t e = 2 * int64_t(product % uint64_t(major)) - major;
    if (e >= 0) {
        moved += 1;
        e -= 2 * major;
    }
    int64_t across = minorFrom + minorSign * moved;
    for (int64_t k = first; k <= last; ++k) {
        if (across >= 0 && across < minorSize) {
            int64_t along = majorFrom + majorSign * k;
            if (xMajor) {
                pixels[across * width + along] = color;
            } else {
                pixels[along * width + across] = color;
            }
        } else if (minorSign > 0 ? across >= minorSize : across < 0) {
            break; // past the far side, and the walk never turns back
        }
        e += 2 * minor;
        if (e >= 0) {
            across += minorSign;
            e -= 2 * major;
        }
    }
}

void CScreen::DrawCircle(int32_t cx, int32_t cy, int32_t r, CColor color) {
    if (pixels == nullptr || r < 0) {
        return;
    }
    if (CircleInside(*this, cx, cy, r)) {
        CColor* centre = pixels + int64_t(cy) * width + cx;
        WalkOctant(r, [&](int64_t x, int64_t y, bool) {
            centre[x * width + y] = color;
            centre[-x * width + y] = color;
            centre[x * width - y] = color;
            centre[-x * width - y] = color;
            centre[y * width + x] = color;
            centre[-y * width + x] = color;
            centre[y * width - x] = color;
            centre[-y * width - x] = color;
        });
        return;
    }
    ForEachVisibleCircleRow(*this, cy, r, [&](int64_t row, CircleRow span) {
        SetSpan(*this, row, int64_t(cx) - span.hi, int64_t(cx) - span.lo, color);
        SetSpan(*this, row, int64_t(cx) + span.lo, int64_t(cx) + span.hi, color);
    });
}

void CScreen::FillCircle(int32_t cx, int32_t cy, int32_t r, CColor color) {
    if (pixels == nullptr || r < 0) {
        return;
    }
    if (CircleInside(*this, cx, cy, r)) {
        CColor* centre = pixels + int64_t(cy) * width + cx;
        WalkOctant(r, [&](int64_t x, int64_t y, bool xChanges) {
            std::fill_n(centre - y * width - x, 2 * x + 1, color);
            std::fill_n(centre + y * width - x, 2 * x + 1, color);
            // The rows cy ± x are widest at the last step before x changes.
            if (xChanges) {
                std::fill_n(centre - x * width - y, 2 * y + 1, color);
                std::fill_n(centre + x * width - y, 2 * y + 1, color);
            }
        });
        return;
    }
    // A row of the disc runs between the outermost pixels of the circle in it.
    ForEachVisibleCircleRow(*this, cy, r, [&](int64_t row, CircleRow span) {
        SetSpan(*this, row, int64_t(cx) - span.hi, int64_t(cx) + span.hi, color);
    });
}
