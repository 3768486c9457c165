/*
 * Checks the TGA writer byte by byte, by loading its files back, and by the message and exit
 * status it ends with on failure. Small builders make pixel rows, then derive the expected header,
 * packets and pixel bytes from them without calling the writer. The fixture saves into a temporary
 * folder and reads the file back, so a comparison covers the whole file. Tables pin down where
 * run-length packets begin and end, and seeded random pictures cover mixtures the tables leave
 * out. The last tests cover unopenable paths, full disks, large files, read-only files and refused
 * sizes.
 */
#include "support/helpers.h"

#include "image/tga.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Row = std::vector<CColor>;

// Letters of the packet tables; every byte differs, so that a swapped
// component shows.
const CColor A(0x44332211u);
const CColor B(0x88776655u);
const CColor C(0xCCBBAA99u);
const CColor D(0x00FFEEDDu);

Row Repeat(int n, CColor color) {
    return Row(size_t(n), color);
}

// n values that differ from each other and from the letters.
Row Distinct(int n, uint32_t salt = 0) {
    // The multiplier is odd, so the values stay distinct modulo 2^32 even once the product carries
    // into the top byte, which first happens at k = 255. The salt moves the starting top byte: 0
    // gives 0x01, 3 gives 0x04.
    Row row;
    for (int k = 0; k < n; ++k) {
        row.push_back(CColor(0x01000000u * (salt + 1) + uint32_t(k) * 0x00010203u + 7));
    }
    return row;
}

Row Join(std::initializer_list<Row> parts) {
    Row row;
    for (const Row& part : parts) {
        row.insert(row.end(), part.begin(), part.end());
    }
    return row;
}

// Pixels are stored blue, green, red, alpha, so A becomes 11 22 33 44.
void AppendPixel(Bytes* bytes, CColor color) {
    bytes->insert(bytes->end(), {color.blue, color.green, color.red, color.alpha});
}

// Keeps the order of its input. A caller that expects a whole file must list the bottom row first.
Bytes PixelBytes(const Row& row) {
    Bytes bytes;
    for (CColor color : row) {
        AppendPixel(&bytes, color);
    }
    return bytes;
}

// Packet n > 0 is raw n, n < 0 is run -n.
Bytes Packets(const Row& row, const std::vector<int>& packets) {
    // Turns a hand-written packet list into file bytes by walking the row once, with next as the
    // first pixel not yet covered. A table must hold no 0, which would fall into the run branch
    // and produce the head byte of a raw packet of 128.
    Bytes bytes;
    size_t next = 0;
    for (int packet : packets) {
        if (packet > 0) {
            // The head byte holds the count minus one with the top bit clear: raw 1 is 0x00 and
            // raw 128 is 0x7F.
            bytes.push_back(uint8_t(packet - 1));
            for (int k = 0; k < packet; ++k) {
                // at() throws if the table covers more pixels than the row has, where operator[]
                // would read past the end.
                AppendPixel(&bytes, row.at(next++));
            }
        } else {
            // The top bit marks a run: for -3 this is 0x80 + 3 - 1 = 0x82, and -128 gives 0xFF,
            // the longest run one byte can describe.
            bytes.push_back(uint8_t(0x80 - packet - 1));
            AppendPixel(&bytes, row.at(next));
            // One pixel stands for the whole run. The others are skipped without being compared,
            // so a table may name a run only where the row really repeats.
            next += size_t(-packet);
        }
    }
    // A fatal assertion needs a function that returns void, so a short table is reported here and
    // the comparison in the test still runs.
    EXPECT_EQ(next, row.size()) << "the table's packets do not cover the row";
    return bytes;
}

// The 18-byte header without identification text or colour map. Type 2 is raw and 10 run-length
// true colour; sizes are little-endian, so 640 (0x0280) is stored as 80 02. The final 8 declares
// eight alpha bits and leaves the top-row-first bit clear, hence the bottom-up rows.
Bytes Header(uint8_t type, uint16_t width, uint16_t height) {
    return {0,
            0,
            type,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(width),
            uint8_t(width >> 8),
            uint8_t(height),
            uint8_t(height >> 8),
            32,
            8};
}

class TGAWriterTest : public ::testing::Test {
  protected:
    TempDir dir;

    // Takes pixels with the top row first; there must be width * height of them. Repeated calls in
    // one test replace the same file. Save ends the process on failure, so only sizes and paths
    // expected to work belong here.
    Bytes SaveBytes(int32_t width, int32_t height, const Row& pixels, bool rle) {
        std::string path = dir.File("picture.tga");
        g_tga.Save(path.c_str(), width, height, pixels.data(), rle);
        return ReadWholeFile(path);
    }
};

TEST_F(TGAWriterTest, RowsBecomeTheseRunLengthPackets) {
    struct Case {
        const char* name;
        Row row;
        std::vector<int> packets; // raw n as n, run n as -n
    };
    // The rows fix three rules: a run packet needs at least three equal pixels, no packet exceeds
    // 128, and shorter repeats join the raw pixels around them. In "130 A, B" the run takes 128,
    // and the two A left over join B in a raw 3. After 127 different pixels, two A fill the raw
    // packet to 128 and spill one, while three A end it at 127 so that the run stays whole.
    const Case cases[] = {
        {"A", {A}, {1}},
        {"A A", {A, A}, {2}},
        {"A B", {A, B}, {2}},
        {"A A A", {A, A, A}, {-3}},
        {"A B A B A B", {A, B, A, B, A, B}, {6}},
        {"A A B B C C", {A, A, B, B, C, C}, {6}},
        {"A A B A A", {A, A, B, A, A}, {5}},
        {"A A A B B B", {A, A, A, B, B, B}, {-3, -3}},
        {"A B B B", {A, B, B, B}, {1, -3}},
        {"A A A B", {A, A, A, B}, {-3, 1}},
        {"A A B B B", {A, A, B, B, B}, {2, -3}},
        {"127 A", Repeat(127, A), {-127}},
        {"128 A", Repeat(128, A), {-128}},
        {"129 A", Repeat(129, A), {-128, 1}},
        {"130 A", Repeat(130, A), {-128, 2}},
        {"130 A, B", Join({Repeat(130, A), {B}}), {-128, 3}},
        {"131 A", Repeat(131, A), {-128, -3}},
        {"256 A", Repeat(256, A), {-128, -128}},
        {"257 A", Repeat(257, A), {-128, -128, 1}},
        {"128 different", Distinct(128), {128}},
        {"129 different", Distinct(129), {128, 1}},
        {"127 different, A A", Join({Distinct(127), {A, A}}), {128, 1}},
        {"127 different, A A A", Join({Distinct(127), {A, A, A}}), {127, -3}},
        {"128 different, A A A", Join({Distinct(128), {A, A, A}}), {128, -3}},
        {"one, then 150 pairs",
         Join({{A},
               [] {
                   Row pairs;
                   // The leading A shifts the pairs to pixels 1-2, 3-4 and so on, so the 128-pixel
                   // limit cuts the pair at 127-128, and later the one at 255-256. The 301 pixels
                   // give 128 + 128 + 45.
                   for (CColor c : Distinct(150, 1)) {
                       pairs.insert(pairs.end(), {c, c});
                   }
                   return pairs;
               }()}),
         {128, 128, 45}},
    };
    for (const Case& c : cases) {
        Bytes expected = Header(10, uint16_t(c.row.size()), 1);
        Bytes packets = Packets(c.row, c.packets);
        expected.insert(expected.end(), packets.begin(), packets.end());
        EXPECT_EQ(SaveBytes(int32_t(c.row.size()), 1, c.row, true), expected) << c.name;
    }
}

TEST_F(TGAWriterTest, WholeFiles) {
    // The arguments are red, green, blue, alpha, so the file holds 03 02 01 04.
    const CColor p(1, 2, 3, 4);
    // Both 1x1 files are spelled out in full, so they do not depend on Header or AppendPixel being
    // right.
    const Bytes raw1x1 = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x08, 0x03, 0x02, 0x01, 0x04};
    const Bytes rle1x1 = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x01, 0x00, 0x20, 0x08, 0x00, 0x03, 0x02, 0x01, 0x04};
    auto with = [](Bytes bytes, std::initializer_list<Bytes> rows) {
        for (const Bytes& row : rows) {
            bytes.insert(bytes.end(), row.begin(), row.end());
        }
        return bytes;
    };
    struct Case {
        const char* name;
        int32_t width, height;
        Row pixels;
        bool rle;
        Bytes expected;
    };
    // Pictures without pixels are a bare header. Width 0 with a height above 0 is accepted only
    // raw; its run-length form is among the refused sizes in the last test.
    const Case cases[] = {
        {"1x1 raw", 1, 1, {p}, false, raw1x1},
        {"1x1 run-length", 1, 1, {p}, true, rle1x1},
        {"2x2 raw, bottom row first",
         2,
         2,
         {A, B, C, D},
         false,
         with(Header(2, 2, 2), {PixelBytes({C, D, A, B})})},
        {"3x2 one colour: a run per row", 3, 2, Repeat(6, A), true,
         with(Header(10, 3, 2), {{0x82, 0x11, 0x22, 0x33, 0x44}, {0x82, 0x11, 0x22, 0x33, 0x44}})},
        {"2x2 one colour: raw 2 per row", 2, 2, Repeat(4, B), true,
         with(Header(10, 2, 2), {Packets({B, B}, {2}), Packets({B, B}, {2})})},
        // Joined across the rows, B A A | A B B would hold a run of three A.
        {"rows never share a packet",
         3,
         2,
         {A, B, B, B, A, A},
         true,
         with(Header(10, 3, 2), {Packets({B, A, A}, {3}), Packets({A, B, B}, {3})})},
        {"height 0 raw", 5, 0, {}, false, Header(2, 5, 0)},
        {"height 0 run-length", 5, 0, {}, true, Header(10, 5, 0)},
        {"width 0 raw", 0, 3, {}, false, Header(2, 0, 3)},
        {"width 0 height 0 run-length", 0, 0, {}, true, Header(10, 0, 0)},
        {"widest header", 65535, 0, {}, false, Header(2, 65535, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SaveBytes(c.width, c.height, c.pixels, c.rle), c.expected) << c.name;
    }
}

TEST_F(TGAWriterTest, RunLengthHeaderOf640By480) {
    Bytes bytes = SaveBytes(640, 480, Repeat(640 * 480, C), true);
    const Bytes expected = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x20, 0x08};
    // Must be fatal: the next line forms an iterator 18 bytes in, which a shorter file does not
    // have.
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 18), expected);
}

TEST_F(TGAWriterTest, SavingTruncatesAnExistingFile) {
    // The new file is 18 + 4 = 22 bytes, so any of the 100 old bytes left behind would show in the
    // size.
    dir.Write("picture.tga", Bytes(100, 0xEE));
    EXPECT_EQ(SaveBytes(1, 1, {CColor(1, 2, 3, 4)}, false).size(), 22u);
}

// Runs of random length (some past 128) and random colours, alpha included,
// so that raw packets, run packets and their limits all occur.
Row RandomPicture(std::mt19937& random, int32_t width, int32_t height) {
    Row pixels;
    size_t count = size_t(width) * size_t(height);
    while (pixels.size() < count) {
        // A quarter of the runs are 1 to 300 long, the rest 1 to 4, around the three-pixel
        // threshold. The standard fixes mt19937's output but not that of its distributions, so
        // plain remainders give the same pictures with every library.
        uint32_t length = random() % 4 == 0 ? 1 + random() % 300 : 1 + random() % 4;
        CColor color{uint32_t(random())};
        // The last run is cut at the picture's end. Runs ignore row ends, so many cross them and
        // the writer has to split them there.
        for (uint32_t k = 0; k < length && pixels.size() < count; ++k) {
            pixels.push_back(color);
        }
    }
    return pixels;
}

TEST_F(TGAWriterTest, RandomPicturesLoadBackUnchanged) {
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 300}, {300, 1}, {257, 3}, {2, 2}, {129, 7}, {65535, 1}, {1, 65535}};
    // One generator serves all the cases in turn, so inserting a size changes the pictures of
    // those after it.
    std::mt19937 random(20240601);
    std::string path = dir.File("round.tga");
    for (const auto& size : sizes) {
        for (bool rle : {false, true}) {
            Row pixels = RandomPicture(random, size.width, size.height);
            g_tga.Save(path.c_str(), size.width, size.height, pixels.data(), rle);
            int32_t width = -1, height = -1;
            CColor* loaded = g_tga.Load(path.c_str(), &width, &height);
            std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) +
                               (rle ? " run-length" : " raw");
            // The size and null checks are fatal because the comparison below reads pixels.size()
            // colours from the loaded buffer.
            ASSERT_EQ(width, size.width) << name;
            ASSERT_EQ(height, size.height) << name;
            ASSERT_NE(loaded, nullptr) << name;
            EXPECT_EQ(Row(loaded, loaded + pixels.size()), pixels) << name;
            // Load hands over an array made with new[], which the caller frees.
            delete[] loaded;
        }
    }
}

TEST_F(TGAWriterTest, FileFailures) {
    // Far more than the stream buffers, raw or run-length.
    const Row big = Distinct(64 * 64);
    EXPECT_EXIT_OUTPUT(g_tga.Save("/no-such-dir/picture.tga", 1, 1, big.data(), false), 1,
                       "/no-such-dir/picture.tga : Error while opening file\n");
    // The unopenable path needs no full disk, so it is checked before this possible skip.
    if (const char* reason = NoFullDisk()) {
        GTEST_SKIP() << reason;
    }
    // The write that finds the disk full reports; the close then has nothing
    // left to flush.
    EXPECT_EXIT_OUTPUT(g_tga.Save("/dev/full", 64, 64, big.data(), false), 1,
                       "/dev/full : Error while writing file\n");
    EXPECT_EXIT_OUTPUT(g_tga.Save("/dev/full", 64, 64, big.data(), true), 1,
                       "/dev/full : Error while writing file\n");
    // A small picture stays in the buffer until the close.
    EXPECT_EXIT_OUTPUT(g_tga.Save("/dev/full", 1, 1, big.data(), false), 1,
                       "/dev/full : Error while closing file\n");
}

// Files that certainly outgrow 64 KiB are written through a larger stream
// buffer: the same bytes, and a full disk still met by a write.
TEST_F(TGAWriterTest, LargeFilesKeepTheirBytesAndLines) {
    // Rows of raw 128, raw 2, run 128, run 3, raw 2; 4400 rows need at least
    // 66 KiB run-length encoded.
    const Row row = Join({Distinct(130), Repeat(131, A), {B, C}});
    // The 130 different pixels split into 128 + 2, the 131 A into runs of 128 + 3, and B and C end
    // the row raw.
    const std::vector<int> packets = {128, 2, -128, -3, 2};
    // A row has 263 pixels. Even in one colour it would need three run packets of 5 bytes, so 4400
    // rows take at least 66 000 bytes, above 65 536, whatever the pixels are.
    const int32_t rleHeight = 4400;
    Row rlePicture;
    Bytes rleExpected = Header(10, uint16_t(row.size()), uint16_t(rleHeight));
    for (int32_t y = 0; y < rleHeight; ++y) {
        rlePicture.insert(rlePicture.end(), row.begin(), row.end());
        Bytes rowBytes = Packets(row, packets);
        rleExpected.insert(rleExpected.end(), rowBytes.begin(), rowBytes.end());
    }
    EXPECT_EQ(SaveBytes(int32_t(row.size()), rleHeight, rlePicture, true), rleExpected);

    // 200 x 100 raw: 80 000 bytes of pixels, the bottom row first.
    const int32_t width = 200, height = 100;
    const Row picture = Distinct(width * height, 3);
    Bytes rawExpected = Header(2, width, height);
    for (int32_t y = height - 1; y >= 0; --y) {
        Bytes rowBytes = PixelBytes(Row(picture.begin() + ptrdiff_t(y) * width,
                                        picture.begin() + ptrdiff_t(y + 1) * width));
        rawExpected.insert(rawExpected.end(), rowBytes.begin(), rowBytes.end());
    }
    EXPECT_EQ(SaveBytes(width, height, picture, false), rawExpected);

    // The byte comparisons come first, so they still count where no full disk is available.
    if (const char* reason = NoFullDisk()) {
        GTEST_SKIP() << reason;
    }
    EXPECT_EXIT_OUTPUT(g_tga.Save("/dev/full", width, height, picture.data(), false), 1,
                       "/dev/full : Error while writing file\n");
    EXPECT_EXIT_OUTPUT(
        g_tga.Save("/dev/full", int32_t(row.size()), rleHeight, rlePicture.data(), true), 1,
        "/dev/full : Error while writing file\n");
}

TEST_F(TGAWriterTest, ReadOnlyFileIsRefusedAndLeftAlone) {
    // Root writes whatever the mode says, so the saving child gives root up.
    const bool root = RunningAsRoot();
    // Another user is needed only when running as root; an ordinary user is already bound by the
    // file's mode.
    if (const char* reason = NoOtherUsers(); root && reason != nullptr) {
        GTEST_SKIP() << reason;
    }
    const Bytes before = {'k', 'e', 'e', 'p'};
    const std::string path = dir.Write("locked.tga", before);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0) << strerror(errno);
    if (root) {
        // The child must be able to pass through the folder as another user. Otherwise the open
        // would fail on the folder with the same message, and the file's own mode would go
        // untested.
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0) << strerror(errno);
    } else if (FILE* probe = fopen(path.c_str(), "r+b")) {
        // As under Wine run as root, where the read-only attribute is the
        // Unix mode, which root writes past.
        (void)fclose(probe);
        (void)chmod(path.c_str(), 0644); // so that the folder can be removed
        GTEST_SKIP() << "this user may write a file of mode 0444 (a capability, or Wine run "
                        "as root)";
    }
    const Row pixels = Distinct(64 * 64);
    EXPECT_EXIT_OUTPUT(
        {
            if (root) {
                // Only the child changes user, so the parent can still read the file and restore
                // its mode below.
                BecomeNobody(path);
            }
            g_tga.Save(path.c_str(), 64, 64, pixels.data(), false);
        },
        1, path + " : Error while opening file\n");
    EXPECT_EQ(ReadWholeFile(path), before);
    (void)chmod(path.c_str(), 0644); // Windows removes no read-only file
}

TEST_F(TGAWriterTest, SizesOutsideTheLimitsAreRefusedBeforeOpening) {
    // 65536 is one more than a 16-bit header field holds. The pairs with a 0 show that a negative
    // side is refused even when the picture would have no pixels.
    const struct {
        int32_t width, height;
        bool rle;
    } cases[] = {
        {-1, 1, false},       {1, -1, false},        {65536, 1, false}, {1, 65536, false},
        {-1, 0, false},       {1, 65536, true},      {0, 1, true},      {-1, 0, true},
        {INT32_MIN, 1, true}, {1, INT32_MAX, false},
    };
    // Opening for writing would truncate these four bytes, so finding them intact shows that the
    // size was checked first.
    const Bytes before = {'k', 'e', 'e', 'p'};
    std::string path = dir.Write("existing.tga", before);
    // One pixel is enough for these sizes only because Save refuses them before it reads any
    // pixels.
    const Row pixels = {A};
    for (const auto& c : cases) {
        EXPECT_EXIT_OUTPUT(g_tga.Save(path.c_str(), c.width, c.height, pixels.data(), c.rle), 1,
                           path + " : Image size not supported\n")
            << c.width << "x" << c.height << (c.rle ? " run-length" : " raw");
        EXPECT_EQ(ReadWholeFile(path), before);
    }
}

} // namespace
