/*
 * Records a real movie for each video format from hand-made frames and sound, then reads it back
 * to check its length and frame spacing. One PauseClock decides for both tracks whether a sample
 * is written; kept samples are shifted by the clock's skipped time before they are appended. The
 * writer needs its inputs added before writing starts, and the session opened before the first
 * append.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine/PauseClock.h"
#include "engine/VideoEncoding.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

namespace vantory {
namespace {

SampleBufferRef frameAt(MediaTime pts, int i) {
    PixelBufferRef px = PixelBuffer::create(160, 120);
    // The first channel follows the frame number, wrapping to 0 at frame 256, so neighbouring
    // frames differ.
    px->fill(static_cast<uint8_t>(i), 80, 200, 255);
    return SampleBuffer::makeVideo(px, pts, MediaTime(1, 30));
}

SampleBufferRef audioAt(MediaTime pts, int frames) {
    AudioPayload a;
    a.format = AudioFormat::float32(48000, 2);
    a.frameCount = frames;
    // 8 bytes per frame: 2 channels of 4-byte floats in a single plane.
    a.planes.emplace_back(static_cast<size_t>(frames) * 8, 0);
    return SampleBuffer::makeAudio(std::move(a), pts);
}

// Capture times on the host clock, a pause of 5 s in the middle: the movie has no gap and its
// tracks stay together.
TEST(PausedTakeTest, FivePausedSecondsLeaveNoGap) {
    for (VideoRecordingFormat format : kAllVideoRecordingFormats) {
        // Process id and format in the name keep parallel runs and the loop's passes from sharing
        // a file.
        const std::string path = (std::filesystem::temp_directory_path() / ("vantory-paused-" + std::to_string(getpid()) + "-" +
                                                                             std::string(rawValue(format)) + ".mov"))
                                     .string();
        std::filesystem::remove(path);
        auto made = MovieWriter::create(path);
        ASSERT_TRUE(made.ok());
        auto& writer = *made.value();
        ASSERT_TRUE(writer.addVideoInput(VideoEncoding::writerSettings(160, 120, format)).ok());
        ASSERT_TRUE(writer.addAudioInput(MovieAudioSettings{}).ok());
        ASSERT_TRUE(writer.startWriting());

        PauseClock clock;
        bool started = false;
        int written = 0;
        const MediaTime base(5000, 1);  // the host clock's reading at the take's start
        for (int i = 0; i < 300; ++i) {
            if (i == 90) clock.isPaused = true;   // 3 s
            if (i == 240) clock.isPaused = false;  // 8 s
            const MediaTime capture = base + MediaTime(i, 30);
            // Frame and sound share a capture time. At i = 240 the frame closes the gap from 5003
            // s to 5008 s, and the sound after it must get the same 5 s without adding to it.
            for (int kind = 0; kind < 2; ++kind) {
                auto t = clock.writerTime(capture);
                if (!t) continue;
                if (!started) {
                    // The session starts at the first time let through, 5000 s, so the host
                    // clock's large reading does not become part of the movie's length.
                    writer.startSession(*t);
                    started = true;
                }
                // 1600 sound frames at 48 kHz last 1/30 s, one video frame, so the buffers join
                // without gaps.
                SampleBufferRef s = kind == 0 ? frameAt(capture, i) : audioAt(capture, 1600);
                // Samples are built with their capture time, so the shift is applied here; before
                // the pause skipped is zero and they pass as they are.
                if (clock.skipped > MediaTime::zero()) s = retimedSampleBuffer(s, clock.skipped);
                ASSERT_TRUE(s);
                if (kind == 0) {
                    while (!writer.isReadyForMoreVideo()) usleep(500);
                    ASSERT_TRUE(writer.appendVideo(s));
                    ++written;
                } else {
                    while (!writer.isReadyForMoreAudio()) usleep(500);
                    ASSERT_TRUE(writer.appendAudio(s));
                }
            }
        }
        ASSERT_EQ(writer.finishWritingAndWait().status, MovieWriterStatus::completed);
        // Of 300 frames, 90 to 239 fall in the pause, leaving 150, which is 5 s at 30 fps.
        EXPECT_EQ(written, 150);

        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader.ok()) << reader.error().message;
        ASSERT_TRUE((*reader)->videoTrack() && (*reader)->audioTrack());
        const double v = (*reader)->videoTrack()->durationSeconds;
        const double a = (*reader)->audioTrack()->durationSeconds;
        EXPECT_NEAR(v, 5.0, 1e-3) << title(format);
        EXPECT_NEAR(a, 5.0, 0.05) << title(format);
        EXPECT_LT(std::fabs(v - a), 0.1) << title(format);
        MediaTime last;
        int frames = 0;
        while (auto f = (*reader)->nextVideoFrame()) {
            // The first frame has no predecessor to compare with. An uncut pause would show
            // between frames 89 and 240 as a step of 151/30 s, about 5.03 s.
            if (last.isValid()) {
                EXPECT_NEAR((f->presentationTime - last).seconds(), 1.0 / 30, 1e-4) << "frame " << frames;
            }
            last = f->presentationTime;
            ++frames;
        }
        EXPECT_EQ(frames, 150);
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace vantory
