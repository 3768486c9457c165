// What a test program built with Emscripten can do under node; the calls
// are POSIX's, in host_posix.cpp.
#include "support/host.h"

// Being non-null, this also makes LimitAddressSpace() return false before it looks for
// /proc/self/statm.
const char* NoAddressSpaceCap() {
    return "WebAssembly's memory has no cap but its own size limit";
}

const char* NoCheapChildren() {
    return "node runs no child process of a test program";
}

const char* NoCleanEndBySignal() {
    return "node runs no child process of a test program";
}

const char* NoThreads() {
    return "this build for node has no threads";
}

// RunningAsRoot() is therefore true here, which alone does not mean that BecomeNobody() can work.
const char* NoOtherUsers() {
    return "Emscripten reports every user as root, and its programs cannot become another";
}

bool DirectoriesOpenAsFiles() {
    return true;
}

bool RefusedWriteFailsTheClose() {
    return false;
}

// Differs from Linux: the buffer is emptied even when its write fails, so the close after a failed
// flush has nothing to write and reports no error for it.
bool FailedFlushDropsTheBuffer() {
    return true;
}

bool BackslashSeparates() {
    return false;
}

// Null although NoDeviceNodes() gives a reason: this takes a /dev/full that exists, not a node
// made by the test.
const char* NoFullDisk() {
    return nullptr;
}

const char* NoFifos() {
    return "node's file system, as this build's programs reach it, takes a FIFO for a file it "
           "can seek in";
}

const char* NoFileModes() {
    return nullptr;
}

// SetUmask() can still be called and returns the earlier mask, but the modes of new files do not
// follow it.
const char* NoUmask() {
    return "node makes files with its own process's umask, which umask here does not change";
}

const char* NoFileSizeLimit() {
    return "node's programs have no file size limit to set";
}

const char* NoSymbolicLinks() {
    return nullptr;
}

const char* NoHardLinks() {
    return "node's file system, as this build's programs reach it, makes no second name (link)";
}

const char* NoDeviceNodes() {
    return "Emscripten makes no device nodes";
}

const char* NoOpenFileLinks() {
    return nullptr;
}

const char* NoFallbackWithoutDisplay() {
    return "SDL's driver for the web is the page's canvas: under node there is none to fall "
           "back from";
}

const char* NoDummyWithoutAcceleration() {
    return nullptr;
}

// Says only that no window is needed; signalling a child process is ruled out by
// NoCleanEndBySignal().
const char* NoCloseWithoutAWindow() {
    return nullptr;
}

int FramesUntilAClose() {
    return 5;
}

const char* NoConsoleOfItsOwn() {
    return "the desktop's start without a console, the box a fatal line is then shown in "
           "and the prompt's console a window program prints into are Windows'";
}
