// Files past 2 GiB on 32-bit hosts as well: 64-bit offsets for every stream
// call below (and an open that a 32-bit kernel would otherwise refuse).
// Before any include, since the C library's headers read it once.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own switch
#define _FILE_OFFSET_BITS 64
#endif

#include "io/file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#if !defined(_WIN32)
#include <sys/types.h>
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

} // namespace

CFile g_file;

FileHandle* CFile::Open(const char* path, const char* mode) {
    FILE* stream = fopen(path, mode);
    if (stream == nullptr) {
        Fail("Error while opening file", path);
    }
    FileHandle* handle = new (std::nothrow) FileHandle;
    size_t size = strlen(path) + 1;
    char* copy = static_cast<char*>(malloc(size));
    if (handle == nullptr || copy == nullptr) {
        free(copy);
        delete handle;
        // Nothing was read or written: the open fails whatever fclose says.
        (void)fclose(stream);
        Fail("Error while opening file", path);
    }
    memcpy(copy, path, size);
    handle->stream = stream;
    handle->path = copy;
    return handle;
}

void CFile::Close(FileHandle* handle) {
    // The stream is gone whether or not fclose succeeds, so the handle is
    // released before a failure ends the process: nothing is left behind.
    bool failed = fclose(handle->stream) == EOF;
    if (failed) {
        printf("%s : %s\n", handle->path, "Error while closing file");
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
    printf("%s : %s\n", path, message);
    exit(1);
}

void CFile::Fail(const char* message, FileHandle* handle) {
    printf("%s : %s\n", handle->path, message);
    Close(handle);
    exit(1);
}
