#pragma once

#include "support/child.h"
#include "support/helpers.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Where a window manager on a virtual X display puts the programs' windows:
// the manager itself, a top panel that takes a strip of the screen, and the
// windows' frames read from outside, through Xlib (window_manager_x11.cpp).
// Where the build has no Xlib, NoWindowManager() in support/host.h says why
// and nothing connects (window_manager_none.cpp).

// Polls `ready` every 20 ms until it holds or the timeout has passed.
template <typename Ready> bool WaitFor(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Area {
    long x = 0, y = 0, width = 0, height = 0;
};

// An X connection of the test's own; X errors (a window gone meanwhile)
// leave the calls' results empty instead of ending the test.
class XConnection {
  public:
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Connected() const;
    // The whole screen.
    Area Screen() const;

    // The connection and its calls, in terms of Xlib.
    struct Handle;
    Handle& Get() const { return *handle; }

  private:
    std::unique_ptr<Handle> handle;
};

// The desktop's usable area as the window manager publishes it; empty before
// it does.
std::optional<Area> WorkArea(XConnection& x);

// openbox on `display`, with a home of its own so that no user's settings
// count; ready once it manages the screen and publishes the usable area.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Empty once it manages windows; otherwise why not.
    std::string Problem(XConnection& x);

  private:
    std::string display;
    TempDir home;
    std::unique_ptr<Child> manager;
};

// A dock along the top edge that reserves `height` rows, as a desktop's
// panel does.
class TopPanel {
  public:
    TopPanel(XConnection& x, int32_t height);
    ~TopPanel();
    TopPanel(const TopPanel&) = delete;
    TopPanel& operator=(const TopPanel&) = delete;

  private:
    XConnection& x;
    unsigned long window;
};

// A managed window: its inside's size, and its frame's top-left corner and
// edges on the screen.
struct Placement {
    long width = 0, height = 0;
    long frameX = 0, frameY = 0;
    long left = 0, right = 0, top = 0, bottom = 0;
    unsigned long window = 0; // the program's own, not compared
    bool operator==(const Placement& o) const {
        return width == o.width && height == o.height && frameX == o.frameX && frameY == o.frameY &&
               left == o.left && right == o.right && top == o.top && bottom == o.bottom;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << p.width << " x " << p.height << ", frame at (" << p.frameX << ", " << p.frameY
               << ") with edges left " << p.left << ", right " << p.right << ", top " << p.top
               << ", bottom " << p.bottom;
}

// The placement of the window titled `title`, once a window manager has
// framed it; without a window manager its frame is the window itself.
std::optional<Placement> PlacementOf(XConnection& x, const char* title);

// The placement once it has held for a quarter of a second, as the window
// manager and the program may still move the window after it first shows.
std::optional<Placement> SettledPlacement(XConnection& x, const char* title);

// The colour word of a window's middle pixel; 0 when it cannot be read.
unsigned long MiddlePixel(XConnection& x, const Placement& p);
