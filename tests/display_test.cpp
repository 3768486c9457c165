#include "support.h"

#include "display/color.h"
#include "display/input.h"
#include "display/screen.h"
#include "display/sdl.h"

#include <cstring>
#include <functional>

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
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    int status = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
    std::string expected = std::string("Error in CSDL::Init : ") + SDL_GetError() + "\n";
    SDL_Quit();
    EXPECT_NE(status, 0);
    EXPECT_EXIT_OUTPUT(g_screen.Open("Earth", 4, 4), 1, expected);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
}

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
        // SDL's poll sentinel would make some polls report an empty queue
        // while events wait; the one-event-per-poll rule is what is tested.
        SDL_SetHint("SDL_POLL_SENTINEL", "0");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_Quit(); }

    static void PushMotion(int32_t x, int32_t y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    static void PushType(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
};

TEST_F(InputTest, TakesOneEventPerPoll) {
    EXPECT_EQ(input.mouseX, 0);
    EXPECT_EQ(input.mouseY, 0);
    EXPECT_FALSE(input.IsQuit());

    PushMotion(17, 23);
    PushType(SDL_KEYDOWN);
    PushType(SDL_QUIT);

    input.Poll();
    EXPECT_EQ(input.mouseX, 17);
    EXPECT_EQ(input.mouseY, 23);
    EXPECT_FALSE(input.IsQuit());

    input.Poll(); // the key press is dropped
    EXPECT_EQ(input.mouseX, 17);
    EXPECT_EQ(input.mouseY, 23);
    EXPECT_FALSE(input.IsQuit());

    input.Poll();
    EXPECT_TRUE(input.IsQuit());

    // The flag stays latched; later motions still move the mouse.
    PushMotion(-5, -9);
    input.Poll();
    EXPECT_TRUE(input.IsQuit());
    EXPECT_EQ(input.mouseX, -5);
    EXPECT_EQ(input.mouseY, -9);

    input.Poll(); // empty queue
    EXPECT_TRUE(input.IsQuit());
    EXPECT_EQ(input.mouseX, -5);
    EXPECT_EQ(input.mouseY, -9);
}

TEST_F(InputTest, DelaySleeps) {
    uint32_t before = SDL_GetTicks();
    input.Delay(20);
    EXPECT_GE(SDL_GetTicks() - before, 20u);
}

} // namespace
