#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FileHandle {
    FILE* stream;
    char* path; // heap copy, for error messages
};

// A binary file whose every operation completes entirely or prints
// "<path> : <message>" and ends the process with status 1. Values are
// little-endian in the file.
class CFile {
  public:
    FileHandle* Open(const char* path, const char* mode);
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
