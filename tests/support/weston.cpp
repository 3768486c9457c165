#include "support/weston.h"

#include "support/window_manager.h"

#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int32_t kStrip = 8;

// The desktop shell's background black and no panel, so that the output
// holds nothing but the windows; no on-screen keyboard.
const char* const kConfig = "[shell]\n"
                            "background-color=0xff000000\n"
                            "panel-position=none\n"
                            "[input-method]\n"
                            "path=\n";

// XWayland's display as weston logs it once it listens there.
std::string XWaylandDisplay(const std::string& log) {
    static const std::regex listening("xserver listening on display (:[0-9]+)");
    std::smatch match;
    return std::regex_search(log, match, listening) ? match[1].str() : "";
}

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Whether `program` is in a folder of PATH.
bool Installed(const std::string& program) {
    const char* path = getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access(folder.append("/").append(program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

Weston::Weston(int32_t width, int32_t height, int32_t scale)
    : width(width), height(height), scale(scale) {
    for (const char* program : {"weston", "weston-screenshooter", "Xwayland", "xdotool"}) {
        if (!Installed(program)) {
            missing = program;
            problem = missing + " is not installed";
            return;
        }
    }
    // A strip beside the compositor's window, for the pointer to enter it
    // from (see Pointer).
    const std::string screen = std::to_string(width * scale + kStrip) + "x" +
                               std::to_string(height * scale + kStrip) + "x24";
    server = std::make_unique<VirtualDisplay>(screen.c_str());
    if (server->Name().empty()) {
        problem = server->Problem();
        return;
    }
    const std::string config =
        runtime.Write("weston.ini", Bytes(kConfig, kConfig + strlen(kConfig)));
    // A display that another root's X server holds (the clean root shares
    // the machine's abstract sockets, not its /tmp) is taken for free, and
    // X clients would reach that server: it is marked taken here, as an X
    // server marks its own, and weston started again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int shadowed = Start(config);
        if (shadowed < 0) {
            return;
        }
        compositor->RequestClose();
        compositor->Wait();
        compositor.reset();
        xwayland.clear();
        const std::string lock = "/tmp/.X" + std::to_string(shadowed) + "-lock";
        const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd >= 0) {
            // The form X servers write: the pid in ten columns.
            const std::string pid = std::string(10 - std::to_string(getpid()).size(), ' ') +
                                    std::to_string(getpid()) + "\n";
            const bool written = write(fd, pid.data(), pid.size()) == ssize_t(pid.size());
            close(fd);
            locks.push_back(lock);
            if (!written) {
                break;
            }
        }
    }
    problem = "weston found no display for XWayland that no other X server holds";
}

// Starts weston and waits until it is ready; -1 when it is (or `problem`
// says why not), else the display that it took while another X server
// holds it.
int Weston::Start(const std::string& config) {
    const std::string log = runtime.File("weston.log");
    unlink(log.c_str());
    compositor = std::make_unique<Child>(
        std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman",
                                 "--width=" + std::to_string(width),
                                 "--height=" + std::to_string(height),
                                 "--scale=" + std::to_string(scale), "--xwayland", "--debug",
                                 "--socket=" + socket, "--config=" + config, "--log=" + log},
        runtime.Path(),
        EnvChanges{{"DISPLAY", server->Name().c_str()},
                   {"XDG_RUNTIME_DIR", runtime.Path().c_str()},
                   {"WAYLAND_DISPLAY", nullptr},
                   {"WAYLAND_SOCKET", nullptr}});
    std::string text;
    const bool ready = WaitFor([&] {
        if (!compositor->Running()) {
            return true;
        }
        if (xwayland.empty() && Exists(log)) {
            text = AsText(ReadWholeFile(log));
            xwayland = XWaylandDisplay(text);
        }
        return !xwayland.empty() && Exists(runtime.File(socket));
    });
    if (!ready || !compositor->Running()) {
        std::ostringstream why;
        why << "weston did not start: " << (Exists(log) ? AsText(ReadWholeFile(log)) : "no log")
            << "; it " << (ready ? "ended" : "still runs");
        problem = why.str();
        return -1;
    }
    static const std::regex shadowed("failed to bind to @/tmp/.X11-unix/X([0-9]+)");
    std::smatch match;
    if (std::regex_search(text, match, shadowed) && ":" + match[1].str() == xwayland) {
        return std::stoi(match[1].str());
    }
    return -1;
}

Weston::~Weston() {
    if (compositor) {
        compositor->RequestClose();
        compositor->Wait();
    }
    for (const std::string& lock : locks) {
        unlink(lock.c_str());
    }
}

EnvChanges Weston::ClientEnvironment() const {
    return {{"WAYLAND_DISPLAY", socket.c_str()},
            {"XDG_RUNTIME_DIR", runtime.Path().c_str()},
            {"DISPLAY", xwayland.c_str()},
            {"SDL_VIDEODRIVER", nullptr},
            {"SDL_RENDER_DRIVER", nullptr}};
}

// weston-screenshooter writes the output into a PNG of its working folder.
Capture Weston::Screenshot() const {
    Capture capture;
    TempDir folder;
    Child shooter({"weston-screenshooter"}, folder.Path(), ClientEnvironment());
    Ending ending = shooter.Wait();
    std::string png;
    if (DIR* dir = opendir(folder.Path().c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
                png = folder.File(name);
            }
        }
        closedir(dir);
    }
    if (!ending.exited || ending.code != 0 || png.empty()) {
        std::ostringstream text;
        text << "no screenshot; weston-screenshooter " << ending;
        capture.problem = text.str();
        return capture;
    }
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgb = stbi_load(png.c_str(), &w, &h, &channels, 3);
    if (rgb == nullptr) {
        capture.problem = "stb_image cannot read the screenshot " + png;
        return capture;
    }
    capture.width = w;
    capture.height = h;
    capture.pixels.reserve(size_t(w) * size_t(h));
    for (size_t k = 0; k < size_t(w) * size_t(h); ++k) {
        capture.pixels.push_back(CColor(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]));
    }
    stbi_image_free(rgb);
    return capture;
}

// The compositor's window lies at the virtual X server's top-left corner,
// one physical pixel for each of the screen's. Its X11 backend moves the
// desktop's pointer by the X pointer's moves since the pointer entered its
// window, so the X pointer enters it from the strip beside it each time.
bool Weston::Pointer(int32_t x, int32_t y, bool click) const {
    // Without --sync, which waits for ever when the pointer is already
    // there; the server takes the moves and the click in order.
    std::vector<std::string> command = {"xdotool", "mousemove",
                                        std::to_string(width * scale + kStrip / 2),
                                        std::to_string(height * scale + kStrip / 2)};
    if (x >= 0) {
        command.insert(command.end(),
                       {"mousemove", std::to_string(x * scale), std::to_string(y * scale)});
    }
    if (click) {
        command.insert(command.end(), {"click", "1"});
    }
    Child xdotool(command, "/", {{"DISPLAY", server->Name().c_str()}});
    Ending ending = xdotool.Wait();
    return ending.exited && ending.code == 0;
}

bool Weston::Click(int32_t x, int32_t y) const {
    return Pointer(x, y, true);
}

bool Weston::MovePointerAway() const {
    return Pointer(-1, -1, false);
}
