/*
 * Records short takes through MovieWriter from drawn frames and sine tones, then checks the result
 * from outside: by probing the streams, by searching the raw bytes and by reading the movie back
 * with MovieReader. The order of calls is create, add the inputs, startWriting, startSession,
 * append, then finish. startedWriter covers the steps up to startWriting and leaves the session to
 * the test, while appendWaiting and feed supply samples at the pace the queues accept. The
 * parameterised suites run one recording pattern over codecs, umasks, late starts and folder
 * mishaps; the plain tests cover refusals, queue limits and the audio timeline.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The bit rate is 0.15 bits per pixel at 30 frames a second: 320x240 gives 76800 * 30 * 0.15 =
// 345600 bits a second. The H.264 case of MovieFormatTest looks for figures derived from this, so
// a change here must be matched there.
MovieVideoSettings settingsFor(MovieVideoCodec codec, int w, int h) {
    MovieVideoSettings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    s.averageBitRate = static_cast<int64_t>(std::llround(w * h * 30.0 * 0.15));
    return s;
}

// Returns null when the file cannot be created, so callers assert on the pointer before using it.
// A failure in a later step marks the test failed but still hands back the writer. No session is
// started, because some tests check what happens before one or start it at a time other than zero.
std::unique_ptr<MovieWriter> startedWriter(const std::string& path, MovieVideoCodec codec, int w, int h, bool audio) {
    auto made = MovieWriter::create(path);
    EXPECT_TRUE(made.ok());
    if (!made.ok()) return nullptr;
    std::unique_ptr<MovieWriter> writer = std::move(made.value());
    EXPECT_TRUE(writer->addVideoInput(settingsFor(codec, w, h)).ok());
    if (audio) {
        EXPECT_TRUE(writer->addAudioInput(MovieAudioSettings{}).ok());
    }
    EXPECT_TRUE(writer->startWriting());
    return writer;
}

// Appends, waiting while the queue is full: these tests are about what is written, not speed.
void appendWaiting(MovieWriter& w, const SampleBufferRef& s) {
    // Polls once a millisecond until the queue for this kind of sample has room. The assertions
    // leave this helper and not the test that called it, so after a failed append the test is
    // marked failed while its own loop goes on.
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
    // A buffer of 1600 samples at 48 kHz lasts exactly one frame of 1/30 s, so picture and sound
    // with the same index start together: frame 30 and sample 48000 both fall at 1 s.
    for (int i = 0; i < frames; ++i) {
        // The first colour value runs from 40 to 139 and then starts over, so it stays within a
        // byte and neighbouring frames differ.
        appendWaiting(w, solidFrame(w_, h_, static_cast<uint8_t>(40 + i % 100), 90, 160, MediaTime(i, 30)));
        if (audio) appendWaiting(w, sineBuffer(i * 1600, 1600, 0.25f, MediaTime(i * 1600, 48000)));
    }
}

// Searches the whole file as bytes, so a match may lie in the media data as well as in the index.
// The text an encoder leaves in its bitstream is found this way.
bool fileContains(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return data.find(needle) != std::string::npos;
}

// The creator of the first ProRes frame: its header follows the frame's "icpf" mark.
std::string frameCreator(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Counting from the mark, four bytes are the mark itself, two the header's size and two its
    // version, so the creator fills bytes 8 to 11.
    const size_t at = data.find("icpf");
    // Gives an empty string when there is no mark or the file ends before the creator does; at +
    // 12 is the first position after those four bytes.
    return at == std::string::npos || at + 12 > data.size() ? "" : data.substr(at + 8, 4);
}

// What one codec's take must look like. The names are compared as text with the values probeStream
// reports, so they have to be spelled as the probe spells them. A null creator skips the frame
// header check, and an empty encoderSettings list checks nothing.
struct FormatCase {
    MovieVideoCodec codec;
    const char* codecName;
    const char* tag;
    const char* pixFmt;
    const char* profile;
    const char* creator;  // named in each frame's header, when the format has one
    // In the encoder's own record of its settings: the average rate and its cap reached it.
    std::vector<std::string> encoderSettings;
};

// GoogleTest finds this overload by argument type and prints the codec's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.codecName; }

class MovieFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MovieFormatTest, WritesATaggedOrdinaryMovieWhoseLastFrameKeepsItsDuration) {
    const FormatCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("take.mov");
    auto writer = startedWriter(path, c.codec, 320, 240, true);
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    feed(*writer, 320, 240, 90, true);
    // Marking the inputs finished first is one way to end a take. Other tests here call
    // finishWritingAndWait without it and expect the same completed status.
    writer->markVideoFinished();
    writer->markAudioFinished();
    MovieWriterFinish done = writer->finishWritingAndWait();
    ASSERT_EQ(done.status, MovieWriterStatus::completed) << (done.error ? done.error->message : "");
    // The dereference after << is evaluated only if the expectation fails, which is exactly when a
    // warning exists.
    EXPECT_FALSE(done.warning.has_value()) << *done.warning;

    auto v = probeStream(path, "v:0");
    EXPECT_EQ(v["codec_name"], c.codecName);
    EXPECT_EQ(v["codec_tag_string"], c.tag);
    EXPECT_EQ(v["pix_fmt"], c.pixFmt);
    EXPECT_EQ(v["profile"], c.profile);
    for (const std::string& setting : c.encoderSettings) EXPECT_TRUE(fileContains(path, setting)) << setting;
    // H.264 passes null here; the ProRes case names the creator expected in its frame header.
    if (c.creator) {
        EXPECT_EQ(frameCreator(path), c.creator);
    }
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["width"], "320");
    EXPECT_EQ(v["height"], "240");
    EXPECT_EQ(v["nb_read_packets"], "90");
    EXPECT_NEAR(std::stod(v["duration"]), 3.0, 1e-3);  // 90 frames of 1/30 s, the last one included
    // The container's colour atom and the bitstream's own tags.
    EXPECT_TRUE(fileContains(path, "colrnclc"));
    // The stream values above can come from the container alone, so a frame is probed too.
    auto f = probeFirstFrame(path);
    EXPECT_EQ(f["color_primaries"], "bt709");
    EXPECT_EQ(f["color_transfer"], "bt709");
    EXPECT_EQ(f["color_space"], "bt709");
    EXPECT_EQ(f["color_range"], "tv");
    // Finished as an ordinary movie: the media data and one index after it, no fragments.
    EXPECT_EQ(testing::topLevelTypes(path), "ftyp mdat moov");

    auto a = probeStream(path, "a:0");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], "2");
    // AAC codes 1024 samples to a packet, about 21 ms at 48 kHz, so the track need not end exactly
    // on 3 s. The tolerance leaves room for about two packets; the picture is held to a
    // millisecond.
    EXPECT_NEAR(std::stod(a["duration"]), 3.0, 0.05);

    // The same file must also be understood by the project's own reader, with the frame count,
    // durations and colour that the probe reported.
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

// The H.264 figures follow from settingsFor at 320x240: 345600 bits a second shows as 345 kbit,
// the cap of 518 is one and a half times the rate and the buffer of 691 is twice it. The spaces
// around each setting keep 345 from matching a longer number such as 3450.
INSTANTIATE_TEST_SUITE_P(Formats, MovieFormatTest,
                         ::testing::Values(FormatCase{MovieVideoCodec::h264, "h264", "avc1", "yuv420p", "High", nullptr,
                                                      {" rc=abr ", " bitrate=345 ", " vbv_maxrate=518 ", " vbv_bufsize=691 "}},
                                           FormatCase{MovieVideoCodec::proRes422, "prores", "apcn", "yuv422p10le", "Standard", "apl0", {}}),
                         [](const auto& info) { return std::string(info.param.codecName); });


class ColourChartTest : public ::testing::TestWithParam<MovieVideoCodec> {};

// Draws sixteen flat patches in a four by four grid, records them without sound and compares the
// first frame read back with the values drawn. An error in the colour matrix or range on either
// the writing or the reading side would shift whole patches by more than the four levels allowed
// for rounding and compression.
TEST_P(ColourChartTest, PatchesComeBackWithinFourLevels) {
    // Ten greys from black to white, then six colours, each given as red, green, blue. The greys
    // show errors in range and transfer, the colours errors in the matrix.
    const uint8_t patches[16][3] = {{0, 0, 0},       {16, 16, 16},    {32, 32, 32},    {64, 64, 64},
                                    {96, 96, 96},    {128, 128, 128}, {160, 160, 160}, {192, 192, 192},
                                    {224, 224, 224}, {255, 255, 255}, {190, 135, 110}, {145, 96, 39},
                                    {200, 50, 50},   {50, 180, 70},   {40, 80, 200},   {40, 180, 180}};
    const int W = 768, H = 512;
    PixelBufferRef chart = PixelBuffer::create(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            // Each patch is 192 wide and 128 high. Pixel (400, 300) lies in column 2 of row 2, so
            // it takes patch 4 * 2 + 2 = 10.
            const uint8_t* c = patches[4 * (y / 128) + x / 192];
            uint8_t* p = chart->pixel(x, y);
            // Pixels are stored as blue, green, red, alpha, so the red, green, blue triple goes in
            // reversed. The comparison below undoes this with got[2 - ch].
            p[0] = c[2];
            p[1] = c[1];
            p[2] = c[0];
            p[3] = 255;
        }
    }
    TempFolder dir;
    const std::string path = dir.file("chart.mov");
    auto writer = startedWriter(path, GetParam(), W, H, false);
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    // The ten samples share one pixel buffer and differ only in their time, which has to rise from
    // frame to frame.
    for (int i = 0; i < 10; ++i) appendWaiting(*writer, SampleBuffer::makeVideo(chart, MediaTime(i, 30)));
    ASSERT_EQ(writer->finishWritingAndWait().status, MovieWriterStatus::completed);

    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    EXPECT_FALSE((*reader)->audioTrack());
    auto frame = (*reader)->nextVideoFrame();
    ASSERT_TRUE(frame);
    int worst = 0;
    for (int k = 0; k < 16; ++k) {
        // Reads the centre of each patch, away from edges where halved chroma resolution mixes
        // neighbouring colours. Patch 10 is read at (480, 320).
        const uint8_t* got = frame->pixels->pixel(192 * (k % 4) + 96, 128 * (k / 4) + 64);
        for (int ch = 0; ch < 3; ++ch) {
            int err = std::abs(int(got[2 - ch]) - int(patches[k][ch]));
            EXPECT_LE(err, 4) << "patch " << k << " channel " << ch;
            worst = std::max(worst, err);
        }
        EXPECT_EQ(got[3], 255);
    }
    // Stores the largest error in the test report, so a drift towards the limit can be seen while
    // the test still passes.
    RecordProperty("maxRGBError", worst);
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourChartTest, ::testing::Values(MovieVideoCodec::h264, MovieVideoCodec::proRes422),
                         [](const auto& info) { return std::string(info.param == MovieVideoCodec::h264 ? "h264" : "prores"); });

// A buffer that claims more frames than its planes hold must be refused on append, since encoding
// it would read past the end of the planes.
TEST(MovieWriterTest, RefusesAudioWhosePlanesAreShorterThanItsFrameCount) {
    testing::TempFolder dir;
    auto made = MovieWriter::create(dir.file("short.mov"));
    ASSERT_TRUE(made.ok());
    auto w = std::move(made.value());
    MovieVideoSettings v;
    v.width = 64;
    v.height = 48;
    v.averageBitRate = 100000;
    ASSERT_TRUE(w->addVideoInput(v).ok());
    ASSERT_TRUE(w->addAudioInput(MovieAudioSettings{}).ok());
    ASSERT_TRUE(w->startWriting());
    w->startSession(MediaTime::zero());
    AudioPayload p;
    p.format = AudioFormat::float32(48000, 2, false);  // the encoder's own format: no converter runs
    p.frameCount = 4800;
    // Each of the two planes gets 16 bytes, room for four float samples, while 4800 frames would
    // need 19200 bytes in each plane.
    p.planes.assign(2, std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(w->appendAudio(SampleBuffer::makeAudio(p, MediaTime::zero())));
    w->finishWritingAndWait();
}

TEST(MovieWriterTest, CreatesTheFileExclusively) {
    TempFolder dir;
    const std::string path = dir.file("taken.mov");
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the writer tries to take the name.
        std::ofstream(path) << "keep me";
    }
    auto made = MovieWriter::create(path);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, EEXIST);
    // Reading the text back shows that the refused create neither emptied nor replaced the
    // existing file.
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");

    auto fresh = MovieWriter::create(dir.file("new.mov"));
    ASSERT_TRUE(fresh.ok());
    struct stat st;
    EXPECT_EQ(stat(dir.file("new.mov").c_str(), &st), 0);  // made at once, before any input
    fresh.value().reset();
    EXPECT_NE(stat(dir.file("new.mov").c_str(), &st), 0);  // a writer never started leaves nothing
}

// Takes are the user's files: finished or kept from a writer that never finished, they get the
// mode the umask gives an ordinary file, never a private temporary file's 0600.
class TakeModeTest : public ::testing::TestWithParam<std::pair<mode_t, mode_t>> {};

// Records one take that is finished and one whose writer is destroyed without finishing, and
// expects both files to have the mode the umask allows.
TEST_P(TakeModeTest, FinishedAndKeptTakesGetTheUmasksOrdinaryMode) {
    const auto [mask, expected] = GetParam();
    // The umask belongs to the whole process. It is set before any of this test's files exist, so
    // it governs both takes.
    const mode_t old = umask(mask);
    TempFolder dir;
    for (const bool finished : {true, false}) {
        const std::string path = dir.file(finished ? "finished.mov" : "kept.mov");
        {
            // The inner scope matters: the writer is destroyed at its end, before the file is
            // examined. For the second take that destruction is the only thing that ends the
            // recording.
            auto writer = startedWriter(path, MovieVideoCodec::h264, 64, 48, false);
            ASSERT_TRUE(writer);
            writer->startSession(MediaTime::zero());
            feed(*writer, 64, 48, 10, false);
            if (finished) {
                ASSERT_EQ(writer->finishWritingAndWait().status, MovieWriterStatus::completed);
            }
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Masking with 07777 keeps the set-id and sticky bits in the comparison, so they have to
        // be clear as well.
        EXPECT_EQ(st.st_mode & 07777, expected) << (finished ? "finished" : "kept") << " under umask 0" << std::oct << mask;
    }
    umask(old);
}

// Each expected mode is 0666 without the bits of the mask: 0666 less 027 leaves 0640.
INSTANTIATE_TEST_SUITE_P(Umasks, TakeModeTest,
                         ::testing::Values(std::pair<mode_t, mode_t>{022, 0644}, std::pair<mode_t, mode_t>{027, 0640},
                                           std::pair<mode_t, mode_t>{002, 0664}));

// Offers frames that each break one rule between frames that are accepted, so a refusal must also
// leave the writer able to go on.
TEST(MovieWriterTest, RefusesFramesOfAnotherSizeBeforeTheSessionOrNotIncreasing) {
    TempFolder dir;
    auto writer = startedWriter(dir.file("rules.mov"), MovieVideoCodec::h264, 64, 48, false);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(1, 1))));  // no session yet
    writer->startSession(MediaTime(10, 1));
    EXPECT_FALSE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(9, 1))));   // before the session
    EXPECT_FALSE(writer->appendVideo(solidFrame(32, 48, 1, 2, 3, MediaTime(10, 1))));  // wrong size
    // The same time as the wrongly sized frame just before it, now accepted: a refused frame does
    // not use up its time.
    EXPECT_TRUE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(10, 1))));
    EXPECT_FALSE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(10, 1))));  // same time
    // 299/30 is about 9.97 s, before the frame already taken at 10 s. The next line's 301/30 is
    // about 10.03 s and so is accepted, which also shows that times in different scales are
    // compared by value.
    EXPECT_FALSE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(299, 30))));
    EXPECT_TRUE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(301, 30))));
    EXPECT_FALSE(writer->appendAudio(sineBuffer(0, 100, 0.1f, MediaTime(10, 1))));  // no audio input
    writer->markVideoFinished();
    // 11 s would be a valid next time, so the refusal here comes from the input having been marked
    // finished.
    EXPECT_FALSE(writer->appendVideo(solidFrame(64, 48, 1, 2, 3, MediaTime(11, 1))));
    MovieWriterFinish done = writer->finishWritingAndWait();
    EXPECT_EQ(done.status, MovieWriterStatus::completed);
    EXPECT_EQ(writer->writtenVideoFrames(), 2);
    EXPECT_EQ(probeStream(writer->path(), "v:0")["nb_read_packets"], "2");
}

// Frames offered faster than the encoder takes them: the queue is bounded, a frame that finds it
// full is refused and counted, and only the frames it took are in the movie.
TEST(MovieWriterTest, AFullQueueRefusesFramesAndNeverWritesThemLater) {
    TempFolder dir;
    auto writer = startedWriter(dir.file("busy.mov"), MovieVideoCodec::proRes422, 1920, 1080, false);
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    std::vector<SampleBufferRef> frames;
    // The frames are drawn before the first is offered, so drawing does not slow the loop below
    // and give the encoder time to keep up.
    for (int i = 0; i < 40; ++i) frames.push_back(solidFrame(1920, 1080, static_cast<uint8_t>(i), 90, 160, MediaTime(i, 30)));
    int accepted = 0, refused = 0, refusedWhileReady = 0;
    for (const SampleBufferRef& f : frames) {
        // Readiness is read just before the append. This loop is the only producer, so the queue
        // can only get emptier between the two calls, and a frame offered after a true answer must
        // be taken.
        const bool ready = writer->isReadyForMoreVideo();
        if (writer->appendVideo(f)) {
            ++accepted;
        } else {
            ++refused;
            refusedWhileReady += ready ? 1 : 0;
        }
    }
    // An empty queue takes at least its capacity before it can refuse, whatever the encoder's
    // speed.
    EXPECT_GE(accepted, MovieWriter::kVideoQueueCapacity);
    EXPECT_GT(refused, 0);
    // A refusal is only ever for want of room, and room once offered stays until it is used.
    EXPECT_EQ(writer->notReadyVideoDrops(), refused);
    EXPECT_EQ(refusedWhileReady, 0);
    ASSERT_EQ(writer->finishWritingAndWait().status, MovieWriterStatus::completed);
    // The writer's own count and the packets in the file must both equal the accepted frames; a
    // refused frame that was written later would raise them.
    EXPECT_EQ(writer->writtenVideoFrames(), accepted);
    EXPECT_EQ(probeStream(writer->path(), "v:0")["nb_read_packets"], std::to_string(accepted));
}

// Audio is laid on one continuous timeline: a gap in the stamps becomes silence, an overlap is
// trimmed, and small jitter is ignored.
TEST(MovieWriterTest, AudioTimelineStaysContinuous) {
    // `at` counts the samples the finished track should hold: 48000 from the first loop, 48000 for
    // the gap, 48000 from the second loop and 800 from the overlapping buffer, 144800 in all or
    // about 3.017 s.
    TempFolder dir;
    const std::string path = dir.file("audio.mov");
    auto writer = startedWriter(path, MovieVideoCodec::h264, 64, 48, true);
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    appendWaiting(*writer, solidFrame(64, 48, 1, 2, 3, MediaTime::zero()));
    int64_t at = 0;
    // The samples themselves are continuous, while their stamps run 0, 40 or 80 samples late, at
    // most 1.7 ms. Such small offsets must not add silence or cut sound.
    for (int i = 0; i < 30; ++i, at += 1600) appendWaiting(*writer, sineBuffer(at, 1600, 0.2f, MediaTime(at + (i % 3) * 40, 48000)));
    at += 48000;  // a one-second gap
    for (int i = 0; i < 30; ++i, at += 1600) appendWaiting(*writer, sineBuffer(at, 1600, 0.2f, MediaTime(at, 48000)));
    // A buffer half over the last one: only its new half counts.
    appendWaiting(*writer, sineBuffer(at - 800, 1600, 0.2f, MediaTime(at - 800, 48000)));
    at += 800;
    // The last frame starts 1/30 s before the sound ends, so with a duration of one frame the
    // picture ends at the same moment as the sound.
    appendWaiting(*writer, solidFrame(64, 48, 1, 2, 3, MediaTime(at, 48000) - MediaTime(1, 30)));
    ASSERT_EQ(writer->finishWritingAndWait().status, MovieWriterStatus::completed);
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE((*reader)->audioTrack());
    // The tolerance of 25 ms is a little over one AAC packet, far less than the one-second gap, so
    // a gap that was closed up instead of filled would fail here.
    EXPECT_NEAR((*reader)->audioTrack()->durationSeconds, at / 48000.0, 0.025);
    EXPECT_NEAR((*reader)->videoTrack()->durationSeconds, at / 48000.0, 1e-3);
}

// Sound the encoder refuses (a driver handing on NaN) leaves a hole: the take is kept, and
// finishing says what is missing instead of passing it for a clean take.
TEST(MovieWriterTest, SoundTheEncoderRefusesIsReportedAndTheTakeKept) {
    TempFolder dir;
    const std::string path = dir.file("refused.mov");
    auto writer = startedWriter(path, MovieVideoCodec::h264, 64, 48, true);
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    for (int i = 0; i < 30; ++i) {
        appendWaiting(*writer, solidFrame(64, 48, 10, 90, 160, MediaTime(i, 30)));
        SampleBufferRef sound = sineBuffer(i * 1600, 1600, 0.2f, MediaTime(i * 1600, 48000));
        if (i == 10) {
            // The cast removes const so the samples can be spoiled before the buffer is given to
            // the writer. One plane holds both channels interleaved, so 1600 frames are 3200
            // floats.
            auto* samples = reinterpret_cast<float*>(const_cast<uint8_t*>(sound->audio()->planes[0].data()));
            for (int k = 0; k < 3200; ++k) samples[k] = std::nanf("");
        }
        appendWaiting(*writer, sound);
    }
    MovieWriterFinish done = writer->finishWritingAndWait();
    // The status is completed even though sound was lost. The loss is told through the warning,
    // soundMissing and the writer's error, so a caller that looks at the status alone would not
    // notice it.
    ASSERT_EQ(done.status, MovieWriterStatus::completed);
    ASSERT_TRUE(done.warning.has_value());
    EXPECT_EQ(*done.warning, "Part of the sound could not be encoded and is missing from the take.");
    EXPECT_TRUE(done.soundMissing);
    EXPECT_EQ(done.missingVideoFrames, 0);
    EXPECT_TRUE(writer->error().has_value());
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ((*reader)->videoTrack()->frameCount, 30);
}

// Whichever track starts later keeps its own times: sound that starts after the picture is
// preceded by silence, and a picture that starts after the sound is not moved to time zero.
struct LateStartCase {
    const char* name;
    int firstVideoFrame;
    int firstAudioFrame;  // in video frames
};

void PrintTo(const LateStartCase& c, std::ostream* os) { *os << c.name; }

class LateStartTest : public ::testing::TestWithParam<LateStartCase> {};

// Feeds 150 frame slots, 5 s, and leaves out one track until its first slot. Every sample keeps
// the time of its slot, so the late track's first sample is stamped later than zero.
TEST_P(LateStartTest, TheLaterTrackKeepsItsOwnTimes) {
    const LateStartCase c = GetParam();
    TempFolder dir;
    const std::string path = dir.file("late.mov");
    auto writer = startedWriter(path, MovieVideoCodec::h264, 320, 576, true);  // tall: x264 holds frames back
    ASSERT_TRUE(writer);
    writer->startSession(MediaTime::zero());
    for (int i = 0; i < 150; ++i) {
        // With firstAudioFrame at 15 the first buffer is stamped 24000/48000, which is 0.5 s.
        if (i >= c.firstAudioFrame) appendWaiting(*writer, sineBuffer(int64_t(i) * 1600, 1600, 0.2f, MediaTime(int64_t(i) * 1600, 48000)));
        if (i >= c.firstVideoFrame) appendWaiting(*writer, solidFrame(320, 576, uint8_t(40 + i % 100), 90, 160, MediaTime(i, 30)));
    }
    ASSERT_EQ(writer->finishWritingAndWait().status, MovieWriterStatus::completed);
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ((*reader)->videoTrack()->frameCount, 150 - c.firstVideoFrame);
    ASSERT_TRUE((*reader)->audioTrack());
    // The sound must measure the full 5 s even when it started late, so the silence before it
    // counts as part of the track.
    EXPECT_NEAR((*reader)->audioTrack()->durationSeconds, 5.0, 0.05);
    // Counting starts at the first frame that was fed. In the pictureLater case the first frame
    // read must be at 15/30 = 0.5 s; a track moved to zero would fail on it.
    int i = c.firstVideoFrame;
    while (auto frame = (*reader)->nextVideoFrame()) {
        EXPECT_NEAR(frame->presentationTime.seconds(), i / 30.0, 1e-3) << "frame " << i;
        ++i;
    }
    EXPECT_EQ(i, 150);
}

// Slot 15 starts the later track after half a second, and slot 60 starts the sound after two
// seconds.
INSTANTIATE_TEST_SUITE_P(Order, LateStartTest,
                         ::testing::Values(LateStartCase{"soundLater", 0, 15}, LateStartCase{"pictureLater", 15, 0},
                                           // after the first fragment, whose header declared no sound
                                           LateStartCase{"soundAfterTheFirstFragment", 0, 60}),
                         [](const auto& info) { return std::string(info.param.name); });


// The take's folder deleted, replaced, made again or moved while recording: the open movie is
// finished all the same and kept where the user can find it, or, when nowhere will take it,
// the take fails saying the movie was lost, never that it was saved.
struct FolderFateCase {
    // One mishap and its expected outcome. The happen function runs between the two halves of the
    // recording. When status is failed, the test returns before it looks at place or keptAt, so
    // their values do not matter there.
    const char* name;
    // What happens to the folder `takes` in `dir` half-way through; `rescue` may be changed.
    std::function<void(const std::string& dir, std::string& rescue)> happen;
    MovieWriterStatus status;
    MovieWriterPlace place;
    const char* keptAt;  // relative to `dir`
};

void PrintTo(const FolderFateCase& c, std::ostream* os) { *os << c.name; }

class FolderFateTest : public ::testing::TestWithParam<FolderFateCase> {};

TEST_P(FolderFateTest, TheTakeIsKeptWhereTheUserCanFindItOrSaidToBeLost) {
    const FolderFateCase c = GetParam();
    TempFolder dir;
    const std::string folder = dir.file("takes");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/take.mov";
    auto writer = startedWriter(path, MovieVideoCodec::h264, 320, 240, true);
    ASSERT_TRUE(writer);
    // Just a path: the test does not create this folder, so the cases that expect the take in
    // Rescue also need the writer to make it.
    std::string rescue = dir.file("Rescue");
    writer->startSession(MediaTime::zero());
    feed(*writer, 320, 240, 30, true);
    c.happen(dir.path(), rescue);
    // The second half is written out here because feed starts again from time zero, and frames
    // that go back in time are refused.
    for (int i = 30; i < 60; ++i) {
        appendWaiting(*writer, solidFrame(320, 240, static_cast<uint8_t>(40 + i), 90, 160, MediaTime(i, 30)));
        appendWaiting(*writer, sineBuffer(i * 1600, 1600, 0.25f, MediaTime(i * 1600, 48000)));
    }
    // Set after the mishap, which may have changed the path, and before finishing, when the place
    // for the take is decided.
    writer->rescueFolder = rescue;
    MovieWriterFinish done = writer->finishWritingAndWait();
    ASSERT_EQ(done.status, c.status) << (done.error ? done.error->message : "");
    if (c.status == MovieWriterStatus::failed) {
        ASSERT_TRUE(done.error);
        // rfind with position 0 tests that the message starts with this text. What follows the
        // bracket is the reason, which is left open.
        EXPECT_EQ(done.error->message.rfind("The movie was lost: its folder was deleted while recording, and it could not be kept anywhere else (", 0), 0u)
            << done.error->message;
        return;
    }
    EXPECT_EQ(done.place, c.place);
    EXPECT_EQ(done.path, dir.file(c.keptAt));
    EXPECT_EQ(probeStream(done.path, "v:0")["nb_read_packets"], "60");
    EXPECT_EQ(testing::topLevelTypes(done.path), "ftyp mdat moov");
    EXPECT_EQ(testing::decodeErrors(done.path), "");
    struct stat st;
    ASSERT_EQ(stat(done.path.c_str(), &st), 0);
    // The umask can be read only by setting it, so the lambda sets zero and puts the old value
    // back at once. With 022 the expected mode is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }());
}

// The expected places show an order of preference: a folder that was moved is followed, a folder
// that exists again under the old path is used, and otherwise the take goes to the rescue folder.
// With that blocked too, the take must fail.
INSTANTIATE_TEST_SUITE_P(
    Fates, FolderFateTest,
    ::testing::Values(
        FolderFateCase{"deleted", [](const std::string& d, std::string&) { std::filesystem::remove_all(d + "/takes"); },
                       MovieWriterStatus::completed, MovieWriterPlace::keptElsewhere, "Rescue/take.mov"},
        FolderFateCase{"deletedAndMadeAgain",
                       [](const std::string& d, std::string&) {
                           std::filesystem::remove_all(d + "/takes");
                           std::filesystem::create_directory(d + "/takes");
                       },
                       MovieWriterStatus::completed, MovieWriterPlace::keptElsewhere, "takes/take.mov"},
        FolderFateCase{"madeAgainWithAnotherTakeOfItsName",
                       [](const std::string& d, std::string&) {
                           std::filesystem::remove_all(d + "/takes");
                           std::filesystem::create_directory(d + "/takes");
                           // The name is now taken by another file, which must not be overwritten,
                           // so the take is expected under the next name, take-2.mov.
                           std::ofstream(d + "/takes/take.mov") << "another take";
                       },
                       MovieWriterStatus::completed, MovieWriterPlace::keptElsewhere, "takes/take-2.mov"},
        FolderFateCase{"replacedByAFile",
                       [](const std::string& d, std::string&) {
                           std::filesystem::remove_all(d + "/takes");
                           // A plain file under the folder's name means nothing can be created
                           // below that path.
                           std::ofstream(d + "/takes") << "not a folder";
                       },
                       MovieWriterStatus::completed, MovieWriterPlace::keptElsewhere, "Rescue/take.mov"},
        FolderFateCase{"fileDeleted", [](const std::string& d, std::string&) { std::filesystem::remove(d + "/takes/take.mov"); },
                       MovieWriterStatus::completed, MovieWriterPlace::keptAgain, "takes/take.mov"},
        FolderFateCase{"moved", [](const std::string& d, std::string&) { std::filesystem::rename(d + "/takes", d + "/moved"); },
                       MovieWriterStatus::completed, MovieWriterPlace::moved, "moved/take.mov"},
        FolderFateCase{"deletedWithNowhereToGo",
                       [](const std::string& d, std::string& rescue) {
                           std::filesystem::remove_all(d + "/takes");
                           std::ofstream(d + "/blocked") << "a file, not a folder";
                           // The rescue path leads through a plain file, so no folder can be made
                           // there and the last resort fails as well.
                           rescue = d + "/blocked/Rescue";
                       },
                       MovieWriterStatus::failed, MovieWriterPlace::asCreated, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantory
