// Starts a program and times how long it takes until its window named
// "Earth" shows the expected picture in full, read back from the X server.
// Usage: first_frame SIZE EXPECTED COMMAND [ARGUMENT...]
// EXPECTED is "pattern" (the minimal SDL program's picture) or the path of a
// globe texture, whose projection the viewer shows. Prints milliseconds.
#include "first_frame_pattern.h"

#include "app/globe.h"
#include "display/screen.h"
#include "image/tga.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint32_t> Expected(const char* what, int32_t size) {
    std::vector<uint32_t> picture(size_t(size) * size_t(size));
    if (strcmp(what, "pattern") == 0) {
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                picture[size_t(y) * size_t(size) + size_t(x)] = PatternPixel(x, y) & 0xFFFFFF;
            }
        }
        return picture;
    }
    CColor* texture = g_tga.Load(what, &g_textureWidth, &g_textureHeight);
    if (g_textureHeight != size) {
        printf("%s is not %d pixels high\n", what, size);
        exit(1);
    }
    std::vector<CColor> view(picture.size());
    g_screen.width = size;
    g_screen.height = size;
    g_screen.pixels = view.data();
    BuildProjection();
    DrawGlobe(texture);
    g_screen.pixels = nullptr;
    free(g_projection);
    delete[] texture;
    for (size_t k = 0; k < view.size(); ++k) {
        if (view[k].alpha != 255) {
            printf("%s is not opaque\n", what);
            exit(1);
        }
        picture[k] = uint32_t(view[k].red) << 16 | uint32_t(view[k].green) << 8 | view[k].blue;
    }
    return picture;
}

// The process that made a window, as it says itself; 0 when unknown.
pid_t WindowProcess(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count == 1) {
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        }
        XFree(data);
    }
    return pid;
}

// The window named `name` of process `pid`, searched from `window` down;
// a window of an earlier run may still be on its way out.
Window FindWindow(Display* display, Window window, const char* name, pid_t pid) {
    char* title = nullptr;
    if (XFetchName(display, window, &title) != 0 && title != nullptr) {
        const bool match = strcmp(title, name) == 0;
        XFree(title);
        if (match && WindowProcess(display, window) == pid) {
            return window;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        for (unsigned int k = 0; k < count && found == 0; ++k) {
            found = FindWindow(display, children[k], name, pid);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

// Whether rows first..first+rows-1 of the window show the expected picture.
bool Shows(Display* display, Window window, const std::vector<uint32_t>& expected, int32_t size,
           int32_t first, int32_t rows) {
    XImage* image =
        XGetImage(display, window, 0, first, unsigned(size), unsigned(rows), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool same = true;
    for (int32_t y = 0; y < rows && same; ++y) {
        for (int32_t x = 0; x < size && same; ++x) {
            same = (XGetPixel(image, x, y) & 0xFFFFFF) ==
                   expected[size_t(first + y) * size_t(size) + size_t(x)];
        }
    }
    XDestroyImage(image);
    return same;
}

// A window that is not mapped yet cannot be read; that is no failure here.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t size = argc >= 4 ? int32_t(strtol(argv[1], nullptr, 10)) : 0;
    if (size <= 0) {
        printf("usage: first_frame SIZE pattern|TEXTURE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const std::vector<uint32_t> expected = Expected(argv[2], size);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        printf("cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreError);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    bool shown = false;
    while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            printf("%s ended before it showed its picture\n", argv[3]);
            return 1;
        }
        // Searched afresh each time: SDL may replace the window when it
        // makes the renderer.
        const Window window = FindWindow(display, DefaultRootWindow(display), "Earth", child);
        // The middle row first, which is cheap, then the whole window.
        shown = window != 0 && Shows(display, window, expected, size, size / 2, 1) &&
                Shows(display, window, expected, size, 0, size);
        if (!shown) {
            usleep(500);
        }
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!shown) {
        printf("%s never showed its picture\n", argv[3]);
        return 1;
    }
    printf("%.1f\n", elapsed);
    return 0;
}
