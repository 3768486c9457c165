#pragma once

// What the host that runs the tests can do, for the tests that need it: the
// test files ask here instead of naming operating systems. Each No...()
// gives the reason a test skips with where the host cannot, and null where
// it can; the others say how the host behaves where hosts differ. The
// calls below them do what the checks are about, where the host can.
// CMake picks the host's files: host_windows.cpp; host_posix.cpp with
// host_linux.cpp or host_web.cpp (node); and for the window support, the
// files of X11 and Xlib, of Windows, or of none.

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- processes

// Capping the address space of a (death-test child) process, so that a large
// allocation fails at once instead of succeeding lazily.
const char* NoAddressSpaceCap();
// Caps the address space a little above what the process maps already.
// Returns false where that cannot work (see NoAddressSpaceCap).
bool LimitAddressSpace(size_t headroom);

// Starting thousands of child processes in a test's time.
const char* NoCheapChildren();

// Ending a program with SIGTERM and getting its clean exit.
const char* NoCleanEndBySignal();

// A program that other code catches SIGTERM in; true when this process has a
// handler for it.
bool SigtermIsCaught();

// Threads in the test program.
const char* NoThreads();

// Another user than the one running the tests, for whom file modes count.
const char* NoOtherUsers();
// True when the tests run as root, for whom file modes do not count.
bool RunningAsRoot();
// Gives up root for the unprivileged user nobody, or ends the (death-test
// child) process with a line of its own; so does a `reachable` path that
// nobody cannot read, so that a refusal seen later is the file's own.
void BecomeNobody(const std::string& reachable = "");

// ---------------------------------------------------------------- files

// True when a directory opens as a file for reading (its first read fails);
// false where opening it fails.
bool DirectoriesOpenAsFiles();
// True when a refused write's byte stays buffered, so that the close fails
// as well.
bool RefusedWriteFailsTheClose();
// True when the C library drops buffered bytes whose flush failed, so that a
// later close has nothing left to fail on.
bool FailedFlushDropsTheBuffer();
// True when a backslash separates folders in a path, as a slash does.
bool BackslashSeparates();

// A device that is always full, /dev/full.
const char* NoFullDisk();

// FIFOs in the file system, which cannot seek or tell.
const char* NoFifos();
// Makes a FIFO at `path`; false when it cannot.
bool MakeFifo(const std::string& path);
// A write into a pipe whose reader has ended fails instead of killing the
// writer.
void IgnoreBrokenPipes();

// Unix file modes and owners.
const char* NoFileModes();
// The mode bits (07777) of `path`.
uint32_t FileMode(const std::string& path);
// The owner and group of `path`; -1 each when unknown.
struct FileOwner {
    int64_t user = -1, group = -1;
};
FileOwner OwnerOf(const std::string& path);
// The user id of nobody, whom the tests give files to and become as root.
constexpr int64_t kNobody = 65534;
// Gives `path` to nobody; false when that fails.
bool GiveToNobody(const std::string& path);
// The umask, which new files get their modes from.
const char* NoUmask();
// Sets the process's umask and returns the one before.
uint32_t SetUmask(uint32_t mask);

// A process file size limit, as a disk that fills up or a quota.
const char* NoFileSizeLimit();
// Lets writes past `bytes` fail (with SIGXFSZ ignored, as a program that
// saves must, or it would be killed), or ends the process with a line.
void LimitFileSize(uint64_t bytes);

// Symbolic links, and second names (hard links) of a file.
const char* NoSymbolicLinks();
const char* NoHardLinks();

// Character device nodes made by the tests (as root), and the system's
// /dev/null and /dev/full.
const char* NoDeviceNodes();
// Makes a character device node; false when it cannot.
bool MakeCharacterDevice(const std::string& path, uint32_t major, uint32_t minor);

// The process's open files named by path: /dev/stdout, /dev/fd/N,
// /proc/self/fd/N.
const char* NoOpenFileLinks();
// Appends this process's standard output to the file `path` from now on,
// or ends the process with status 2.
void AppendStdoutTo(const std::string& path);

// ---------------------------------------------------------------- windows

// A display that SDL falls back from to a driver that shows nothing, when no
// driver is asked for by name.
const char* NoFallbackWithoutDisplay();
// The dummy video driver without an accelerated renderer.
const char* NoDummyWithoutAcceleration();
// A close request that reaches a program without a window of its own (a
// signal); where it needs one, the dummy and offscreen drivers cannot close.
const char* NoCloseWithoutAWindow();
// How many frames a viewer may draw between a close request and its end.
int FramesUntilAClose();
// Counting a window's frames from outside (FrameWatch in
// support/virtual_display.h).
const char* NoFrameWatch();
// A window manager on a virtual X display and the windows it frames, read
// from outside (support/window_manager.h).
const char* NoWindowManager();
// Windows' consoles and desktop (support/console.h): a console of a
// program's own, a program started by the desktop without one, the box a
// fatal line is shown in there, and a prompt's console.
const char* NoConsoleOfItsOwn();
