// The viewer as a user meets it: the real program started in a directory of
// its own, with its standard output, exit status and window checked from
// outside.
#include "support/child.h"
#include "support/console.h"
#include "support/helpers.h"
#include "support/host.h"
#include "support/projection_model.h"
#include "support/virtual_display.h"
#include "support/window_manager.h"

#include "image/tga.h"
#include "io/fatal.h"

#include <SDL.h>

#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every file of a directory with its content.
std::map<std::string, Bytes> Snapshot(const std::string& directory) {
    std::map<std::string, Bytes> files;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << directory;
        return files;
    }
    const std::string prefix = directory + "/";
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            files[name] = ReadWholeFile(prefix + name);
        }
    }
    closedir(dir);
    return files;
}

// A raw 32-bit true-colour TGA with the top row stored first.
Bytes TgaFile(int32_t width, int32_t height, const std::vector<CColor>& pixels) {
    // 0x28: 8 alpha bits, top row first.
    return TgaBuilder()
        .Size(uint16_t(width), uint16_t(height))
        .Depth(32)
        .Desc(0x28)
        .Colors(pixels, 32)
        .Build();
}

const std::vector<CColor> kTwoByTwo = {CColor(10, 20, 30), CColor(40, 50, 60), CColor(70, 80, 90),
                                       CColor(100, 110, 120)};

// The headless drivers the unit tests use; every child gets its drivers
// spelled out so that nothing depends on the caller's environment.
const EnvChanges kHeadless = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}};

// The command line that starts `binary` with `args`; in a cross build the
// emulator starts it, as the kernel cannot.
std::vector<std::string> ViewerCommand(const std::string& binary,
                                       const std::vector<std::string>& args = {}) {
    std::vector<std::string> command = EmulatorWords();
    command.push_back(binary);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Ending RunViewer(const std::string& directory, const EnvChanges& env,
                 const std::vector<std::string>& args = {}) {
    Child viewer(ViewerCommand(EARTH_BINARY, args), directory, env);
    return viewer.Wait();
}

// ---------------------------------------------------------------------------
// A texture that cannot be used ends the program before SDL starts.

// What stands at the path earth.tga.
enum class Entry { kNothing, kFile, kDirectory };

struct TextureCase {
    const char* name;
    Entry entry;
    Bytes file; // the content of a kFile
    const char* output;
};

Bytes Truncated(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

const TextureCase kTextureCases[] = {
    {"Missing", Entry::kNothing, {}, "earth.tga : Error while opening file\n"},
    // Where opening a directory for reading succeeds, the first read fails.
    {"Directory",
     Entry::kDirectory,
     {},
     DirectoriesOpenAsFiles() ? "earth.tga : Error while reading file\n"
                              : "earth.tga : Error while opening file\n"},
    {"Empty", Entry::kFile, {}, "earth.tga : Error while reading file\n"},
    {"ImageTypeZero", Entry::kFile, TgaBuilder().Type(0).Size(2, 2).Depth(32).Desc(0x28).Build(),
     "TGA earth.tga : Wrong format\n"},
    {"TruncatedHeader", Entry::kFile, Truncated(TgaFile(2, 2, kTwoByTwo), 10),
     "earth.tga : Error while reading file\n"},
    {"TruncatedPixels", Entry::kFile, Truncated(TgaFile(2, 2, kTwoByTwo), 18 + 15),
     "earth.tga : Error while reading file\n"},
    // A 1 x 1 run-length image whose run packet covers two pixels.
    {"RunPastLastPixel", Entry::kFile,
     TgaBuilder().Type(10).Depth(32).Desc(0x28).Body({0x81, 1, 2, 3, 4}).Build(),
     "TGA earth.tga : Wrong format\n"},
};

void PrintTo(const TextureCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerTexture : public ::testing::TestWithParam<TextureCase> {};

TEST_P(ViewerTexture, ReportsTheFaultAndExitsWithOne) {
    const TextureCase& c = GetParam();
    TempDir dir;
    if (c.entry == Entry::kFile) {
        dir.Write("earth.tga", c.file);
    } else if (c.entry == Entry::kDirectory) {
        ASSERT_TRUE(std::filesystem::create_directory(dir.File("earth.tga")));
    }
    Ending ending = RunViewer(dir.Path(), kHeadless);
    EXPECT_TRUE(ending.exited && ending.code == 1 && ending.out == c.output)
        << "expected status 1 and \"" << c.output << "\"; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Files, ViewerTexture, ::testing::ValuesIn(kTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Started from the desktop, the viewer (a window program on Windows) has no
// standard output and no console to print in, so its fatal line is shown in
// a box, with the folder it looked in; started from a prompt it prints the
// line into the prompt's console, and with its output redirected, there.

TEST(ViewerFatalBox, ShownWhenStartedFromTheDesktop) {
    if (const char* reason = NoConsoleOfItsOwn()) {
        GTEST_SKIP() << reason;
    }
    TempDir dir;
    ConsoleChild desktop(DesktopStarting(EARTH_BINARY), dir.Path(), kHeadless);
    // Titled with the product name of the viewer's version resource.
    ExpectFatalBoxTitled(desktop, "Earth",
                         {"earth.tga : Error while opening file\n\nStarted in the folder:\n",
                          std::filesystem::path(dir.Path()).filename().string()});
}

// A report of two lines, as a failed write whose close fails as well
// prints: this test's program, a console program started again in a console
// of its own (which closes with it), prints them (no disk under Wine fails
// a close on demand).
void PrintTwoLineReport(const char*) {
    PrintFatal("%s : %s\n", "saved.tga", "Error while writing file");
    PrintFatal("%s : %s\n", "saved.tga", "Error while closing file");
    exit(1);
}

const bool kTwoLineReport = RegisterChildFunction("two-line-report", PrintTwoLineReport);

TEST(ViewerFatalBox, OneBoxHoldsBothLinesOfAReport) {
    if (const char* reason = NoConsoleOfItsOwn()) {
        GTEST_SKIP() << reason;
    }
    ASSERT_TRUE(kTwoLineReport);
    TempDir dir;
    ConsoleChild child(ChildFunctionCall{"two-line-report", ""}, dir.Path(), {});
    // A program without a version resource is named by its file.
    ExpectFatalBox(child, "viewer_test.exe",
                   {"saved.tga : Error while writing file\nsaved.tga : Error while closing file"});
}

// From a prompt or a script the line is printed in their console, which
// stays open after the viewer.
TEST(ViewerFatalBox, PrintedInThePromptsConsole) {
    if (const char* reason = NoConsoleOfItsOwn()) {
        GTEST_SKIP() << reason;
    }
    TempDir dir;
    ConsoleChild prompt(PromptRunning(EARTH_BINARY), dir.Path(), kHeadless);
    ASSERT_EQ(prompt.Problem(), "");
    const Clock::time_point deadline = Clock::now() + kConsoleTimeout;
    MessageBoxFound box;
    while (box.window == nullptr && prompt.Running() && Clock::now() < deadline) {
        // The viewer's box, whichever its process.
        box = MessageBoxTitled("Earth");
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(box.window, nullptr) << "a box says \"" << box.text << "\"";
    Dismiss(box);
    // 2: the viewer did not start; 3: it did not end.
    EXPECT_EQ(prompt.Wait(), 1);
    std::ifstream console(dir.File(kConsoleText));
    const std::string shown((std::istreambuf_iterator<char>(console)),
                            std::istreambuf_iterator<char>());
    EXPECT_NE(shown.find("earth.tga : Error while opening file\n"), std::string::npos)
        << "the prompt's console shows \"" << shown << "\"";
}

TEST(ViewerFatalBox, NotShownWhenTheOutputIsRedirected) {
    if (const char* reason = NoConsoleOfItsOwn()) {
        GTEST_SKIP() << reason;
    }
    TempDir dir;
    Child viewer(ViewerCommand(EARTH_BINARY), dir.Path(), kHeadless);
    const Clock::time_point deadline = Clock::now() + kTimeout;
    MessageBoxFound box;
    while (box.window == nullptr && viewer.Running() && Clock::now() < deadline) {
        box = MessageBoxOf(viewer.Pid());
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_EQ(box.window, nullptr) << "a box says \"" << box.text << "\"";
    Dismiss(box);
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 1 &&
                ending.out == "earth.tga : Error while opening file\n")
        << "the viewer " << ending;
}

// ---------------------------------------------------------------------------
// An SDL failure prints the wrapper's name with SDL's own text.

// A texture height that stands for one row more than the renderer's largest
// texture.
constexpr int32_t kPastLargestTexture = -1;

struct SdlCase {
    const char* name;
    bool underX; // in a virtual X server of its own
    EnvChanges env;
    int32_t width, height; // of the texture
    // SDL, called here as the viewer calls it, must fail first in one of
    // these wrappers, and the viewer must name that one.
    std::vector<std::string> wrappers;
};

// A real window: X11's driver, or Windows' own on the desktop.
const EnvChanges kUnderX = WindowDrivers();

const SdlCase kSdlCases[] = {
    {"UnknownVideoDriver",
     false,
     {{"SDL_VIDEODRIVER", "no-such-video-driver"}, {"SDL_RENDER_DRIVER", "software"}},
     2,
     2,
     {"CSDL::Init"}},
    // The dummy driver has no accelerated renderer; without a renderer hint
    // from outside, the program asks for one and must report that it got none.
    {"NoAcceleratedRenderer",
     false,
     {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", nullptr}},
     2,
     2,
     {"CSDL::CreateRenderer"}},
    // An empty texture makes a window of one pixel (SDL's least) but no
    // framebuffer texture.
    {"ZeroHeightTexture", true, kUnderX, 1, 0, {"CSDL::CreateTexture"}},
    // SDL refuses windows of more than 16384 pixels a side before any texture
    // is asked for, and that is also the largest texture of the OpenGL
    // renderers under Xvfb; a renderer with smaller textures fails at the
    // texture instead.
    {"TallerThanTheLargestTexture",
     true,
     kUnderX,
     1,
     kPastLargestTexture,
     {"CSDL::CreateWindow", "CSDL::CreateTexture"}},
};

// The first failure of the calls that the viewer makes to open an S x S
// screen, made here in this process: the wrapper's name and SDL's text, both
// empty when every call succeeds.
struct SdlFailure {
    std::string wrapper, text;
};

SdlFailure FirstSdlFailure(int32_t size) {
    SdlFailure failure;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        failure.wrapper = "CSDL::Init";
    } else if ((window = SDL_CreateWindow("Earth", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          size, size, SDL_WINDOW_SHOWN)) == nullptr) {
        failure.wrapper = "CSDL::CreateWindow";
    } else if ((renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) == nullptr) {
        failure.wrapper = "CSDL::CreateRenderer";
    } else if ((texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STATIC, size, size)) == nullptr) {
        failure.wrapper = "CSDL::CreateTexture";
    }
    if (!failure.wrapper.empty()) {
        failure.text = SDL_GetError();
    }
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
    }
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return failure;
}

// The height of the largest texture of the renderer that the viewer gets;
// 0 when there is none or no limit.
int32_t LargestTextureHeight() {
    int32_t height = 0;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        SDL_Window* window = SDL_CreateWindow("Earth", SDL_WINDOWPOS_UNDEFINED,
                                              SDL_WINDOWPOS_UNDEFINED, 1, 1, SDL_WINDOW_SHOWN);
        SDL_Renderer* renderer =
            window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info;
        if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0) {
            height = info.max_texture_height;
        }
        if (renderer != nullptr) {
            SDL_DestroyRenderer(renderer);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
    }
    SDL_Quit();
    return height;
}

void PrintTo(const SdlCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerSdl : public ::testing::TestWithParam<SdlCase> {};

TEST_P(ViewerSdl, ReportsSdlsTextAndExitsWithOne) {
    const SdlCase& c = GetParam();
    if (const char* reason = NoDummyWithoutAcceleration();
        reason != nullptr && strcmp(c.name, "NoAcceleratedRenderer") == 0) {
        GTEST_SKIP() << reason;
    }
    std::optional<VirtualDisplay> display;
    EnvChanges env = c.env;
    if (c.underX) {
        display.emplace();
        ASSERT_FALSE(display->Name().empty()) << display->Problem();
        display->SetIn(env);
    }
    int32_t height = c.height;
    SdlFailure failure;
    {
        ScopedEnvironment scoped(env);
        if (height == kPastLargestTexture) {
            const int32_t largest = LargestTextureHeight();
            ASSERT_GT(largest, 0) << "the renderer sets no limit to its textures";
            height = largest + 1;
        }
        failure = FirstSdlFailure(height);
    }
    ASSERT_TRUE(std::find(c.wrappers.begin(), c.wrappers.end(), failure.wrapper) !=
                c.wrappers.end())
        << "SDL does not fail so in this environment"
        << (failure.wrapper.empty() ? "" : ", but in " + failure.wrapper + ": " + failure.text);
    TempDir dir;
    dir.Write("earth.tga",
              TgaFile(c.width, height,
                      std::vector<CColor>(size_t(c.width) * size_t(height), CColor(10, 20, 30))));

    Ending ending = RunViewer(dir.Path(), env);
    const std::string expected = "Error in " + failure.wrapper + " : " + failure.text + "\n";
    EXPECT_TRUE(ending.exited && ending.code == 1 && ending.out == expected)
        << "expected status 1 and \"" << expected << "\"; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Failures, ViewerSdl, ::testing::ValuesIn(kSdlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A working viewer runs until it is asked to quit, then exits 0 silently,
// whatever its arguments, and writes nothing where it runs.

struct RunCase {
    const char* name;
    bool shippedTexture; // false: a 2 x 2 texture in a fresh directory
    std::vector<std::string> args;
    EnvChanges env = {}; // over the headless drivers
};

// No display at all: a console, or SSH without forwarding.
const EnvChanges kNoDisplay = {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}};

const RunCase kRunCases[] = {
    {"NoArguments", false, {}},
    {"OddArguments",
     false,
     {"--help", "-h", "", "earth.tga", "missing.tga", "%s%s%n", "../../..", "--width=-1",
      std::string(5000, 'x'), "\xff\xfe"}},
    {"ShippedTexture", true, {}},
    // Drivers that show nothing still run when they are asked for by name.
    {"DummyAskedWithoutDisplay", false, {}, kNoDisplay},
    {"OffscreenAskedWithoutDisplay",
     false,
     {},
     {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "offscreen"}}},
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ViewerRun, RunsUntilTerminatedThenExitsWithZero) {
    if (!EmulatorWords().empty()) {
        GTEST_SKIP() << "qemu-user catches every signal itself, so when SDL takes over SIGTERM "
                        "cannot be seen from outside";
    }
    const RunCase& c = GetParam();
    const char* needsWindow = NoCloseWithoutAWindow();
    if (needsWindow != nullptr && !c.env.empty()) {
        GTEST_SKIP() << needsWindow;
    }
    TempDir temp;
    std::string directory = temp.Path();
    if (c.shippedTexture) {
        directory = std::string(EARTH_SOURCE_DIR) + "/assets";
    } else {
        temp.Write("earth.tga", TgaFile(2, 2, kTwoByTwo));
    }
    const std::map<std::string, Bytes> before = Snapshot(directory);

    EnvChanges env = needsWindow != nullptr ? kUnderX : kHeadless;
    for (const auto& [name, value] : c.env) {
        env[name] = value;
    }
    Child viewer(ViewerCommand(EARTH_BINARY, c.args), directory, env);
    ASSERT_TRUE(WaitUntilClosable(viewer))
        << "SDL never took over SIGTERM; the viewer " << viewer.Wait();
    // Up and running: it must stay so until asked to quit.
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(viewer.Running()) << "the viewer ended on its own: " << viewer.Wait();

    viewer.RequestClose();
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
    EXPECT_TRUE(Snapshot(directory) == before) << "the working directory changed";
}

INSTANTIATE_TEST_SUITE_P(Runs, ViewerRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Without a display SDL would fall back to a driver that shows nothing; the
// viewer says so and ends instead of running unseen.

struct NoDisplayCase {
    const char* name;
    EnvChanges env;
};

const NoDisplayCase kNoDisplayCases[] = {
    {"NoVariables", kNoDisplay},
    // An X server that has gone, as after SSH with stale forwarding.
    {"DisplayWithoutServer", {{"DISPLAY", ":64999"}, {"WAYLAND_DISPLAY", nullptr}}},
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class ViewerWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(ViewerWithoutDisplay, SaysSoAndExitsWithOne) {
    if (const char* reason = NoFallbackWithoutDisplay()) {
        GTEST_SKIP() << reason;
    }
    const NoDisplayCase& c = GetParam();
    TempDir dir;
    dir.Write("earth.tga", TgaFile(2, 2, kTwoByTwo));
    TempDir runtime; // a session's folder, without a compositor in it
    EnvChanges env = c.env;
    env["SDL_VIDEODRIVER"] = nullptr;
    env["SDL_RENDER_DRIVER"] = nullptr;
    env["XDG_RUNTIME_DIR"] = runtime.Path().c_str();
    Ending ending = RunViewer(dir.Path(), env);
    const std::string expected = "Error in CSDL::Init : No display found (check DISPLAY or "
                                 "WAYLAND_DISPLAY, or set SDL_VIDEODRIVER)\n";
    EXPECT_TRUE(ending.exited && ending.code == 1 && ending.out == expected)
        << "expected status 1 and \"" << expected << "\"; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Environments, ViewerWithoutDisplay, ::testing::ValuesIn(kNoDisplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The shipped texture reads as an independent decoder reads it, has the height
// of the 1024 x 1024 window, and is the right way up.

// Mean grey level of rows first..last-1.
double MeanLevel(const CColor* pixels, int32_t width, int32_t first, int32_t last) {
    double sum = 0;
    for (size_t k = size_t(first) * size_t(width); k < size_t(last) * size_t(width); ++k) {
        sum += (pixels[k].red + pixels[k].green + pixels[k].blue) / 3.0;
    }
    return sum / (double(last - first) * width);
}

TEST(ShippedTexture, LoadsUprightAsAnotherDecoderReadsIt) {
    const std::string path = std::string(EARTH_SOURCE_DIR) + "/assets/earth.tga";
    int stbWidth = 0, stbHeight = 0, channels = 0;
    stbi_uc* reference = stbi_load(path.c_str(), &stbWidth, &stbHeight, &channels, 4);
    ASSERT_NE(reference, nullptr) << "stb_image cannot read " << path;
    int32_t width = 0, height = 0;
    CColor* pixels = g_tga.Load(path.c_str(), &width, &height);

    EXPECT_EQ(width, 2048);
    EXPECT_EQ(height, 1024);
    ASSERT_TRUE(width == stbWidth && height == stbHeight);
    size_t differing = 0;
    for (size_t k = 0; k < size_t(width) * size_t(height); ++k) {
        const stbi_uc* rgba = reference + 4 * k;
        if (pixels[k] != CColor(rgba[0], rgba[1], rgba[2], rgba[3])) {
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0u) << "pixels that differ from stb_image's";
    // Both decoders agree on a file that stores the picture upside down, so
    // look at the picture: the ice of Antarctica fills the rows from 68 to 77
    // degrees south, while the same band in the north is mostly sea and land.
    EXPECT_GT(MeanLevel(pixels, width, 900, 950), 230.0) << "no ice sheet near the bottom";
    EXPECT_LT(MeanLevel(pixels, width, 74, 124), 160.0) << "ice near the top";
    delete[] pixels;
    stbi_image_free(reference);
}

// ---------------------------------------------------------------------------
// The real window under a virtual X server shows exactly the projection.

// What the viewer should show for `texture`, through the table worked out
// from its definition rather than by the viewer's own code.
std::vector<CColor> Projected(const std::vector<CColor>& texture, int32_t width, int32_t height) {
    const std::vector<TexCoord> table = ReferenceProjection(height, width);
    std::vector<CColor> view;
    view.reserve(table.size());
    for (const TexCoord& e : table) {
        view.push_back(texture[size_t(width) * e.row + e.column]);
    }
    return view;
}

// Why two pictures differ, for the failure message.
std::string Difference(const Capture& capture, int32_t size, const std::vector<CColor>& expected) {
    if (!capture.problem.empty()) {
        return capture.problem;
    }
    if (capture.width != size || capture.height != size) {
        return "the window is " + std::to_string(capture.width) + " x " +
               std::to_string(capture.height);
    }
    size_t count = 0, first = 0;
    for (size_t k = expected.size(); k-- > 0;) {
        if (capture.pixels[k] != expected[k]) {
            ++count;
            first = k;
        }
    }
    if (count == 0) {
        return "";
    }
    std::ostringstream text;
    text << count << " pixels differ, the first at (" << first % size_t(capture.width) << ", "
         << first / size_t(capture.width) << "): expected "
         << ::testing::PrintToString(expected[first]) << ", shown "
         << ::testing::PrintToString(capture.pixels[first]);
    return text.str();
}

// Starts `binary` in `directory` under a virtual X server of its own and
// expects its window to show `expected`, `size` pixels a side, then to exit
// with 0 and no output when asked to quit.
void ExpectWindowShows(const std::string& binary, const std::string& directory, int32_t size,
                       const std::vector<CColor>& expected) {
    if (const char* reason = NoCleanEndBySignal()) {
        GTEST_SKIP() << reason;
    }
    VirtualDisplay server("1280x1280x24");
    ASSERT_FALSE(server.Name().empty()) << server.Problem();
    const std::string display = server.Name();

    Child viewer(ViewerCommand(binary), directory, WindowEnvironment(display));

    // The window shows up and is drawn some time after start; look until it
    // shows the picture.
    std::string difference = "no window named Earth";
    const Clock::time_point deadline = Clock::now() + kTimeout;
    while (!difference.empty() && viewer.Running() && Clock::now() < deadline) {
        if (std::optional<Capture> capture = CaptureWindow(display, viewer, "Earth")) {
            difference = Difference(*capture, size, expected);
        }
        if (!difference.empty()) {
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    EXPECT_EQ(difference, "") << "the window does not show the projection";

    viewer.RequestClose();
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
}

TEST(ViewerWindow, ShowsTheProjectedTextureUnderX) {
    // Every texel distinct, and opaque: the texture is blended onto the window.
    const int32_t width = 64, height = 32;
    std::vector<CColor> texture;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            texture.push_back(CColor(uint8_t(x * 4), uint8_t(y * 8), uint8_t(255 - x - y), 255));
        }
    }
    TempDir dir;
    dir.Write("earth.tga", TgaFile(width, height, texture));
    ExpectWindowShows(EARTH_BINARY, dir.Path(), height, Projected(texture, width, height));
}

// The shipped texture in its folder. EARTH_VIEWER_BINARY and
// EARTH_VIEWER_DATA name another viewer and data folder, so that the package
// test can check an installed copy the same way.
TEST(ViewerWindow, ShowsTheShippedGlobeUnderX) {
    const char* binary = getenv("EARTH_VIEWER_BINARY");
    const char* data = getenv("EARTH_VIEWER_DATA");
    const std::string directory = data ? data : std::string(EARTH_SOURCE_DIR) + "/assets";
    int32_t width = 0, height = 0;
    CColor* pixels = g_tga.Load((directory + "/earth.tga").c_str(), &width, &height);
    const std::vector<CColor> texture(pixels, pixels + size_t(width) * size_t(height));
    delete[] pixels;
    ExpectWindowShows(binary ? binary : EARTH_BINARY, directory, height,
                      Projected(texture, width, height));
}

// ---------------------------------------------------------------------------
// Closing the window ends the viewer within a few frames, however many mouse
// motions came before the close request.

TEST(ViewerWindow, ClosesWithinFramesOfAFloodOfMotions) {
    for (const char* reason : {NoFrameWatch(), NoCleanEndBySignal()}) {
        if (reason != nullptr) {
            GTEST_SKIP() << reason;
        }
    }
    VirtualDisplay server("1280x1280x24");
    ASSERT_FALSE(server.Name().empty()) << server.Problem();
    const std::string display = server.Name();
    const int32_t size = 32;
    TempDir dir;
    dir.Write(
        "earth.tga",
        TgaFile(2 * size, size, std::vector<CColor>(size_t(2 * size * size), CColor(10, 20, 30))));
    Child viewer(ViewerCommand(EARTH_BINARY), dir.Path(), WindowEnvironment(display));
    FrameWatch watch(display, viewer);
    ASSERT_TRUE(watch.Connected()) << "cannot open " << display;

    // Up: the window exists and frames cover the mark.
    const Clock::time_point deadline = Clock::now() + kTimeout;
    bool drawing = false;
    while (viewer.Running() && !drawing && Clock::now() < deadline) {
        if (!watch.Found()) {
            if (watch.Find("Earth")) {
                watch.Mark();
            } else {
                std::this_thread::sleep_for(milliseconds(20));
            }
        } else if (!(drawing = watch.Covered())) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    ASSERT_TRUE(drawing) << "no frame covered the window; the viewer " << viewer.Wait();

    // Thousands of motions, each to another point of the window, then the
    // close request while the mouse keeps moving.
    int32_t point = 0;
    auto move = [&](int32_t count) {
        for (int32_t k = 0; k < count; ++k, ++point) {
            watch.MovePointer(point % size, point / size % size);
        }
        watch.Sync();
    };
    move(3000);
    viewer.RequestClose();

    // Counted until the viewer has ended, or has drawn too many frames. A
    // loop that took one event a frame would draw thousands.
    const int fewFrames = FramesUntilAClose();
    int frames = 0;
    watch.Mark();
    while (viewer.Running() && frames <= fewFrames && Clock::now() < deadline + kTimeout) {
        move(5);
        if (watch.Covered()) {
            ++frames;
            watch.Mark();
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    const bool ended = !viewer.Running();
    ::testing::Test::RecordProperty("frames_after_close", frames);
    EXPECT_TRUE(ended) << "still running after " << frames << " frames";
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
}

// ---------------------------------------------------------------------------
// Under a window manager the window's title bar stays on the screen, so that
// the mouse can move and close it; a window that fits stays where the system
// puts it.

struct PlacementCase {
    const char* name;
    const char* screen;
    int32_t panel; // rows a top panel takes; 0: none
    // The window's side; with `besideFrame`, this many rows more than the
    // usable area leaves beside the frame's top and bottom edges.
    int32_t size;
    bool besideFrame;
    bool moved;          // false: where the system puts it
    bool managed = true; // false: no window manager
};

const PlacementCase kPlacementCases[] = {
    {"TallerThanTheScreen", "1366x768x24", 0, 1024, false, true},
    {"TallerThanTheAreaBelowAPanel", "1366x768x24", 40, 1024, false, true},
    {"TallerOnlyWithItsFrame", "1366x768x24", 0, 1, true, true},
    {"FitsWithItsFrame", "1366x768x24", 0, 0, true, false},
    {"FitsBelowAPanel", "1366x768x24", 40, 0, true, false},
    {"FitsOnALargeScreen", "2048x2048x24", 0, 1024, false, false},
    // Nothing to reach: the window stays where SDL put it.
    {"TallerThanTheScreenWithoutWindowManager", "1366x768x24", 0, 1024, false, false, false},
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

// Where the window manager puts a window made as the viewer made its window
// before it placed it: centred by SDL, with its renderer.
std::optional<Placement> SystemPlacement(XConnection& x, const EnvChanges& env, int32_t size) {
    ScopedEnvironment scoped(env);
    std::optional<Placement> placement;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
        return placement;
    }
    SDL_Window* window = SDL_CreateWindow("Reference", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, size, size, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer == nullptr) {
        ADD_FAILURE() << "no window and renderer: " << SDL_GetError();
    } else {
        placement = SettledPlacement(x, "Reference");
        SDL_DestroyRenderer(renderer);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return placement;
}

class ViewerPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ViewerPlacement, KeepsTheTitleBarOnTheUsableArea) {
    for (const char* reason : {NoWindowManager(), NoCleanEndBySignal()}) {
        if (reason != nullptr) {
            GTEST_SKIP() << reason;
        }
    }
    const PlacementCase& c = GetParam();
    VirtualDisplay server(c.screen);
    ASSERT_FALSE(server.Name().empty()) << server.Problem();
    XConnection x(server.Name());
    ASSERT_TRUE(x.Connected()) << "cannot open " << server.Name();
    std::optional<WindowManager> manager;
    Area area = x.Screen();
    if (c.managed) {
        manager.emplace(server.Name());
        const std::string problem = manager->Problem(x);
        ASSERT_EQ(problem, "");
    }
    std::optional<TopPanel> panel;
    if (c.panel > 0) {
        panel.emplace(x, c.panel);
        ASSERT_TRUE(WaitFor([&] {
            const std::optional<Area> now = WorkArea(x);
            return now && now->y == c.panel;
        })) << "the panel did not shrink the usable area";
    }
    if (c.managed) {
        area = *WorkArea(x);
    }
    const EnvChanges env = WindowEnvironment(server.Name());

    int32_t size = c.size;
    if (c.besideFrame) {
        const std::optional<Placement> small = SystemPlacement(x, env, 16);
        ASSERT_TRUE(small) << "a small window got no frame";
        size = int32_t(area.height - small->top - small->bottom) + c.size;
    }
    const std::optional<Placement> system = SystemPlacement(x, env, size);
    ASSERT_TRUE(system) << "no reference window";
    ASSERT_EQ(system->top + size + system->bottom > area.height, c.moved || !c.managed)
        << "the case does not stand for what it says: the system puts the window so: " << *system;

    TempDir dir;
    dir.Write("earth.tga",
              TgaFile(2, size, std::vector<CColor>(size_t(2 * size), CColor(1, 2, 3))));
    Child viewer(ViewerCommand(EARTH_BINARY), dir.Path(), env);
    // The viewer places its window before its first frame.
    const bool drawn = WaitFor([&] {
        const std::optional<Placement> now = PlacementOf(x, "Earth");
        return !viewer.Running() || (now && MiddlePixel(x, *now) == 0x010203);
    });
    ASSERT_TRUE(drawn && viewer.Running()) << "the viewer drew no frame; it " << viewer.Wait();
    const std::optional<Placement> shown = SettledPlacement(x, "Earth");
    ASSERT_TRUE(shown) << "no window named Earth; the viewer " << viewer.Wait();

    Placement expected = *system;
    if (c.moved) {
        expected.frameY = area.y;
    }
    EXPECT_EQ(*shown, expected) << "the usable area is " << area.width << " x " << area.height
                                << " at (" << area.x << ", " << area.y << ")";
    viewer.RequestClose();
    Ending ending = viewer.Wait();
    EXPECT_TRUE(ending.exited && ending.code == 0 && ending.out.empty())
        << "expected status 0 and no output; the viewer " << ending;
}

INSTANTIATE_TEST_SUITE_P(Screens, ViewerPlacement, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
