// The checked file's system calls on Windows.
#include "io/file_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

namespace {

SRWLOCK g_pendingLock = SRWLOCK_INIT;

// A heap copy of `text` in UTF-16, or null when it is not UTF-8 or memory
// runs out: the narrow calls would read it in the ANSI code page.
wchar_t* WidePath(const char* text) {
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

char* CopyOf(const char* text) {
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (copy != nullptr) {
        memcpy(copy, text, size);
    }
    return copy;
}

// Whether a disk file of one name, neither a folder, a link nor read-only,
// is at `path`; `*missing` says that nothing is there.
bool PlainFile(const wchar_t* path, bool* missing) {
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    *missing = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool plain = GetFileType(file) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(file, &info) != 0 &&
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                           FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                 info.nNumberOfLinks == 1;
    CloseHandle(file);
    return plain;
}

} // namespace

namespace file_platform {

FILE* OpenStream(const char* path, const char* mode) {
    wchar_t* widePath = WidePath(path);
    wchar_t* wideMode = WidePath(mode);
    FILE* stream =
        widePath != nullptr && wideMode != nullptr ? _wfopen(widePath, wideMode) : nullptr;
    free(widePath);
    free(wideMode);
    return stream;
}

int SeekStream(FILE* stream, int64_t offset, int origin) {
    return _fseeki64(stream, offset, origin);
}

int64_t TellStream(FILE* stream) {
    return _ftelli64(stream);
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

char* ReplaceTarget(const char* path, bool* replaceable) {
    *replaceable = false;
    wchar_t* wide = WidePath(path);
    if (wide == nullptr) {
        return nullptr;
    }
    // A device (NUL, CON), a folder, a link or a read-only file is left to
    // fopen, which writes or refuses it as it always has; so is a file of
    // several names, all of which a write in place changes.
    bool missing = false;
    bool plain = PlainFile(wide, &missing);
    free(wide);
    char* target = CopyOf(path);
    *replaceable = target != nullptr && (plain || missing);
    return target;
}

FILE* CreateExclusive(const char* name, const char* target) {
    // The new file starts with the default rights; there is no mode to keep.
    (void)target;
    wchar_t* wide = WidePath(name);
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // Shared for deletion, so that an exit during the save can remove it
    // before its stream is closed.
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        free(wide);
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    FILE* stream = nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
    } else {
        stream = _fdopen(fd, "wb");
        if (stream == nullptr) {
            (void)_close(fd);
        }
    }
    if (stream == nullptr) {
        (void)DeleteFileW(wide);
        errno = EMFILE;
    }
    free(wide);
    return stream;
}

bool PutInPlace(const char* temporary, const char* target) {
    wchar_t* from = WidePath(temporary);
    wchar_t* to = WidePath(target);
    bool moved =
        from != nullptr && to != nullptr && MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
    free(from);
    free(to);
    return moved;
}

bool RemoveFile(const char* path) {
    wchar_t* wide = WidePath(path);
    bool removed = wide != nullptr && _wunlink(wide) == 0;
    free(wide);
    return removed;
}

void LockPending() {
    AcquireSRWLockExclusive(&g_pendingLock);
}

void UnlockPending() {
    ReleaseSRWLockExclusive(&g_pendingLock);
}

uint64_t ProcessAndClockBits() {
    return uint64_t(_getpid()) << 40 ^ uint64_t(GetTickCount64());
}

} // namespace file_platform
