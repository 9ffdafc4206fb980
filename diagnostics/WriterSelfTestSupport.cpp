/*
 * Builds the synthetic pictures and audio for the writer checks, waits on a movie writer, and
 * reads finished movies back for measuring. Failures leave these helpers as a thrown Failure whose
 * text comes from the writer, the reader or the table in description. Callers wait for an input
 * before appending, finish the movie, and only then read it back. Finishing and reading deliver
 * their result through a shared Box, so the calling thread can give up after a time limit while
 * the other side is still working.
 */
#include "diagnostics/WriterSelfTestSupport.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/ResultLine.h"

namespace vantory::WriterSelfTestSupport {

// Only the colour round trip uses detail; for example, 12 gives "max RGB error 12/255". The switch
// has no default, so the last return serves only values outside the enumerators.
std::string description(SelfTestError error, int detail) {
    switch (error) {
        case SelfTestError::videoColorRoundTripFailed:
            return "video color changed after encode/decode: max RGB error " + std::to_string(detail) + "/255";
        case SelfTestError::writerStartFailed: return "writer start failed";
        case SelfTestError::pixelBufferFailed: return "pixel buffer allocation failed";
        case SelfTestError::appendFailed: return "pixel buffer append failed";
        case SelfTestError::writerFailed: return "writer failed";
        case SelfTestError::decodedFrameMissing: return "could not decode a frame from the output movie";
        case SelfTestError::blackFrame: return "decoded output frame is black";
        case SelfTestError::softwareZoomCropFailed:
            return "software zoom did not crop toward the center as expected, or did not clamp below 1×";
        case SelfTestError::screenCameraCompositionFailed: return "screen and camera picture-in-picture composition failed";
        case SelfTestError::cameraFrameStyleFailed:
            return "camera frame style (rectangle, circle, or cutout) did not render as expected";
        case SelfTestError::cameraPlacementFailed:
            return "hidden camera, dragged placement, overlay size, or screen panning did not render as expected";
        case SelfTestError::screenLayoutModeFailed: return "Fit, Fill, Blur, or crop alignment did not render as expected";
        case SelfTestError::transparentCornerFailed: return "a transparent source corner was not flattened onto the canvas backdrop";
        case SelfTestError::screenStreamGeometryFailed: return "screen stream dimensions did not preserve the selected content ratio";
        case SelfTestError::cameraFormatSelectionFailed:
            return "the camera format chosen was not the one that best survives the canvas crop";
        case SelfTestError::cameraOutputLimitFailed:
            return "camera output exceeded the effective source pixels or changed the canvas ratio";
        case SelfTestError::lanczosUpscaleFailed: return "magnification did not use the Lanczos kernel or introduced transparent edges";
        case SelfTestError::audioWriterInputFailed: return "audio writer input could not be added";
        case SelfTestError::audioSampleBufferFailed: return "could not create a synthetic audio sample buffer";
        case SelfTestError::audioAppendFailed: return "synthetic audio append failed";
        case SelfTestError::audioTrackMissing: return "encoded output is missing its audio track";
        case SelfTestError::pausedRetimeFailed: return "could not retime a sample buffer across a pause";
        case SelfTestError::pausedFrameCountWrong: return "frames written across a pause did not match the unpaused stretches";
        case SelfTestError::pausedDurationWrong: return "a paused recording kept the paused time in the file instead of closing the gap";
        case SelfTestError::pausedTracksDesynced: return "video and audio drifted apart across a pause";
        case SelfTestError::writerStalled: return "an asset writer input stopped accepting data";
        case SelfTestError::audioMixWrongOutput: return "the audio mixer produced output that does not match its inputs";
        case SelfTestError::outputPathNotAFile: return "the output path is not a regular file; nothing was removed";
    }
    return "self-test failed";
}

void raise(SelfTestError error, int detail) { throw Failure(description(error, detail)); }

// The writer's own error wins over a recorded write failure. An empty result means neither exists,
// and the raise overload that takes an optional error then uses its fallback.
std::optional<Error> refusalOf(const MovieWriter& writer) {
    if (auto error = writer.error()) return error;
    return writer.writeFailure();
}

void raise(const std::optional<Error>& writerError, SelfTestError fallback) {
    // An error with an empty message counts as no error, so the failure line always says
    // something.
    if (writerError && !writerError->message.empty()) throw Failure(writerError->message);
    raise(fallback);
}

PixelBufferRef renderedBuffer(const Image& image, int width, int height) {
    PixelBufferRef buffer = PixelBuffer::create(width, height);
    // Rendering writes into the buffer's memory, so a buffer without data has to fail before that.
    if (!buffer || !buffer->data()) raise(SelfTestError::pixelBufferFailed);
    image.render(*buffer);
    return buffer;
}

Pixel probe(const PixelBuffer& buffer, int x, int y) {
    // The bounds are tested before the pixel address is formed. Since raise does not return,
    // nothing below runs for a point outside the picture.
    if (!buffer.data() || x < 0 || y < 0 || x >= buffer.width() || y >= buffer.height()) raise(SelfTestError::pixelBufferFailed);
    const uint8_t* p = buffer.pixel(x, y);
    // Bytes lie in memory as blue, green, red, alpha. Bytes 228, 30, 12, 255 therefore become red
    // 12, green 30, blue 228, alpha 255.
    return {p[2], p[1], p[0], p[3]};
}

std::string describe(const Pixel& p) {
    return "(" + std::to_string(p.red) + ", " + std::to_string(p.green) + ", " + std::to_string(p.blue) + ")";
}

std::string describeNumber(double value) {
    std::string s = formatDouble(value);
    // A finite value written with neither a point nor an exponent gets ".0", so "144" becomes
    // "144.0". The finite test keeps infinity and NaN from gaining a suffix.
    if (std::isfinite(value) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string describe(const Rect& r) {
    return "(" + describeNumber(r.x) + ", " + describeNumber(r.y) + ", " + describeNumber(r.width) + ", " +
           describeNumber(r.height) + ")";
}

// The phase comes from the absolute frame number, not from the position in this buffer. Buffers
// whose startFrame continues the previous one therefore join without a jump in the tone.
SampleBufferRef syntheticAudioSampleBuffer(int64_t startFrame, int frameCount, int32_t sampleRate) {
    // A negative count would turn into a huge size in the allocation below, and the rate is a
    // divisor. A count of zero passes this test.
    if (frameCount < 0 || sampleRate <= 0) raise(SelfTestError::audioSampleBufferFailed);
    std::vector<uint8_t> bytes(size_t(frameCount) * 2);
    for (int n = 0; n < frameCount; ++n) {
        double v = std::sin(2 * M_PI * 440 * double(startFrame + n) / sampleRate) * 8000;
        // The fraction is cut toward zero. At 48000 Hz, frame 1 gives about 460.5 and is stored as
        // 460; the peak of 8000 stays well inside 16 bits.
        int16_t s = static_cast<int16_t>(std::trunc(v));
        std::memcpy(bytes.data() + size_t(n) * 2, &s, 2);
    }
    AudioPayload payload{AudioFormat::int16(sampleRate, 1), frameCount, {std::move(bytes)}};
    SampleBufferRef buffer = SampleBuffer::makeAudio(std::move(payload), MediaTime(startFrame, sampleRate));
    if (!buffer) raise(SelfTestError::audioSampleBufferFailed);
    return buffer;
}

SampleBufferRef syntheticSystemAudioBuffer(int64_t startFrame, int frameCount, float value) {
    if (frameCount < 0) raise(SelfTestError::audioSampleBufferFailed);
    // Two interleaved samples per frame hold the same value, so 480 frames make 960 floats and
    // 3840 bytes.
    std::vector<float> samples(size_t(frameCount) * 2, value);
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    AudioPayload payload{AudioFormat::float32(48000, 2), frameCount, {std::move(bytes)}};
    SampleBufferRef buffer = SampleBuffer::makeAudio(std::move(payload), MediaTime(startFrame, 48000));
    if (!buffer) raise(SelfTestError::audioSampleBufferFailed);
    return buffer;
}

void waitForInput(WriterInput input, const MovieWriter& writer) {
    auto ready = [&] { return input == WriterInput::video ? writer.isReadyForMoreVideo() : writer.isReadyForMoreAudio(); };
    // A steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    if (ready()) return;
    for (;;) {
        // Checked in each round so that a writer that has stopped ends the wait at once with its
        // own error, not at the deadline as a stall.
        if (writer.status() != MovieWriterStatus::writing) raise(writer.error(), SelfTestError::writerFailed);
        // A write failure is asked for separately because the status can still read as writing
        // when this point is reached.
        if (auto failure = writer.writeFailure()) raise(failure, SelfTestError::writerFailed);
        if (std::chrono::steady_clock::now() >= deadline) raise(SelfTestError::writerStalled);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (ready()) return;
    }
}

namespace {

// Carries a result from a helper thread to the thread that waits for it; whoever lets go last
// frees it, so a waiter that gives up leaves the helper a valid place for its late answer.
template <class T>
struct Box {
    // Guards result, which one thread fills and another empties.
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> result;

    void put(T value) {
        {
            // The inner scope releases the lock before the notification, so the woken thread need
            // not wait for it again.
            std::lock_guard<std::mutex> lock(mutex);
            result = std::move(value);
        }
        cv.notify_all();
    }
    // Returns an empty optional on time-out. The predicate also covers a value put before the wait
    // began, and wake-ups without a value. The value is moved out, so a box is good for one
    // successful take.
    std::optional<T> take(double seconds) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return result.has_value(); });
        return std::move(result);
    }
};

}  // namespace

// On success the caller still owns the writer; after a time-out its pointer is null.
void finishWriting(std::unique_ptr<MovieWriter>& writer, double seconds) {
    auto box = std::make_shared<Box<MovieWriterFinish>>();
    // The callback holds its own reference to the box, so a late answer has somewhere to go after
    // this function has thrown.
    writer->finishWriting([box](MovieWriterFinish finish) { box->put(std::move(finish)); });
    std::optional<MovieWriterFinish> finish = box->take(seconds);
    if (!finish) {
        // The error must be read before release, which empties the pointer.
        std::optional<Error> error = writer->error();
        // Destroying a writer that is still finishing would wait for it.
        (void)writer.release();
        raise(error, SelfTestError::writerFailed);
    }
    // The error delivered with the result is preferred; the writer is asked only when there is
    // none.
    if (finish->status != MovieWriterStatus::completed) raise(finish->error ? finish->error : writer->error(), SelfTestError::writerFailed);
    // A movie cut short by a write error, or left fragmented, is not the movie the check wrote.
    if (finish->warning) throw Failure(*finish->warning);
}

ReadBack loadTracks(const std::string& path, bool decodeFirstFrame) {
    using Answer = Result<ReadBack>;
    auto box = std::make_shared<Box<Answer>>();
    // The detached thread can outlive this call, so it captures the path and the box by value and
    // touches nothing on the caller's stack.
    std::thread([box, path, decodeFirstFrame] {
        Result<std::unique_ptr<MovieReader>> reader = MovieReader::open(path);
        if (!reader) {
            // Failure is answered through the box too, so the waiter learns of it without sitting
            // out the time limit.
            box->put(Answer(reader.error()));
            return;
        }
        ReadBack back{(*reader)->videoTrack(), (*reader)->audioTrack(), std::nullopt};
        // Without a video track the frame stays empty and this still counts as success, so callers
        // that need a picture must check for it.
        if (decodeFirstFrame && back.video) back.firstFrame = (*reader)->posterFrame();
        box->put(Answer(std::move(back)));
    }).detach();
    std::optional<Answer> answer = box->take(30);
    if (!answer) raise(SelfTestError::decodedFrameMissing);
    if (!answer->ok()) raise(answer->error(), SelfTestError::decodedFrameMissing);
    return std::move(answer->value());
}

// Gives a brightness from 0 for black to 1 for white: the plain mean of the three colour bytes,
// without weighting the channels.
double decodedAverageLuma(const std::string& path) {
    ReadBack back = loadTracks(path, true);
    if (!back.video || !back.firstFrame || !back.firstFrame->pixels || !back.firstFrame->pixels->data())
        raise(SelfTestError::decodedFrameMissing);
    const PixelBuffer& frame = *back.firstFrame->pixels;
    // Samples a coarse grid. A 1920 by 1080 frame gets steps of 30 and 16, so 64 columns by 68
    // rows; the minimum of 1 keeps the loops moving on sides under 64 pixels.
    const int stepX = std::max(1, frame.width() / 64), stepY = std::max(1, frame.height() / 64);
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < frame.height(); y += stepY)
        for (int x = 0; x < frame.width(); x += stepX) {
            const uint8_t* p = frame.pixel(x, y);
            // 765 is three times 255. Bytes 30, 60 and 90 add 180/765, about 0.235.
            sum += (p[0] + p[1] + p[2]) / 765.0;
            ++count;
        }
    return count > 0 ? sum / double(count) : 0;
}

// A movie that cannot be opened, or not in time, counts as having no audio; the reason is dropped.
bool assetContainsAudio(const std::string& path) {
    try {
        return loadTracks(path, false).audio.has_value();
    } catch (const Failure&) {
        return false;
    }
}

std::string temporaryMoviePath(const std::string& prefix) {
    std::error_code ec;
    // The error-code form reports a missing temporary folder without throwing, which lets the
    // fallback apply. Only a path is built; no file is created.
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    return (folder / (prefix + makeUuidString() + ".mov")).string();
}

}  // namespace vantory::WriterSelfTestSupport
