#pragma once
// The codec's own stream buffer, shared by the reader and the writer; not
// installed.

#include "io/file.h"

#include <cstddef>
#include <cstdio>
#include <new>

namespace tga_stream {

// 64 KiB instead of the default page: one system call per 64 KiB, each
// copying between a page-aligned buffer and the file (the kernel copies a
// misaligned one markedly slower).
const size_t kBufferBytes = size_t(64) * 1024;
const size_t kBufferAlignment = 4096;

// Gives the open stream of `handle` a buffer that belongs to this call, so
// that calls on different files can run at once, on the heap for callers on
// small stacks. Not allocated or refused, the stream keeps its default buffer,
// which is only slower. Release the result only after the stream is closed.
inline char* UseLargeBuffer(FileHandle* handle) {
    char* buffer = static_cast<char*>(
        ::operator new[](kBufferBytes, std::align_val_t(kBufferAlignment), std::nothrow));
    if (buffer != nullptr) {
        (void)setvbuf(handle->stream, buffer, _IOFBF, kBufferBytes);
    }
    return buffer;
}

inline void ReleaseLargeBuffer(char* buffer) {
    ::operator delete[](buffer, std::align_val_t(kBufferAlignment));
}

} // namespace tga_stream
