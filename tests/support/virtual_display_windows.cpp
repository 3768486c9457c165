/*
 * Reads a window's client area back through GDI, and lets a test move the pointer over the
 * viewer's window and watch for its next frame. Captures and FrameWatch both get their window from
 * WindowOf, so display names and titles play no part. FrameWatch works in order: Find stores the
 * window, Mark paints one pixel, and Covered polls that pixel until its colour differs. No display
 * server is started, so the VirtualDisplay members do next to nothing.
 */
#include "support/child_windows.h"
#include "support/host.h"
#include "support/virtual_display.h"

namespace {

// The client area of `window` as the desktop shows it, read back through GDI.
Capture CaptureClientArea(HWND window) {
    Capture capture;
    RECT area;
    if (!GetClientRect(window, &area)) {
        capture.problem = "the window has gone";
        return capture;
    }
    // GetClientRect puts the left and top at 0, so right and bottom are the width and height.
    capture.width = int32_t(area.right);
    capture.height = int32_t(area.bottom);
    HDC source = GetDC(window);
    HDC copy = CreateCompatibleDC(source);
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = capture.width;
    format.bmiHeader.biHeight = -capture.height; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(copy, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        capture.problem = "no bitmap for the capture";
    } else {
        HGDIOBJ old = SelectObject(copy, bitmap);
        if (!BitBlt(copy, 0, 0, capture.width, capture.height, source, 0, 0, SRCCOPY)) {
            capture.problem = "BitBlt failed";
        }
        // GDI may batch its drawing calls; the flush makes sure the copy has finished before the
        // bitmap's memory is read directly.
        GdiFlush();
        const uint32_t* pixels = static_cast<const uint32_t*>(bits);
        for (size_t k = 0; k < size_t(capture.width) * size_t(capture.height); ++k) {
            // Rows of 32-bit pixels have no padding, so one index runs through them all. The top
            // byte carries no alpha in BI_RGB and is set to opaque: 0x00123456 becomes 0xFF123456.
            capture.pixels.push_back(CColor(0xFF000000 | (pixels[k] & 0xFFFFFF)));
        }
        // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
        // first.
        SelectObject(copy, old);
        DeleteObject(bitmap);
    }
    DeleteDC(copy);
    ReleaseDC(window, source);
    return capture;
}

} // namespace

// The tests' windows go to the desktop of the session that runs them.
struct VirtualDisplay::Server {};

// The name must not be empty, as an empty one means that the server did not start.
VirtualDisplay::VirtualDisplay(const char* screen) : name("the desktop") {
    (void)screen;
}

VirtualDisplay::~VirtualDisplay() = default;

std::string VirtualDisplay::Problem() {
    return "";
}

void VirtualDisplay::SetIn(EnvChanges& env) const {
    (void)env;
}

EnvChanges WindowDrivers() {
    return {{"SDL_VIDEODRIVER", nullptr}, {"SDL_RENDER_DRIVER", nullptr}};
}

EnvChanges WindowEnvironment(const std::string& display) {
    (void)display;
    return WindowDrivers();
}

// The child's own window, whatever its title.
std::optional<Capture> CaptureWindow(const std::string& display, const Child& viewer,
                                     const char* title) {
    (void)display;
    (void)title;
    HWND window = WindowOf(viewer);
    if (window == nullptr) {
        return std::nullopt;
    }
    return CaptureClientArea(window);
}

namespace {

// A colour that the test texture does not hold.
constexpr COLORREF kMark = RGB(255, 0, 255);

} // namespace

struct FrameWatch::Connection {
    // A reference, so the viewer must outlive the watch.
    const Child& viewer;
    HWND window = nullptr;
    bool marked = false;
};

FrameWatch::FrameWatch(const std::string& display, const Child& viewer)
    : connection(std::make_unique<Connection>(Connection{viewer})) {
    (void)display;
}

FrameWatch::~FrameWatch() = default;

bool FrameWatch::Connected() const {
    return true;
}

bool FrameWatch::Found() const {
    return connection->window != nullptr;
}

bool FrameWatch::Find(const char* name) {
    (void)name; // the viewer's own window
    connection->window = WindowOf(connection->viewer);
    return connection->window != nullptr;
}

void FrameWatch::MovePointer(int32_t x, int32_t y) {
    POINT point = {x, y};
    // SetCursorPos takes screen coordinates: with the client area's corner at (100, 80), the point
    // (5, 5) becomes (105, 85).
    if (Found() && ClientToScreen(connection->window, &point)) {
        SetCursorPos(point.x, point.y);
    }
}

void FrameWatch::Sync() {}

void FrameWatch::Mark() {
    if (!Found()) {
        return;
    }
    HDC context = GetDC(connection->window);
    // SetPixel returns the colour it really set. If that is not exactly the mark, Covered would
    // take the difference for a new frame, so the mark does not count.
    connection->marked = SetPixel(context, 0, 0, kMark) == kMark;
    ReleaseDC(connection->window, context);
}

// A hidden window is forgotten as a gone one.
bool FrameWatch::Covered() {
    Connection& c = *connection;
    if (!IsWindowVisible(c.window)) {
        c.window = nullptr;
        return false;
    }
    if (!c.marked) {
        return false;
    }
    HDC context = GetDC(c.window);
    const COLORREF pixel = context != nullptr ? GetPixel(context, 0, 0) : CLR_INVALID;
    if (context != nullptr) {
        ReleaseDC(c.window, context);
    }
    // An unreadable pixel says nothing about a frame, so the window is dropped and Find has to
    // look again.
    if (pixel == CLR_INVALID) {
        c.window = nullptr;
        return false;
    }
    return pixel != kMark;
}

const char* NoFrameWatch() {
    return nullptr;
}
