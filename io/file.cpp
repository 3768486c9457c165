#include "io/file.h"

#include "io/fatal.h"
#include "io/file_platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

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
    char* temporary;
    char* target;  // the path given, or the file a link there names
    bool complete; // false once a failure was met: never put in place
    Replacement* next;
};

// The replacements in progress, on every thread, so that a process that
// ends on a failure elsewhere removes their files too.
Replacement* g_pending = nullptr;
bool g_cleanupRegistered = false;

void RemovePendingFiles() {
    file_platform::LockPending();
    for (Replacement* r = g_pending; r != nullptr; r = r->next) {
        (void)file_platform::RemoveFile(r->temporary);
    }
    file_platform::UnlockPending();
}

void AddPending(Replacement* replacement) {
    file_platform::LockPending();
    if (!g_cleanupRegistered) {
        // So that an exit during a save, on a failure of another thread's,
        // say, leaves no new file beside the old one.
        g_cleanupRegistered = atexit(RemovePendingFiles) == 0;
    }
    replacement->next = g_pending;
    g_pending = replacement;
    file_platform::UnlockPending();
}

Replacement* FindPending(FileHandle* handle, bool take) {
    file_platform::LockPending();
    Replacement** link = &g_pending;
    while (*link != nullptr && (*link)->handle != handle) {
        link = &(*link)->next;
    }
    Replacement* found = *link;
    if (found != nullptr && take) {
        *link = found->next;
    }
    file_platform::UnlockPending();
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
char* TemporaryName(const char* path, uint64_t salt) {
    size_t length = 0, base = 0;
    for (; path[length] != 0; ++length) {
        if (file_platform::IsSeparator(path[length])) {
            base = length + 1;
        }
    }
    if (base == length) {
        return nullptr;
    }
    const size_t digits = 16;
    char* name = static_cast<char*>(malloc(length + 1 + 1 + digits + 1));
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
        name[k++] = "0123456789abcdef"[(salt >> (4 * d)) & 15];
    }
    name[k] = 0;
    return name;
}

// Names differ between calls, threads and processes; the exclusive create
// below settles any that still meet.
uint64_t NextSalt() {
    static std::atomic<uint64_t> counter(0);
    uint64_t value = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    value ^= file_platform::ProcessAndClockBits();
    return value;
}

const int kNameAttempts = 64;

// Makes the new file beside the target under a name of its own, or gives
// null.
FILE* CreateTemporary(Replacement* replacement) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char* name = TemporaryName(replacement->target, NextSalt());
        if (name == nullptr) {
            return nullptr;
        }
        FILE* stream = file_platform::CreateExclusive(name, replacement->target);
        if (stream != nullptr) {
            replacement->temporary = name;
            return stream;
        }
        free(name);
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

// Ends a replacement taken off the list: a file closed complete takes the
// target's place, anything else is removed. False only when that rename
// fails (the new file is then removed too).
bool FinishReplacement(Replacement* replacement, bool closed) {
    bool keep = closed && replacement->complete;
    bool placed = keep && file_platform::PutInPlace(replacement->temporary, replacement->target);
    if (!placed) {
        (void)file_platform::RemoveFile(replacement->temporary);
    }
    FreeReplacement(replacement);
    return placed || !keep;
}

} // namespace

CFile g_file;

FileHandle* CFile::Open(const char* path, const char* mode) {
    FILE* stream = file_platform::OpenStream(path, mode);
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
    char* target = file_platform::ReplaceTarget(path, &replaceable);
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
        (void)file_platform::RemoveFile(replacement->temporary);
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
    // twice as slow (docs/framework.md#saving).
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
    if (file_platform::SeekStream(handle->stream, offset, origin) != 0) {
        Fail("Error while seeking file", handle);
    }
}

int32_t CFile::Tell(FileHandle* handle) {
    int64_t position = file_platform::TellStream(handle->stream);
    // A position beyond 32 bits cannot be handed back truthfully.
    if (position < 0 || position > INT32_MAX) {
        Fail("Error while telling file", handle);
    }
    return int32_t(position);
}

int64_t CFile::Remaining(FileHandle* handle) {
    FILE* stream = handle->stream;
    int64_t position = file_platform::TellStream(stream);
    if (position < 0 || file_platform::SeekStream(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    int64_t end = file_platform::TellStream(stream);
    if (file_platform::SeekStream(stream, position, SEEK_SET) != 0) {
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
