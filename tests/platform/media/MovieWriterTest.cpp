#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "MediaTestSupport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

namespace vantory {
namespace {

using testing::probeFirstFrame;
using testing::probeStream;
using testing::sineBuffer;
using testing::solidFrame;
using testing::TempFolder;

MovieVideoSettings settingsFor(MovieVideoCodec codec, int w, int h) {
    MovieVideoSettings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    s.averageBitRate = static_cast<int64_t>(std::llround(w * h * 30.0 * 0.15));
    return s;
}

std::unique_ptr<MovieWriter> startedWriter(const std::string& path, MovieVideoCodec codec, int w, int h, bool audio) {
    auto made = MovieWriter::create(path);
    EXPECT_TRUE(made.ok());
    if (!made.ok()) return nullptr;
    std::unique_ptr<MovieWriter> writer = std::move(made.value());
    EXPECT_TRUE(writer->addVideoInput(settingsFor(codec, w, h)).ok());
    if (audio) EXPECT_TRUE(writer->addAudioInput(MovieAudioSettings{}).ok());
    EXPECT_TRUE(writer->startWriting());
    return writer;
}

// Appends, waiting while the queue is full: these tests are about what is written, not speed.
void appendWaiting(MovieWriter& w, const SampleBufferRef& s) {
    if (s->isVideo()) {
        while (!w.isReadyForMoreVideo()) usleep(1000);
        ASSERT_TRUE(w.appendVideo(s));
    } else {
        while (!w.isReadyForMoreAudio()) usleep(1000);
        ASSERT_TRUE(w.appendAudio(s));
    }
}

// `seconds` of 30 fps video and 48 kHz audio in 1600-frame buffers, from movie time 0.
void feed(MovieWriter& w, int w_, int h_, int frames, bool audio) {
    for (int i = 0; i < frames; ++i) {
        appendWaiting(w, solidFrame(w_, h_, static_cast<uint8_t>(40 + i % 100), 90, 160, MediaTime(i, 30)));
        if (audio) appendWaiting(w, sineBuffer(i * 1600, 1600, 0.25f, MediaTime(i * 1600, 48000)));
    }
}

bool fileContains(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return data.find(needle) != std::string::npos;
}

struct FormatCase {
    MovieVideoCodec codec;
    const char* codecName;
    const char* tag;
    const char* pixFmt;
    const char* profile;
};

class MovieFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MovieFormatTest, WritesATaggedOrdinaryMovieWhoseLastFrameKeepsItsDuration) {
    const FormatCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("take.mov");
    auto writer = startedWriter(path, c.codec, 320, 240, true);
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    feed(*writer, 320, 240, 90, true);
    writer->markVideoFinished();
    writer->markAudioFinished();
    MovieWriterFinish done = writer->finishWritingAndWait();
    ASSERT_EQ(done.status, MovieWriterStatus::completed) << (done.error ? done.error->message : "");
    EXPECT_FALSE(done.warning.has_value()) << *done.warning;

    auto v = probeStream(path, "v:0");
    EXPECT_EQ(v["codec_name"], c.codecName);
    EXPECT_EQ(v["codec_tag_string"], c.tag);
    EXPECT_EQ(v["pix_fmt"], c.pixFmt);
    EXPECT_EQ(v["profile"], c.profile);
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["width"], "320");
    EXPECT_EQ(v["height"], "240");
    EXPECT_EQ(v["nb_read_packets"], "90");
    EXPECT_NEAR(std::stod(v["duration"]), 3.0, 1e-3);  // 90 frames of 1/30 s, the last one included
    // The container's colour atom and the bitstream's own tags.
    EXPECT_TRUE(fileContains(path, "colrnclc"));
    auto f = probeFirstFrame(path);
    EXPECT_EQ(f["color_primaries"], "bt709");
    EXPECT_EQ(f["color_transfer"], "bt709");
    EXPECT_EQ(f["color_space"], "bt709");
    EXPECT_EQ(f["color_range"], "tv");
    // Finished as an ordinary movie: no fragments are left.
    EXPECT_FALSE(fileContains(path, "moof"));

    auto a = probeStream(path, "a:0");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_NEAR(std::stod(a["duration"]), 3.0, 0.05);

    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    ASSERT_TRUE((*reader)->videoTrack());
    EXPECT_EQ((*reader)->videoTrack()->frameCount, 90);
    EXPECT_NEAR((*reader)->videoTrack()->durationSeconds, 3.0, 1e-3);
    EXPECT_EQ((*reader)->videoTrack()->color, ColorAttachments::bt709());
    ASSERT_TRUE((*reader)->audioTrack());
    EXPECT_NEAR((*reader)->audioTrack()->durationSeconds, 3.0, 0.05);
    auto poster = (*reader)->posterFrame();
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->pixels->width(), 320);
}

INSTANTIATE_TEST_SUITE_P(Formats, MovieFormatTest,
                         ::testing::Values(FormatCase{MovieVideoCodec::h264, "h264", "avc1", "yuv420p", "High"},
                                           FormatCase{MovieVideoCodec::proRes422, "prores", "apcn", "yuv422p10le", "Standard"}),
                         [](const auto& info) { return std::string(info.param.codecName); });

}  // namespace
}  // namespace vantory
