// Loads and saves of different files on several threads at once give what
// the same calls give one after the other, and leave no other file.

#include "support/helpers.h"

#include "image/tga.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kThreads = 8;
const int kRounds = 3;

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<CColor> pixels; // top row first

    bool operator==(const Picture& other) const {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

Picture LoadPicture(const std::string& path) {
    Picture picture;
    CColor* pixels = g_tga.Load(path.c_str(), &picture.width, &picture.height);
    picture.pixels.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height));
    delete[] pixels;
    return picture;
}

// Without gtest's checks, which the worker threads leave to the main one.
Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stretches of 1, 4, 16 or 64 equal pixels by row, so that run-length files
// hold runs and literals of many lengths; alpha varies as well.
Picture MakePicture(int32_t width, int32_t height, uint32_t seed) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        int shift = (y % 4) * 2;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t stretch = uint32_t(x) >> shift;
            // A multiplicative hash, odd factor: neighbouring stretches differ.
            picture.pixels.push_back(CColor((seed + uint32_t(y) * 7919u + stretch) * 2654435761u));
        }
    }
    return picture;
}

struct SaveJob {
    const Picture* picture;
    bool rle;
    Bytes expected;
};

struct LoadJob {
    std::string path;
    Picture expected;
};

class TgaThreadsTest : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(TgaThreadsTest, DifferentFilesLoadAndSaveAtOnce) {
    // Large enough that both streams fill and refill their buffers many times:
    // 640 x 480 raw is 1.2 MB; 257 x 5000 is 5 MB raw and, at 3 packets a row,
    // more than the writer's buffer run-length as well.
    const Picture pictures[] = {MakePicture(640, 480, 1), MakePicture(257, 5000, 2)};

    // Every valid kind: colour-mapped, true colour and grey, raw and
    // run-length, every origin; and the writer's own files.
    std::vector<LoadJob> loads;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(EARTH_SOURCE_DIR) + "/fuzz/seeds")) {
        loads.push_back({entry.path().string(), {}});
    }
    std::sort(loads.begin(), loads.end(),
              [](const LoadJob& a, const LoadJob& b) { return a.path < b.path; });
    ASSERT_GE(loads.size(), 20u);

    std::vector<SaveJob> saves;
    for (const Picture& picture : pictures) {
        for (bool rle : {false, true}) {
            std::string path = dir.File("saved-" + std::to_string(saves.size()) + ".tga");
            g_tga.Save(path.c_str(), picture.width, picture.height, picture.pixels.data(), rle);
            saves.push_back({&picture, rle, ReadWholeFile(path)});
            loads.push_back({path, {}});
            ASSERT_TRUE(LoadPicture(path) == picture);
        }
    }
    for (LoadJob& job : loads) {
        job.expected = LoadPicture(job.path);
    }

    // Each thread runs every job, from a starting point of its own, and notes
    // what differs; all start together.
    const size_t jobs = loads.size() + saves.size();
    std::vector<std::vector<std::string>> differences(kThreads);
    std::atomic<int> waiting(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < jobs; ++k) {
                    size_t job = (k + size_t(t) * jobs / kThreads) % jobs;
                    if (job < loads.size()) {
                        if (!(LoadPicture(loads[job].path) == loads[job].expected)) {
                            differences[size_t(t)].push_back("load of " + loads[job].path);
                        }
                        continue;
                    }
                    const SaveJob& save = saves[job - loads.size()];
                    std::string path = dir.File("thread-" + std::to_string(t) + ".tga");
                    g_tga.Save(path.c_str(), save.picture->width, save.picture->height,
                               save.picture->pixels.data(), save.rle);
                    if (FileBytes(path) != save.expected) {
                        differences[size_t(t)].push_back(
                            "save " + std::to_string(job - loads.size()) + " to " + path);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_THAT(differences[size_t(t)], ::testing::IsEmpty()) << "thread " << t;
    }

    // Each save wrote beside its file and renamed over it, all in one folder
    // at once: a name shared by two saves would have failed one or left a
    // file behind.
    std::vector<std::string> names, expected;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    for (size_t k = 0; k < saves.size(); ++k) {
        expected.push_back("saved-" + std::to_string(k) + ".tga");
    }
    for (int t = 0; t < kThreads; ++t) {
        expected.push_back("thread-" + std::to_string(t) + ".tga");
    }
    EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(expected));
}

} // namespace
