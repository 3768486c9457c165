#pragma once

#include "support/child.h"
#include "support/helpers.h"
#include "support/virtual_display.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A Wayland desktop for one test: weston drawing with pixman into a window
// of its X11 backend on a virtual X server of its own, which gives the
// desktop a seat (SDL 2.26's wayland driver crashes without one), with
// XWayland for X clients and its screenshooter allowed (--debug). Built where
// the build finds Xlib, as the window tests' other X support is
// (EARTH_HAVE_WESTON); the tests skip where weston is not installed.
class Weston {
  public:
    // An output of width x height in the desktop's units at a whole `scale`.
    Weston(int32_t width, int32_t height, int32_t scale);
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // Empty once clients can connect, Wayland and X11 alike; otherwise why
    // not.
    const std::string& Problem() const { return problem; }
    // The program that the desktop needs and PATH lacks (weston, its
    // screenshooter, Xwayland, xdotool), or empty.
    const std::string& Missing() const { return missing; }

    // The environment of a client of this desktop: its Wayland socket, its
    // runtime folder and XWayland's display, with no video driver named.
    // It points into this object.
    EnvChanges ClientEnvironment() const;
    // XWayland's display, where X clients' windows are.
    const std::string& XDisplay() const { return xwayland; }

    // The whole output in physical pixels, as the compositor composes it.
    Capture Screenshot() const;

    // A click of the first pointer button at (x, y) of the output, in the
    // desktop's units, made through the virtual X server as a user's.
    bool Click(int32_t x, int32_t y) const;
    // Takes the pointer off the output.
    bool MovePointerAway() const;

  private:
    int Start(const std::string& config);
    // To (x, y), from off the output; off it only when x is negative.
    bool Pointer(int32_t x, int32_t y, bool click) const;

    int32_t width, height, scale;
    std::unique_ptr<VirtualDisplay> server;
    TempDir runtime;
    std::unique_ptr<Child> compositor;
    std::string socket = "wayland-test", xwayland, problem, missing;
    // The lock files that mark displays other roots' X servers hold.
    std::vector<std::string> locks;
};
