#pragma once
// What the checked file (io/file.cpp) needs of the system, given once per
// platform by io/file_posix.cpp and io/file_windows.cpp; not installed.
//
// Paths are UTF-8 here as in CFile: a platform whose calls take another form
// converts them itself. Failures come back as a null or false result;
// CreateExclusive also sets errno, of which file.cpp reads EEXIST only (the
// name is taken: try another), so a platform maps its own codes no finer
// than that.

#include <cstdint>
#include <cstdio>

namespace file_platform {

// fopen, fseek and ftell with 64-bit offsets on every host, so that files
// past 2 GiB open and seek on 32-bit hosts as well.
FILE* OpenStream(const char* path, const char* mode);
int SeekStream(FILE* stream, int64_t offset, int origin);
int64_t TellStream(FILE* stream);

// Whether `c` ends a folder's name in a path: '/' everywhere, '\\' as well
// on Windows.
bool IsSeparator(char c);

// The file that a save to `path` replaces, a malloc'd copy or null (then not
// replaceable). `*replaceable` says whether a new file renamed over it changes
// nothing a user sees but the contents: true where nothing is there yet or for
// a disk file of one name that this process may write; false for what must be
// written in place (a device, a folder, a file of several names). Links differ:
// POSIX replaces the file a link names (the result is then that file) unless
// the way leads through /proc; Windows writes any link in place. When
// `*replaceable` is true the result is not null.
char* ReplaceTarget(const char* path, bool* replaceable);

// A stream writing the new file `name`, made only if no file has that name,
// with the mode (and the owner and group, where this process may give them)
// of `target` if that exists; or null with errno set, EEXIST when the name is
// taken, and no file made. The file may be removed while it is open.
FILE* CreateExclusive(const char* name, const char* target);

// `temporary` takes the place of `target` in one step; false when it did
// not, both then as they were.
bool PutInPlace(const char* temporary, const char* target);

// False when the file is still there. Also called from an atexit handler.
bool RemoveFile(const char* path);

// One lock per process for the saves in progress; needs no constructor, so
// it works before main and at exit.
void LockPending();
void UnlockPending();

// Bits that differ between processes and from one moment to the next.
uint64_t ProcessAndClockBits();

} // namespace file_platform
