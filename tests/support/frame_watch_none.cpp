// A build without Xlib watches no frames: NoFrameWatch() says why, and the
// watch connects to nothing.
#include "support/host.h"
#include "support/virtual_display.h"

const char* NoFrameWatch() {
    return "the frames are counted through Xlib, which this build has not";
}

struct FrameWatch::Connection {};

FrameWatch::FrameWatch(const std::string& display, const Child& viewer) {
    (void)display, (void)viewer;
}

FrameWatch::~FrameWatch() = default;

bool FrameWatch::Connected() const {
    return false;
}

bool FrameWatch::Found() const {
    return false;
}

bool FrameWatch::Find(const char* name) {
    (void)name;
    return false;
}

void FrameWatch::MovePointer(int32_t x, int32_t y) {
    (void)x, (void)y;
}

void FrameWatch::Sync() {}

void FrameWatch::Mark() {}

bool FrameWatch::Covered() {
    return false;
}
