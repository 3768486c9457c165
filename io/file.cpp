// Files past 2 GiB on 32-bit hosts as well: 64-bit offsets for every stream
// call below (and an open that a 32-bit kernel would otherwise refuse).
// Before any include, since the C library's headers read it once.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own switch
#define _FILE_OFFSET_BITS 64
#endif

#include "io/file.h"

#include "io/fatal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// A position in a file, 64 bits wide on every host.
#if defined(_WIN32)
using Offset = int64_t;

int SeekStream(FILE* stream, Offset offset, int origin) {
    return _fseeki64(stream, offset, origin);
}
Offset TellStream(FILE* stream) {
    return _ftelli64(stream);
}
#else
using Offset = off_t;
static_assert(sizeof(Offset) >= 8, "large files need a 64-bit off_t");

int SeekStream(FILE* stream, Offset offset, int origin) {
    return fseeko(stream, offset, origin);
}
Offset TellStream(FILE* stream) {
    return ftello(stream);
}
#endif

// Paths as the system takes them. The framework's paths are UTF-8; Windows'
// narrow calls would read them in the ANSI code page, so there they become
// UTF-16 for the wide calls.
#if defined(_WIN32)
using NativeChar = wchar_t;

// A heap copy of `text` in UTF-16, or null when it is not UTF-8 or memory
// runs out.
wchar_t* NativePath(const char* text) {
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 0) {
        return nullptr;
    }
    wchar_t* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * size_t(size)));
    if (wide != nullptr &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, size) != size) {
        free(wide);
        wide = nullptr;
    }
    return wide;
}

FILE* OpenStream(const char* path, const char* mode) {
    wchar_t* widePath = NativePath(path);
    wchar_t* wideMode = NativePath(mode);
    FILE* stream =
        widePath != nullptr && wideMode != nullptr ? _wfopen(widePath, wideMode) : nullptr;
    free(widePath);
    free(wideMode);
    return stream;
}
#else
using NativeChar = char;

FILE* OpenStream(const char* path, const char* mode) {
    return fopen(path, mode);
}
#endif

FileHandle* NewHandle(FILE* stream, const char* path) {
    FileHandle* handle = new (std::nothrow) FileHandle;
    size_t size = strlen(path) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (handle == nullptr || copy == nullptr) {
        free(copy);
        delete handle;
        return nullptr;
    }
    memcpy(copy, path, size);
    handle->stream = stream;
    handle->path = copy;
    return handle;
}

// A new file written beside the one it is to replace. It takes the target's
// place in one rename when it is closed complete; on a failure it is removed,
// and the target stays as it was.
struct Replacement {
    FileHandle* handle;
    NativeChar* temporary;
    NativeChar* target; // the path given, or the file a link there names
    bool complete;      // false once a failure was met: never put in place
    Replacement* next;
};

// The replacements in progress, on every thread, so that a process that
// ends on a failure elsewhere removes their files too.
#if defined(_WIN32)
SRWLOCK g_pendingLock = SRWLOCK_INIT;
void LockPending() {
    AcquireSRWLockExclusive(&g_pendingLock);
}
void UnlockPending() {
    ReleaseSRWLockExclusive(&g_pendingLock);
}
int RemoveFile(const wchar_t* path) {
    return _wunlink(path);
}
#else
pthread_mutex_t g_pendingLock = PTHREAD_MUTEX_INITIALIZER;
void LockPending() {
    (void)pthread_mutex_lock(&g_pendingLock);
}
void UnlockPending() {
    (void)pthread_mutex_unlock(&g_pendingLock);
}
int RemoveFile(const char* path) {
    return unlink(path);
}
#endif
Replacement* g_pending = nullptr;
bool g_cleanupRegistered = false;

void RemovePendingFiles() {
    LockPending();
    for (Replacement* r = g_pending; r != nullptr; r = r->next) {
        (void)RemoveFile(r->temporary);
    }
    UnlockPending();
}

void AddPending(Replacement* replacement) {
    LockPending();
    if (!g_cleanupRegistered) {
        // So that an exit during a save, on a failure of another thread's,
        // say, leaves no new file beside the old one.
        g_cleanupRegistered = atexit(RemovePendingFiles) == 0;
    }
    replacement->next = g_pending;
    g_pending = replacement;
    UnlockPending();
}

Replacement* FindPending(FileHandle* handle, bool take) {
    LockPending();
    Replacement** link = &g_pending;
    while (*link != nullptr && (*link)->handle != handle) {
        link = &(*link)->next;
    }
    Replacement* found = *link;
    if (found != nullptr && take) {
        *link = found->next;
    }
    UnlockPending();
    return found;
}

void FreeReplacement(Replacement* replacement) {
    free(replacement->temporary);
    free(replacement->target);
    delete replacement;
}

// The folder part of `path` up to and with its last separator, then
// ".<file name>.<16 hex digits>": beside the target, so that the rename stays
// on one file system, hidden, and named after what it replaces. Null when
// `path` names no file (it ends in a separator) or memory runs out.
NativeChar* TemporaryName(const NativeChar* path, uint64_t salt) {
    size_t length = 0, base = 0;
    for (; path[length] != 0; ++length) {
        if (path[length] == '/' || (sizeof(NativeChar) > 1 && path[length] == '\\')) {
            base = length + 1;
        }
    }
    if (base == length) {
        return nullptr;
    }
    const size_t digits = 16;
    NativeChar* name =
        static_cast<NativeChar*>(malloc(sizeof(NativeChar) * (length + 1 + 1 + digits + 1)));
    if (name == nullptr) {
        return nullptr;
    }
    size_t k = 0;
    for (size_t i = 0; i < base; ++i) {
        name[k++] = path[i];
    }
    name[k++] = '.';
    for (size_t i = base; i < length; ++i) {
        name[k++] = path[i];
    }
    name[k++] = '.';
    for (size_t d = 0; d < digits; ++d) {
        name[k++] = NativeChar("0123456789abcdef"[(salt >> (4 * d)) & 15]);
    }
    name[k] = 0;
    return name;
}

// Names differ between calls, threads and processes; the exclusive create
// below settles any that still meet.
uint64_t NextSalt() {
    static std::atomic<uint64_t> counter(0);
    uint64_t value = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
#if defined(_WIN32)
    value ^= uint64_t(_getpid()) << 40 ^ uint64_t(GetTickCount64());
#else
    timespec now{};
    (void)clock_gettime(CLOCK_REALTIME, &now);
    value ^= uint64_t(getpid()) << 40 ^ uint64_t(now.tv_nsec) ^ uint64_t(now.tv_sec) << 20;
#endif
    return value;
}

const int kNameAttempts = 64;

#if defined(_WIN32)

// The file that a save to `path` would replace, or why it cannot be
// replaced: `*replaceable` is false for what fopen must write in place.
wchar_t* ReplaceTarget(const char* path, bool* replaceable) {
    *replaceable = false;
    wchar_t* target = NativePath(path);
    if (target == nullptr) {
        return nullptr;
    }
    HANDLE file = CreateFileW(target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *replaceable = GetLastError() == ERROR_FILE_NOT_FOUND;
        return target;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // A device (NUL, CON), a folder, a link or a read-only file is left to
    // fopen, which writes or refuses it as it always has; so is a file of
    // several names, all of which a write in place changes.
    *replaceable = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                   (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                             FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                   info.nNumberOfLinks == 1;
    CloseHandle(file);
    return target;
}

// A new file of that name, made only if there is none, or -1 with errno
// set. It may be deleted while open, so that an exit during the save can
// remove it before its stream is closed.
int CreateExclusive(const wchar_t* name) {
    HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        (void)DeleteFileW(name);
        errno = EMFILE;
    }
    return fd;
}

// The stream of the new file `fd`, or null with `fd` closed.
FILE* StreamForReplacement(int fd, const wchar_t* target) {
    (void)target;
    FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        (void)_close(fd);
    }
    return stream;
}

bool PutInPlace(const Replacement* replacement) {
    return MoveFileExW(replacement->temporary, replacement->target, MOVEFILE_REPLACE_EXISTING) != 0;
}

#else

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

int CreateExclusive(const char* name) {
    // 0666 less the umask, as fopen gives a new file.
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

FILE* StreamForReplacement(int fd, const char* target) {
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
    }
    return stream;
}

bool PutInPlace(const Replacement* replacement) {
    return rename(replacement->temporary, replacement->target) == 0;
}

#endif

// Makes the new file beside the target under a name of its own, or gives
// null.
FILE* CreateTemporary(Replacement* replacement) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        NativeChar* name = TemporaryName(replacement->target, NextSalt());
        if (name == nullptr) {
            return nullptr;
        }
        int fd = CreateExclusive(name);
        if (fd < 0) {
            free(name);
            if (errno != EEXIST) {
                return nullptr;
            }
            continue;
        }
        FILE* stream = StreamForReplacement(fd, replacement->target);
        if (stream == nullptr) {
            (void)RemoveFile(name);
            free(name);
            return nullptr;
        }
        replacement->temporary = name;
        return stream;
    }
    return nullptr;
}

// Ends a replacement taken off the list: a file closed complete takes the
// target's place, anything else is removed. False only when that rename
// fails (the new file is then removed too).
bool FinishReplacement(Replacement* replacement, bool closed) {
    bool keep = closed && replacement->complete;
    bool placed = keep && PutInPlace(replacement);
    if (!placed) {
        (void)RemoveFile(replacement->temporary);
    }
    FreeReplacement(replacement);
    return placed || !keep;
}

} // namespace

CFile g_file;

FileHandle* CFile::Open(const char* path, const char* mode) {
    FILE* stream = OpenStream(path, mode);
    if (stream == nullptr) {
        Fail("Error while opening file", path);
    }
    FileHandle* handle = NewHandle(stream, path);
    if (handle == nullptr) {
        // Nothing was read or written: the open fails whatever fclose says.
        (void)fclose(stream);
        Fail("Error while opening file", path);
    }
    return handle;
}

FileHandle* CFile::OpenReplacing(const char* path) {
    bool replaceable = false;
    NativeChar* target = ReplaceTarget(path, &replaceable);
    Replacement* replacement = nullptr;
    FILE* stream = nullptr;
    if (replaceable) {
        replacement = new (std::nothrow) Replacement{nullptr, nullptr, target, true, nullptr};
        stream = replacement != nullptr ? CreateTemporary(replacement) : nullptr;
    }
    if (stream == nullptr) {
        // No file can be made beside the target (a folder this process may
        // not write in, say): written in place, as fopen does.
        if (replacement != nullptr) {
            FreeReplacement(replacement);
        } else {
            free(target);
        }
        return Open(path, "wb");
    }
    replacement->handle = NewHandle(stream, path);
    if (replacement->handle == nullptr) {
        (void)fclose(stream);
        (void)RemoveFile(replacement->temporary);
        FreeReplacement(replacement);
        Fail("Error while opening file", path);
    }
    AddPending(replacement);
    return replacement->handle;
}

void CFile::Close(FileHandle* handle) {
    // The stream is gone whether or not fclose succeeds, so the handle is
    // released before a failure ends the process: nothing is left behind.
    bool failed = fclose(handle->stream) == EOF;
    // Not synced before the rename, which made saves of new files up to
    // twice as slow (README, "Saving").
    Replacement* replacement = FindPending(handle, true);
    if (replacement != nullptr) {
        failed = !FinishReplacement(replacement, !failed) || failed;
    }
    if (failed) {
        PrintFatal("%s : %s\n", handle->path, "Error while closing file");
    }
    free(handle->path);
    delete handle;
    if (failed) {
        exit(1);
    }
}

void CFile::Seek(FileHandle* handle, int32_t offset, int origin) {
    if (SeekStream(handle->stream, offset, origin) != 0) {
        Fail("Error while seeking file", handle);
    }
}

int32_t CFile::Tell(FileHandle* handle) {
    Offset position = TellStream(handle->stream);
    // A position beyond 32 bits cannot be handed back truthfully.
    if (position < 0 || position > INT32_MAX) {
        Fail("Error while telling file", handle);
    }
    return int32_t(position);
}

int64_t CFile::Remaining(FileHandle* handle) {
    FILE* stream = handle->stream;
    Offset position = TellStream(stream);
    if (position < 0 || SeekStream(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    Offset end = TellStream(stream);
    if (SeekStream(stream, position, SEEK_SET) != 0) {
        Fail("Error while seeking file", handle);
    }
    if (end < 0) {
        return -1;
    }
    return end > position ? int64_t(end - position) : 0;
}

void CFile::Fail(const char* message, const char* path) {
    PrintFatal("%s : %s\n", path, message);
    exit(1);
}

void CFile::Fail(const char* message, FileHandle* handle) {
    PrintFatal("%s : %s\n", handle->path, message);
    // What was written is incomplete: a replacement must not take the old
    // file's place.
    Replacement* replacement = FindPending(handle, false);
    if (replacement != nullptr) {
        replacement->complete = false;
    }
    Close(handle);
    exit(1);
}
