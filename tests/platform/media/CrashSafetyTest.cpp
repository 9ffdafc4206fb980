#include <gtest/gtest.h>

#include <fcntl.h>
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
#include <optional>
#include <utility>
#include <vector>

#include "MediaTestSupport.h"
#include "platform/media/MovieEncoder.h"
#include "platform/media/MovieFinish.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "tests/ChildProcess.h"

namespace vantory {
namespace {

using testing::probeStream;
using testing::sineBuffer;
using testing::TempFolder;
using testing::topLevelBoxes;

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

// A take killed at each step of finishing it in place, and the index cut off while it was
// being written: every state plays the whole take, for ffprobe, GStreamer and our reader alike.
struct FinishKillCase {
    const char* name;
    std::optional<FinishStep> killedAfter;  // none: finished
    // Sound from the third second on: the fragmented header declared no audio track, so only
    // the ordinary movie has it.
    bool lateSound;
};

void PrintTo(const FinishKillCase& c, std::ostream* os) { *os << c.name; }

class FinishKillTest : public ::testing::TestWithParam<FinishKillCase> {};

constexpr int kFinishFrames = 90;

// What every reader must find in the kept movie: all of the picture, and the sound when wanted.
// GStreamer's length of a fragmented movie is a guess (from the fragments' random-access index
// at the file's end, or the first fragments without it): only an ordinary movie's is checked.
void expectWholeTake(const std::string& path, bool withSound, const std::string& state, bool lengthKnown) {
    SCOPED_TRACE(state);
    auto v = probeStream(path, "v:0");
    EXPECT_EQ(v["nb_read_packets"], std::to_string(kFinishFrames));
    EXPECT_EQ(testing::decodeErrors(path), "");
    EXPECT_EQ(probeStream(path, "a:0").empty(), !withSound);
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    ASSERT_TRUE((*reader)->videoTrack());
    EXPECT_NEAR((*reader)->videoTrack()->durationSeconds, kFinishFrames / 30.0, 1.5 / 30);
    EXPECT_EQ(static_cast<bool>((*reader)->audioTrack()), withSound);
    EXPECT_TRUE((*reader)->posterFrame());
    EXPECT_EQ(testing::gstreamerVideoFrames(path), kFinishFrames);
    const testing::GstreamerDiscovery g = testing::gstreamerDiscovery(path);
    if (lengthKnown) {
        EXPECT_NEAR(g.seconds, kFinishFrames / 30.0, 0.1);
    }
    EXPECT_EQ(g.hasAudio, withSound);
}

TEST_P(FinishKillTest, EveryStepLeavesAMovieThatPlaysTheWholeTake) {
    const FinishKillCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("finishing.mov");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = makeWriter(path, MovieVideoCodec::h264);
        if (!w) _exit(2);
        w->onFinishStep = [&](FinishStep s) {
            if (c.killedAfter && s == *c.killedAfter) kill(getpid(), SIGKILL);
        };
        if (!w->startWriting()) _exit(3);
        w->startSession(MediaTime::zero());
        for (int i = 0; i < kFinishFrames; ++i) {
            while (!w->isReadyForMoreVideo()) usleep(500);
            if (!w->appendVideo(noiseFrame(320, 240, i))) _exit(4);
            if (c.lateSound && i < 60) continue;
            while (!w->isReadyForMoreAudio()) usleep(500);
            if (!w->appendAudio(sineBuffer(i * 1600, 1600, 0.2f, MediaTime(i * 1600, 48000)))) _exit(5);
        }
        MovieWriterFinish done = w->finishWritingAndWait();
        _exit(done.status == MovieWriterStatus::completed && !done.warning ? 0 : 6);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (c.killedAfter) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    } else {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const bool ordinary = !c.killedAfter || *c.killedAfter >= FinishStep::dataNamed;
    const std::string layout = testing::topLevelTypes(path);
    if (ordinary) {
        // Until its end is cut, the ordinary movie still ends with the fragments' index.
        const bool tail = c.killedAfter && *c.killedAfter < FinishStep::tailDropped;
        EXPECT_EQ(layout, tail ? "ftyp mdat moov mfra" : "ftyp mdat moov");
    } else {
        EXPECT_EQ(layout.rfind("ftyp moov moof mdat", 0), 0u) << layout;
    }
    // Late sound is in the ordinary index only: the fragmented header still rules before.
    expectWholeTake(path, !c.lateSound || ordinary, "as killed", ordinary);

    if (c.killedAfter == FinishStep::indexWritten) {
        // The index cut off anywhere while it was written: the fragmented movie plays as before.
        const auto boxes = topLevelBoxes(path);
        ASSERT_GE(boxes.size(), 2u);
        const auto& index = boxes[boxes.size() - 2];
        ASSERT_EQ(index.first, "free");
        ASSERT_EQ(boxes.back().first, "mfra");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const uint64_t indexAt = static_cast<uint64_t>(st.st_size) - boxes.back().second - index.second;
        for (const uint64_t kept : {uint64_t{4}, uint64_t{8}, uint64_t{100}, index.second / 2, index.second + 8}) {
            const std::string cut = dir.file("cut-" + std::to_string(kept) + ".mov");
            std::filesystem::copy_file(path, cut);
            ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(indexAt + kept)), 0);
            expectWholeTake(cut, !c.lateSound, "index cut off after " + std::to_string(kept) + " bytes", false);
        }
    }
    if (c.killedAfter == FinishStep::indexNamedSynced) {
        // Neither the naming of the media data nor the cut of the end waits for the disk: a power
        // loss may keep the cut without the naming, and the fragmented movie plays as before.
        const auto boxes = topLevelBoxes(path);
        ASSERT_EQ(boxes.back().first, "mfra");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const std::string cut = dir.file("tail-cut.mov");
        std::filesystem::copy_file(path, cut);
        ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(static_cast<uint64_t>(st.st_size) - boxes.back().second)), 0);
        ASSERT_EQ(topLevelBoxes(cut).back().first, "moov");
        expectWholeTake(cut, !c.lateSound, "end cut off, media data not named", false);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FinishKillTest,
    ::testing::Values(FinishKillCase{"indexWritten", FinishStep::indexWritten, false},
                      FinishKillCase{"indexSynced", FinishStep::indexSynced, false},
                      FinishKillCase{"indexNamed", FinishStep::indexNamed, false},
                      FinishKillCase{"indexNamedSynced", FinishStep::indexNamedSynced, false},
                      FinishKillCase{"dataNamed", FinishStep::dataNamed, false},
                      FinishKillCase{"tailDropped", FinishStep::tailDropped, false},
                      FinishKillCase{"finished", std::nullopt, false},
                      FinishKillCase{"lateSoundIndexWritten", FinishStep::indexWritten, true},
                      FinishKillCase{"lateSoundIndexNamed", FinishStep::indexNamed, true},
                      FinishKillCase{"lateSoundDataNamed", FinishStep::dataNamed, true},
                      FinishKillCase{"lateSoundFinished", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A pause: the writer is told to write what it holds back, and no frame follows for a while.
// Killed then, the movie keeps everything recorded before the pause; resumed, the encoder that
// started again goes on in the same movie.
struct PauseCase {
    const char* name;
    MovieVideoCodec codec;
    bool resumes;
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class PauseWriteTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseWriteTest, WhatWasRecordedBeforeAPauseIsInTheFile) {
    const PauseCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("paused.mov");
    constexpr int before = 60, after = 45;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = makeWriter(path, c.codec, kKillWidth, kKillHeight);
        if (!w || !w->startWriting()) _exit(2);
        w->startSession(MediaTime::zero());
        for (int i = 0; i < before; ++i) {
            if (!feedOne(*w, i, true)) _exit(3);
        }
        w->writeHeldBack();
        for (int waited = 0; w->writtenVideoFrames() < before && waited < 5000; ++waited) usleep(1000);
        usleep(300000);  // the fragment's write after the last frame's
        if (!c.resumes) {
            // Idle in the pause, as a take is: the parent kills it now.
            if (write(ready[1], "p", 1) != 1) _exit(6);
            pause();
            _exit(0);
        }
        // Resumed: times go on where they stopped, as the pause clock gives them.
        for (int i = before; i < before + after; ++i) {
            if (!feedOne(*w, i, true)) _exit(4);
        }
        MovieWriterFinish done = w->finishWritingAndWait();
        _exit(done.status == MovieWriterStatus::completed && !done.warning ? 0 : 5);
    }
    close(ready[1]);
    if (!c.resumes) {
        char idle = 0;
        ASSERT_EQ(read(ready[0], &idle, 1), 1);
        kill(child, SIGKILL);
    }
    close(ready[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (c.resumes) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const int frames = c.resumes ? before + after : before;
    auto v = probeStream(path, "v:0");
    EXPECT_EQ(v["nb_read_packets"], std::to_string(frames));
    EXPECT_EQ(testing::decodeErrors(path), "");
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    ASSERT_TRUE((*reader)->videoTrack() && (*reader)->audioTrack());
    EXPECT_NEAR((*reader)->videoTrack()->durationSeconds, frames / 30.0, 1.5 / 30);
    // The sound the audio encoder still holds (a few hundredths of a second) may wait.
    EXPECT_GE((*reader)->audioTrack()->durationSeconds, frames / 30.0 - 0.1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, PauseWriteTest,
                         ::testing::Values(PauseCase{"h264Killed", MovieVideoCodec::h264, false},
                                           PauseCase{"h264Resumed", MovieVideoCodec::h264, true},
                                           PauseCase{"proResKilled", MovieVideoCodec::proRes422, false},
                                           PauseCase{"proResResumed", MovieVideoCodec::proRes422, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A movie finishing cannot write to (here: open for reading only) stays the fragmented movie,
// byte for byte.
TEST(FinishInPlaceTest, AMovieItCannotWriteStaysAsItWas) {
    TempFolder dir;
    const std::string path = dir.file("kept.mov");
    {
        auto w = makeWriter(path, MovieVideoCodec::h264);
        ASSERT_TRUE(w && w->startWriting());
        w->startSession(MediaTime::zero());
        for (int i = 0; i < 60; ++i) {
            while (!w->isReadyForMoreVideo()) usleep(500);
            ASSERT_TRUE(w->appendVideo(noiseFrame(320, 240, i)));
        }
        while (w->writtenVideoFrames() < 40) usleep(1000);
    }  // never finished
    const std::string before = testing::commandOutput("md5sum < '" + path + "'");
    ASSERT_TRUE(isFragmentedMovie(path));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const Status finished = finishInPlace(fd, FinishTracks{});
    close(fd);
    EXPECT_FALSE(finished.ok());
    EXPECT_EQ(testing::commandOutput("md5sum < '" + path + "'"), before);
    EXPECT_TRUE(isFragmentedMovie(path));
}

// Once the fragments are the ordinary movie's media data, the movie is finished: when the copy
// of the fragments' index after it cannot be cut off (here the file can no longer be changed),
// the take is kept as the ordinary movie, with that copy after its index, and no warning.
TEST(FinishInPlaceTest, AnEndThatCannotBeCutOffLeavesTheFinishedMovie) {
    TempFolder dir;
    const std::string path = dir.file("finished.mov");
    auto w = makeWriter(path, MovieVideoCodec::h264);
    ASSERT_TRUE(w);
    w->onFinishStep = [&](FinishStep s) {
        if (s != FinishStep::dataNamed) return;
        // The writer's descriptor of the movie becomes one open for reading only.
        for (const auto& link : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(link.path(), ec) != path) continue;
            const int readOnly = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            dup2(readOnly, std::stoi(link.path().filename().string()));
            close(readOnly);
            break;
        }
    };
    ASSERT_TRUE(w->startWriting());
    w->startSession(MediaTime::zero());
    for (int i = 0; i < kFinishFrames; ++i) {
        while (!w->isReadyForMoreVideo()) usleep(500);
        ASSERT_TRUE(w->appendVideo(noiseFrame(320, 240, i)));
        while (!w->isReadyForMoreAudio()) usleep(500);
        ASSERT_TRUE(w->appendAudio(sineBuffer(i * 1600, 1600, 0.2f, MediaTime(i * 1600, 48000))));
    }
    MovieWriterFinish done = w->finishWritingAndWait();
    ASSERT_EQ(done.status, MovieWriterStatus::completed);
    EXPECT_FALSE(done.warning) << *done.warning;
    EXPECT_EQ(testing::topLevelTypes(path), "ftyp mdat moov mfra");
    expectWholeTake(path, true, "with its end left on", true);
}

// A movie around and past 4 GiB: its media data box takes the 64-bit size only when it must, and
// the index the 64-bit chunk offsets once samples lie past 4 GiB. The take's fragments are moved
// behind a hole of free space in a sparse file, so that the disk holds only the take itself.
struct LargeMovieCase {
    const char* name;
    int64_t dataOver4GiB;  // the media data box's size, less 2^32
    bool longSize;
    const char* offsets;
};

void PrintTo(const LargeMovieCase& c, std::ostream* os) { *os << c.name; }

class LargeMovieTest : public ::testing::TestWithParam<LargeMovieCase> {};

// The fragmented movie `source` at `target` with free space of `gap` bytes (a hole) before its
// fragments; its fragments' random-access index (absolute offsets) left out, as after a kill.
bool withHole(const std::string& source, const std::string& target, uint64_t gap) {
    std::ifstream in(source, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    uint64_t at = 0, to = 0;
    bool ok = true, holeMade = false;
    auto put = [&](const void* p, size_t n) {
        ok = ok && pwrite(fd, p, n, static_cast<off_t>(to)) == static_cast<ssize_t>(n);
        to += n;
    };
    for (const auto& [type, size] : topLevelBoxes(source)) {
        if (type == "moof" && !holeMade) {
            uint8_t head[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e'};
            for (int i = 0; i < 8; ++i) head[8 + i] = static_cast<uint8_t>(gap >> (56 - 8 * i));
            put(head, sizeof head);
            to += gap - sizeof head;
            holeMade = true;
        }
        if (type != "mfra") put(data.data() + at, static_cast<size_t>(size));
        at += size;
    }
    close(fd);
    return ok && holeMade;
}

TEST_P(LargeMovieTest, TakesTheLongFormsExactlyWhenNeeded) {
    const LargeMovieCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("take.mov"), fragmented = dir.file("fragmented.mov");
    auto w = makeWriter(path, MovieVideoCodec::h264);
    ASSERT_TRUE(w);
    // The fragmented movie as it was before finishing.
    w->onFinishStep = [&](FinishStep s) {
        if (s != FinishStep::indexWritten) return;
        uint64_t end = 0;
        for (const auto& [type, size] : topLevelBoxes(path)) {
            end += size;
            if (type == "mfra") break;
        }
        std::filesystem::copy_file(path, fragmented);
        (void)truncate(fragmented.c_str(), static_cast<off_t>(end));
    };
    ASSERT_TRUE(w->startWriting());
    w->startSession(MediaTime::zero());
    for (int i = 0; i < kFinishFrames; ++i) {
        while (!w->isReadyForMoreVideo()) usleep(500);
        ASSERT_TRUE(w->appendVideo(noiseFrame(320, 240, i)));
        while (!w->isReadyForMoreAudio()) usleep(500);
        ASSERT_TRUE(w->appendAudio(sineBuffer(i * 1600, 1600, 0.2f, MediaTime(i * 1600, 48000))));
    }
    ASSERT_EQ(w->finishWritingAndWait().status, MovieWriterStatus::completed);

    // The media data box runs from the fragmented header to the end of the fragments.
    const auto boxes = topLevelBoxes(fragmented);
    uint64_t data = 0;
    for (const auto& [type, size] : boxes) data += type == "ftyp" || type == "mfra" ? 0 : size;
    const std::string large = dir.file("large.mov");
    const uint64_t gap = (uint64_t{1} << 32) + static_cast<uint64_t>(c.dataOver4GiB) - data;
    if (!withHole(fragmented, large, gap)) GTEST_SKIP() << "this file system does not take a 4 GiB sparse file";
    const int fd = open(large.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Status finished = finishInPlace(fd, FinishTracks{});
    close(fd);
    ASSERT_TRUE(finished.ok()) << finished.error().message;

    const auto done = topLevelBoxes(large);
    ASSERT_EQ(testing::topLevelTypes(large), "ftyp mdat moov");
    EXPECT_EQ(done[1].second, (uint64_t{1} << 32) + static_cast<uint64_t>(c.dataOver4GiB));
    std::ifstream in(large, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(done[0].second));
    uint8_t size32[4] = {};
    in.read(reinterpret_cast<char*>(size32), 4);
    EXPECT_EQ(size32[0] == 0 && size32[1] == 0 && size32[2] == 0 && size32[3] == 1, c.longSize);
    in.seekg(static_cast<std::streamoff>(done[0].second + done[1].second));
    const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(index.find(c.offsets) != std::string::npos, true) << c.offsets;
    EXPECT_EQ(index.find(std::string(c.offsets) == "co64" ? "stco" : "co64"), std::string::npos);
    expectWholeTake(large, true, c.name, true);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeMovieTest,
                         ::testing::Values(LargeMovieCase{"justUnder4GiB", -1, false, "stco"},
                                           LargeMovieCase{"exactly4GiB", 0, true, "stco"},
                                           LargeMovieCase{"samplesPast4GiB", 1 << 20, true, "co64"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A take whose folder was deleted while recording is copied out once it is finished. A process
// that ends during that copy (here the file size limit's signal ends it) leaves no cut-off
// movie, which could never play, under the take's name.
TEST(FolderFateKillTest, ACopyCutShortLeavesNoMovieUnderTheTakesName) {
    TempFolder dir;
    const std::string folder = dir.file("takes"), rescue = dir.file("Rescue");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    constexpr rlim_t kCopied = 64 << 10;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto w = makeWriter(folder + "/take.mov", MovieVideoCodec::h264);
        if (!w || !w->startWriting()) _exit(2);
        w->onFinishStep = [](FinishStep s) {
            if (s != FinishStep::tailDropped) return;
            struct rlimit noCore{0, 0}, copied{kCopied, kCopied};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &copied);
        };
        w->startSession(MediaTime::zero());
        for (int i = 0; i < 60; ++i) {
            if (i == 30) std::filesystem::remove_all(folder);
            while (!w->isReadyForMoreVideo()) usleep(500);
            if (!w->appendVideo(noiseFrame(320, 240, i))) _exit(3);
        }
        w->rescueFolder = rescue;
        w->finishWritingAndWait();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the copy was not stopped: " << status;
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(rescue, ec)) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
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

// How the disk stops taking the movie, in a child process, and what room it has once the
// writer has taken back the cut-off fragment.
struct WriteFailureCase {
    const char* name;
    const char* sentence;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailureTest : public ::testing::TestWithParam<WriteFailureCase> {};

constexpr int kCannotSetUp = 77;
constexpr size_t kRoom = 8 << 20;
// Made before the take on the small disk and removed once it is full: the room the index
// needs, whatever the cut-off fragment gave back.
constexpr size_t kBallast = 64 << 10;

// Sets up the failure for `folder` in the child; false when this machine does not allow it.
bool limitWrites(const std::string& name, const std::string& folder) {
    if (name == std::string("sizeLimit")) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{kRoom, kRoom};
        return setrlimit(RLIMIT_FSIZE, &rl) == 0;
    }
    // A full disk: a small tmpfs over the folder, in a mount namespace of the child's own.
    const std::string options = "size=" + std::to_string(kRoom);
    if (!(unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
          mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)) {
        return false;
    }
    std::ofstream(folder + "/ballast", std::ios::binary) << std::string(kBallast, 'b');
    return true;
}

// Once the write has failed: room for the index, or none at all.
void afterFailure(const std::string& name, const std::string& folder, const std::string& take) {
    if (name == std::string("sizeLimit")) {
        struct rlimit rl{kRoom + kBallast, kRoom + kBallast};
        setrlimit(RLIMIT_FSIZE, &rl);
        return;
    }
    std::remove((folder + "/ballast").c_str());
    if (name == std::string("fullDiskNoRoomForTheIndex")) {
        // Not even the rest of the take's last page: the file may not grow at all, and the last
        // fragment has to give its room to the index.
        struct stat st;
        if (stat(take.c_str(), &st) != 0) return;
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl{static_cast<rlim_t>(st.st_size), RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &rl);
    }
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
            afterFailure(c.name, small, limited);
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
    // Finished as an ordinary movie all the same: the index needs little room.
    EXPECT_EQ(line.find("could not be finished as an ordinary movie"), std::string::npos) << line;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_LE(static_cast<size_t>(st.st_size), kRoom + kBallast);
    auto v = probeStream(path, "v:0");
    EXPECT_EQ(v["codec_name"], "prores");
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    ASSERT_TRUE((*reader)->videoTrack());
    EXPECT_GT((*reader)->videoTrack()->frameCount, 10);
    EXPECT_TRUE((*reader)->posterFrame());
    EXPECT_EQ(testing::topLevelTypes(path), "ftyp mdat moov");
    // Every frame the movie lists is in it: a cut-off fragment was taken back.
    EXPECT_EQ(std::stoi(v["nb_read_packets"]), (*reader)->videoTrack()->frameCount);
    EXPECT_EQ(testing::decodeErrors(path), "");
}

// A disk already full when the take starts: the take fails, saying so and that nothing was
// recorded, and leaves no empty movie behind.
TEST(WriteFailureTest, AFullDiskAtTheStartRecordsNothingAndSaysSo) {
    TempFolder dir;
    const std::string small = dir.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!limitWrites("fullDisk", small)) _exit(kCannotSetUp);
        {
            std::ofstream filler(small + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
        const std::string take = small + "/take.mov";
        auto w = makeWriter(take, MovieVideoCodec::h264);
        if (!w || !w->startWriting()) _exit(2);
        w->startSession(MediaTime::zero());
        for (int i = 0; i < 60 && !w->writeFailure(); ++i) {
            while (!w->isReadyForMoreVideo() && !w->writeFailure()) usleep(500);
            w->appendVideo(noiseFrame(320, 240, i));
        }
        MovieWriterFinish done = w->finishWritingAndWait();
        struct stat st;
        const std::string line = std::to_string(static_cast<int>(done.status)) + (stat(take.c_str(), &st) == 0 ? " file " : " none ") +
                                 (done.error ? done.error->message : "-");
        if (write(report[1], line.data(), line.size()) < 0) _exit(4);
        _exit(0);
    }
    close(report[1]);
    const std::string line = vantory::testing::readToEnd(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotSetUp) GTEST_SKIP() << "this machine does not allow a small disk";
    ASSERT_EQ(WEXITSTATUS(status), 0) << line;
    EXPECT_EQ(line, std::to_string(static_cast<int>(MovieWriterStatus::failed)) + " none The disk is full: nothing was recorded.");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"sizeLimit",
                         "The movie reached the largest file size allowed: the take was kept up to that point."},
        WriteFailureCase{"fullDisk", "The disk is full: the take was kept up to that point."},
        WriteFailureCase{"fullDiskNoRoomForTheIndex", "The disk is full: the take was kept up to that point."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantory
