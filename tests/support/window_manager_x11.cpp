// openbox on a virtual X display, and the windows it frames, read through Xlib.
#include "support/host.h"
#include "support/window_manager.h"

#include <cstring>
#include <sstream>

// Last: Xlib defines macros such as None, Status and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every query goes through one XConnection handle, which owns the display and silences X errors
// while it lives, so a window that vanishes midway shows up as an empty or failed reading. A
// caller checks Connected, starts a WindowManager and calls Problem, which returns an empty string
// once openbox frames windows. After that a TopPanel can reserve a strip of the screen, and
// SettledPlacement polls PlacementOf until a titled window stops moving. The resulting Placement
// tells MiddlePixel which window to sample.
const char* NoWindowManager() {
    return nullptr;
}

// The error handler belongs to the whole process, not to one display, so handles whose lives
// overlap must end in reverse order for the right handler to come back.
struct XConnection::Handle {
    explicit Handle(const std::string& name)
        : display(XOpenDisplay(name.c_str())), previous(XSetErrorHandler(IgnoreErrors)) {}
    ~Handle() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        // Restored only after closing, because XCloseDisplay does a final sync that can still
        // deliver errors.
        XSetErrorHandler(previous);
    }

    // The first `count` 32-bit values of a CARDINAL or WINDOW property, all
    // of them for 0; empty when it has fewer.
    std::vector<long> Property(Window window, const char* name, size_t count) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        // The length is in 32-bit units, so at most 1024 values are read. A missing property also
        // returns Success, but with format 0, which the format test turns into an empty result.
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data != nullptr && format == 32 && items >= count) {
            // Xlib hands out format 32 data as an array of long, even where long has 64 bits.
            const long* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + (count == 0 ? items : count));
        }
        if (data != nullptr) {
            XFree(data);
        }
        return values;
    }

    static int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

    Display* display;
    XErrorHandler previous;
};

XConnection::XConnection(const std::string& display) : handle(new Handle(display)) {}

XConnection::~XConnection() = default;

// Must be true before anything else here is used: the other functions pass the display to Xlib
// unchecked.
bool XConnection::Connected() const {
    return handle->display != nullptr;
}

Area XConnection::Screen() const {
    Display* d = handle->display;
    return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

std::optional<Area> WorkArea(XConnection& x) {
    XConnection::Handle& h = x.Get();
    const std::vector<long> values = h.Property(DefaultRootWindow(h.display), "_NET_WORKAREA", 4);
    if (values.empty()) {
        return std::nullopt;
    }
    // The property holds x, y, width and height for each desktop in turn; these are the first
    // desktop's.
    return Area{values[0], values[1], values[2], values[3]};
}

// The child's arguments use the members home and display, so both must be declared before manager
// in the class.
WindowManager::WindowManager(const std::string& display)
    : display(display),
      manager(std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                      home.Path(),
                                      EnvChanges{{"DISPLAY", this->display.c_str()},
                                                 {"HOME", home.Path().c_str()},
                                                 {"XDG_CONFIG_HOME", home.Path().c_str()},
                                                 {"XDG_CACHE_HOME", home.Path().c_str()}})) {}

// The body runs before the members are destroyed, so openbox is waited for while its home still
// exists. After a failed Problem this is a second Wait on the same child.
WindowManager::~WindowManager() {
    manager->RequestClose();
    manager->Wait();
}

// It publishes the usable area before it takes windows in, and a window
// mapped meanwhile stays unmanaged: a probe window is mapped again until it
// gets a frame.
std::string WindowManager::Problem(XConnection& x) {
    XConnection::Handle& h = x.Get();
    Display* d = h.display;
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 8, 8, 0, 0, 0);
    // Dated back by the whole timeout so that the first poll maps the probe at once.
    Clock::time_point mapped = Clock::now() - kTimeout;
    const bool managed = WaitFor([&] {
        if (!manager->Running() || !h.Property(probe, "_NET_FRAME_EXTENTS", 4).empty()) {
            return true;
        }
        if (Clock::now() - mapped > milliseconds(300)) {
            // Mapping a window that is already mapped does nothing, so it is unmapped first to
            // make the manager see a new request.
            XUnmapWindow(d, probe);
            XMapWindow(d, probe);
            XSync(d, False);
            mapped = Clock::now();
        }
        return false;
    });
    XDestroyWindow(d, probe);
    XSync(d, False);
    // The wait also ends early when openbox exits, so managed alone does not prove that it is
    // running.
    if (!managed || !manager->Running() || !WorkArea(x)) {
        std::ostringstream text;
        text << "openbox does not manage " << display << "; it " << manager->Wait();
        return text.str();
    }
    return "";
}

// The properties and hints are set before the window is mapped, since the manager reads them when
// it takes the window in.
TopPanel::TopPanel(XConnection& x, int32_t height) : x(x) {
    Display* d = x.Get().display;
    const int screenWidth = DisplayWidth(d, DefaultScreen(d));
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(screenWidth),
                                 unsigned(height), 0, 0, 0);
    Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each strip.
    long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, screenWidth - 1, 0, 0};
    // The strip along the top spans x 0 to screenWidth - 1 inclusive: 0 to 1023 on a screen 1024
    // wide.
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
    // Without a position of its own the manager centres it.
    XSizeHints hints = {};
    hints.flags = USPosition | PPosition;
    XSetWMNormalHints(d, window, &hints);
    XMapWindow(d, window);
    // This waits for the X server only; the manager may still be about to change the work area.
    XSync(d, False);
}

TopPanel::~TopPanel() {
    Display* d = x.Get().display;
    XDestroyWindow(d, window);
    XSync(d, False);
}

namespace {

// The programs' windows: those the window manager lists, or without one
// the root's children.
std::vector<Window> TopLevelWindows(XConnection::Handle& h, bool managed) {
    const Window root = DefaultRootWindow(h.display);
    std::vector<Window> windows;
    if (managed) {
        for (long id : h.Property(root, "_NET_CLIENT_LIST", 0)) {
            windows.push_back(Window(id));
        }
        return windows;
    }
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    Window top = root;
    if (XQueryTree(h.display, root, &top, &parent, &children, &count) != 0) {
        windows.assign(children, children + count);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return windows;
}

} // namespace

std::optional<Placement> PlacementOf(XConnection& x, const char* title) {
    XConnection::Handle& h = x.Get();
    Display* d = h.display;
    const Window root = DefaultRootWindow(d);
    const bool managed = !h.Property(root, "_NET_SUPPORTING_WM_CHECK", 1).empty();
    for (const Window client : TopLevelWindows(h, managed)) {
        char* name = nullptr;
        const bool named =
            XFetchName(d, client, &name) != 0 && name != nullptr && strcmp(name, title) == 0;
        if (name != nullptr) {
            XFree(name);
        }
        XWindowAttributes attributes;
        int atX = 0, atY = 0;
        Window child = 0;
        const std::vector<long> edges =
            managed ? h.Property(client, "_NET_FRAME_EXTENTS", 4) : std::vector<long>(4, 0);
        // A managed window without frame extents has not been framed yet, so it is skipped and a
        // later poll can find it.
        if (!named || edges.empty() || XGetWindowAttributes(d, client, &attributes) == 0 ||
            XTranslateCoordinates(d, client, root, 0, 0, &atX, &atY, &child) == 0) {
            continue;
        }
        Placement p;
        p.window = client;
        p.width = attributes.width;
        p.height = attributes.height;
        p.left = edges[0];
        p.right = edges[1];
        p.top = edges[2];
        p.bottom = edges[3];
        // atX and atY are the client's own corner on the root, inside the frame. With the corner
        // at (105, 124), left 5 and top 24, the frame starts at (100, 100).
        p.frameX = atX - p.left;
        p.frameY = atY - p.top;
        return p;
    }
    return std::nullopt;
}

// Settled means two successive readings, at least 230 ms apart, are equal. If that never happens
// the last reading is returned, or nothing if the window was never found.
std::optional<Placement> SettledPlacement(XConnection& x, const char* title) {
    std::optional<Placement> last;
    WaitFor([&] {
        std::optional<Placement> now = PlacementOf(x, title);
        if (!now) {
            return false;
        }
        if (last && *last == *now) {
            return true;
        }
        last = now;
        std::this_thread::sleep_for(milliseconds(230));
        return false;
    });
    return last;
}

// Coordinates are relative to the client, without its frame: a 300 by 200 window is read at (150,
// 100). A failed read gives 0, the same as a black pixel.
unsigned long MiddlePixel(XConnection& x, const Placement& p) {
    XImage* image = XGetImage(x.Get().display, p.window, int(p.width / 2), int(p.height / 2), 1, 1,
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    // Keeps the low 24 bits, so 0xFF204060 becomes 0x204060.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}
