#pragma once

#include "display/color.h"
#include "support/child.h"
#include "support/helpers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where one test's windows go: on POSIX a virtual X server on a display of
// its own, on Windows the desktop of the session that runs the tests.
class VirtualDisplay {
  public:
    // `screen` is Xvfb's width x height x depth; a window larger than the
    // screen is cut off.
    explicit VirtualDisplay(const char* screen = "320x240x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when the server did not start.
    const std::string& Name() const { return name; }
    // Why there is no display.
    std::string Problem();
    // Points a child's environment at this display; `env` keeps a pointer
    // into the name.
    void SetIn(EnvChanges& env) const;

  private:
    struct Server;
    std::unique_ptr<Server> server;
    std::string name;
};

// SDL's drivers for a real window: X11's, or Windows' own.
EnvChanges WindowDrivers();

// The environment of a viewer with a real window on `display` (a
// VirtualDisplay's name, which must outlive it).
EnvChanges WindowEnvironment(const std::string& display);

// A window's client area as the display shows it.
struct Capture {
    int32_t width = 0, height = 0;
    std::vector<CColor> pixels;
    std::string problem; // empty when the picture was understood
};

// The window titled `title` of `viewer` on `display`; nothing while there is
// no such window.
std::optional<Capture> CaptureWindow(const std::string& display, const Child& viewer,
                                     const char* title);

// The viewer's window seen from the test: the pointer moved over it, and a
// mark painted on it that the next frame covers. On X it is a client of the
// test's own on the viewer's display; on Windows it goes through Windows'
// own calls. Where the build has neither, NoFrameWatch() in support/host.h
// says why.
class FrameWatch {
  public:
    FrameWatch(const std::string& display, const Child& viewer);
    ~FrameWatch();
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    bool Connected() const;
    bool Found() const;
    // Looks for the viewer's top-level window named `name`; true once
    // found.
    bool Find(const char* name);
    void MovePointer(int32_t x, int32_t y);
    void Sync();
    // Paints over the window's top-left pixel; the next frame covers it.
    void Mark();
    // True when a frame has covered the mark since it was painted. A window
    // that is gone is forgotten: SDL replaces its first window when the
    // renderer needs another kind (and hides a window before it destroys
    // it), so the one found may not be the last.
    bool Covered();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
