/*
 * Feeds TGA files built in memory to the reader behind g_tga and checks the exact pixels or, for
 * broken files, the exit code and printed line. Tables hold the header, pixel and failure cases;
 * later tests draw random images and compare the reader with a second decoder that works value by
 * value. Files go through a temporary directory, or through a FIFO when the reader must cope
 * without knowing the size. A successful load runs in the test process and its array is freed with
 * delete[], while a failing load ends its process and so runs inside EXPECT_EXIT_OUTPUT. Expected
 * arrays start at the top left pixel, whatever origin the file has.
 */
#include "support/helpers.h"

#include "image/tga.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace {

// Short for the tables of files below.
using Tga = TgaBuilder;

// The default alpha is part of what is tested: an expected colour written with three values
// demands an opaque pixel with alpha 255.
CColor Rgb(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
    return CColor(red, green, blue, alpha);
}

// Consecutive values make a swapped channel or pixel visible: Counting(1, 12) is 1 to 12, four
// 24-bit pixels without a repeated byte. The cast wraps, so 255 is followed by 0.
Bytes Counting(uint8_t from, size_t count) {
    Bytes bytes(count);
    for (size_t k = 0; k < count; ++k) {
        bytes[k] = uint8_t(from + k);
    }
    return bytes;
}

// The whole output is compared, newline included. A format error starts with "TGA " and a read
// error with the path itself, so the two cannot be mistaken for each other.
std::string WrongFormat(const std::string& path) {
    return "TGA " + path + " : Wrong format\n";
}
std::string ReadError(const std::string& path) {
    return path + " : Error while reading file\n";
}

// Loads a file whose load is expected to end the process.
void LoadFile(const std::string& path) {
    int32_t width, height;
    delete[] g_tga.Load(path.c_str(), &width, &height);
    // Reached only when the load succeeds. The line then shows up in the output in place of the
    // expected error, and the numbers tell what was accepted.
    printf("loaded %d x %d\n", width, height);
}

// GoogleTest builds a new fixture for each test, so every test has its own directory and its file
// numbers start again at 0.
class TgaReaderTest : public ::testing::Test {
  protected:
    TempDir dir;
    int files = 0;

    // The counter gives each file of a table its own name. The returned path serves twice: it is
    // loaded, and it is put into the expected error line.
    std::string Write(const Bytes& bytes) {
        return dir.Write("image" + std::to_string(files++) + ".tga", bytes);
    }
};

// ---------------------------------------------------------------- header

struct RejectCase {
    // Goes into SCOPED_TRACE, so a failing check inside the loop names its case.
    const char* name;
    Bytes file;
};

// Each file ends right behind the rejected field: a check made any later
// would meet the end of the file and report a read error instead.
const RejectCase kRejects[] = {
    {"colour map type 2, two bytes", Tga().Map(2, 0, 0, 0).Build(2)},
    {"colour map type 255", Tga().Map(255, 0, 0, 0).Build(2)},
    {"image type 0", Tga().Type(0).Build(3)},
    {"image type 4", Tga().Type(4).Build(3)},
    {"image type 8", Tga().Type(8).Build(3)},
    {"image type 12", Tga().Type(12).Build(3)},
    {"image type 0x82", Tga().Type(0x82).Build(3)},
    {"true colour with 8-bit map entries", Tga().Map(1, 0, 2, 8).Build(8)},
    {"map entries of 0 bits", Tga().Type(1).Map(1, 0, 2, 0).Build(8)},
    {"map entries of 17 bits", Tga().Type(1).Map(1, 0, 2, 17).Build(8)},
    {"depth 15", Tga().Depth(15).Build(17)},
    {"depth 0", Tga().Depth(0).Build(17)},
    {"depth 12", Tga().Depth(12).Build(17)},
    {"depth 33", Tga().Depth(33).Build(17)},
    {"descriptor 0x40", Tga().Desc(0x40).Build(18)},
    {"descriptor 0x80", Tga().Desc(0x80).Build(18)},
    {"descriptor 0xE8", Tga().Desc(0xE8).Build(18)},
    {"descriptor 0x04", Tga().Desc(0x04).Build(18)},
    {"descriptor 0x02", Tga().Desc(0x02).Build(18)},
    {"descriptor 0x0F", Tga().Desc(0x0F).Build(18)},
    {"descriptor 0x29", Tga().Desc(0x29).Build(18)},
    {"colour-mapped, map type 1, length 0", Tga().Type(1).Map(1, 0, 0, 24).Depth(8).Build(18)},
    {"colour-mapped, map type 0, length 0", Tga().Type(1).Map(0, 0, 0, 24).Depth(8).Build(18)},
    {"run-length colour-mapped, length 0", Tga().Type(9).Map(1, 0, 0, 24).Depth(8).Build(18)},
};

// The file sizes in the table follow from the header layout. The colour map type is byte 1, so its
// files have 2 bytes; the image type is byte 2, the map entry size byte 7, the depth byte 16 and
// the descriptor byte 17, giving 3, 8, 17 and 18 bytes. The three cases with an empty map have the
// full 18, since no single field of theirs is wrong by itself.
TEST_F(TgaReaderTest, HeaderRejectionsPrintWrongFormat) {
    for (const RejectCase& c : kRejects) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.file);
        EXPECT_EXIT_OUTPUT(LoadFile(path), 1, WrongFormat(path));
    }
}

// A header that is fine as far as it goes but ends early fails in the reader.
TEST_F(TgaReaderTest, ShortHeaderIsAReadError) {
    // The header is a valid colour-mapped one, so no field check can fire first. The cuts fall at
    // the start and on both sides of checked fields: 7 stops before the map entry size and 8
    // behind it, 16 stops before the depth and 17 behind it.
    for (size_t size : {0, 1, 2, 3, 7, 8, 16, 17}) {
        SCOPED_TRACE(size);
        std::string path = Write(Tga().Type(1).Map(1, 0, 2, 24).Depth(8).Build(size));
        EXPECT_EXIT_OUTPUT(LoadFile(path), 1, ReadError(path));
    }
}

struct AcceptCase {
    const char* name;
    // Kept as a builder and not as bytes, because the test still appends a byte behind the header.
    Tga tga;
    // The last three values are split out of the descriptor: the low four bits are alphaBits, 0x10
    // sets rightToLeft, and bottomOrigin is 1 when 0x20 is clear. Descriptor 0x11 therefore gives
    // 1, 1, 1 and 0x30 gives 0, 1, 0.
    TGAHeader header;
};

// The first case uses different bytes within each 16-bit field, so a wrong byte order shows:
// 0x0102 would come out as 0x0201. Together with the rejected headers, the table also fixes when
// the map entry size matters here: 7 bits pass with length 0 and 8 bits pass with map type 0, but
// 8 bits with type 1 and length 2 are refused.
const AcceptCase kAccepts[] = {
    {"every field distinct",
     Tga().Id(3).Map(1, 0x0102, 0x0304, 32).Origin(0x1234, 0x5678).Size(0x9ABC, 0xDEF0).Desc(0x28),
     {3, 1, 2, 0x0102, 0x0304, 32, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 24, 8, 0, 0}},
    {"descriptor 0x08", Tga().Depth(32).Desc(0x08), {0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 32, 8, 0, 1}},
    {"descriptor 0x30", Tga().Desc(0x30), {0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 24, 0, 1, 0}},
    {"descriptor 0x11", Tga().Depth(16).Desc(0x11), {0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 16, 1, 1, 1}},
    {"colour-mapped",
     Tga().Type(1).Map(1, 5, 2, 15).Depth(8),
     {0, 1, 1, 5, 2, 15, 0, 0, 1, 1, 8, 0, 0, 0}},
    {"colour-mapped, map type 0, any entry size",
     Tga().Type(9).Map(0, 0, 3, 99).Depth(16),
     {0, 0, 9, 0, 3, 99, 0, 0, 1, 1, 16, 0, 0, 0}},
    {"grey", Tga().Type(3).Depth(32), {0, 0, 3, 0, 0, 0, 0, 0, 1, 1, 32, 0, 0, 0}},
    {"run-length grey", Tga().Type(11).Depth(8), {0, 0, 11, 0, 0, 0, 0, 0, 1, 1, 8, 0, 0, 0}},
    {"map type 1, length 0, any entry size",
     Tga().Map(1, 7, 0, 7),
     {0, 1, 2, 7, 0, 7, 0, 0, 1, 1, 24, 0, 0, 0}},
    {"map type 0, 8-bit entries",
     Tga().Map(0, 0, 2, 8),
     {0, 0, 2, 0, 2, 8, 0, 0, 1, 1, 24, 0, 0, 0}},
    {"true colour of depth 8", Tga().Depth(8), {0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 8, 0, 0, 0}},
    {"width 0", Tga().Size(0, 9), {0, 0, 2, 0, 0, 0, 0, 0, 0, 9, 24, 0, 0, 0}},
    {"height 0", Tga().Size(9, 0), {0, 0, 2, 0, 0, 0, 0, 0, 9, 0, 24, 0, 0, 0}},
    {"writer profile, raw",
     Tga().Size(640, 480).Depth(32).Desc(8),
     {0, 0, 2, 0, 0, 0, 0, 0, 640, 480, 32, 8, 0, 1}},
    {"writer profile, run-length",
     Tga().Type(10).Size(640, 480).Depth(32).Desc(8),
     {0, 0, 10, 0, 0, 0, 0, 0, 640, 480, 32, 8, 0, 1}},
};

TEST_F(TgaReaderTest, HeaderFieldsAreParsed) {
    for (const AcceptCase& c : kAccepts) {
        SCOPED_TRACE(c.name);
        // Bytes behind the header must stay unread.
        std::string path = Write(Tga(c.tga).Body({0xEE}).Build());
        // ReadHeader is called directly, since Load hands back only the size and the pixels and
        // would hide the other fields.
        FileHandle* handle = g_file.Open(path.c_str(), "rb");
        TGAHeader h;
        // Most expected fields are 0, so a zeroed struct would hide a field that ReadHeader
        // forgets to set. The 0xA5 pattern makes such a field differ.
        memset(&h, 0xA5, sizeof h);
        g_tga.ReadHeader(handle, &h);
        // The header has 18 bytes and the file 19, so a reader that takes one byte too many is
        // seen here at 19.
        EXPECT_EQ(g_file.Tell(handle), 18);
        g_file.Close(handle);
        // Comparing field by field names the wrong one in the failure and leaves out any padding,
        // which still holds the 0xA5 pattern.
        const TGAHeader& e = c.header;
        EXPECT_EQ(h.idLength, e.idLength);
        EXPECT_EQ(h.colorMapType, e.colorMapType);
        EXPECT_EQ(h.imageType, e.imageType);
        EXPECT_EQ(h.colorMapFirstEntry, e.colorMapFirstEntry);
        EXPECT_EQ(h.colorMapLength, e.colorMapLength);
        EXPECT_EQ(h.colorMapEntrySize, e.colorMapEntrySize);
        EXPECT_EQ(h.xOrigin, e.xOrigin);
        EXPECT_EQ(h.yOrigin, e.yOrigin);
        EXPECT_EQ(h.width, e.width);
        EXPECT_EQ(h.height, e.height);
        EXPECT_EQ(h.pixelDepth, e.pixelDepth);
        EXPECT_EQ(h.alphaBits, e.alphaBits);
        EXPECT_EQ(h.rightToLeft, e.rightToLeft);
        EXPECT_EQ(h.bottomOrigin, e.bottomOrigin);
    }
}

// ---------------------------------------------------------------- pixels

struct LoadCase {
    const char* name;
    Bytes file;
    int32_t width, height;
    // Rows from top to bottom, each from left to right, after the origin bits are applied. Empty
    // when width or height is 0.
    std::vector<CColor> pixels;
};

// Entry 5 is the bytes 1, 2, 3 and entry 6 the bytes 4, 5, 6, stored blue first, so they mean
// Rgb(3, 2, 1) and Rgb(6, 5, 4). Body appends, so cases copy this template and add only their
// indices behind the map.
const Tga kMapped = Tga().Type(1).Map(1, 5, 2, 24).Depth(8).Size(2, 1).Body({1, 2, 3, 4, 5, 6});
// 0x28 is the top-origin bit 0x20 plus 8 alpha bits.
const Tga kRle32 = Tga().Type(10).Depth(32).Desc(0x28);

// The origin cases share the same stored bytes and differ only in the descriptor. With 0x20 clear
// the first stored row is the bottom one, so in the 2 x 2 picture of bytes 1 to 12 the array
// begins with bytes 7, 8, 9, as Rgb(9, 8, 7). With 0x10 set each row is mirrored as well, and the
// array begins with bytes 10, 11, 12.
std::vector<LoadCase> LoadCases() {
    // Expected for true colour of depth 8, where the stored bytes 77 and 99 must leave no trace in
    // the pixels.
    const CColor black = Rgb(0, 0, 0);
    const Bytes twelve = Counting(1, 12);
    // Every fourth byte is an alpha here: bytes 1 to 4 become Rgb(3, 2, 1, 4).
    const Bytes sixteen = Counting(1, 16);
    // In a run-length packet the top bit marks a run and the low seven bits hold the length less
    // one: 0x82 repeats one value three times, 0x02 is followed by three values. A 16-bit colour
    // is little-endian with five bits per channel, each times 8: 0x43, 0x84 is 0x8443, so red 1,
    // green 2 and blue 3 become 8, 16 and 24, and the largest channel is 248, not 255. Wide
    // indices are little-endian too: 0x2D, 0x01 is 301, the second entry of a map that starts at
    // 300.
    return {
        {"24-bit, bottom origin",
         Tga().Size(2, 2).Desc(0x00).Body(twelve).Build(),
         2,
         2,
         {Rgb(9, 8, 7), Rgb(12, 11, 10), Rgb(3, 2, 1), Rgb(6, 5, 4)}},
        {"24-bit, top origin",
         Tga().Size(2, 2).Desc(0x20).Body(twelve).Build(),
         2,
         2,
         {Rgb(3, 2, 1), Rgb(6, 5, 4), Rgb(9, 8, 7), Rgb(12, 11, 10)}},
        {"24-bit, top origin, right to left",
         Tga().Size(2, 2).Desc(0x30).Body(twelve).Build(),
         2,
         2,
         {Rgb(6, 5, 4), Rgb(3, 2, 1), Rgb(12, 11, 10), Rgb(9, 8, 7)}},
        {"24-bit, bottom origin, right to left",
         Tga().Size(2, 2).Desc(0x10).Body(twelve).Build(),
         2,
         2,
         {Rgb(12, 11, 10), Rgb(9, 8, 7), Rgb(6, 5, 4), Rgb(3, 2, 1)}},
        {"32-bit keeps the fourth byte as alpha",
         Tga().Depth(32).Desc(0x28).Body({16, 32, 48, 64}).Build(),
         1,
         1,
         {Rgb(48, 32, 16, 64)}},
        {"32-bit, bottom origin",
         Tga().Size(2, 2).Depth(32).Desc(0x08).Body(sixteen).Build(),
         2,
         2,
         {Rgb(11, 10, 9, 12), Rgb(15, 14, 13, 16), Rgb(3, 2, 1, 4), Rgb(7, 6, 5, 8)}},
        {"32-bit, top origin, right to left",
         Tga().Size(2, 2).Depth(32).Desc(0x38).Body(sixteen).Build(),
         2,
         2,
         {Rgb(7, 6, 5, 8), Rgb(3, 2, 1, 4), Rgb(15, 14, 13, 16), Rgb(11, 10, 9, 12)}},
        {"16-bit ignores bit 15 and the alpha bit",
         Tga().Size(2, 1).Depth(16).Desc(0x21).Body({0xFF, 0x7F, 0x43, 0x84}).Build(),
         2,
         1,
         {Rgb(248, 248, 248), Rgb(8, 16, 24)}},
        {"16-bit, right to left",
         Tga().Size(2, 1).Depth(16).Desc(0x30).Body({0xFF, 0x7F, 0x43, 0x84}).Build(),
         2,
         1,
         {Rgb(8, 16, 24), Rgb(248, 248, 248)}},
        {"grey 8", Tga().Type(3).Depth(8).Body({128}).Build(), 1, 1, {Rgb(128, 128, 128)}},
        // 16-bit grey is grey then alpha, as other tools write it.
        {"grey 16 with alpha",
         Tga().Type(3).Depth(16).Body({17, 34}).Build(),
         1,
         1,
         {Rgb(17, 17, 17, 34)}},
        {"grey 24", Tga().Type(3).Depth(24).Body({17, 34, 51}).Build(), 1, 1, {Rgb(51, 51, 51)}},
        {"grey 32",
         Tga().Type(3).Depth(32).Body({17, 34, 51, 68}).Build(),
         1,
         1,
         {Rgb(68, 68, 68)}},
        {"grey, bottom origin",
         Tga().Type(3).Depth(8).Size(1, 3).Desc(0).Body({1, 2, 3}).Build(),
         1,
         3,
         {Rgb(3, 3, 3), Rgb(2, 2, 2), Rgb(1, 1, 1)}},
        {"true colour of depth 8 stays opaque black",
         Tga().Depth(8).Size(2, 1).Body({77, 99}).Build(),
         2,
         1,
         {black, black}},
        {"colour map from entry 5",
         Tga(kMapped).Body({5, 6}).Build(),
         2,
         1,
         {Rgb(3, 2, 1), Rgb(6, 5, 4)}},
        {"colour map, right to left",
         Tga(kMapped).Desc(0x30).Body({5, 6}).Build(),
         2,
         1,
         {Rgb(6, 5, 4), Rgb(3, 2, 1)}},
        {"colour map read although its type byte is 0",
         Tga(kMapped).Map(0, 5, 2, 24).Body({6, 5}).Build(),
         2,
         1,
         {Rgb(6, 5, 4), Rgb(3, 2, 1)}},
        {"16-bit colour map entry 0xFFFF",
         Tga().Type(1).Map(1, 0, 1, 16).Depth(8).Body({0xFF, 0xFF, 0}).Build(),
         1,
         1,
         {Rgb(248, 248, 248)}},
        {"15-bit colour map entry",
         Tga().Type(1).Map(1, 0, 1, 15).Depth(8).Body({0x43, 0x84, 0}).Build(),
         1,
         1,
         {Rgb(8, 16, 24)}},
        {"32-bit colour map entry keeps its alpha",
         Tga().Type(1).Map(1, 0, 1, 32).Depth(8).Body({1, 2, 3, 4, 0}).Build(),
         1,
         1,
         {Rgb(3, 2, 1, 4)}},
        {"16-bit index values",
         Tga()
             .Type(1)
             .Map(1, 300, 2, 24)
             .Depth(16)
             .Size(2, 1)
             .Body({1, 2, 3, 4, 5, 6})
             .Body({0x2D, 0x01, 0x2C, 0x01})
             .Build(),
         2,
         1,
         {Rgb(6, 5, 4), Rgb(3, 2, 1)}},
        {"24-bit index values",
         Tga()
             .Type(1)
             .Map(1, 0x1234, 2, 24)
             .Depth(24)
             .Body({1, 2, 3, 4, 5, 6})
             .Body({0x35, 0x12, 0x00})
             .Build(),
         1,
         1,
         {Rgb(6, 5, 4)}},
        {"32-bit index values",
         Tga()
             .Type(1)
             .Map(1, 0x1234, 2, 24)
             .Depth(32)
             .Body({1, 2, 3, 4, 5, 6})
             .Body({0x34, 0x12, 0x00, 0x00})
             .Build(),
         1,
         1,
         {Rgb(3, 2, 1)}},
        {"run-length colour map",
         Tga(kMapped).Type(9).Body({0x81, 6}).Build(),
         2,
         1,
         {Rgb(6, 5, 4), Rgb(6, 5, 4)}},
        {"run-length 32-bit run then raw",
         Tga(kRle32).Size(4, 1).Body({0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}).Build(),
         4,
         1,
         {Rgb(3, 2, 1, 4), Rgb(3, 2, 1, 4), Rgb(3, 2, 1, 4), Rgb(7, 6, 5, 8)}},
        {"run-length run across rows",
         Tga().Type(10).Size(2, 2).Body({0x83, 9, 8, 7}).Build(),
         2,
         2,
         {Rgb(7, 8, 9), Rgb(7, 8, 9), Rgb(7, 8, 9), Rgb(7, 8, 9)}},
        {"run-length raw packet across rows, bottom origin",
         Tga()
             .Type(10)
             .Size(2, 2)
             .Desc(0)
             .Body({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, 10, 11, 12})
             .Build(),
         2,
         2,
         {Rgb(9, 8, 7), Rgb(12, 11, 10), Rgb(3, 2, 1), Rgb(6, 5, 4)}},
        {"run-length grey 8 run",
         Tga().Type(11).Depth(8).Size(3, 1).Body({0x82, 200}).Build(),
         3,
         1,
         {Rgb(200, 200, 200), Rgb(200, 200, 200), Rgb(200, 200, 200)}},
        {"run-length grey 16 raw",
         Tga().Type(11).Depth(16).Size(2, 1).Body({0x01, 1, 2, 3, 4}).Build(),
         2,
         1,
         {Rgb(1, 1, 1, 2), Rgb(3, 3, 3, 4)}},
        {"run-length grey 16 run, bottom origin",
         Tga().Type(11).Depth(16).Size(1, 3).Desc(0).Body({0x80, 9, 8, 0x81, 200, 100}).Build(),
         1,
         3,
         {Rgb(200, 200, 200, 100), Rgb(200, 200, 200, 100), Rgb(9, 9, 9, 8)}},
        {"run-length 16-bit run",
         Tga().Type(10).Depth(16).Size(2, 1).Body({0x81, 0x43, 0x84}).Build(),
         2,
         1,
         {Rgb(8, 16, 24), Rgb(8, 16, 24)}},
        {"run-length ending exactly at the last pixel, trailing bytes ignored",
         Tga(kRle32).Size(2, 1).Body({0x81, 1, 2, 3, 4, 0xFF, 0xFF}).Build(),
         2,
         1,
         {Rgb(3, 2, 1, 4), Rgb(3, 2, 1, 4)}},
        {"image ID of 3 bytes skipped",
         Tga().Id(3).Body({'a', 'b', 'c', 1, 2, 3}).Build(),
         1,
         1,
         {Rgb(3, 2, 1)}},
        {"two 32-bit map entries skipped",
         Tga().Map(1, 0, 2, 32).Body(Counting(100, 8)).Body({1, 2, 3}).Build(),
         1,
         1,
         {Rgb(3, 2, 1)}},
        {"two 15-bit map entries skipped",
         Tga().Map(1, 0, 2, 15).Body(Counting(100, 4)).Body({1, 2, 3}).Build(),
         1,
         1,
         {Rgb(3, 2, 1)}},
        {"two 8-bit map entries of type 0 skipped after an image ID",
         Tga().Id(1).Map(0, 0, 2, 8).Body({'x', 100, 101, 1, 2, 3}).Build(),
         1,
         1,
         {Rgb(3, 2, 1)}},
        {"grey with a skipped map",
         Tga().Type(3).Depth(8).Map(1, 0, 1, 24).Body({9, 9, 9, 42}).Build(),
         1,
         1,
         {Rgb(42, 42, 42)}},
        {"bytes after the pixel data ignored",
         Tga().Body({1, 2, 3, 0, 0, 0, 0}).Build(),
         1,
         1,
         {Rgb(3, 2, 1)}},
        {"width 0", Tga().Size(0, 5).Build(), 0, 5, {}},
        {"height 0", Tga().Size(7, 0).Build(), 7, 0, {}},
        {"run-length width 0", Tga().Type(10).Size(0, 3).Build(), 0, 3, {}},
        {"colour-mapped height 0", Tga(kMapped).Size(2, 0).Build(), 2, 0, {}},
    };
}

TEST_F(TgaReaderTest, LoadsExactPixels) {
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.file);
        // A size of 0 is a valid result in some cases, so -1 is the start value that shows an
        // output Load never wrote.
        int32_t width = -1, height = -1;
        CColor* pixels = g_tga.Load(path.c_str(), &width, &height);
        // Holds for empty pictures too: with width or height 0 the load still succeeds and returns
        // a pointer other than null.
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // Comparing vectors checks the length along with the colours. The casts widen both factors
        // before they are multiplied.
        EXPECT_EQ(std::vector<CColor>(pixels, pixels + size_t(width) * size_t(height)), c.pixels);
        delete[] pixels;
    }
}

TEST_F(TgaReaderTest, WidthBeyondSigned16Bits) {
    // Above 32767: kept in a signed 16-bit variable, this width would turn into -25536.
    const uint16_t wide = 40000;
    Bytes values(wide);
    for (size_t k = 0; k < values.size(); ++k) {
        // A period of 251 does not line up with powers of two, so pixels displaced by 256 are
        // noticed: pixel 256 holds 5, not 0.
        values[k] = uint8_t(k % 251);
    }
    std::string path = Write(Tga().Type(3).Depth(8).Size(wide, 1).Body(values).Build());
    int32_t width, height;
    CColor* pixels = g_tga.Load(path.c_str(), &width, &height);
    EXPECT_EQ(width, 40000);
    EXPECT_EQ(height, 1);
    for (size_t k = 0; k < values.size(); ++k) {
        // ASSERT stops at the first wrong pixel; EXPECT could print 40000 failures.
        ASSERT_EQ(pixels[k], Rgb(values[k], values[k], values[k])) << "pixel " << k;
    }
    delete[] pixels;
}

// A larger picture with packets of every kind across rows gives the same
// array raw and run-length encoded, for each origin.
TEST_F(TgaReaderTest, RunLengthMatchesRawOnALargerPicture) {
    const uint16_t width = 37, height = 23;
    Bytes raw;
    // A stretch is 50 pixels and a row 37, so each full stretch crosses at least one row end.
    // Pixels 100 to 149 all have value 2 and the bytes 2, 6, 0, while from pixel 50 to 99 the
    // first byte moves on by 7 at each step.
    for (int k = 0; k < width * height; ++k) {
        // Stretches of one colour between stretches of changing ones.
        int value = (k / 50) % 2 == 0 ? k / 50 : k * 7;
        raw.push_back(uint8_t(value));
        raw.push_back(uint8_t(value * 3));
        raw.push_back(uint8_t(value >> 2));
    }
    const size_t count = size_t(width) * height;
    // Encoded once, in stored order. The origin only changes where a value lands, so the same
    // packets serve all four descriptors. The 3 is the size of a pixel in bytes.
    const Bytes rle = RunLength(raw, 3);
    for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
        SCOPED_TRACE(int(descriptor));
        Tga tga = Tga().Size(width, height).Desc(descriptor);
        // Each file is built from a copy, because Body and Type change the builder they are called
        // on and the raw bytes would otherwise stand in front of the packets.
        std::string rawPath = Write(Tga(tga).Body(raw).Build());
        std::string rlePath = Write(Tga(tga).Type(10).Body(rle).Build());
        int32_t w, h;
        CColor* fromRaw = g_tga.Load(rawPath.c_str(), &w, &h);
        CColor* fromRle = g_tga.Load(rlePath.c_str(), &w, &h);
        for (int32_t i = 0; i < height; ++i) {
            for (int32_t j = 0; j < width; ++j) {
                // Here i and j count in stored order, while y and x are the place in the result.
                // With both bits clear, stored row 0 lands in row 22; with 0x10 set, stored column
                // 0 lands in column 36.
                int32_t y = (descriptor & 0x20) != 0 ? i : height - 1 - i;
                int32_t x = (descriptor & 0x10) != 0 ? width - 1 - j : j;
                const uint8_t* p = &raw[3 * size_t(i * width + j)];
                ASSERT_EQ(fromRaw[y * width + x], Rgb(p[2], p[1], p[0])) << i << "," << j;
            }
        }
        // The raw result was just checked against the source bytes, so equality with it proves the
        // run-length result as well.
        EXPECT_TRUE(std::equal(fromRaw, fromRaw + count, fromRle));
        delete[] fromRaw;
        delete[] fromRle;
    }
}

// Why a FIFO with a thread that writes into it cannot be had here, or null.
const char* NoPipeWithAWriter() {
    // The first reason found is returned, and callers pass it on as the text of the skipped test.
    if (const char* reason = NoThreads()) {
        return reason;
    }
    return NoFifos();
}

// Without a size to measure (a pipe) the reader decodes as it goes.
TEST_F(TgaReaderTest, LoadsFromAPipe) {
    if (const char* reason = NoPipeWithAWriter()) {
        GTEST_SKIP() << reason;
    }
    std::string path = dir.File("pipe.tga");
    ASSERT_TRUE(MakeFifo(path));
    // A colour-mapped file without image ID needs no seek, which a pipe refuses.
    Bytes file = Tga(kMapped).Body({6, 5}).Build();
    // Opening a FIFO normally waits for the other end, so writer and reader must run at the same
    // time; writing first on this thread would block for good. The captures by reference are valid
    // because the thread is joined before path and file go out of scope.
    std::thread writer([&] { WriteWholeFile(path, file); });
    int32_t width, height;
    CColor* pixels = g_tga.Load(path.c_str(), &width, &height);
    writer.join();
    EXPECT_EQ(std::vector<CColor>(pixels, pixels + 2),
              (std::vector<CColor>{Rgb(6, 5, 4), Rgb(3, 2, 1)}));
    delete[] pixels;
}

// ---------------------------------------------------------------- failures

enum Line { kWrongFormat, kReadError };

struct FailCase {
    const char* name;
    Bytes file;
    // An enum and not the text itself, because the line contains the path, which is known only
    // once the test has written the file.
    Line line;
};

// Two rules decide between the lines. A packet longer than the pixels left is a format error as
// soon as its header is seen, so the lone byte 0x82 for two pixels is one although its value is
// missing. Data that merely stops is a read error.
std::vector<FailCase> FailCases() {
    // Needs 12 bytes of pixel data at the default 24 bits, so the case with 11 is short by a
    // single byte.
    const Tga twoByTwo = Tga().Size(2, 2);
    const Tga rle24 = Tga().Type(10).Size(2, 1);
    Bytes leastRle; // two raw packets of one pixel: as many bytes as 256 pixels need at least
    for (int k = 0; k < 2; ++k) {
        // One header and one 24-bit pixel, 4 bytes. Twice that is 8 bytes, the size of two full
        // runs that would cover 256 pixels, yet only 2 pixels are stored. A size check alone
        // therefore cannot find the end; the decode has to.
        leastRle.insert(leastRle.end(), {0x00, 1, 2, 3});
    }
    // With 200 pixels two packets, or 8 bytes, are the least, and the file has 5. Its second run
    // still claims 128 pixels where 72 are left, so the format error must win over the short size.
    // The index cases surround the valid range 5 to 6 with 4 and 7, and the 16-bit index 0x0101 is
    // 257, whose low byte alone would pass as 1.
    return {
        {"header only", twoByTwo.Build(), kReadError},
        {"pixel data one byte short", Tga(twoByTwo).Body(Counting(1, 11)).Build(), kReadError},
        {"image ID past the end", Tga().Id(10).Body({1, 2, 3}).Build(), kReadError},
        {"skipped colour map past the end", Tga().Map(1, 0, 100, 32).Body(Counting(1, 40)).Build(),
         kReadError},
        {"colour map entries cut short", Tga(kMapped).Build(18 + 4), kReadError},
        {"colour-mapped pixels missing", Tga(kMapped).Body({5}).Build(), kReadError},
        {"run-length ends before a packet header",
         Tga(kRle32).Size(2, 1).Body({0x80, 1, 2, 3, 4}).Build(), kReadError},
        {"run-length ends in a raw packet", Tga(rle24).Body({0x01, 1, 2, 3, 4}).Build(),
         kReadError},
        {"run-length ends in a run value", Tga(rle24).Body({0x81, 1, 2}).Build(), kReadError},
        {"run-length cut after the least size a decode needs",
         Tga().Type(10).Size(256, 1).Body(leastRle).Build(), kReadError},
        {"run past the last pixel, value not read", Tga(rle24).Body({0x82}).Build(), kWrongFormat},
        {"raw packet past the last pixel", Tga(rle24).Body({0x02}).Build(), kWrongFormat},
        {"packet past the last pixel after enough bytes",
         Tga(rle24).Body({0x00, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}).Build(), kWrongFormat},
        {"packet past the last pixel in a file below the least size",
         Tga().Type(10).Size(200, 1).Body({0xFF, 1, 2, 3, 0xFF}).Build(), kWrongFormat},
        {"index below the first entry", Tga(kMapped).Body({5, 4}).Build(), kWrongFormat},
        {"index at first entry plus length", Tga(kMapped).Body({7, 5}).Build(), kWrongFormat},
        {"index 255", Tga(kMapped).Body({255, 5}).Build(), kWrongFormat},
        {"index 0", Tga(kMapped).Body({0, 5}).Build(), kWrongFormat},
        {"16-bit index whose low byte is in range",
         Tga().Type(1).Map(1, 0, 2, 24).Depth(16).Body({1, 2, 3, 4, 5, 6, 0x01, 0x01}).Build(),
         kWrongFormat},
        {"run-length index out of range", Tga(kMapped).Type(9).Body({0x81, 9}).Build(),
         kWrongFormat},
        {"colour map type 0 with 8-bit entries", Tga(kMapped).Map(0, 5, 2, 8).Body({5, 6}).Build(),
         kWrongFormat},
        {"colour map type 0 with 0-bit entries", Tga(kMapped).Map(0, 0, 2, 0).Body({0, 1}).Build(),
         kWrongFormat},
        {"run-length colour map type 0 with 12-bit entries",
         Tga(kMapped).Type(9).Map(0, 0, 2, 12).Body({0x81, 0}).Build(), kWrongFormat},
    };
}

TEST_F(TgaReaderTest, BrokenFilesPrintTheirLine) {
    for (const FailCase& c : FailCases()) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.file);
        // Both kinds of failure exit with 1, so only the printed line tells them apart.
        EXPECT_EXIT_OUTPUT(LoadFile(path), 1,
                           c.line == kWrongFormat ? WrongFormat(path) : ReadError(path));
    }
}

TEST_F(TgaReaderTest, MissingFile) {
    // File only names a path inside the directory; nothing is written there, so the open itself
    // has to fail.
    std::string path = dir.File("missing.tga");
    EXPECT_EXIT_OUTPUT(LoadFile(path), 1, path + " : Error while opening file\n");
}

// Tiny files that claim the largest picture fail with the line a full decode
// gives, under an address-space cap that any large allocation would break
// with "Out of memory".
TEST_F(TgaReaderTest, HugeClaimsInTinyFilesAllocateNothingLarge) {
    // That is 4,294,836,225 pixels, too many for a signed 32-bit count, and at 4 bytes each about
    // 16 GiB of result.
    const Tga huge = Tga().Size(65535, 65535);
    const FailCase cases[] = {
        {"raw 24-bit", Tga(huge).Body({1, 2}).Build(), kReadError},
        {"raw 32-bit", Tga(huge).Depth(32).Desc(0x28).Body({1, 2}).Build(), kReadError},
        {"raw colour-mapped",
         Tga(huge).Type(1).Map(1, 0, 1, 16).Depth(8).Body({0xFF, 0x7F}).Build(), kReadError},
        {"run-length run", Tga(huge).Type(10).Body({0x80, 1}).Build(), kReadError},
        {"run-length raw packet", Tga(huge).Type(10).Body({0x00, 1}).Build(), kReadError},
        {"run-length grey, ends at a packet header",
         Tga(huge).Type(11).Depth(8).Body({0xFF, 7}).Build(), kReadError},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 18 bytes of header and 2 of body, so each file claims billions of pixels with next to
        // nothing behind them. In the colour-mapped case the two bytes are the map's only entry
        // and no index follows.
        ASSERT_EQ(c.file.size(), 20u);
        std::string path = Write(c.file);
        // The cap of 256 MiB is set inside the statement, so it goes away with the process that
        // the failed load ends. Its result is not looked at: where no cap can be set, the printed
        // line is still compared.
        EXPECT_EXIT_OUTPUT(
            {
                LimitAddressSpace(256 << 20);
                LoadFile(path);
            },
            1, c.line == kWrongFormat ? WrongFormat(path) : ReadError(path));
    }
}

// A square grey run-length file of `packets` full runs of 128 pixels.
Bytes FullRuns(uint16_t side, size_t packets) {
    // Two bytes per packet, a header and a grey value. The vector starts out zeroed, so only the
    // headers are filled in and each pixel is grey 0.
    Bytes runs(packets * 2);
    for (size_t k = 0; k < runs.size(); k += 2) {
        // The run bit plus 127, which is a run of 128 pixels, the longest a packet can hold.
        runs[k] = 0xFF;
    }
    return Tga().Type(11).Depth(8).Size(side, side).Body(runs).Build();
}

// Loads under an address-space cap that 1 GiB of result breaks.
void LoadUnderACap(const std::string& path) {
    // The cap has to be in place before the load allocates. Exit code 2 differs from the 1 the
    // tests expect, so a cap that cannot be set is not taken for an error from the reader.
    if (!LimitAddressSpace(256 << 20)) {
        printf("no address-space cap\n");
        exit(2);
    }
    LoadFile(path);
}

// A file long enough for its claim whose picture cannot be allocated ends
// with one clear line, not an abort.
TEST_F(TgaReaderTest, FailedAllocationIsOutOfMemory) {
    if (const char* reason = NoAddressSpaceCap()) {
        GTEST_SKIP() << "needs an address-space cap: " << reason;
    }
    // 16384 x 16384 grey run-length needs 1 GiB of result; runs of 128 pixels
    // make the smallest file that can hold it.
    const uint16_t side = 16384;
    // 268,435,456 pixels in runs of 128 are 2,097,152 packets, a file of about 4 MiB. It holds
    // every pixel it claims, so the load gets as far as allocating the result, and that is what
    // fails.
    std::string path = Write(FullRuns(side, size_t(side) * side / 128));
    EXPECT_EXIT_OUTPUT(LoadUnderACap(path), 1, "TGA " + path + " : Out of memory\n");
}

// The least size a run-length file needs is its packet count rounded up:
// 16385 x 16385 is one pixel more than a whole number of packets, so a file
// that holds all but that pixel passes a pre-check that rounds down, and its
// result then breaks the cap.
TEST_F(TgaReaderTest, RunLengthFileOnePixelShortIsAReadError) {
    if (const char* reason = NoAddressSpaceCap()) {
        GTEST_SKIP() << "needs an address-space cap: " << reason;
    }
    const uint16_t side = 16385;
    // 16385 x 16385 is 268,468,225 pixels. Without the last one they fill exactly 2,097,408
    // packets, and rounding up asks for one packet more than the file has.
    const size_t packets = (size_t(side) * side - 1) / 128;
    // Guards the arithmetic the test depends on: with any other remainder the file would no longer
    // be short by just one pixel.
    ASSERT_EQ(packets * 128, size_t(side) * side - 1);
    std::string path = Write(FullRuns(side, packets));
    // The read error must come before the result is allocated; otherwise the cap would turn the
    // line into "Out of memory".
    EXPECT_EXIT_OUTPUT(LoadUnderACap(path), 1, ReadError(path));
}

// ---------------------------------------------------------------- rows in place

// Raw rows are read into their own place in the result and converted there,
// and run-length packets are split where rows end; these tests hold every
// depth, width and origin to the conversion written out value by value.

struct Format {
    const char* name;
    // imageType is the raw type, 1 for mapped, 2 for true colour and 3 for grey; tests set bit 8
    // on it to get the run-length form. Depth is in bits.
    uint8_t imageType, depth;
    uint16_t first, length; // colour map, for colour-mapped formats
};

// The maps leave room for indices that do not belong to them: "mapped 8" covers 3 to 252, so 0 to
// 2 and 253 to 255 are outside. "mapped 16" covers 1000 to 1299, where neither byte of the index
// is enough alone.
const Format kFormats[] = {
    {"true 8", 2, 8, 0, 0},
    {"true 16", 2, 16, 0, 0},
    {"true 24", 2, 24, 0, 0},
    {"true 32", 2, 32, 0, 0},
    {"grey 8", 3, 8, 0, 0},
    {"grey 16", 3, 16, 0, 0},
    {"grey 24", 3, 24, 0, 0},
    {"grey 32", 3, 32, 0, 0},
    {"mapped 8", 1, 8, 3, 250},
    {"mapped 16", 1, 16, 1000, 300},
    {"mapped 32", 1, 32, 7, 20},
    // Indices from 60000 on reach past 16 bits, into the third byte.
    {"mapped 24", 1, 24, 60000, 9000},
};

// Depends only on the format, so the map written into a file and the one used for the expected
// colours are the same. Neighbouring entries differ in all four channels, alpha included, which
// exposes an index that is off by one. Entry 1 is Rgb(7, 14, 31, 91).
std::vector<CColor> MapEntries(const Format& f) {
    std::vector<CColor> map;
    for (uint32_t k = 0; k < f.length; ++k) {
        map.push_back(
            Rgb(uint8_t(k * 7), uint8_t(k * 13 + 1), uint8_t(k * 29 + 2), uint8_t(k ^ 0x5A)));
    }
    return map;
}

// One stored value as the format defines it.
CColor Expected(const Format& f, const uint8_t* p, const std::vector<CColor>& map) {
    const int size = f.depth / 8;
    uint32_t v = 0;
    for (int k = 0; k < size; ++k) {
        // The low byte comes first: 0x60, 0xEA, 0x00 gives 60000.
        v |= uint32_t(p[k]) << (8 * k);
    }
    if (f.imageType == 1) {
        // at() throws for an index outside the map, also for one below the first entry, since the
        // unsigned subtraction then wraps to a huge number. A mistake in the test data cannot pass
        // unnoticed.
        return map.at(v - f.first);
    }
    if (f.imageType == 3) {
        if (size == 2) {
            return Rgb(p[0], p[0], p[0], p[1]); // grey, then alpha
        }
        // Takes the topmost byte: the only one at depth 8, the third at 24 and the fourth at 32.
        uint8_t g = uint8_t(v >> (f.depth - 8));
        return Rgb(g, g, g);
    }
    switch (size) {
    case 2:
        // The shift binds tighter than the mask, so each channel is five bits wide, and bit 15 is
        // never used.
        return Rgb(uint8_t((v >> 10 & 31) * 8), uint8_t((v >> 5 & 31) * 8), uint8_t((v & 31) * 8));
    case 3:
        return Rgb(p[2], p[1], p[0]);
    case 4:
        return Rgb(p[2], p[1], p[0], p[3]);
    default:
        // Only true colour of depth 8 gets here, and it is opaque black whatever is stored.
        return Rgb(0, 0, 0);
    }
}

// Random stored values of the format, colour indices inside the map.
Bytes RandomValues(const Format& f, size_t count, std::mt19937& random) {
    const size_t size = f.depth / 8;
    Bytes values(count * size);
    for (size_t k = 0; k < count; ++k) {
        // std::mt19937 yields 32 random bits, enough to fill each byte of the widest value.
        uint32_t v = random();
        if (f.imageType == 1) {
            // The remainder lies between 0 and length - 1, so an index stays inside the map: for
            // first 1000 and length 300 it is 1000 to 1299.
            v = f.first + v % f.length;
        }
        for (size_t b = 0; b < size; ++b) {
            values[k * size + b] = uint8_t(v >> (8 * b));
        }
    }
    return values;
}

// Packets of random kinds and lengths over all the values, heedless of rows;
// the values under each run are made equal first, so that `values` stays
// what the packets hold.
Bytes RandomPackets(Bytes& values, size_t size, std::mt19937& random) {
    Bytes packets;
    const size_t count = values.size() / size;
    for (size_t k = 0; k < count;) {
        // About one packet in four may be up to 128 long, the most a header can express; the
        // others stay at 9 or less, so that many headers and changes of kind occur. The minimum
        // keeps the last packet within the picture, and since n is at least 1 the loop always
        // moves on.
        size_t n = std::min<size_t>(count - k, 1 + random() % (random() % 4 == 0 ? 128 : 9));
        if (random() % 2 == 0) {
            AppendRunPacket(&packets, &values[k * size], size, n);
            for (size_t j = 1; j < n; ++j) {
                // A run stores just its first value, so the n - 1 values behind it are overwritten
                // with that one in the caller's array.
                std::copy(&values[k * size], &values[(k + 1) * size], &values[(k + j) * size]);
            }
        } else {
            AppendRawPacket(&packets, &values[k * size], size, n);
        }
        k += n;
    }
    return packets;
}

// Colour-mapped formats get 32-bit map entries, so the alpha of each entry can be checked too. The
// map is already in the returned builder, so callers append only pixel data with Body.
Tga FormatTga(const Format& f, uint16_t width, uint16_t height, uint8_t descriptor) {
    Tga tga = Tga().Type(f.imageType).Depth(f.depth).Size(width, height).Desc(descriptor);
    if (f.imageType == 1) {
        tga.Map(1, f.first, f.length, 32).Colors(MapEntries(f), 32);
    }
    return tga;
}

TEST_F(TgaReaderTest, EveryDepthWidthAndOriginRawAndRunLength) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(8);
    // Three rows give a first, a middle and a last one.
    const uint16_t height = 3;
    for (const Format& f : kFormats) {
        const std::vector<CColor> map = MapEntries(f);
        const size_t size = f.depth / 8;
        // 127, 128 and 129 surround the longest packet, so a row may end just before, at or just
        // after its end. At 300 no single packet spans a row, while at the small widths one packet
        // can cover several.
        for (uint16_t width : {1, 2, 3, 4, 5, 127, 128, 129, 300}) {
            for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
                SCOPED_TRACE(std::string(f.name) + ", width " + std::to_string(width) +
                             ", descriptor " + std::to_string(descriptor));
                Bytes values = RandomValues(f, size_t(width) * height, random);
                // Must come before the expected colours are worked out and before the raw file is
                // built, because it changes values wherever it makes a run.
                Bytes packets = RandomPackets(values, size, random);
                std::vector<CColor> expected(size_t(width) * height);
                for (size_t i = 0; i < height; ++i) {
                    for (size_t j = 0; j < width; ++j) {
                        // The expected array is filled in result order from values in stored
                        // order. It is built once and holds for both encodings.
                        size_t y = (descriptor & 0x20) != 0 ? i : height - 1 - i;
                        size_t x = (descriptor & 0x10) != 0 ? width - 1 - j : j;
                        expected[y * width + x] = Expected(f, &values[(i * width + j) * size], map);
                    }
                }
                Tga tga = FormatTga(f, width, height, descriptor);
                for (bool rle : {false, true}) {
                    Tga file = Tga(tga).Body(rle ? packets : values);
                    if (rle) {
                        // Bit 8 marks the run-length form: 1, 2 and 3 become 9, 10 and 11.
                        file.Type(uint8_t(f.imageType | 8));
                    }
                    std::string path = Write(file.Build());
                    int32_t w = -1, h = -1;
                    CColor* pixels = g_tga.Load(path.c_str(), &w, &h);
                    // A wrong size has to stop the test here, because the comparison below reads
                    // expected.size() pixels from the array.
                    ASSERT_EQ(w, width);
                    ASSERT_EQ(h, height);
                    EXPECT_EQ(std::vector<CColor>(pixels, pixels + expected.size()), expected)
                        << (rle ? "run-length" : "raw");
                    delete[] pixels;
                }
            }
        }
    }
}

// A colour index outside the map where a row ends, where the picture ends,
// or inside a run that crosses rows is still refused.
TEST_F(TgaReaderTest, IndexOutsideTheMapAtRowEnds) {
    const Format f = {"mapped 8", 1, 8, 3, 250};
    const uint16_t width = 5, height = 3;
    struct Case {
        const char* name;
        size_t at; // stored value that is out of range
        bool rle;
    };
    // Positions count in stored order: 4, 5 and 14 in a picture of 15 values.
    const Case cases[] = {
        {"raw, last pixel of the first row", width - 1, false},
        {"raw, first pixel of the second row", width, false},
        {"raw, last pixel of the picture", size_t(width) * height - 1, false},
        {"run-length, last pixel of the picture", size_t(width) * height - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10 is inside the map's range of 3 to 252, so the single value changed next is the only
        // reason to refuse the file.
        Bytes values(size_t(width) * height, 10);
        values[c.at] = 2; // below the first entry
        Bytes body = values;
        if (c.rle) {
            body.clear();
            for (uint8_t v : values) {
                // Each value becomes a raw packet of one pixel, so the bad index of the last pixel
                // is also the last byte of the file.
                body.insert(body.end(), {0x00, v});
            }
        }
        Tga tga = FormatTga(f, width, height, 0).Body(body);
        if (c.rle) {
            tga.Type(9);
        }
        std::string path = Write(tga.Build());
        EXPECT_EXIT_OUTPUT(LoadFile(path), 1, WrongFormat(path));
    }
    // One run of 7 from the last pixel of the first row into the second.
    std::string path =
        Write(FormatTga(f, width, height, 0).Type(9).Body({0x83, 10, 0x86, 255, 0x83, 10}).Build());
    // The runs of 4, 7 and 4 add up to the 15 pixels, so the packets themselves are valid. The run
    // of 7 covers stored pixels 4 to 10, and its index 255 lies above the last entry, 252.
    EXPECT_EXIT_OUTPUT(LoadFile(path), 1, WrongFormat(path));
}

// ---------------------------------------------------------------- pipes

// Loads `file` written into the FIFO `path` by another thread: the reader
// cannot measure what remains, so it finds a short file only by reading.
// Colour-mapped files only: the skip of an absent colour map is a seek,
// which a pipe refuses.
void LoadThroughPipe(const std::string& path, const Bytes& file) {
    // The reader may go away while the writer still has bytes left. The signal raised by such a
    // write would by default kill the process before its exit code and line can be checked.
    IgnoreBrokenPipes();
    // Path and file are copied into the thread, which is detached and so may not rely on the
    // caller's references.
    std::thread writer([path, file] { WriteWholeFile(path, file); });
    // The load is expected to end the process, so a join would not be reached. Were it to return,
    // destroying a thread that is still joinable would call std::terminate.
    writer.detach();
    LoadFile(path);
}

TEST_F(TgaReaderTest, ShortFilesThroughAPipeAreReadErrors) {
    if (const char* reason = NoPipeWithAWriter()) {
        GTEST_SKIP() << reason;
    }
    std::mt19937 random(3);
    const uint16_t width = 300, height = 4;
    struct Case {
        const char* name;
        Format format;
        bool rle;
    };
    const Case cases[] = {
        {"raw 8-bit indices", {"", 1, 8, 3, 250}, false},
        {"raw 16-bit indices", {"", 1, 16, 1000, 300}, false},
        {"raw 32-bit indices", {"", 1, 32, 7, 20}, false},
        {"run-length 8-bit indices", {"", 1, 8, 3, 250}, true},
    };
    // One FIFO serves all the cases, because each load opens it anew with its own writer.
    std::string path = dir.File("pipe.tga");
    ASSERT_TRUE(MakeFifo(path));
    for (const Case& c : cases) {
        Bytes values = RandomValues(c.format, size_t(width) * height, random);
        Bytes body = c.rle ? RandomPackets(values, c.format.depth / 8, random) : values;
        Tga tga = FormatTga(c.format, width, height, 0);
        if (c.rle) {
            tga.Type(uint8_t(c.format.imageType | 8));
        }
        Bytes whole = Tga(tga).Body(body).Build();
        // Offset of the first byte of pixel data, behind header and map. For the 8-bit format that
        // is 18 + 250 * 4 = 1018.
        size_t data = whole.size() - body.size();
        size_t rowBytes = size_t(width) * (c.format.depth / 8);
        // Nothing at all, a single byte, one byte less than a row, exactly one row, and everything
        // but the last byte. In the run-length case a row's worth of bytes is just a position in
        // the packets, not the end of a row.
        for (size_t cut : {size_t(0), size_t(1), rowBytes - 1, rowBytes, body.size() - 1}) {
            SCOPED_TRACE(std::string(c.name) + ", cut after " + std::to_string(cut));
            Bytes file(whole.begin(), whole.begin() + long(data + cut));
            EXPECT_EXIT_OUTPUT(LoadThroughPipe(path, file), 1, ReadError(path));
        }
    }
    // A colour index outside the map early on does not hide the end of the
    // file: the read error comes first, as from a file on disk.
    const Format mapped = {"", 1, 8, 3, 250};
    Bytes values(size_t(width) * height, 10);
    // 1 is below the first entry, 3. With the last byte removed as well, the file has both faults,
    // and the expected line shows which one must be reported.
    values[0] = 1;
    Bytes file = FormatTga(mapped, width, height, 0).Body(values).Build();
    file.pop_back();
    EXPECT_EXIT_OUTPUT(LoadThroughPipe(path, file), 1, ReadError(path));
}

TEST_F(TgaReaderTest, WholeRawFileThroughAPipeRightToLeft) {
    if (const char* reason = NoPipeWithAWriter()) {
        GTEST_SKIP() << reason;
    }
    std::mt19937 random(4);
    const Format f = {"", 1, 16, 1000, 300};
    // With an odd width the middle column, 150, maps to itself when the row is mirrored.
    const uint16_t width = 301, height = 5;
    Bytes values = RandomValues(f, size_t(width) * height, random);
    std::string path = dir.File("pipe.tga");
    ASSERT_TRUE(MakeFifo(path));
    // 0x10 alone means right to left with a bottom origin, so the whole picture is turned around:
    // the first stored index belongs to the last pixel, number 1504.
    Bytes file = FormatTga(f, width, height, 0x10).Body(values).Build();
    std::thread writer([&] { WriteWholeFile(path, file); });
    int32_t w, h;
    CColor* pixels = g_tga.Load(path.c_str(), &w, &h);
    // Joined before the checks, since an ASSERT that fails returns at once and would otherwise
    // destroy a thread that is still joinable.
    writer.join();
    for (size_t i = 0; i < height; ++i) {
        for (size_t j = 0; j < width; ++j) {
            // The factor 2 is the size of a 16-bit index in bytes.
            ASSERT_EQ(pixels[(height - 1 - i) * width + (width - 1 - j)],
                      Expected(f, &values[(i * width + j) * 2], MapEntries(f)))
                << i << "," << j;
        }
    }
    delete[] pixels;
}

} // namespace
