#pragma once

#include "display/color.h"
#include "io/file.h"

#include <cstdint>

struct TGAHeader {
    uint8_t idLength, colorMapType, imageType;
    uint16_t colorMapFirstEntry, colorMapLength;
    uint8_t colorMapEntrySize;
    uint16_t xOrigin, yOrigin, width, height;
    uint8_t pixelDepth, alphaBits;
    int32_t rightToLeft, bottomOrigin;
};

// TGA reader (colour-mapped, true-colour and grey, raw or run-length) and
// writer (32-bit true colour, raw or run-length). A malformed file prints
// "TGA <path> : Wrong format" and ends the process with status 1.
//
// Threads: the codec keeps no state across calls, so loads and saves of
// different files may run at once on any threads. Not covered: calls on the
// same file at once (a save while that file is being loaded or saved), one
// handle used by two threads, and the display layer and the viewer's
// globals, which belong to one thread. A failure on any thread ends the
// whole process.
//
// Ownership: Load, ReadColorMap and ReadPixels return an array that the
// caller owns and frees with delete[] (width x height pixels, the top row
// first, or the colour map's entries; null for a file without a colour map).
// The handles passed in stay the caller's, to close with CFile::Close; Save
// opens and closes its own. `pixels` is only read.
class CTGA {
  public:
    CColor* Load(const char* path, int32_t* width, int32_t* height);
    void ReadHeader(FileHandle* handle, TGAHeader* header);
    CColor* ReadColorMap(FileHandle* handle, const TGAHeader* header);
    void ReadRLE(FileHandle* handle, const TGAHeader* header, uint8_t* buffer, int32_t pixelSize);
    CColor* ReadPixels(FileHandle* handle, const TGAHeader* header, const CColor* colorMap);

    // Replaces the file at `path` only once the new picture is complete
    // (CFile::OpenReplacing): a save that fails leaves the old file whole.
    void Save(const char* path, int32_t width, int32_t height, const CColor* pixels, bool rle);
    void WriteHeader(FileHandle* handle, int32_t width, int32_t height, bool rle);
    void WriteRows(FileHandle* handle, int32_t width, int32_t height, const CColor* pixels,
                   bool rle);
    void WriteRLERow(FileHandle* handle, const CColor* row, int32_t count);
    void WritePixel(FileHandle* handle, CColor color);

    [[noreturn]] void Fail(const char* message, FileHandle* handle);
};

extern CTGA g_tga;
