// The viewer on a Wayland desktop, as its user meets it: a Wayland client
// unless asked for X11, its window sharp at the desktop's whole scale, and
// closed from its title bar.
#include "support/child.h"
#include "support/helpers.h"
#include "support/projection_model.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"
#if EARTH_HAVE_WESTON
#include "support/weston.h"
#endif

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if EARTH_HAVE_WESTON
// Every texel another colour; the first, which the view shows around its
// disc, is pure blue, which no decoration and no background has.
struct Texture {
    int32_t width = 128, height = 64;
    std::vector<CColor> texels;
    Texture() {
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                texels.push_back(CColor(uint8_t(x * 2), uint8_t(y * 4), uint8_t(255 - x - y)));
            }
        }
    }
    Bytes File() const {
        // 0x28: 8 alpha bits, top row first.
        return TgaBuilder()
            .Size(uint16_t(width), uint16_t(height))
            .Depth(32)
            .Desc(0x28)
            .Colors(texels, 32)
            .Build();
    }
    // The S x S view through the table worked out from its definition.
    std::vector<CColor> View() const {
        std::vector<CColor> view;
        for (const TexCoord& e : ReferenceProjection(height, width)) {
            view.push_back(texels[size_t(width) * e.row + e.column]);
        }
        return view;
    }
};

struct Found {
    int32_t x = 0, y = 0; // the view's top-left corner in physical pixels
};

// Where `screen` shows the view of side `size` with each of its pixels a
// whole `scale` x `scale` block, or nothing.
std::optional<Found> FindView(const Capture& screen, const std::vector<CColor>& view, int32_t size,
                              int32_t scale) {
    const int32_t side = size * scale;
    auto expected = [&](int32_t x, int32_t y) {
        return view[size_t(y / scale) * size_t(size) + size_t(x / scale)];
    };
    auto shown = [&](int32_t x, int32_t y) {
        return screen.pixels[size_t(y) * size_t(screen.width) + size_t(x)];
    };
    for (int32_t top = 0; top + side <= screen.height; ++top) {
        for (int32_t left = 0; left + side <= screen.width; ++left) {
            if (shown(left, top) != expected(0, 0) ||
                shown(left + side - 1, top + side - 1) != expected(side - 1, side - 1)) {
                continue;
            }
            bool same = true;
            for (int32_t y = 0; y < side && same; ++y) {
                for (int32_t x = 0; x < side && same; ++x) {
                    same = shown(left + x, top + y) == expected(x, y);
                }
            }
            if (same) {
                return Found{left, top};
            }
        }
    }
    return std::nullopt;
}
#endif

struct DesktopCase {
    const char* name;
    int32_t scale;
    const char* videoDriver; // SDL_VIDEODRIVER; null: none named
    bool x11Client;          // else a Wayland client
    // False: no XDG_RUNTIME_DIR, where libwayland finds no socket and says
    // so on standard error, unless it is not asked.
    bool runtimeFolder = true;
};

// SDL 2 draws an X11 window at the desktop's units only, which the
// compositor then stretches with smoothing: at a scale of 2 only the
// Wayland client is sharp.
const DesktopCase kDesktopCases[] = {
    {"WaylandByDefaultAtScale1", 1, nullptr, false},
    {"WaylandByDefaultAtScale2", 2, nullptr, false},
    {"X11WhenAskedAtScale1", 1, "x11", true},
    {"X11WithoutTheRuntimeFolder", 1, nullptr, true, false},
};

void PrintTo(const DesktopCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerOnWayland : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(ViewerOnWayland, ShowsTheViewInWholeBlocksAndClosesFromItsTitleBar) {
#if !EARTH_HAVE_WESTON
    GTEST_SKIP() << "the Wayland desktop is weston on a virtual X server, which this build "
                    "has not";
#else
    const DesktopCase& c = GetParam();
    if (!EmulatorWords().empty()) {
        GTEST_SKIP() << "SDL under qemu-user would load the target's Wayland and libdecor "
                        "libraries on this desktop, which the cross build's root has not";
    }
    Weston desktop(320, 240, c.scale);
    if (!desktop.Missing().empty()) {
        GTEST_SKIP() << desktop.Missing() << " is not installed";
    }
    ASSERT_EQ(desktop.Problem(), "");
    ASSERT_TRUE(desktop.MovePointerAway());

    const Texture texture;
    const int32_t size = texture.height;
    const std::vector<CColor> view = texture.View();
    TempDir dir;
    dir.Write("earth.tga", texture.File());
    EnvChanges env = desktop.ClientEnvironment();
    env["SDL_VIDEODRIVER"] = c.videoDriver;
    if (!c.runtimeFolder) {
        env["XDG_RUNTIME_DIR"] = nullptr;
    }
    Child viewer({EARTH_BINARY}, dir.Path(), env);

    // The window shows up and is drawn some time after start, wherever the
    // desktop puts it.
    std::optional<Found> found;
    std::string last = "no screenshot";
    WaitFor([&] {
        if (!viewer.Running()) {
            return true;
        }
        const Capture screen = desktop.Screenshot();
        last = screen.problem;
        if (screen.problem.empty()) {
            found = FindView(screen, view, size, c.scale);
            last = "the output does not show the view in whole blocks";
        }
        return found.has_value();
    });
    ASSERT_TRUE(found) << last << "; the viewer " << viewer.Wait();

    // An X client's window is XWayland's; a Wayland client's is not.
    const std::optional<Capture> xWindow = CaptureWindow(desktop.XDisplay(), viewer, "Earth");
    EXPECT_EQ(xWindow.has_value(), c.x11Client)
        << (c.x11Client ? "no X window named Earth" : "the viewer has an X window");

    // The close button at the title bar's right end, centred in it: libdecor's
    // 32 x 24 for a Wayland client, weston's frame's for an X client.
    const int32_t right = found->x / c.scale + size, top = found->y / c.scale;
    ASSERT_TRUE(c.x11Client ? desktop.Click(right - 14, top - 13)
                            : desktop.Click(right - 16, top - 12));
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty() && ending.err.empty())
        << "expected status 0 and no output; the viewer " << ending;
#endif
}

INSTANTIATE_TEST_SUITE_P(Desktops, ViewerOnWayland, ::testing::ValuesIn(kDesktopCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
