// The viewer's window watched from a client of the test's own on its X
// display, through Xlib.
#include "support/host.h"
#include "support/virtual_display.h"

// Last: Xlib defines macros such as None, Status and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

const char* NoFrameWatch() {
    return nullptr;
}

namespace {

// Xlib's default handler ends the process on a protocol error. With this one, a request to a
// window that is already gone fails quietly, and Covered() sees that as a null image.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// A colour that the test texture does not hold.
constexpr unsigned long kMark = 0xFF00FF;

} // namespace

// Opening the display may leave a null pointer, which Connected() reports. The error handler
// belongs to the whole process, so the earlier one is kept for the destructor to put back.
struct FrameWatch::Connection {
    explicit Connection(const std::string& display)
        : display(XOpenDisplay(display.c_str())), previous(XSetErrorHandler(IgnoreErrors)) {}

    // Drops the window and its graphics context together, so that Found() turns false and a later
    // Find() searches afresh.
    void Forget() {
        if (gc != nullptr) {
            XFreeGC(display, gc);
            gc = nullptr;
        }
        window = 0;
    }

    Display* display;
    XErrorHandler previous;
    Window window = 0;
    GC gc = nullptr;
};

FrameWatch::FrameWatch(const std::string& display, const Child& viewer)
    : connection(std::make_unique<Connection>(display)) {
    (void)viewer; // found by its title
}

FrameWatch::~FrameWatch() {
    if (connection->gc != nullptr) {
        XFreeGC(connection->display, connection->gc);
    }
    if (connection->display != nullptr) {
        XCloseDisplay(connection->display);
    }
    // Put back last, since closing the display can still deliver errors of earlier requests.
    XSetErrorHandler(connection->previous);
}

bool FrameWatch::Connected() const {
    return connection->display != nullptr;
}

bool FrameWatch::Found() const {
    return connection->window != 0;
}

// Needs an open display. Compares whole titles of the root's direct children only, and stops at
// the first match.
bool FrameWatch::Find(const char* name) {
    Connection& c = *connection;
    Window root = DefaultRootWindow(c.display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(c.display, root, &root, &parent, &children, &count) == 0) {
        return false;
    }
    for (unsigned k = 0; k < count && c.window == 0; ++k) {
        char* title = nullptr;
        if (XFetchName(c.display, children[k], &title) != 0 && title != nullptr) {
            if (strcmp(title, name) == 0) {
                c.window = children[k];
            }
            XFree(title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    if (c.window != 0) {
        c.gc = XCreateGC(c.display, c.window, 0, nullptr);
        XSetForeground(c.display, c.gc, kMark);
    }
    return c.window != 0;
}

void FrameWatch::MovePointer(int32_t x, int32_t y) {
    if (!Found()) {
        return;
    }
    // With no source window the pointer moves from wherever it is; x and y count from the window's
    // top left corner.
    XWarpPointer(connection->display, 0, connection->window, 0, 0, 0, 0, x, y);
}

void FrameWatch::Sync() {
    XSync(connection->display, False);
}

void FrameWatch::Mark() {
    if (!Found()) {
        return;
    }
    // The sync makes the server paint the mark before this returns, so a frame drawn later goes
    // over it.
    XFillRectangle(connection->display, connection->window, connection->gc, 0, 0, 1, 1);
    Sync();
}

bool FrameWatch::Covered() {
    XImage* image =
        XGetImage(connection->display, connection->window, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        connection->Forget();
        return false;
    }
    // Only the low 24 bits count: 0xFFFF00FF becomes 0xFF00FF, which is still the mark, so not
    // covered.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel != kMark;
}
