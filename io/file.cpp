#include "io/file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

CFile g_file;

// The typed readers and writers move a byte at a time; the unlocked stream
// calls keep that cheap on the one thread the program has.
#if defined(__GLIBC__)
#define EARTH_FREAD fread_unlocked
#define EARTH_FWRITE fwrite_unlocked
#define EARTH_GETC getc_unlocked
#define EARTH_PUTC putc_unlocked
#else
#define EARTH_FREAD fread
#define EARTH_FWRITE fwrite
#define EARTH_GETC getc
#define EARTH_PUTC putc
#endif

FileHandle* CFile::Open(const char* path, const char* mode) {
    FILE* stream = fopen(path, mode);
    if (stream == nullptr) {
        Fail("Error while opening file", path);
    }
    FileHandle* handle = new (std::nothrow) FileHandle;
    char* copy = static_cast<char*>(malloc(strlen(path) + 1));
    if (handle == nullptr || copy == nullptr) {
        free(copy);
        delete handle;
        fclose(stream);
        Fail("Error while opening file", path);
    }
    strcpy(copy, path);
    handle->stream = stream;
    handle->path = copy;
    return handle;
}

void CFile::Close(FileHandle* handle) {
    if (fclose(handle->stream) == EOF) {
        Fail("Error while closing file", handle->path);
    }
    free(handle->path);
    delete handle;
}

void CFile::Seek(FileHandle* handle, int32_t offset, int origin) {
    if (fseek(handle->stream, offset, origin) != 0) {
        Fail("Error while seeking file", handle);
    }
}

int32_t CFile::Tell(FileHandle* handle) {
    long position = ftell(handle->stream);
    // A position beyond 32 bits cannot be handed back truthfully.
    if (position == -1 || position > INT32_MAX) {
        Fail("Error while telling file", handle);
    }
    return int32_t(position);
}

int64_t CFile::Remaining(FileHandle* handle) {
    FILE* stream = handle->stream;
    off_t position = ftello(stream);
    if (position < 0 || fseeko(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    off_t end = ftello(stream);
    if (fseeko(stream, position, SEEK_SET) != 0) {
        Fail("Error while seeking file", handle);
    }
    if (end < 0) {
        return -1;
    }
    return end > position ? int64_t(end - position) : 0;
}

void CFile::Read(FileHandle* handle, void* buffer, size_t count) {
    if (count == 1) {
        int byte = EARTH_GETC(handle->stream);
        if (byte == EOF) {
            Fail("Error while reading file", handle);
        }
        *static_cast<uint8_t*>(buffer) = uint8_t(byte);
        return;
    }
    if (EARTH_FREAD(buffer, 1, count, handle->stream) != count) {
        Fail("Error while reading file", handle);
    }
}

void CFile::Write(FileHandle* handle, const void* buffer, size_t count) {
    if (count == 1) {
        if (EARTH_PUTC(*static_cast<const uint8_t*>(buffer), handle->stream) == EOF) {
            Fail("Error while writing file", handle);
        }
        return;
    }
    if (EARTH_FWRITE(buffer, 1, count, handle->stream) != count) {
        Fail("Error while writing file", handle);
    }
}

namespace {

template <typename T> T ReadLittle(CFile& file, FileHandle* handle) {
    uint8_t bytes[sizeof(T)];
    file.Read(handle, bytes, sizeof(T));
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

template <typename T> void WriteLittle(CFile& file, FileHandle* handle, T value) {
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
    file.Write(handle, bytes, sizeof(T));
}

} // namespace

uint8_t CFile::ReadU8(FileHandle* handle) {
    return ReadLittle<uint8_t>(*this, handle);
}
int8_t CFile::ReadS8(FileHandle* handle) {
    return ReadLittle<int8_t>(*this, handle);
}
uint16_t CFile::ReadU16(FileHandle* handle) {
    return ReadLittle<uint16_t>(*this, handle);
}
int16_t CFile::ReadS16(FileHandle* handle) {
    return ReadLittle<int16_t>(*this, handle);
}
uint32_t CFile::ReadU32(FileHandle* handle) {
    return ReadLittle<uint32_t>(*this, handle);
}
int32_t CFile::ReadS32(FileHandle* handle) {
    return ReadLittle<int32_t>(*this, handle);
}
uint64_t CFile::ReadU64(FileHandle* handle) {
    return ReadLittle<uint64_t>(*this, handle);
}
int64_t CFile::ReadS64(FileHandle* handle) {
    return ReadLittle<int64_t>(*this, handle);
}
float CFile::ReadFloat(FileHandle* handle) {
    return ReadLittle<float>(*this, handle);
}
double CFile::ReadDouble(FileHandle* handle) {
    return ReadLittle<double>(*this, handle);
}

void CFile::WriteU8(FileHandle* handle, uint8_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteS8(FileHandle* handle, int8_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteU16(FileHandle* handle, uint16_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteS16(FileHandle* handle, int16_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteU32(FileHandle* handle, uint32_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteS32(FileHandle* handle, int32_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteU64(FileHandle* handle, uint64_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteS64(FileHandle* handle, int64_t value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteFloat(FileHandle* handle, float value) {
    WriteLittle(*this, handle, value);
}
void CFile::WriteDouble(FileHandle* handle, double value) {
    WriteLittle(*this, handle, value);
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
