// The checked file's system calls on POSIX systems (Linux, the BSDs, macOS,
// Emscripten's libc).
// Files past 2 GiB on 32-bit hosts as well: 64-bit offsets for every stream
// call below (and an open that a 32-bit kernel would otherwise refuse).
// Before any include, since the C library's headers read it once.
#if !defined(_FILE_OFFSET_BITS)
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own switch
#define _FILE_OFFSET_BITS 64
#endif

#include "io/file_platform.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) >= 8, "large files need a 64-bit off_t");

namespace {

pthread_mutex_t g_pendingLock = PTHREAD_MUTEX_INITIALIZER;

// Whether a link on the way from `path` to its file lies in /proc, as
// /dev/stdout and /dev/fd/N lead there: such a link names a file that a
// process holds open (a shell's `>> log`, say), which a rename would take
// from it. Also true where the way cannot be followed.
bool ThroughProc(const char* path) {
    char current[PATH_MAX], folder[PATH_MAX], next[PATH_MAX];
    if (snprintf(current, sizeof current, "%s", path) >= int(sizeof current)) {
        return true;
    }
    // As many links as the kernel follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode)) {
            return false;
        }
        char* slash = strrchr(current, '/');
        if (slash == current) {
            folder[0] = '/';
            folder[1] = 0;
        } else {
            if (slash != nullptr) {
                *slash = 0;
            }
            bool found = realpath(slash != nullptr ? current : ".", folder) != nullptr;
            if (slash != nullptr) {
                *slash = '/';
            }
            if (!found) {
                return true;
            }
        }
        if (strcmp(folder, "/proc") == 0 || strncmp(folder, "/proc/", 6) == 0) {
            return true;
        }
        ssize_t length = readlink(current, next, sizeof next - 1);
        if (length < 0) {
            return true;
        }
        next[length] = 0;
        int written = next[0] == '/' ? snprintf(current, sizeof current, "%s", next)
                                     : snprintf(current, sizeof current, "%s/%s", folder, next);
        if (written >= int(sizeof current)) {
            return true;
        }
    }
    return true;
}

} // namespace

namespace file_platform {

FILE* OpenStream(const char* path, const char* mode) {
    return fopen(path, mode);
}

int SeekStream(FILE* stream, int64_t offset, int origin) {
    return fseeko(stream, off_t(offset), origin);
}

int64_t TellStream(FILE* stream) {
    return int64_t(ftello(stream));
}

bool IsSeparator(char c) {
    return c == '/';
}

char* ReplaceTarget(const char* path, bool* replaceable) {
    *replaceable = false;
    struct stat status {};
    if (lstat(path, &status) != 0) {
        // Nothing there yet: the new file is made beside and renamed.
        *replaceable = errno == ENOENT;
        return strdup(path);
    }
    bool link = S_ISLNK(status.st_mode);
    if (link && ThroughProc(path)) {
        return strdup(path);
    }
    char* target = link ? realpath(path, nullptr) : strdup(path);
    // A link stays a link: the file it names is replaced. A device, a FIFO,
    // a folder or a dangling link is left to fopen, which writes or refuses
    // it as it always has; so is a file of several names, all of which a
    // write in place changes, and one this process may not write, which the
    // rename would replace all the same.
    *replaceable = target != nullptr && stat(target, &status) == 0 && S_ISREG(status.st_mode) &&
                   status.st_nlink == 1 && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) == 0;
    return target;
}

FILE* CreateExclusive(const char* name, const char* target) {
    // 0666 less the umask, as fopen gives a new file.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    // A replaced file keeps its owner and group where this process may give
    // them, and its mode.
    struct stat old {};
    bool exists = stat(target, &old) == 0;
    if (exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
        (void)fchown(fd, uid_t(-1), old.st_gid);
    }
    FILE* stream = nullptr;
    if (!exists || fchmod(fd, old.st_mode & 07777) == 0) {
        stream = fdopen(fd, "wb");
    }
    if (stream == nullptr) {
        (void)close(fd);
        (void)unlink(name);
    }
    return stream;
}

bool PutInPlace(const char* temporary, const char* target) {
    return rename(temporary, target) == 0;
}

bool RemoveFile(const char* path) {
    return unlink(path) == 0;
}

void LockPending() {
    (void)pthread_mutex_lock(&g_pendingLock);
}

void UnlockPending() {
    (void)pthread_mutex_unlock(&g_pendingLock);
}

uint64_t ProcessAndClockBits() {
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(getpid()) << 40 ^ uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 20;
}

} // namespace file_platform
