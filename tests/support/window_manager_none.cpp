// A build without Xlib reads no window placement: NoWindowManager() says
// why, and nothing connects.
#include "support/host.h"
#include "support/window_manager.h"

// Never null here, and WindowManager::Problem passes on the same text.
const char* NoWindowManager() {
    return "the window's placement is read from openbox on a virtual X server through Xlib, "
           "which this build has not";
}

// Empty but complete, as the unique_ptr's destructor needs. No Handle is ever created, so Get()
// has nothing to refer to and callers must check Connected() first.
struct XConnection::Handle {};

XConnection::XConnection(const std::string& display) {
    (void)display;
}

XConnection::~XConnection() = default;

bool XConnection::Connected() const {
    return false;
}

Area XConnection::Screen() const {
    return {};
}

std::optional<Area> WorkArea(XConnection& x) {
    (void)x;
    return std::nullopt;
}

WindowManager::WindowManager(const std::string& name) : display(name) {}

WindowManager::~WindowManager() = default;

// Never empty, so a caller that checks it learns that no window manager runs.
std::string WindowManager::Problem(XConnection& x) {
    (void)x;
    return NoWindowManager();
}

// Window 0 stands for none: no dock is created and no rows are reserved.
TopPanel::TopPanel(XConnection& connection, int32_t height) : x(connection), window(0) {
    (void)height;
}

TopPanel::~TopPanel() = default;

std::optional<Placement> PlacementOf(XConnection& x, const char* title) {
    (void)x, (void)title;
    return std::nullopt;
}

std::optional<Placement> SettledPlacement(XConnection& x, const char* title) {
    (void)x, (void)title;
    return std::nullopt;
}

// 0 is the value for a pixel that cannot be read.
unsigned long MiddlePixel(XConnection& x, const Placement& p) {
    (void)x, (void)p;
    return 0;
}
