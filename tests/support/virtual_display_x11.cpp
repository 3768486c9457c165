// A virtual X server per test (Xvfb) and windows read back from it (xwd).
#include "support/virtual_display.h"

#include <cstring>
#include <sstream>

namespace {

// Under qemu-user a big-endian viewer meets the build host's little-endian X
// server on one machine, which no real machine has: images that they share
// (MIT-SHM) reach the server in the viewer's byte order. There the server
// goes without shared memory, so that Xlib converts the images it sends.
bool ForeignByteOrderServer() {
    return !EmulatorWords().empty() && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
}

std::vector<std::string> XvfbCommand(const char* screen) {
    std::vector<std::string> command = {"Xvfb", "-displayfd", "1",   "-screen", "0",
                                        screen, "-nolisten",  "tcp", "-noreset"};
    if (ForeignByteOrderServer()) {
        command.insert(command.end(), {"-extension", "MIT-SHM"});
    }
    return command;
}
uint32_t BigEndian32(const std::string& data, size_t offset) {
    return uint32_t(uint8_t(data[offset])) << 24 | uint32_t(uint8_t(data[offset + 1])) << 16 |
           uint32_t(uint8_t(data[offset + 2])) << 8 | uint32_t(uint8_t(data[offset + 3]));
}

// Reads an XWD window dump: a header of big-endian 32-bit fields, the window
// name, a colour table, then rows of pixels in the header's byte order.
Capture ParseXwd(const std::string& data) {
    enum Field {
        kHeaderSize,
        kVersion,
        kFormat,
        kDepth,
        kPixmapWidth,
        kPixmapHeight,
        kXOffset,
        kByteOrder,
        kBitmapUnit,
        kBitmapBitOrder,
        kBitmapPad,
        kBitsPerPixel,
        kBytesPerLine,
        kVisualClass,
        kRedMask,
        kGreenMask,
        kBlueMask,
        kBitsPerRgb,
        kColormapEntries,
        kColors,
        kWindowWidth,
        kWindowHeight,
        kWindowX,
        kWindowY,
        kBorderWidth,
        kFieldCount
    };
    Capture capture;
    if (data.size() < size_t(kFieldCount) * 4) {
        capture.problem = "the dump is shorter than its header";
        return capture;
    }
    uint32_t field[kFieldCount];
    for (int k = 0; k < kFieldCount; ++k) {
        field[k] = BigEndian32(data, size_t(k) * 4);
    }
    const uint32_t bytesPerPixel = field[kBitsPerPixel] / 8;
    std::ostringstream layout;
    layout << "version " << field[kVersion] << ", format " << field[kFormat] << ", "
           << field[kBitsPerPixel] << " bits per pixel, byte order " << field[kByteOrder]
           << ", masks " << std::hex << field[kRedMask] << " " << field[kGreenMask] << " "
           << field[kBlueMask];
    if (field[kVersion] != 7 || field[kFormat] != 2 /* ZPixmap */ ||
        (field[kBitsPerPixel] != 24 && field[kBitsPerPixel] != 32) || field[kByteOrder] > 1 ||
        field[kRedMask] != 0xFF0000 || field[kGreenMask] != 0xFF00 || field[kBlueMask] != 0xFF) {
        capture.problem = "unexpected pixel layout: " + layout.str();
        return capture;
    }
    const uint64_t start = uint64_t(field[kHeaderSize]) + uint64_t(field[kColors]) * 12;
    const uint64_t width = field[kPixmapWidth], height = field[kPixmapHeight];
    if (width * bytesPerPixel > field[kBytesPerLine] ||
        start + uint64_t(field[kBytesPerLine]) * height > data.size()) {
        capture.problem = "the pixels do not fit in the dump: " + layout.str();
        return capture;
    }
    capture.width = int32_t(field[kWindowWidth]);
    capture.height = int32_t(field[kWindowHeight]);
    if (width != field[kWindowWidth] || height != field[kWindowHeight]) {
        capture.problem = "the dump does not cover the window";
        return capture;
    }
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) {
            const size_t at = size_t(start + y * field[kBytesPerLine] + x * bytesPerPixel);
            uint32_t value = 0;
            for (uint32_t k = 0; k < bytesPerPixel; ++k) {
                const uint32_t byte = uint8_t(data[at + k]);
                value |= field[kByteOrder] == 0 ? byte << (8 * k)
                                                : byte << (8 * (bytesPerPixel - 1 - k));
            }
            capture.pixels.push_back(CColor(0xFF000000 | (value & 0xFFFFFF)));
        }
    }
    return capture;
}

} // namespace

struct VirtualDisplay::Server {
    explicit Server(const char* screen) : process(XvfbCommand(screen), directory.Path(), {}) {}
    TempDir directory;
    Child process;
};

VirtualDisplay::VirtualDisplay(const char* screen) : server(std::make_unique<Server>(screen)) {
    const std::string number = server->process.ReadLine();
    if (!number.empty()) {
        name = ":" + number;
    }
}

VirtualDisplay::~VirtualDisplay() {
    server->process.RequestClose();
    server->process.Wait();
}

std::string VirtualDisplay::Problem() {
    std::ostringstream text;
    text << "Xvfb gave no display number; it " << server->process.Wait();
    return text.str();
}

void VirtualDisplay::SetIn(EnvChanges& env) const {
    env["DISPLAY"] = name.c_str();
}

EnvChanges WindowDrivers() {
    return {{"SDL_VIDEODRIVER", "x11"}, {"SDL_RENDER_DRIVER", nullptr}};
}

// Under qemu-user OpenGL would run the target's Mesa in the emulator too,
// which is not under test (on i386 it hangs or crashes at exit, and a
// big-endian Mesa shares its images in its own byte order): the viewer draws
// there with SDL's software renderer into SDL's own framebuffer.
EnvChanges WindowEnvironment(const std::string& display) {
    EnvChanges env = WindowDrivers();
    env["DISPLAY"] = display.c_str();
    if (!EmulatorWords().empty()) {
        env["SDL_RENDER_DRIVER"] = "software";
        env["SDL_FRAMEBUFFER_ACCELERATION"] = "0";
    }
    return env;
}

// Through xwd, which finds the window by its title alone.
std::optional<Capture> CaptureWindow(const std::string& display, const Child& viewer,
                                     const char* title) {
    (void)viewer;
    Child dump({"xwd", "-display", display, "-name", title, "-silent"}, "/", {});
    Ending ending = dump.Wait();
    if (!ending.exited || ending.code != 0) {
        return std::nullopt;
    }
    return ParseXwd(ending.out);
}
