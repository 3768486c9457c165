// What Windows (here: Wine) can do for the tests, and the calls of
// support/host.h there.
#include "support/host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <sys/stat.h>

const char* NoAddressSpaceCap() {
    return "on Windows the cap would be a job's memory limit, which Wine accepts but does not "
           "enforce";
}

bool LimitAddressSpace(size_t headroom) {
    (void)headroom;
    return false;
}

const char* NoCheapChildren() {
    return "the two sweeps start nearly nine thousand children, and under Wine each start "
           "takes tens of milliseconds (the sweeps run on Linux and the qemu hosts)";
}

const char* NoCleanEndBySignal() {
    return nullptr;
}

// Windows has signal() alone, which sets a handler to tell the last one.
bool SigtermIsCaught() {
    void (*const handler)(int) = signal(SIGTERM, SIG_DFL);
    if (handler == SIG_ERR) {
        ADD_FAILURE() << "signal(SIGTERM) failed";
        return false;
    }
    (void)signal(SIGTERM, handler);
    return handler != SIG_DFL;
}

const char* NoThreads() {
    return nullptr;
}

// Windows honours the read-only attribute for every user, so no test needs
// to become another.
const char* NoOtherUsers() {
    return "Windows has no user nobody to become";
}

bool RunningAsRoot() {
    return false;
}

void BecomeNobody(const std::string& reachable) {
    (void)reachable;
    printf("cannot become nobody: Windows has no such user\n");
    exit(2);
}

// Windows opens no directory as a file.
bool DirectoriesOpenAsFiles() {
    return false;
}

// Windows' C library keeps the refused byte buffered.
bool RefusedWriteFailsTheClose() {
    return true;
}

bool FailedFlushDropsTheBuffer() {
    return false;
}

bool BackslashSeparates() {
    return true;
}

const char* NoFullDisk() {
    return "Windows has no device that is always full, as /dev/full is";
}

const char* NoFifos() {
    return "Windows has no FIFOs in its file system";
}

bool MakeFifo(const std::string& path) {
    (void)path;
    return false;
}

void IgnoreBrokenPipes() {}

const char* NoFileModes() {
    return "Windows files have a read-only attribute, not Unix modes and owners";
}

uint32_t FileMode(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? uint32_t(status.st_mode & 07777) : 0;
}

FileOwner OwnerOf(const std::string& path) {
    (void)path;
    return {};
}

bool GiveToNobody(const std::string& path) {
    (void)path;
    return false;
}

const char* NoUmask() {
    return NoFileModes();
}

uint32_t SetUmask(uint32_t mask) {
    return uint32_t(_umask(int(mask)));
}

const char* NoFileSizeLimit() {
    return "Windows has no file size limit for a process";
}

void LimitFileSize(uint64_t bytes) {
    (void)bytes;
    printf("cannot limit the file size: Windows has no such limit\n");
    exit(2);
}

const char* NoSymbolicLinks() {
    return "Windows makes symbolic links for administrators only";
}

const char* NoHardLinks() {
    return nullptr;
}

const char* NoDeviceNodes() {
    return "Windows has no device nodes";
}

bool MakeCharacterDevice(const std::string& path, uint32_t major, uint32_t minor) {
    (void)path, (void)major, (void)minor;
    return false;
}

const char* NoOpenFileLinks() {
    return "Windows has no /dev/fd or /proc/self/fd";
}

void AppendStdoutTo(const std::string& path) {
    (void)path;
    _exit(2);
}

const char* NoFallbackWithoutDisplay() {
    return "Windows always has its desktop, so SDL never falls back there to a driver that "
           "shows nothing";
}

const char* NoDummyWithoutAcceleration() {
    return "SDL for Windows finds an accelerated renderer for the dummy driver's window too";
}

const char* NoCloseWithoutAWindow() {
    return "on Windows the close request reaches a program through its window, which the "
           "dummy and offscreen drivers do not make";
}

// Under Wine on a loaded machine the close request has come a few frames
// later than on X11 itself (6 frames, twice in a dozen runs).
int FramesUntilAClose() {
    return 30;
}

const char* NoConsoleOfItsOwn() {
    return nullptr;
}
