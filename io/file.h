#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// An open file, from CFile::Open or OpenReplacing to CFile::Close, which
// closes the stream and frees the handle with its path: the caller owns it
// in between and must hand it to Close exactly once, and never free it or
// its members itself. After a failure the process has ended, so no handle
// is left to close.
struct FileHandle {
    FILE* stream;
    char* path; // heap copy, for error messages
};

// A binary file whose every operation completes entirely or prints
// "<path> : <message>" and ends the process with status 1. Values are
// little-endian in the file. Paths are UTF-8 on every host. CFile keeps no state: different handles
// may be used on different threads at once, one handle by one thread at a time.
class CFile {
  public:
    FileHandle* Open(const char* path, const char* mode);
    // Opens a new file to write that takes the place of `path` only when
    // Close completes it: until then a file already there stays as it was,
    // and a failure removes the new one. Written beside it in the same
    // folder and renamed over it, with the old file's mode (and its owner
    // and group where this process may set them); a link stays a link, the
    // file it names is replaced. What cannot be replaced so is opened "wb"
    // in place: a device, a FIFO, a file reached through a link in /proc
    // (/dev/stdout), a file of several names, one this process may not
    // write, and any path beside which no file can be made (a folder it may
    // not write in).
    FileHandle* OpenReplacing(const char* path);
    void Close(FileHandle* handle);
    void Seek(FileHandle* handle, int32_t offset, int origin);
    int32_t Tell(FileHandle* handle);
    void Read(FileHandle* handle, void* buffer, size_t count);
    void Write(FileHandle* handle, const void* buffer, size_t count);

    // Bytes from the current position to the end of the file, 0 when the
    // position lies beyond it, -1 when the stream cannot tell (a pipe).
    int64_t Remaining(FileHandle* handle);

    uint8_t ReadU8(FileHandle* handle);
    int8_t ReadS8(FileHandle* handle);
    uint16_t ReadU16(FileHandle* handle);
    int16_t ReadS16(FileHandle* handle);
    uint32_t ReadU32(FileHandle* handle);
    int32_t ReadS32(FileHandle* handle);
    uint64_t ReadU64(FileHandle* handle);
    int64_t ReadS64(FileHandle* handle);
    float ReadFloat(FileHandle* handle);
    double ReadDouble(FileHandle* handle);

    void WriteU8(FileHandle* handle, uint8_t value);
    void WriteS8(FileHandle* handle, int8_t value);
    void WriteU16(FileHandle* handle, uint16_t value);
    void WriteS16(FileHandle* handle, int16_t value);
    void WriteU32(FileHandle* handle, uint32_t value);
    void WriteS32(FileHandle* handle, int32_t value);
    void WriteU64(FileHandle* handle, uint64_t value);
    void WriteS64(FileHandle* handle, int64_t value);
    void WriteFloat(FileHandle* handle, float value);
    void WriteDouble(FileHandle* handle, double value);

    [[noreturn]] void Fail(const char* message, const char* path);
    [[noreturn]] void Fail(const char* message, FileHandle* handle);
};

extern CFile g_file;

// Read, Write and the typed values are defined here, forced inline: the
// codecs move a few bytes per call, millions of times, and the calls from a
// typed value through Write down to the stream would cost more than the
// transfer itself (GCC's -O2 inliner keeps them out of line). The failure
// path stays out of line in file.cpp.
#if defined(__GNUC__)
#define EARTH_FILE_INLINE inline __attribute__((always_inline))
#else
#define EARTH_FILE_INLINE inline
#endif

namespace file_stream {

// A handle belongs to one thread at a time, so the stream's lock buys
// nothing.
EARTH_FILE_INLINE int GetByte(FILE* stream) {
#if defined(__GLIBC__)
    return getc_unlocked(stream);
#else
    return getc(stream);
#endif
}

EARTH_FILE_INLINE int PutByte(uint8_t byte, FILE* stream) {
#if defined(__GLIBC__)
    return putc_unlocked(byte, stream);
#else
    return putc(byte, stream);
#endif
}

EARTH_FILE_INLINE size_t ReadBlock(void* buffer, size_t count, FILE* stream) {
#if defined(__GLIBC__)
    return fread_unlocked(buffer, 1, count, stream);
#else
    return fread(buffer, 1, count, stream);
#endif
}

EARTH_FILE_INLINE size_t WriteBlock(const void* buffer, size_t count, FILE* stream) {
#if defined(__GLIBC__)
    return fwrite_unlocked(buffer, 1, count, stream);
#else
    return fwrite(buffer, 1, count, stream);
#endif
}

// Up to this many bytes (a pixel value, say) go through the buffer one by
// one, which is cheaper than a block call.
const size_t kByteWise = 8;

template <typename T> EARTH_FILE_INLINE T ReadLittle(CFile& file, FileHandle* handle) {
    uint8_t bytes[sizeof(T)];
    // A byte per call, unrolled, so that the bytes stay in registers.
#pragma GCC unroll 8
    for (size_t k = 0; k < sizeof(T); ++k) {
        file.Read(handle, bytes + k, 1);
    }
    uint64_t bits = 0;
    for (size_t k = 0; k < sizeof(T); ++k) {
        bits |= uint64_t(bytes[k]) << (8 * k);
    }
    T value;
    // Narrow first so that the copy takes the value's own bytes.
    if constexpr (sizeof(T) == 1) {
        uint8_t narrow = uint8_t(bits);
        memcpy(&value, &narrow, 1);
    } else if constexpr (sizeof(T) == 2) {
        uint16_t narrow = uint16_t(bits);
        memcpy(&value, &narrow, 2);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t narrow = uint32_t(bits);
        memcpy(&value, &narrow, 4);
    } else {
        memcpy(&value, &bits, 8);
    }
    return value;
}

template <typename T> EARTH_FILE_INLINE void WriteLittle(CFile& file, FileHandle* handle, T value) {
    uint64_t bits = 0;
    if constexpr (sizeof(T) == 1) {
        uint8_t narrow;
        memcpy(&narrow, &value, 1);
        bits = narrow;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t narrow;
        memcpy(&narrow, &value, 2);
        bits = narrow;
    } else if constexpr (sizeof(T) == 4) {
        uint32_t narrow;
        memcpy(&narrow, &value, 4);
        bits = narrow;
    } else {
        memcpy(&bits, &value, 8);
    }
    uint8_t bytes[sizeof(T)];
    for (size_t k = 0; k < sizeof(T); ++k) {
        bytes[k] = uint8_t(bits >> (8 * k));
    }
#pragma GCC unroll 8
    for (size_t k = 0; k < sizeof(T); ++k) {
        file.Write(handle, bytes + k, 1);
    }
}

} // namespace file_stream

EARTH_FILE_INLINE void CFile::Read(FileHandle* handle, void* buffer, size_t count) {
    FILE* stream = handle->stream;
    if (count <= file_stream::kByteWise) {
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        for (size_t k = 0; k < count; ++k) {
            int byte = file_stream::GetByte(stream);
            if (byte == EOF) {
                Fail("Error while reading file", handle);
            }
            bytes[k] = uint8_t(byte);
        }
        return;
    }
    if (file_stream::ReadBlock(buffer, count, stream) != count) {
        Fail("Error while reading file", handle);
    }
}

EARTH_FILE_INLINE void CFile::Write(FileHandle* handle, const void* buffer, size_t count) {
    FILE* stream = handle->stream;
    if (count <= file_stream::kByteWise) {
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        for (size_t k = 0; k < count; ++k) {
            if (file_stream::PutByte(bytes[k], stream) == EOF) {
                Fail("Error while writing file", handle);
            }
        }
        return;
    }
    if (file_stream::WriteBlock(buffer, count, stream) != count) {
        Fail("Error while writing file", handle);
    }
}

EARTH_FILE_INLINE uint8_t CFile::ReadU8(FileHandle* handle) {
    return file_stream::ReadLittle<uint8_t>(*this, handle);
}
EARTH_FILE_INLINE int8_t CFile::ReadS8(FileHandle* handle) {
    return file_stream::ReadLittle<int8_t>(*this, handle);
}
EARTH_FILE_INLINE uint16_t CFile::ReadU16(FileHandle* handle) {
    return file_stream::ReadLittle<uint16_t>(*this, handle);
}
EARTH_FILE_INLINE int16_t CFile::ReadS16(FileHandle* handle) {
    return file_stream::ReadLittle<int16_t>(*this, handle);
}
EARTH_FILE_INLINE uint32_t CFile::ReadU32(FileHandle* handle) {
    return file_stream::ReadLittle<uint32_t>(*this, handle);
}
EARTH_FILE_INLINE int32_t CFile::ReadS32(FileHandle* handle) {
    return file_stream::ReadLittle<int32_t>(*this, handle);
}
EARTH_FILE_INLINE uint64_t CFile::ReadU64(FileHandle* handle) {
    return file_stream::ReadLittle<uint64_t>(*this, handle);
}
EARTH_FILE_INLINE int64_t CFile::ReadS64(FileHandle* handle) {
    return file_stream::ReadLittle<int64_t>(*this, handle);
}
EARTH_FILE_INLINE float CFile::ReadFloat(FileHandle* handle) {
    return file_stream::ReadLittle<float>(*this, handle);
}
EARTH_FILE_INLINE double CFile::ReadDouble(FileHandle* handle) {
    return file_stream::ReadLittle<double>(*this, handle);
}

EARTH_FILE_INLINE void CFile::WriteU8(FileHandle* handle, uint8_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteS8(FileHandle* handle, int8_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteU16(FileHandle* handle, uint16_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteS16(FileHandle* handle, int16_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteU32(FileHandle* handle, uint32_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteS32(FileHandle* handle, int32_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteU64(FileHandle* handle, uint64_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteS64(FileHandle* handle, int64_t value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteFloat(FileHandle* handle, float value) {
    file_stream::WriteLittle(*this, handle, value);
}
EARTH_FILE_INLINE void CFile::WriteDouble(FileHandle* handle, double value) {
    file_stream::WriteLittle(*this, handle, value);
}
