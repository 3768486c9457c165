// What Linux can do for the tests, natively and under qemu-user; the calls
// are in host_posix.cpp.
#include "support/helpers.h"
#include "support/host.h"

const char* NoAddressSpaceCap() {
#if defined(EARTH_ASAN)
    return "AddressSanitizer cannot run under an address-space cap";
#elif defined(EARTH_EMULATOR)
    return "qemu-user does not pass an address-space cap on to the program";
#else
    return nullptr;
#endif
}

const char* NoCheapChildren() {
    return nullptr;
}

// qemu-user for i386 corrupts the heap of a program that a signal reaches
// (glibc aborts in about one run in three); the same binary run in this
// kernel's own 32-bit mode ends cleanly.
const char* NoCleanEndBySignal() {
#if defined(EARTH_EMULATOR) && defined(__i386__)
    return "qemu-user for i386 corrupts the heap of a program that SIGTERM reaches";
#else
    return nullptr;
#endif
}

const char* NoThreads() {
    return nullptr;
}

const char* NoOtherUsers() {
    return nullptr;
}

bool DirectoriesOpenAsFiles() {
    return true;
}

bool RefusedWriteFailsTheClose() {
    return false;
}

bool FailedFlushDropsTheBuffer() {
    return false;
}

bool BackslashSeparates() {
    return false;
}

const char* NoFullDisk() {
    return nullptr;
}

const char* NoFifos() {
    return nullptr;
}

const char* NoFileModes() {
    return nullptr;
}

const char* NoUmask() {
    return nullptr;
}

const char* NoFileSizeLimit() {
    return nullptr;
}

const char* NoSymbolicLinks() {
    return nullptr;
}

const char* NoHardLinks() {
    return nullptr;
}

const char* NoDeviceNodes() {
    return nullptr;
}

const char* NoOpenFileLinks() {
    return nullptr;
}

const char* NoFallbackWithoutDisplay() {
    return nullptr;
}

const char* NoDummyWithoutAcceleration() {
    return nullptr;
}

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
