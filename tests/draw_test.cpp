/*
 * Checks CScreen's shape-drawing calls pixel by pixel against pictures computed here without that
 * code. The expected Picture comes from a literal table, from an unclipped walk in 64-bit
 * arithmetic, or from a rule evaluated only for pixels inside the framebuffer, which stays cheap
 * for endpoints of any size. A case repaints the background, draws one shape, builds the matching
 * Picture and hands both to SamePicture, which compares the whole framebuffer. The DrawTest cases
 * share the global g_screen, opened once by an environment, so they depend on the repaint before
 * each shape. The DrawExtremeTest cases draw into a GuardedScreen instead, whose surrounding rows
 * reveal writes outside the pixel array.
 */
#include "support/helpers.h"

#include "display/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Side of both framebuffers drawn into. Several tables below hold literals that assume 64, such as
// 63 for the last column and kMin + 64 for a circle's centre, so a new size means new tables.
const int32_t kSize = 64;
const int32_t kMin = std::numeric_limits<int32_t>::min();
const int32_t kMax = std::numeric_limits<int32_t>::max();
// The background, ink and guard words must stay distinct: Symbol tells the first two apart, and a
// stray write is noticed only because it changes a guard word.
const uint32_t kBackground = 0xFF203040;
const uint32_t kInk = 0xFFE0C0A0;
const uint32_t kGuard = 0x5A5A5A5A;

// Opens the global screen once before the first test and closes it after the last, so the tests
// need no window of their own. The framebuffer is created after Open.
class DrawEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        g_screen.Open("draw", kSize, kSize);
        g_screen.CreateFramebuffer();
    }
    void TearDown() override { g_screen.Close(); }
};

// The initialiser runs before main, which registers the environment ahead of the test run.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
const ::testing::Environment* const drawEnvironment =
    ::testing::AddGlobalTestEnvironment(new DrawEnvironment);

// The picture a call is expected to leave: the background with the expected
// pixels set, those that fall outside dropped.
class Picture {
  public:
    // The pixels are stored row by row, as in the framebuffer, so both can be compared by the same
    // index.
    Picture(int32_t width, int32_t height, uint32_t ink = kInk)
        : width(width), height(height), ink(ink),
          words(size_t(width) * size_t(height), kBackground) {}

    // Takes 64-bit coordinates so that sums such as a centre of kMax plus a radius reach the
    // bounds check without wrapping. At width 64, Set(3, 2) writes word 2 * 64 + 3 = 131.
    void Set(int64_t x, int64_t y) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            words[size_t(y * width + x)] = ink;
        }
    }
    // Both ends are included, and x1 > x2 sets nothing. Clamping to the row first bounds the loop
    // by the width however long the span is: Span(0, -5, 2) sets columns 0, 1 and 2.
    void Span(int64_t y, int64_t x1, int64_t x2) {
        if (y < 0 || y >= height) {
            return;
        }
        for (int64_t x = std::max<int64_t>(x1, 0); x <= std::min<int64_t>(x2, width - 1); ++x) {
            Set(x, y);
        }
    }
    void Points(const std::vector<std::pair<int64_t, int64_t>>& points) {
        for (const auto& point : points) {
            Set(point.first, point.second);
        }
    }
    // Rows of '#' (ink) and '.' (background) with their top-left corner at (x, y).
    void Art(int64_t x, int64_t y, const std::vector<std::string>& rows) {
        // Characters other than '#' leave the pixel as it was, and Set drops whatever part of the
        // art lies outside the picture.
        for (size_t row = 0; row < rows.size(); ++row) {
            for (size_t column = 0; column < rows[row].size(); ++column) {
                if (rows[row][column] == '#') {
                    Set(x + int64_t(column), y + int64_t(row));
                }
            }
        }
    }

    int32_t width, height;
    uint32_t ink;
    std::vector<uint32_t> words;
};

// A '?' in the printed picture is a pixel with neither expected word, for instance one written in
// a wrong colour.
char Symbol(uint32_t word, uint32_t ink) {
    return word == kBackground ? '.' : word == ink ? '#' : '?';
}

// Compares the whole framebuffer; on a difference shows both pictures.
::testing::AssertionResult SamePicture(const CScreen& screen, const Picture& expected) {
    // The screen must have the Picture's width and at least its number of pixels; the sizes
    // themselves are not compared.
    int differences = 0;
    size_t first = 0;
    for (size_t i = 0; i < expected.words.size(); ++i) {
        // The increment sits behind the && and so counts only differing pixels, while its old
        // value is 0 just once, which records the first index.
        if (ColorWord(screen.pixels[i]) != expected.words[i] && differences++ == 0) {
            first = i;
        }
    }
    if (differences == 0) {
        return ::testing::AssertionSuccess();
    }
    // Dividing by the width turns the index back into coordinates: with width 64, index 131 is
    // reported as (3, 2).
    size_t width = size_t(expected.width);
    std::ostringstream out;
    out << differences << " pixels differ, the first at (" << first % width << ", " << first / width
        << "); '#' ink, '.' background, '?' other; expected | actual\n";
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            out << Symbol(expected.words[size_t(y) * width + size_t(x)], expected.ink);
        }
        out << " | ";
        for (int32_t x = 0; x < expected.width; ++x) {
            out << Symbol(ColorWord(screen.pixels[size_t(y) * width + size_t(x)]), expected.ink);
        }
        out << "\n";
    }
    return ::testing::AssertionFailure() << out.str();
}

// A CScreen over a buffer with guard rows above and below the framebuffer, so
// that a write before or after the array shows up.
class GuardedScreen {
  public:
    // At 64 pixels a row this gives 16384 guard words on each side. A stray write further away
    // than that is not noticed.
    static const int32_t kGuardRows = 256;

    // The screen is never opened. Setting its size and pointing its pixels at word 16384 of the
    // buffer is all the drawing calls need, and it puts the framebuffer between the two guard
    // areas.
    GuardedScreen() : buffer(size_t(kSize) * (kSize + 2 * kGuardRows), CColor(kGuard)) {
        screen.width = kSize;
        screen.height = kSize;
        screen.pixels = buffer.data() + ptrdiff_t(kGuardRows) * kSize;
        std::fill_n(screen.pixels, kSize * kSize, CColor(kBackground));
    }
    // A copy's pixel pointer would still refer to the first object's buffer, so copying is ruled
    // out.
    GuardedScreen(const GuardedScreen&) = delete;
    GuardedScreen& operator=(const GuardedScreen&) = delete;

    // Repaints only the framebuffer and leaves the guards alone, so a damaged guard word stays
    // visible to later checks.
    void Clear() { std::fill_n(screen.pixels, kSize * kSize, CColor(kBackground)); }
    ::testing::AssertionResult GuardsIntact() const {
        // The reported offset counts from the framebuffer's first pixel: -1 is the word just
        // before it, and 4096 = 64 * 64 is the first word after it.
        size_t guard = size_t(kGuardRows) * kSize;
        for (size_t i = 0; i < buffer.size(); ++i) {
            if ((i < guard || i >= buffer.size() - guard) && ColorWord(buffer[i]) != kGuard) {
                return ::testing::AssertionFailure() << "written outside the framebuffer at offset "
                                                     << int64_t(i) - int64_t(guard);
            }
        }
        return ::testing::AssertionSuccess();
    }

    CScreen screen;

  private:
    // Owns the memory that screen.pixels points into, so it must not be resized after
    // construction.
    std::vector<CColor> buffer;
};

using Points = std::vector<std::pair<int64_t, int64_t>>;

// Returns 0 for 0, so WalkLine's step along an axis without movement is 0 and the product with the
// delta still gives its absolute value.
int64_t Sign(int64_t value) {
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// The line as the stepping walks it, endpoint to endpoint, unclipped.
Points WalkLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    // Steps once per pixel along the longer axis and lets e decide when the other coordinate
    // moves. For (0, 0) to (5, 2), e starts at -5 and gains 4 a step: -1 keeps y at 0, then 3
    // moves y to 1 and drops e by 10 to -7. The result holds a pixel per step, so it suits only
    // lines of moderate length.
    int64_t dx = x2 - x1, dy = y2 - y1;
    int64_t sx = Sign(dx), sy = Sign(dy);
    int64_t ax = dx * sx, ay = dy * sy;
    Points points;
    int64_t x = x1, y = y1;
    // Exact diagonals take the x branch. LineByFormula must break this tie the same way.
    if (ax >= ay) {
        for (int64_t e = -ax;; x += sx) {
            points.push_back({x, y});
            if (x == x2) {
                break;
            }
            e += 2 * ay;
            // The >= sends a halfway position on to the next row, away from the starting point.
            // From (0, 0) to (2, 1) the middle pixel is therefore (1, 1), while the reversed line
            // has (1, 0).
            if (e >= 0) {
                y += sy;
                e -= 2 * ax;
            }
        }
    } else {
        for (int64_t e = -ay;; y += sy) {
            points.push_back({x, y});
            if (y == y2) {
                break;
            }
            e += 2 * ax;
            if (e >= 0) {
                x += sx;
                e -= 2 * ay;
            }
        }
    }
    return points;
}

// The pixels of the line inside a width x height window from the closed form:
// k steps along the major axis lie floor((2km + M) / 2M) along the minor one.
Picture LineByFormula(int32_t width, int32_t height, int64_t x1, int64_t y1, int64_t x2,
                      int64_t y2) {
    // Loops over the window's coordinates instead of the line's steps, so a line across the whole
    // 32-bit range costs no more than a short one. For (0, 0) to (5, 2) at x = 2, k * minor is 4,
    // 4 / 5 is 0 with remainder 4, and 2 * 4 >= 5 rounds up to y = 1.
    Picture picture(width, height);
    int64_t dx = x2 - x1, dy = y2 - y1;
    bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t majorFrom = xMajor ? x1 : y1, minorFrom = xMajor ? y1 : x1;
    int64_t majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
    // Unlike Sign, these are never 0. With a majorSign of 0, k would be 0 at every coordinate and
    // a line with coincident endpoints would fill a whole row.
    int64_t majorSign = majorDelta < 0 ? -1 : 1, minorSign = minorDelta < 0 ? -1 : 1;
    // Both deltas are below 2^32, so k * minor fits in 64 unsigned bits; the
    // rounding floor((2km + M) / 2M) is then q, plus 1 when the remainder of
    // km / M is at least M / 2.
    uint64_t major = uint64_t(majorDelta * majorSign), minor = uint64_t(minorDelta * minorSign);
    for (int64_t along = 0; along < (xMajor ? width : height); ++along) {
        // Counts steps from the first endpoint in the direction of travel: for a line running from
        // x = 5 down to 0, x = 3 gives k = 2. A negative k lies before the start and a k above
        // major lies past the end.
        int64_t k = (along - majorFrom) * majorSign;
        if (k < 0 || uint64_t(k) > major) {
            continue;
        }
        int64_t moved = 0;
        // The major delta is 0 only when the endpoints coincide. Then just k = 0 gets here, and
        // the division must be skipped.
        if (major != 0) {
            uint64_t product = uint64_t(k) * minor;
            moved = int64_t(product / major + (2 * (product % major) >= major ? 1 : 0));
        }
        int64_t across = minorFrom + minorSign * moved;
        if (xMajor) {
            picture.Set(along, across);
        } else {
            picture.Set(across, along);
        }
    }
    return picture;
}

// The circle and the disc as the midpoint walk draws them, unclipped.
Picture WalkCircle(int32_t width, int32_t height, int64_t cx, int64_t cy, int64_t r, bool fill) {
    Picture picture(width, height);
    // d is four times the circle's equation at the midpoint (x - 1/2, y + 1), which keeps it
    // whole: for r = 2 it starts at 5 - 8 = -3. It is always 1 modulo 4 and so never 0, which
    // leaves no tie to settle. A negative radius ends the loop at once with an empty picture.
    for (int64_t x = r, y = 0, d = 5 - 4 * r; r >= 0 && x >= y;) {
        if (fill) {
            picture.Span(cy - y, cx - x, cx + x);
            picture.Span(cy + y, cx - x, cx + x);
            // The rows at cy - x and cy + x are painted only when x is about to shrink, because y
            // is then at its widest for them. For r = 2 this happens at y = 1 and gives the
            // outermost rows three pixels each.
            if (d > 0) {
                picture.Span(cy - x, cx - y, cx + y);
                picture.Span(cy + x, cx - y, cx + y);
            }
        } else {
            picture.Points({{cx + y, cy + x},
                            {cx + y, cy - x},
                            {cx - y, cy + x},
                            {cx - y, cy - x},
                            {cx + x, cy + y},
                            {cx + x, cy - y},
                            {cx - x, cy + y},
                            {cx - x, cy - y}});
        }
        // x and y change before d is updated, and both updates use the new values; another order
        // would shift the outline.
        if (d > 0) {
            x -= 1;
            d -= 8 * x;
        }
        y += 1;
        d += 8 * y + 4;
    }
    return picture;
}

Picture RectByRule(int32_t width, int32_t height, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                   bool fill) {
    // A filled rectangle leaves out x2 and y2, while an outline includes them. The outline's
    // horizontal edges need x1 <= x2, and its vertical edges cover only rows strictly between y1
    // and y2, so corners given in reverse order lose one pair of edges.
    Picture picture(width, height);
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            bool set = fill ? x1 <= x && x < x2 && y1 <= y && y < y2
                            : (x1 <= x2 && x1 <= x && x <= x2 && (y == y1 || y == y2)) ||
                                  (y1 < y && y < y2 && (x == x1 || x == x2));
            if (set) {
                picture.Set(x, y);
            }
        }
    }
    return picture;
}

// The framebuffer outlives a single test, so SetUp repaints it to remove whatever the previous
// test drew.
class DrawTest : public ::testing::Test {
  protected:
    void SetUp() override { g_screen.Clear(CColor(kBackground)); }
    Picture Expected() const { return Picture(kSize, kSize); }
};

TEST_F(DrawTest, RectanglesSetExactlyTheirPixels) {
    // The order of the listed pixels does not matter here, since they are only set in a Picture.
    // The first two rows show the two rules for the same corners: eight outline pixels against
    // four filled ones.
    struct Case {
        bool fill;
        int32_t x1, y1, x2, y2;
        Points pixels;
    };
    const Case cases[] = {
        {false, 0, 0, 2, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {true, 0, 0, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {false, 5, 5, 5, 5, {{5, 5}}},
        {false, 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        // Reversed corners: only the vertical or only the horizontal edges.
        {false, 3, 0, 0, 3, {{3, 1}, {0, 1}, {3, 2}, {0, 2}}},
        {false, 0, 3, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {true, 0, 0, 0, 5, {}},
        {true, 2, 2, 1, 1, {}},
        {true, 10, 20, 13, 21, {{10, 20}, {11, 20}, {12, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.fill ? "FillRect" : "DrawRect") << " (" << c.x1
                                          << ", " << c.y1 << ", " << c.x2 << ", " << c.y2 << ")");
        g_screen.Clear(CColor(kBackground));
        if (c.fill) {
            g_screen.FillRect(c.x1, c.y1, c.x2, c.y2, CColor(kInk));
        } else {
            g_screen.DrawRect(c.x1, c.y1, c.x2, c.y2, CColor(kInk));
        }
        Picture expected = Expected();
        expected.Points(c.pixels);
        EXPECT_TRUE(SamePicture(g_screen, expected));
    }
}

TEST_F(DrawTest, LinesSetTheTabledPixels) {
    struct Case {
        int32_t x1, y1, x2, y2;
        Points pixels;
    };
    // Swapped endpoints differ where the exact position falls halfway.
    const Case cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 0, 6, 3, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {4, 0, 0, 0, {{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        // Coincident endpoints set their one pixel, clipped like any other.
        {7, 9, 7, 9, {{7, 9}}},
        {0, 0, 0, 0, {{0, 0}}},
        {63, 63, 63, 63, {{63, 63}}},
        {-1, 5, -1, 5, {}},
        {5, kSize, 5, kSize, {}},
        {kMin, kMin, kMin, kMin, {}},
        {kMax, kMax, kMax, kMax, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "DrawLine (" << c.x1 << ", " << c.y1 << ") (" << c.x2
                                          << ", " << c.y2 << ")");
        g_screen.Clear(CColor(kBackground));
        g_screen.DrawLine(c.x1, c.y1, c.x2, c.y2, CColor(kInk));
        Picture expected = Expected();
        expected.Points(c.pixels);
        EXPECT_TRUE(SamePicture(g_screen, expected));
        // Checks WalkLine against the table too, as the clipping test relies on it. Points off the
        // framebuffer are left out because WalkLine does not clip and would return a pixel where
        // the table has none.
        if (!c.pixels.empty() && (c.x1 != c.x2 || c.y1 != c.y2)) {
            // The table lists the pixels in the order of the walk.
            EXPECT_EQ(WalkLine(c.x1, c.y1, c.x2, c.y2), c.pixels);
        }
    }
}

// Every line between two points of a 9 x 9 grid, in all eight directions.
TEST_F(DrawTest, LinesInsideFollowTheRoundingRule) {
    // These are 9 to the power of 4 = 6561 lines, all well inside the framebuffer so that clipping
    // plays no part. Both orders of each pair of points occur, which matters because halfway
    // positions round differently in reverse.
    for (int32_t x1 = 20; x1 < 29; ++x1) {
        for (int32_t y1 = 20; y1 < 29; ++y1) {
            for (int32_t x2 = 20; x2 < 29; ++x2) {
                for (int32_t y2 = 20; y2 < 29; ++y2) {
                    g_screen.Clear(CColor(kBackground));
                    g_screen.DrawLine(x1, y1, x2, y2, CColor(kInk));
                    ASSERT_TRUE(SamePicture(g_screen, LineByFormula(kSize, kSize, x1, y1, x2, y2)))
                        << "DrawLine (" << x1 << ", " << y1 << ") (" << x2 << ", " << y2 << ")";
                }
            }
        }
    }
}

// Lines that leave the framebuffer keep exactly the pixels of the full walk
// that lie inside it.
TEST_F(DrawTest, ClippedLinesKeepTheirInsidePixels) {
    // The fixed seed makes a failing line come up again in the next run.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int32_t> near(-150, kSize + 150);
    // In {-64, 0, 127, 1} the only row change comes at step 96, the first with 2 * 96 >= 191,
    // which is x = 32. Clipping must therefore carry the rounding over from the true starting
    // point; restarting at the left edge would move the change.
    const int32_t edges[][4] = {
        {-10, 30, 70, 33},  {30, -10, 33, 70},  {70, 20, -10, 25}, {20, 70, 25, -10},
        {-5, -5, 70, 70},   {70, -5, -5, 70},   {-1, 0, 64, 63},   {0, -1, 63, 64},
        {-30, 10, 10, -30}, {63, 100, 100, 63}, {-64, 0, 127, 1},  {0, 64, 1, -127},
    };
    std::vector<std::vector<int32_t>> lines;
    for (const auto& edge : edges) {
        lines.push_back({edge[0], edge[1], edge[2], edge[3]});
    }
    for (int i = 0; i < 4000; ++i) {
        lines.push_back({near(random), near(random), near(random), near(random)});
    }
    for (const auto& line : lines) {
        g_screen.Clear(CColor(kBackground));
        g_screen.DrawLine(line[0], line[1], line[2], line[3], CColor(kInk));
        Picture expected = Expected();
        // Coordinates run from -150 to 214, so a walk has at most 365 pixels and can be listed in
        // full.
        expected.Points(WalkLine(line[0], line[1], line[2], line[3]));
        ASSERT_TRUE(SamePicture(g_screen, expected)) << "DrawLine (" << line[0] << ", " << line[1]
                                                     << ") (" << line[2] << ", " << line[3] << ")";
    }
}

// Endpoints anywhere in the 32-bit range: the visible part is exact, nothing
// is written outside the array, and the call does not walk the whole line.
TEST(DrawExtremeTest, LinesWithExtremeEndpoints) {
    // The eleven values give 14641 lines. The distance from kMin to kMax is 2^32 - 1, which no
    // longer fits in 32 bits, and a full walk of such a line would list 2^32 points, so
    // LineByFormula supplies the expected picture.
    const int32_t values[] = {kMin, kMin + 1, -70000, -1, 0, 31, 63, 64, 123457, kMax - 1, kMax};
    GuardedScreen guarded;
    for (int32_t x1 : values) {
        for (int32_t y1 : values) {
            for (int32_t x2 : values) {
                for (int32_t y2 : values) {
                    guarded.Clear();
                    guarded.screen.DrawLine(x1, y1, x2, y2, CColor(kInk));
                    // Stops at the first damaged guard: Clear does not restore the guards, so
                    // every later line would fail as well.
                    ASSERT_TRUE(guarded.GuardsIntact());
                    ASSERT_TRUE(
                        SamePicture(guarded.screen, LineByFormula(kSize, kSize, x1, y1, x2, y2)))
                        << "DrawLine (" << x1 << ", " << y1 << ") (" << x2 << ", " << y2 << ")";
                }
            }
        }
    }
    std::mt19937 random(777);
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    std::uniform_int_distribution<int32_t> near(-100, kSize + 100);
    for (int i = 0; i < 20000; ++i) {
        // One endpoint far away, the other near, so that many lines cross.
        int32_t x1 = any(random), y1 = any(random), x2 = near(random), y2 = near(random);
        // Alternates which endpoint is the far one, because the clipped start and the rounding
        // both depend on the direction.
        if (i % 2 == 1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        guarded.Clear();
        guarded.screen.DrawLine(x1, y1, x2, y2, CColor(kInk));
        ASSERT_TRUE(guarded.GuardsIntact());
        ASSERT_TRUE(SamePicture(guarded.screen, LineByFormula(kSize, kSize, x1, y1, x2, y2)))
            << "DrawLine (" << x1 << ", " << y1 << ") (" << x2 << ", " << y2 << ")";
    }
}

TEST(DrawExtremeTest, RectanglesWithExtremeCorners) {
    // The values 62 to 64 straddle the last column. With x2 = 64 FillRect still paints column 63
    // and with x2 = 63 it stops at 62, whereas DrawRect has its right edge on column 63 for x2 =
    // 63 and outside for 64.
    const int32_t values[] = {kMin, kMin + 1, -1, 0, 1, 62, 63, 64, kMax - 1, kMax};
    GuardedScreen guarded;
    for (bool fill : {false, true}) {
        for (int32_t x1 : values) {
            for (int32_t y1 : values) {
                for (int32_t x2 : values) {
                    for (int32_t y2 : values) {
                        guarded.Clear();
                        if (fill) {
                            guarded.screen.FillRect(x1, y1, x2, y2, CColor(kInk));
                        } else {
                            guarded.screen.DrawRect(x1, y1, x2, y2, CColor(kInk));
                        }
                        ASSERT_TRUE(guarded.GuardsIntact());
                        ASSERT_TRUE(SamePicture(guarded.screen,
                                                RectByRule(kSize, kSize, x1, y1, x2, y2, fill)))
                            << (fill ? "FillRect (" : "DrawRect (") << x1 << ", " << y1 << ", "
                            << x2 << ", " << y2 << ")";
                    }
                }
            }
        }
    }
}

TEST_F(DrawTest, ClippedRectanglesKeepTheirInsidePixels) {
    std::mt19937 random(4242);
    // The corners are drawn independently and not sorted, so reversed rectangles occur among the
    // clipped ones.
    std::uniform_int_distribution<int32_t> near(-20, kSize + 20);
    for (int i = 0; i < 3000; ++i) {
        bool fill = i % 2 == 0;
        int32_t x1 = near(random), y1 = near(random), x2 = near(random), y2 = near(random);
        g_screen.Clear(CColor(kBackground));
        if (fill) {
            g_screen.FillRect(x1, y1, x2, y2, CColor(kInk));
        } else {
            g_screen.DrawRect(x1, y1, x2, y2, CColor(kInk));
        }
        ASSERT_TRUE(SamePicture(g_screen, RectByRule(kSize, kSize, x1, y1, x2, y2, fill)))
            << (fill ? "FillRect (" : "DrawRect (") << x1 << ", " << y1 << ", " << x2 << ", " << y2
            << ")";
    }
}

TEST_F(DrawTest, SmallCirclesAndDiscs) {
    // The art of radius r is a square of 2r + 1 characters a side, centred on the circle's centre.
    struct Case {
        int32_t r;
        int outlineCount, discCount;
        std::vector<std::string> outline, disc;
    };
    const Case cases[] = {
        {0, 1, 1, {"#"}, {"#"}},
        {1, 4, 5, {".#.", "#.#", ".#."}, {".#.", "###", ".#."}},
        {2,
         12,
         21,
         {".###.", "#...#", "#...#", "#...#", ".###."},
         {".###.", "#####", "#####", "#####", ".###."}},
        {3,
         16,
         37,
         {"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."},
         {"..###..", ".#####.", "#######", "#######", "#######", ".#####.", "..###.."}},
        {4,
         24,
         61,
         {"...###...", ".##...##.", ".#.....#.", "#.......#", "#.......#", "#.......#", ".#.....#.",
          ".##...##.", "...###..."},
         {"...###...", ".#######.", ".#######.", "#########", "#########", "#########", ".#######.",
          ".#######.", "...###..."}},
    };
    // The two coordinates differ so that exchanging them would move the shape and fail the
    // comparison.
    const int32_t cx = 30, cy = 33;
    for (const Case& c : cases) {
        for (bool fill : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (fill ? "FillCircle" : "DrawCircle") << " r " << c.r);
            g_screen.Clear(CColor(kBackground));
            if (fill) {
                g_screen.FillCircle(cx, cy, c.r, CColor(kInk));
            } else {
                g_screen.DrawCircle(cx, cy, c.r, CColor(kInk));
            }
            Picture expected = Expected();
            expected.Art(cx - c.r, cy - c.r, fill ? c.disc : c.outline);
            // Checks the table itself: a mistyped row of art gives the wrong count before any
            // drawing is judged. For r = 2 the disc has 3 + 5 + 5 + 5 + 3 = 21 pixels.
            EXPECT_EQ(std::count(expected.words.begin(), expected.words.end(), kInk),
                      fill ? c.discCount : c.outlineCount);
            EXPECT_TRUE(SamePicture(g_screen, expected));
        }
    }
}

TEST_F(DrawTest, NegativeRadiusSetsNothing) {
    // kMin is the one negative value whose negation does not fit in 32 bits.
    for (int32_t r : {-1, -2, -40, kMin}) {
        for (bool fill : {false, true}) {
            g_screen.Clear(CColor(kBackground));
            if (fill) {
                g_screen.FillCircle(32, 32, r, CColor(kInk));
            } else {
                g_screen.DrawCircle(32, 32, r, CColor(kInk));
            }
            EXPECT_TRUE(SamePicture(g_screen, Expected()))
                << (fill ? "FillCircle" : "DrawCircle") << " r " << r;
        }
    }
}

// Inside and across every side and corner, compared with the full walk.
TEST_F(DrawTest, CirclesAndDiscsAgreeWithTheWalkWhereverTheyAre) {
    // The outer centres lie 41 pixels beyond the first and last column or row. Radius 40 from -41
    // reaches only -1, and from 104 only 64, so both miss by one pixel, while radius 47 gets
    // inside.
    const int32_t centres[] = {-41, -5, 0, 3, 31, 60, 63, 68, 104};
    const int32_t radii[] = {0, 1, 2, 3, 4, 5, 7, 10, 17, 30, 31, 32, 33, 40, 47, 64, 100};
    for (int32_t cx : centres) {
        for (int32_t cy : centres) {
            for (int32_t r : radii) {
                for (bool fill : {false, true}) {
                    g_screen.Clear(CColor(kBackground));
                    if (fill) {
                        g_screen.FillCircle(cx, cy, r, CColor(kInk));
                    } else {
                        g_screen.DrawCircle(cx, cy, r, CColor(kInk));
                    }
                    ASSERT_TRUE(SamePicture(g_screen, WalkCircle(kSize, kSize, cx, cy, r, fill)))
                        << (fill ? "FillCircle (" : "DrawCircle (") << cx << ", " << cy << ", " << r
                        << ")";
                }
            }
        }
    }
}

// Large circles crossing the framebuffer at their top, their side and their
// diagonal, where the outline is flat, steep and at 45 degrees.
TEST_F(DrawTest, LargeCirclesAgreeWithTheWalk) {
    for (int64_t r : {1000, 12345, 3000001}) {
        // Approximates r / sqrt(2), the distance along each axis to the outline's 45 degree point:
        // 707 for r = 1000. The product needs 64 bits, as 3000001 * 7071 is above 2^31.
        int64_t diagonal = r * 7071 / 10000;
        // For the last centre, (-r, -r), the bounding square touches pixel (0, 0) but the circle
        // does not come near it, so the expected picture is empty.
        const int64_t centres[][2] = {
            {32, 32 + r},
            {32, 32 - r},
            {32 - r, 20},
            {40 + r, 32},
            {32 - diagonal, 32 - diagonal},
            {32 + diagonal, 32 - diagonal},
            {10, 63 + r},
            {-r, -r},
        };
        for (const auto& centre : centres) {
            for (bool fill : {false, true}) {
                int32_t cx = int32_t(centre[0]), cy = int32_t(centre[1]);
                g_screen.Clear(CColor(kBackground));
                if (fill) {
                    g_screen.FillCircle(cx, cy, int32_t(r), CColor(kInk));
                } else {
                    g_screen.DrawCircle(cx, cy, int32_t(r), CColor(kInk));
                }
                ASSERT_TRUE(SamePicture(g_screen, WalkCircle(kSize, kSize, cx, cy, r, fill)))
                    << (fill ? "FillCircle (" : "DrawCircle (") << cx << ", " << cy << ", " << r
                    << ")";
            }
        }
    }
}

TEST(DrawExtremeTest, CirclesWithExtremeValues) {
    GuardedScreen guarded;
    // The largest circles touch the framebuffer with their extreme points,
    // where the outline is straight for tens of thousands of pixels.
    struct Case {
        int32_t cx, cy, r;
        bool fill;
        std::vector<std::string> art;
    };
    std::string full(kSize, '#'), empty(kSize, '.'), left = "#" + std::string(kSize - 1, '.'),
                                                     right = std::string(kSize - 1, '.') + "#";
    std::vector<std::string> leftColumn(kSize, left), rightColumn(kSize, right),
        topRow(kSize, empty), bottomRow(kSize, empty), nothing(kSize, empty), all(kSize, full);
    topRow.front() = full;
    bottomRow.back() = full;
    // Since kMin + kMax is -1, a centre of kMin + 64 with radius kMax has its extreme point at 63,
    // the last column or row. A centre of kMax - 1 puts that point at -1, so the outline vanishes
    // while the disc still covers everything.
    const Case cases[] = {
        {kMax, 32, kMax, false, leftColumn},  {kMin + 64, 32, kMax, false, rightColumn},
        {32, kMax, kMax, false, topRow},      {32, kMin + 64, kMax, false, bottomRow},
        {kMax, 32, kMax, true, all},          {32, kMin + 64, kMax, true, all},
        {32, kMax - 1, kMax, false, nothing}, {32, kMax - 1, kMax, true, all},
        {kMin, 32, kMax, false, nothing},     {kMin, 32, kMax, true, nothing},
        {32, 32, kMax, false, nothing},       {32, 32, kMax, true, all},
    };
    for (const Case& c : cases) {
        guarded.Clear();
        if (c.fill) {
            guarded.screen.FillCircle(c.cx, c.cy, c.r, CColor(kInk));
        } else {
            guarded.screen.DrawCircle(c.cx, c.cy, c.r, CColor(kInk));
        }
        // Uses the art because WalkCircle would need about 1.5 billion steps for a radius of kMax.
        Picture expected(kSize, kSize);
        expected.Art(0, 0, c.art);
        EXPECT_TRUE(guarded.GuardsIntact());
        EXPECT_TRUE(SamePicture(guarded.screen, expected))
            << (c.fill ? "FillCircle (" : "DrawCircle (") << c.cx << ", " << c.cy << ", " << c.r
            << ")";
    }
    // Every combination stays inside the array; those the walk can afford are
    // exact.
    const int32_t centres[] = {kMin, kMin + 1, -1, 0, 63, 64, kMax - 1, kMax};
    // The sums of centre and radius go far past the 32-bit range here, for example kMax + kMax.
    const int32_t radii[] = {kMin, -1, 0, 1, 65, 100000, 1 << 30, kMax - 1, kMax};
    for (int32_t cx : centres) {
        for (int32_t cy : centres) {
            for (int32_t r : radii) {
                for (bool fill : {false, true}) {
                    guarded.Clear();
                    if (fill) {
                        guarded.screen.FillCircle(cx, cy, r, CColor(kInk));
                    } else {
                        guarded.screen.DrawCircle(cx, cy, r, CColor(kInk));
                    }
                    ASSERT_TRUE(guarded.GuardsIntact()) << (fill ? "FillCircle (" : "DrawCircle (")
                                                        << cx << ", " << cy << ", " << r << ")";
                    // Negative radii pass this test too and cost nothing, as the walk ends at
                    // once. For the three larger radii only the guards are checked.
                    if (r <= 100000) {
                        ASSERT_TRUE(
                            SamePicture(guarded.screen, WalkCircle(kSize, kSize, cx, cy, r, fill)))
                            << (fill ? "FillCircle (" : "DrawCircle (") << cx << ", " << cy << ", "
                            << r << ")";
                    }
                }
            }
        }
    }
}

// The whole word is stored, a transparent colour included.
TEST_F(DrawTest, AlphaZeroIsStoredAsGiven) {
    // The alpha byte is 0, so a call that blended the colour or skipped transparent pixels would
    // leave the background word behind and fail.
    const uint32_t transparent = 0x00112233;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they reach the
        // screen through the global g_screen.
        void (*draw)(CColor);
        Points pixels;
    };
    const Case cases[] = {
        {"DrawRect",
         [](CColor c) { g_screen.DrawRect(1, 1, 2, 2, c); },
         {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"FillRect", [](CColor c) { g_screen.FillRect(1, 1, 3, 2, c); }, {{1, 1}, {2, 1}}},
        {"DrawLine", [](CColor c) { g_screen.DrawLine(1, 1, 3, 2, c); }, {{1, 1}, {2, 2}, {3, 2}}},
        {"DrawCircle",
         [](CColor c) { g_screen.DrawCircle(5, 5, 1, c); },
         {{5, 4}, {4, 5}, {6, 5}, {5, 6}}},
        {"FillCircle",
         [](CColor c) { g_screen.FillCircle(5, 5, 1, c); },
         {{5, 4}, {4, 5}, {5, 5}, {6, 5}, {5, 6}}},
    };
    for (const Case& c : cases) {
        g_screen.Clear(CColor(kBackground));
        c.draw(CColor(transparent));
        Picture expected(kSize, kSize, transparent);
        expected.Points(c.pixels);
        EXPECT_TRUE(SamePicture(g_screen, expected)) << c.name;
    }
}

TEST_F(DrawTest, WithoutFramebufferNothingHappens) {
    CScreen blank;
    ASSERT_EQ(blank.pixels, nullptr);
    // With a size above 0 the shapes lie within the stated bounds, so clipping alone would not
    // stop a write through the null pixel pointer.
    for (int32_t size : {0, kSize, kMax}) {
        blank.width = size;
        blank.height = size;
        blank.DrawRect(0, 0, 10, 10, CColor(kInk));
        blank.FillRect(0, 0, 10, 10, CColor(kInk));
        blank.DrawLine(0, 0, 10, 7, CColor(kInk));
        blank.DrawLine(3, 3, 3, 3, CColor(kInk));
        blank.DrawCircle(20, 20, 5, CColor(kInk));
        blank.FillCircle(20, 20, 5, CColor(kInk));
    }
    EXPECT_EQ(blank.pixels, nullptr);
    // SetUp painted g_screen with the background, so this also shows that drawing on another
    // CScreen leaves the global one untouched.
    EXPECT_TRUE(SamePicture(g_screen, Expected()));
}

} // namespace
