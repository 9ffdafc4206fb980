#include <gtest/gtest.h>

#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "MediaTestSupport.h"
#include "platform/media/MovieEncoder.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "tests/ChildProcess.h"

namespace vantory {
namespace {

using testing::probeStream;
using testing::sineBuffer;
using testing::TempFolder;

// Moving noise, so that the encoders have real work and real sizes.
SampleBufferRef noiseFrame(int w, int h, int i) {
    PixelBufferRef px = PixelBuffer::create(w, h);
    uint32_t seed = 2654435761u * static_cast<uint32_t>(i + 1);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = px->row(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[4 * x] = static_cast<uint8_t>(seed >> 24);
            row[4 * x + 1] = static_cast<uint8_t>(seed >> 16);
            row[4 * x + 2] = static_cast<uint8_t>(seed >> 8);
            row[4 * x + 3] = 255;
        }
    }
    return SampleBuffer::makeVideo(px, MediaTime(i, 30), MediaTime(1, 30));
}

std::unique_ptr<MovieWriter> makeWriter(const std::string& path, MovieVideoCodec codec, int width = 320, int height = 240) {
    auto made = MovieWriter::create(path);
    if (!made.ok()) return nullptr;
    std::unique_ptr<MovieWriter> w = std::move(made.value());
    MovieVideoSettings s;
    s.codec = codec;
    s.width = width;
    s.height = height;
    s.averageBitRate = 345600;
    if (!w->addVideoInput(s).ok() || !w->addAudioInput(MovieAudioSettings{}).ok()) return nullptr;
    return w;
}

// Tall enough that the encoder would choose many threads, each holding a frame back.
constexpr int kKillWidth = 320, kKillHeight = 576;

// Feeds frame i and, when `sound`, its audio, waiting for room.
bool feedOne(MovieWriter& w, int i, bool sound) {
    while (!w.isReadyForMoreVideo()) usleep(500);
    if (!w.appendVideo(noiseFrame(kKillWidth, kKillHeight, i))) return false;
    if (!sound) return true;
    while (!w.isReadyForMoreAudio()) usleep(500);
    return w.appendAudio(sineBuffer(i * 1600, 1600, 0.2f, MediaTime(i * 1600, 48000)));
}

// A take killed after `fedFrames` at 30 frames a second, with its sound fed or never a sample
// (no microphone and no system sound).
struct KillCase {
    const char* name;
    bool feedsSound;
    int fedFrames;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledTakeTest : public ::testing::TestWithParam<KillCase> {};

// What a kill may lose of what was handed to the writer: one second, the encoder's own delay
// included.
constexpr int kMostLostFrames = 30;

TEST_P(KilledTakeTest, LosesAtMostASecondOfWhatWasCaptured) {
    const KillCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("killed.mov");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = makeWriter(path, MovieVideoCodec::h264, kKillWidth, kKillHeight);
        if (!w || !w->startWriting()) _exit(2);
        w->startSession(MediaTime::zero());
        for (int i = 0; i < c.fedFrames; ++i) {
            if (!feedOne(*w, i, c.feedsSound)) _exit(3);
        }
        // Waits until the encoder has let go of all it will without more frames (it keeps its
        // own delay); the bound only keeps a stuck encoder from hanging the test.
        int64_t muxed = -1;
        for (int still = 0, waited = 0; still < 300 && waited < 10000; ++waited) {
            const int64_t now = w->writtenVideoFrames();
            still = now == muxed ? still + 1 : 0;
            muxed = now;
            usleep(1000);
        }
        if (write(report[1], &muxed, sizeof muxed) != sizeof muxed) _exit(4);
        pause();
        _exit(0);
    }
    close(report[1]);
    int64_t muxed = 0;
    ASSERT_EQ(read(report[0], &muxed, sizeof muxed), static_cast<ssize_t>(sizeof muxed));
    close(report[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto v = probeStream(path, "v:0");
    ASSERT_EQ(v["codec_name"], "h264");
    const int kept = std::stoi(v["nb_read_packets"]);
    EXPECT_GE(kept, c.fedFrames - kMostLostFrames) << "muxed " << muxed;
    EXPECT_LE(kept, muxed);
    EXPECT_EQ(testing::decodeErrors(path), "");
    EXPECT_EQ(v["color_primaries"], "bt709");  // the fragmented movie is tagged from its start
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_space"], "bt709");
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    ASSERT_TRUE((*reader)->videoTrack());
    const double pictureSeconds = (*reader)->videoTrack()->durationSeconds;
    EXPECT_NEAR(pictureSeconds, kept / 30.0, 1.5 / 30);
    EXPECT_TRUE((*reader)->posterFrame());
    if (c.feedsSound) {
        // The sound reaches the muxer ahead of the picture, so it covers all the picture kept.
        ASSERT_TRUE((*reader)->audioTrack());
        EXPECT_GE((*reader)->audioTrack()->durationSeconds, pictureSeconds - 0.05);
    } else {
        // Like a finished take without sound: no audio track at all.
        EXPECT_TRUE(probeStream(path, "a:0").empty());
        EXPECT_FALSE((*reader)->audioTrack());
    }
}

INSTANTIATE_TEST_SUITE_P(Sound, KilledTakeTest,
                         ::testing::Values(KillCase{"fed", true, 180}, KillCase{"neverArrives", false, 180},
                                           KillCase{"fedKilledEarly", true, 33}, KillCase{"neverArrivesKilledEarly", false, 33}),
                         [](const auto& info) { return std::string(info.param.name); });

// The top-level boxes of a movie file, as type and size.
std::vector<std::pair<std::string, uint64_t>> topLevelBoxes(const std::string& path) {
    std::vector<std::pair<std::string, uint64_t>> boxes;
    std::ifstream in(path, std::ios::binary);
    uint64_t at = 0;
    unsigned char head[16];
    while (in.seekg(static_cast<std::streamoff>(at)) && in.read(reinterpret_cast<char*>(head), 8)) {
        auto be = [&](int from, int bytes) {
            uint64_t v = 0;
            for (int i = 0; i < bytes; ++i) v = v << 8 | head[from + i];
            return v;
        };
        uint64_t size = be(0, 4);
        if (size == 1 && in.read(reinterpret_cast<char*>(head + 8), 8)) size = be(8, 8);
        if (size < 8) break;
        boxes.emplace_back(std::string(reinterpret_cast<char*>(head + 4), 4), size);
        at += size;
    }
    return boxes;
}

// Large frames fed as fast as the writer takes them: each fragment is cut once it holds a few
// megabytes, not only by time, so that the muxer's buffer for it stays small.
TEST(FragmentedTakeTest, LargeFramesGoOutInFragmentsOfAFewMegabytes) {
    TempFolder dir;
    const std::string path = dir.file("fragments.mov");
    constexpr int w = 1280, h = 720, frames = 40;
    {
        auto writer = makeWriter(path, MovieVideoCodec::proRes422, w, h);
        ASSERT_TRUE(writer && writer->startWriting());
        writer->startSession(MediaTime::zero());
        for (int i = 0; i < frames; ++i) {
            while (!writer->isReadyForMoreVideo()) usleep(500);
            ASSERT_TRUE(writer->appendVideo(noiseFrame(w, h, i)));
        }
        while (writer->writtenVideoFrames() < frames - MovieWriter::kVideoQueueCapacity - 16) usleep(1000);
    }  // never finished: the fragmented movie stays

    uint64_t total = 0, largest = 0;
    int fragments = 0;
    for (const auto& [type, size] : topLevelBoxes(path)) {
        if (type != "mdat") continue;
        ++fragments;
        total += size;
        largest = std::max(largest, size);
    }
    const int kept = std::stoi(probeStream(path, "v:0")["nb_read_packets"]);
    ASSERT_GT(kept, 0);
    const uint64_t frameBytes = total / static_cast<uint64_t>(kept);
    // Cut by time alone, a fragment here would hold about ten frames.
    ASSERT_GT(total, 4u * MovieEncoder::kCutBytes);
    EXPECT_LE(largest, MovieEncoder::kCutBytes + 2 * frameBytes) << fragments << " fragments";
    EXPECT_EQ(testing::decodeErrors(path), "");
}

// How the disk stops taking the movie, in a child process.
struct WriteFailureCase {
    const char* name;
    const char* sentence;
    // No room is left for an ordinary copy, so the fragmented movie is what stays.
    bool keptFragmented;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailureTest : public ::testing::TestWithParam<WriteFailureCase> {};

constexpr int kCannotSetUp = 77;
constexpr size_t kRoom = 3 << 20;

// Sets up the failure for `folder` in the child; false when this machine does not allow it.
bool limitWrites(const std::string& name, const std::string& folder) {
    if (name == "sizeLimit") {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{kRoom, kRoom};
        return setrlimit(RLIMIT_FSIZE, &rl) == 0;
    }
    // A full disk: a small tmpfs over the folder, in a mount namespace of the child's own.
    const std::string options = "size=" + std::to_string(kRoom);
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Writes to `path` until the disk holds no more.
void fillUp(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    static const std::vector<char> block(64 << 10, 'f');
    for (size_t size = block.size(); size > 0;) {
        if (write(fd, block.data(), size) < 0) size /= 2;
    }
    close(fd);
}

TEST_P(WriteFailureTest, FinishesAndKeepsTheTakeWithItsSentence) {
    const WriteFailureCase c = GetParam();
    TempFolder dir;
    const std::string small = dir.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    const std::string path = dir.file("take.mov");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!limitWrites(c.name, small)) _exit(kCannotSetUp);
        const std::string limited = small + "/take.mov";
        auto w = makeWriter(limited, MovieVideoCodec::proRes422);
        if (!w) _exit(2);
        std::atomic<int> failures{0};
        w->onWriteFailure = [&](const Error&) {
            // The cut-off fragment given back can leave room for the ordinary copy, or not,
            // by how big it was: take that room, so the disk stays full.
            if (c.keptFragmented) fillUp(small + "/filler");
            failures.fetch_add(1);
        };
        if (!w->startWriting()) _exit(3);
        w->startSession(MediaTime::zero());
        for (int i = 0; i < 900 && failures.load() == 0; ++i) {
            while (!w->isReadyForMoreVideo() && failures.load() == 0) usleep(500);
            w->appendVideo(noiseFrame(320, 240, i));
            while (!w->isReadyForMoreAudio() && failures.load() == 0) usleep(500);
            w->appendAudio(sineBuffer(i * 1600, 1600, 0.2f, MediaTime(i * 1600, 48000)));
        }
        MovieWriterFinish done = w->finishWritingAndWait();
        std::string line = std::to_string(static_cast<int>(done.status)) + " " + std::to_string(failures.load()) + " " +
                           done.warning.value_or("-");
        if (write(report[1], line.data(), line.size()) < 0) _exit(4);
        // The tmpfs goes with this process: hand the movie out first.
        struct rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
        std::error_code ec;
        std::filesystem::copy_file(limited, path, ec);
        _exit(ec ? 5 : 0);
    }
    close(report[1]);
    const std::string line = vantory::testing::readToEnd(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotSetUp) GTEST_SKIP() << "this machine does not allow " << c.name;
    ASSERT_EQ(WEXITSTATUS(status), 0) << line;
    EXPECT_EQ(line.substr(0, 4), std::to_string(static_cast<int>(MovieWriterStatus::completed)) + " 1 ") << line;
    EXPECT_NE(line.find(c.sentence), std::string::npos) << line;
    EXPECT_EQ(line.find("could not be finished as an ordinary movie") != std::string::npos, c.keptFragmented) << line;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(static_cast<size_t>(st.st_size), kRoom);
    auto v = probeStream(path, "v:0");
    EXPECT_EQ(v["codec_name"], "prores");
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    ASSERT_TRUE((*reader)->videoTrack());
    EXPECT_GT((*reader)->videoTrack()->frameCount, 10);
    EXPECT_TRUE((*reader)->posterFrame());
    // Every frame the movie lists is in it: a cut-off fragment was taken back.
    EXPECT_EQ(std::stoi(v["nb_read_packets"]), (*reader)->videoTrack()->frameCount);
    EXPECT_EQ(testing::decodeErrors(path), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"sizeLimit",
                         "The movie reached the largest file size allowed: recording stopped, and the take was kept up to that point.",
                         false},
        WriteFailureCase{"fullDisk", "The disk is full: recording stopped, and the take was kept up to that point.", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantory
