#include "support/helpers.h"

#include "display/color.h"
#include "display/input.h"
#include "display/screen.h"
#include "display/sdl.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

namespace {

TEST(Color, LayoutIsArgb8888) {
    EXPECT_EQ(ColorWord(CColor()), 0xFF000000u);
    CColor color(1, 2, 3, 4);
    uint8_t bytes[4];
    memcpy(bytes, &color, 4);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(ColorWord(color), 0x04010203u);
    CColor fromWord(0x80FF4020u);
    EXPECT_EQ(fromWord.alpha, 0x80);
    EXPECT_EQ(fromWord.red, 0xFF);
    EXPECT_EQ(fromWord.green, 0x40);
    EXPECT_EQ(fromWord.blue, 0x20);
    CColor* array = new CColor[3];
    EXPECT_EQ(ColorWord(array[2]), 0xFF000000u);
    delete[] array;
}

// The screen's pixels as SDL shows them in the window.
std::vector<uint32_t> ReadWindow(const CScreen& screen) {
    std::vector<uint32_t> shown(size_t(screen.width) * size_t(screen.height));
    EXPECT_EQ(SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(),
                                   screen.width * 4),
              0)
        << SDL_GetError();
    return shown;
}

class ScreenTest : public ::testing::Test {
  protected:
    CScreen screen;
    void TearDown() override {
        if (SDL_WasInit(0) != 0) {
            screen.Close();
        }
    }
};

TEST_F(ScreenTest, FramebufferStartsTransparentAndPresentsWhole) {
    screen.Open("screen test", 7, 5);
    EXPECT_EQ(screen.width, 7);
    EXPECT_EQ(screen.height, 5);
    EXPECT_EQ(SDL_GetWindowFlags(screen.window) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_STREQ(SDL_GetWindowTitle(screen.window), "screen test");
    ASSERT_EQ(screen.pixels, nullptr);

    screen.CreateFramebuffer();
    ASSERT_NE(screen.pixels, nullptr);
    for (int k = 0; k < 35; ++k) {
        ASSERT_EQ(ColorWord(screen.pixels[k]), 0u) << "pixel " << k;
    }
    uint32_t format;
    int access, w, h;
    SDL_QueryTexture(screen.texture, &format, &access, &w, &h);
    EXPECT_EQ(format, uint32_t(SDL_PIXELFORMAT_BGRA32));
    EXPECT_EQ(access, SDL_TEXTUREACCESS_STATIC);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);

    screen.Clear(CColor(0xFF102030u));
    for (int k = 0; k < 35; ++k) {
        ASSERT_EQ(ColorWord(screen.pixels[k]), 0xFF102030u) << "pixel " << k;
    }
    // An opaque pattern reaches the window unchanged.
    for (int k = 0; k < 35; ++k) {
        screen.pixels[k] = CColor(uint32_t(0xFF000000u | (k * 0x010305u)));
    }
    screen.Present();
    std::vector<uint32_t> shown = ReadWindow(screen);
    for (int k = 0; k < 35; ++k) {
        ASSERT_EQ(shown[k], ColorWord(screen.pixels[k])) << "pixel " << k;
    }

    // Clearing the framebuffer leaves the window alone until the next present.
    screen.Clear(CColor(0xFFFFFFFFu));
    EXPECT_EQ(ReadWindow(screen), shown);
}

// The dummy driver knows no window frames: a window taller than its display
// opens and stays where SDL centred it.
TEST_F(ScreenTest, TallWindowWithoutKnownFrameStaysPut) {
    SDL_Rect display;
    ASSERT_EQ(SDL_VideoInit(nullptr), 0) << SDL_GetError();
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &display), 0) << SDL_GetError();
    SDL_VideoQuit();
    const int32_t side = display.h + 100;
    screen.Open("screen test", side, side);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(screen.window, &x, &y);
    SDL_GetWindowSize(screen.window, &w, &h);
    EXPECT_EQ(x, display.x + (display.w - side) / 2);
    EXPECT_EQ(y, display.y - 50);
    EXPECT_EQ(w, side);
    EXPECT_EQ(h, side);
}

TEST_F(ScreenTest, ClearWithoutFramebufferClearsTheRenderer) {
    screen.Open("screen test", 4, 3);
    screen.Clear(CColor(0x80FF4020u));
    uint8_t r, g, b, a;
    SDL_GetRenderDrawColor(screen.renderer, &r, &g, &b, &a);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0x40);
    EXPECT_EQ(b, 0x20);
    EXPECT_EQ(a, 0x80);
    screen.Clear(CColor(0xFF0000FFu));
    screen.Present();
    for (uint32_t word : ReadWindow(screen)) {
        ASSERT_EQ(word, 0xFF0000FFu);
    }
}

TEST_F(ScreenTest, CloseWithoutFramebufferShutsSdlDown) {
    screen.Open("screen test", 4, 3);
    screen.Present();
    screen.Close();
    EXPECT_EQ(SDL_WasInit(0), 0u);
    EXPECT_EQ(screen.pixels, nullptr);
}

// A window that the desktop gives another size than the screen's shows the
// framebuffer at the largest whole scale that fits, each pixel a whole
// block, or scaled down to fit; centred on black either way, so that a
// disc stays round. SDL's own resize stands for the desktop's; a HiDPI
// output is the same to the screen as a window of twice the size.
struct OutputCase {
    const char* name;
    int32_t width, height;             // of the framebuffer
    int32_t outputWidth, outputHeight; // of the window
    SDL_Rect place;                    // where the picture must show
};

const OutputCase kOutputCases[] = {
    {"SameSize", 6, 4, 6, 4, {0, 0, 6, 4}},
    {"TwiceTheSize", 6, 4, 12, 8, {0, 0, 12, 8}},
    {"ThreeTimesTheSize", 5, 5, 15, 15, {0, 0, 15, 15}},
    {"WiderAndTallerThanTwice", 6, 4, 15, 11, {1, 1, 12, 8}},
    {"TallerOnly", 6, 4, 6, 13, {0, 4, 6, 4}},
    {"WiderOnly", 8, 8, 21, 11, {6, 1, 8, 8}},
    // Too small for the picture at its own size.
    {"NarrowerThanThePicture", 6, 4, 3, 7, {0, 2, 3, 2}},
    {"ShorterThanThePicture", 8, 8, 13, 6, {3, 0, 6, 6}},
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class ScreenOutput : public ScreenTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ScreenOutput, PictureScaledByAWholeFactorOrDownCentredOnBlack) {
    const OutputCase& c = GetParam();
    screen.Open("screen test", c.width, c.height);
    screen.CreateFramebuffer();
    // Opaque, no pixel black, every pixel another colour.
    const int32_t count = c.width * c.height;
    for (int32_t k = 0; k < count; ++k) {
        screen.pixels[k] = CColor(uint8_t(10 + k), uint8_t(200 - k), uint8_t(7 * k + 1));
    }
    SDL_SetWindowSize(screen.window, c.outputWidth, c.outputHeight);
    screen.Present();
    int w = 0, h = 0;
    ASSERT_EQ(SDL_GetRendererOutputSize(screen.renderer, &w, &h), 0) << SDL_GetError();
    ASSERT_TRUE(w == c.outputWidth && h == c.outputHeight) << "the window is " << w << " x " << h;
    std::vector<uint32_t> shown(size_t(w) * size_t(h));
    ASSERT_EQ(SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shown.data(),
                                   w * 4),
              0)
        << SDL_GetError();

    const SDL_Rect& p = c.place;
    const bool whole = p.w % c.width == 0 && p.h % c.height == 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t word = shown[size_t(y) * size_t(w) + size_t(x)];
            const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
            if (!inside) {
                ASSERT_EQ(word, 0xFF000000u) << "border pixel (" << x << ", " << y << ")";
            } else if (whole) {
                const int32_t factor = p.w / c.width;
                const CColor source =
                    screen.pixels[(y - p.y) / factor * c.width + (x - p.x) / factor];
                ASSERT_EQ(word, ColorWord(source)) << "pixel (" << x << ", " << y << ")";
            } else {
                // Scaled down: some pixel of the picture, none of the border.
                ASSERT_NE(word, 0xFF000000u) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenOutput, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The checked wrappers print SDL's own error text with their name.
struct WrapperCase {
    const char* name;
    std::function<int()> raw; // the bare SDL call, for SDL's text
    std::function<void()> wrapped;
};

TEST(SdlLayer, FailuresNameTheWrapperAndSdlsText) {
    SDL_Rect rect{0, 0, 1, 1};
    const WrapperCase cases[] = {
        // The dummy driver has no OpenGL.
        {"CSDL::CreateWindow",
         [] { return SDL_CreateWindow("x", 0, 0, 1, 1, SDL_WINDOW_OPENGL) ? 0 : -1; },
         [] { g_sdl.CreateWindow("x", 0, 0, 1, 1, SDL_WINDOW_OPENGL); }},
        {"CSDL::CreateRenderer", [] { return SDL_CreateRenderer(nullptr, -1, 0) ? 0 : -1; },
         [] { g_sdl.CreateRenderer(nullptr, -1, 0); }},
        {"CSDL::CreateTexture",
         [] { return SDL_CreateTexture(nullptr, SDL_PIXELFORMAT_ARGB8888, 0, 1, 1) ? 0 : -1; },
         [] { g_sdl.CreateTexture(nullptr, SDL_PIXELFORMAT_ARGB8888, 0, 1, 1); }},
        {"CSDL::SetRenderDrawColor", [] { return SDL_SetRenderDrawColor(nullptr, 1, 2, 3, 4); },
         [] { g_sdl.SetRenderDrawColor(nullptr, 1, 2, 3, 4); }},
        {"CSDL::RenderClear", [] { return SDL_RenderClear(nullptr); },
         [] { g_sdl.RenderClear(nullptr); }},
        {"CSDL::UpdateTexture", [&] { return SDL_UpdateTexture(nullptr, &rect, "abcd", 4); },
         [&] { g_sdl.UpdateTexture(nullptr, &rect, "abcd", 4); }},
        {"CSDL::RenderCopy", [] { return SDL_RenderCopy(nullptr, nullptr, nullptr, nullptr); },
         [] { g_sdl.RenderCopy(nullptr, nullptr, nullptr, nullptr); }},
        {"CSDL::GetRendererOutputSize",
         [] {
             int w, h;
             return SDL_GetRendererOutputSize(nullptr, &w, &h);
         },
         [] {
             int32_t w, h;
             g_sdl.GetRendererOutputSize(nullptr, &w, &h);
         }},
        {"CSDL::GetWindowDisplayIndex", [] { return SDL_GetWindowDisplayIndex(nullptr); },
         [] { g_sdl.GetWindowDisplayIndex(nullptr); }},
        {"CSDL::GetDisplayUsableBounds", [&] { return SDL_GetDisplayUsableBounds(99, &rect); },
         [&] { g_sdl.GetDisplayUsableBounds(99, &rect); }},
        // The event queue is closed while SDL is down.
        {"CSDL::PeepEvents",
         [] {
             SDL_Event event;
             return SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
         },
         [] {
             SDL_Event event;
             g_sdl.PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
         }},
    };
    for (const WrapperCase& c : cases) {
        SDL_ClearError();
        int status = c.raw();
        std::string expected = std::string("Error in ") + c.name + " : " + SDL_GetError() + "\n";
        SDL_Quit();
        ASSERT_NE(status, 0) << c.name;
        EXPECT_EXIT_OUTPUT(c.wrapped(), 1, expected) << c.name;
    }
}

TEST(SdlLayer, UnknownVideoDriverFailsInit) {
    SetEnvironment("SDL_VIDEODRIVER", "no-such-driver");
    int status = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    std::string expected = std::string("Error in CSDL::Init : ") + SDL_GetError() + "\n";
    SDL_Quit();
    EXPECT_NE(status, 0);
    EXPECT_EXIT_OUTPUT(g_screen.Open("Earth", 4, 4), 1, expected);
    SetEnvironment("SDL_VIDEODRIVER", "dummy");
}

// SDL's fallback when there is no display shows nothing; only a driver asked
// for by name may do that.
struct DriverCase {
    const char* name;
    const char* videoDriver; // SDL_VIDEODRIVER, or null for none
    bool starts;
    // WAYLAND_DISPLAY, a socket that is not in the session's folder: the
    // wayland driver asked for first cannot start, and SDL's own order
    // follows, to the same end.
    const char* waylandDisplay = nullptr;
};

const DriverCase kDriverCases[] = {
    {"NoneAsked", nullptr, false},
    {"EmptyName", "", false},
    {"DummyAsked", "dummy", true},
    {"OffscreenAsked", "offscreen", true},
    {"NoneAskedWithACompositorGone", nullptr, false, "wayland-gone"},
    {"DummyAskedWithACompositorGone", "dummy", true, "wayland-gone"},
};

void PrintTo(const DriverCase& c, std::ostream* out) {
    *out << c.name;
}

class SdlDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(SdlDriver, StartsWithoutDisplayOnlyWhenAskedTo) {
    const DriverCase& c = GetParam();
    if (const char* reason = NoFallbackWithoutDisplay(); reason != nullptr && !c.starts) {
        GTEST_SKIP() << reason;
    }
    TempDir runtime; // a session's folder, without a compositor in it
    auto startWithoutDisplay = [&c, &runtime] {
        SetEnvironment("DISPLAY", nullptr);
        SetEnvironment("WAYLAND_DISPLAY", c.waylandDisplay);
        SetEnvironment("XDG_RUNTIME_DIR", runtime.Path().c_str());
        if (c.videoDriver != nullptr) {
            SetEnvironment("SDL_VIDEODRIVER", c.videoDriver);
        } else {
            SetEnvironment("SDL_VIDEODRIVER", nullptr);
        }
        g_sdl.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    };
    if (c.starts) {
        EXPECT_EXIT(
            {
                startWithoutDisplay();
                exit(SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
                             strcmp(SDL_GetCurrentVideoDriver(), c.videoDriver) == 0
                         ? 0
                         : 2);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        // Shown at exit: SDL was shut down before the report.
        EXPECT_EXIT_OUTPUT(
            {
                if (atexit([] { printf("SDL_WasInit %u\n", SDL_WasInit(0)); }) != 0) {
                    exit(2);
                }
                startWithoutDisplay();
            },
            1,
            "Error in CSDL::Init : No display found (check DISPLAY or WAYLAND_DISPLAY, or set "
            "SDL_VIDEODRIVER)\nSDL_WasInit 0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlDriver, ::testing::ValuesIn(kDriverCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SdlLayer, ZeroSizedFramebufferFailsInCreateTexture) {
    EXPECT_EXIT(
        {
            RouteStdoutToCapture();
            g_screen.Open("Earth", 0, 0);
            g_screen.CreateFramebuffer();
        },
        ::testing::ExitedWithCode(1), ::testing::StartsWith("Error in CSDL::CreateTexture : "));
}

// SDL gets its texture; the framebuffer of the same size no longer fits.
TEST(SdlLayer, FramebufferThatCannotBeAllocatedIsOutOfMemory) {
    if (const char* reason = NoAddressSpaceCap()) {
        GTEST_SKIP() << "needs an address-space cap: " << reason;
    }
    const int32_t side = 4096;
    const size_t bytes = size_t(side) * side * 4;
    EXPECT_EXIT_OUTPUT(
        {
            g_screen.Open("Earth", side, side);
            if (!LimitAddressSpace(bytes + bytes / 2)) {
                printf("no address-space cap\n");
                exit(2);
            }
            g_screen.CreateFramebuffer();
        },
        1, "Error in CScreen::CreateFramebuffer : Out of memory\n");
}

TEST(SdlLayer, EmptyQueuePollsZero) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event event;
    EXPECT_EQ(g_sdl.PollEvent(&event), 0);
    SDL_Quit();
}

class InputTest : public ::testing::Test {
  protected:
    CInput input;
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_Quit(); }

    static SDL_Event Motion(int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return event;
    }
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1); }
    static void PushType(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        Push(event);
    }
    void ExpectState(int32_t x, int32_t y, bool quit) {
        EXPECT_EQ(input.mouseX, x);
        EXPECT_EQ(input.mouseY, y);
        EXPECT_EQ(input.IsQuit(), quit);
    }
};

TEST_F(InputTest, OnePollTakesEveryWaitingEvent) {
    input.Poll(); // empty queue
    ExpectState(0, 0, false);

    for (int32_t k = 1; k <= 500; ++k) {
        Push(Motion(k, 2 * k));
    }
    PushType(SDL_KEYDOWN);
    PushType(SDL_QUIT);
    // Events behind the quit are taken too, and the last motion wins.
    Push(Motion(7, 8));
    PushType(SDL_KEYUP);
    Push(Motion(-5, -9));
    input.Poll();
    ExpectState(-5, -9, true);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);

    input.Poll(); // empty queue: the flag stays latched, the mouse where it was
    ExpectState(-5, -9, true);

    Push(Motion(3, 4));
    input.Poll();
    ExpectState(3, 4, true);
}

// Once SDL's queue is full it drops what comes; a quit that still got in is
// seen at the next poll.
TEST_F(InputTest, FullQueueIsTakenInOnePoll) {
    int32_t pushed = 0;
    for (SDL_Event event = Motion(0, 0); SDL_PushEvent(&event) == 1; event = Motion(pushed, 1)) {
        ++pushed;
    }
    ASSERT_GT(pushed, 1000);
    SDL_Event first;
    ASSERT_EQ(SDL_PeepEvents(&first, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
    PushType(SDL_QUIT);
    input.Poll();
    ExpectState(pushed - 1, 1, true);
}

// A source that refills the queue at every pump of SDL, as a moving mouse
// does under X: SDL turns a caught SIGTERM into a quit event when it next
// pumps, and each quit queued here raises the signal again.
int g_refills = 0;
bool g_raiseFailed = false;
int RaiseAgain(void*, SDL_Event* event) {
    if (event->type == SDL_QUIT && g_refills > 0) {
        --g_refills;
        g_raiseFailed |= raise(SIGTERM) != 0;
    }
    return 0;
}

TEST_F(InputTest, PollReturnsWhileEventsKeepArriving) {
    if (!SigtermIsCaught()) {
        GTEST_SKIP() << "SDL does not catch SIGTERM here";
    }
    // Without SDL's end-of-round marker each poll of SDL pumps anew, so only
    // a bound of Poll's own ends the round.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    constexpr int kRefills = 100000;
    g_refills = kRefills;
    SDL_AddEventWatch(RaiseAgain, nullptr);
    ASSERT_EQ(raise(SIGTERM), 0);
    input.Poll();
    const int taken = kRefills - g_refills;
    g_refills = 0;
    SDL_PumpEvents(); // the signal still pending
    SDL_DelEventWatch(RaiseAgain, nullptr);
    EXPECT_FALSE(g_raiseFailed);
    EXPECT_TRUE(input.IsQuit());
    EXPECT_LE(taken, 2) << "Poll kept taking the events that arrived while it ran";
}

TEST_F(InputTest, DelaySleeps) {
    uint32_t before = SDL_GetTicks();
    input.Delay(20);
    EXPECT_GE(SDL_GetTicks() - before, 20u);
}

} // namespace
