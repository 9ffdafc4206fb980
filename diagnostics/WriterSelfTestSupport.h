#pragma once
// Shared by the writer self-test's source files only.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "diagnostics/WriterSelfTest.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/Result.h"
#include "platform/core/SampleBuffer.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

namespace vantory::WriterSelfTestSupport {

enum class SelfTestError {
    videoColorRoundTripFailed,
    writerStartFailed,
    pixelBufferFailed,
    appendFailed,
    writerFailed,
    decodedFrameMissing,
    blackFrame,
    softwareZoomCropFailed,
    screenCameraCompositionFailed,
    cameraFrameStyleFailed,
    cameraPlacementFailed,
    screenLayoutModeFailed,
    transparentCornerFailed,
    screenStreamGeometryFailed,
    cameraFormatSelectionFailed,
    cameraOutputLimitFailed,
    lanczosUpscaleFailed,
    audioWriterInputFailed,
    audioSampleBufferFailed,
    audioAppendFailed,
    audioTrackMissing,
    pausedRetimeFailed,
    pausedFrameCountWrong,
    pausedDurationWrong,
    pausedTracksDesynced,
    writerStalled,
    audioMixWrongOutput,
    outputPathNotAFile,
};

// `detail` is the largest channel error of the colour round trip.
std::string description(SelfTestError error, int detail = 0);

// What ends the run; what() is the sentence of the failure line.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void raise(SelfTestError error, int detail = 0);
// The writer's own error when it has one, else the case.
[[noreturn]] void raise(const std::optional<Error>& writerError, SelfTestError fallback);
// Why an append was refused: the writer's error, or the write failure that stopped it taking more.
std::optional<Error> refusalOf(const MovieWriter& writer);

// Pictures and probes.
PixelBufferRef renderedBuffer(const Image& image, int width, int height);
struct Pixel {
    int red = 0, green = 0, blue = 0, alpha = 0;
};
// Column x, memory row y (row 0 is the top).
Pixel probe(const PixelBuffer& buffer, int x, int y);
std::string describe(const Pixel& p);       // "(12, 30, 228)"
std::string describe(const Rect& r);        // "(849.5, 0.0, 144.0, 239.4782608695652)"
std::string describeNumber(double value);   // shortest form, "144.0" for whole numbers

// Synthetic audio: a 440 Hz tone as mono 16-bit PCM, and constant stereo float system sound.
SampleBufferRef syntheticAudioSampleBuffer(int64_t startFrame, int frameCount, int32_t sampleRate);
SampleBufferRef syntheticSystemAudioBuffer(int64_t startFrame, int frameCount, float value);

enum class WriterInput { video, audio };
// Returns once the input takes more data; a writer that stops writing or an input that stays
// full for 10 seconds fails.
void waitForInput(WriterInput input, const MovieWriter& writer);
// Finishes the movie, waiting at most `seconds`; anything but a completed movie fails. A writer
// that does not answer in time is abandoned (its thread may still hold the file).
void finishWriting(std::unique_ptr<MovieWriter>& writer, double seconds);

// A movie read back: its tracks and, when asked, its first decoded frame.
struct ReadBack {
    std::optional<MovieVideoTrackInfo> video;
    std::optional<MovieAudioTrackInfo> audio;
    std::optional<DecodedFrame> firstFrame;
};
// Opens the movie on a helper thread and waits at most 30 seconds; an error or a time-out fails
// with the reader's error, else `decodedFrameMissing`.
ReadBack loadTracks(const std::string& path, bool decodeFirstFrame);
double decodedAverageLuma(const std::string& path);
bool assetContainsAudio(const std::string& path);

// A unique path in the temporary folder.
std::string temporaryMoviePath(const std::string& prefix);

// The checks, in the order the run calls them.
void verifySoftwareZoomCrop(const WriterSelfTest::Recipes& recipes);
void verifyScreenCameraComposition(const WriterSelfTest::Recipes& recipes);
void verifyCameraFrameStyles(const WriterSelfTest::Recipes& recipes);
void verifyCameraPlacement(const WriterSelfTest::Recipes& recipes);
void verifyScreenLayoutModes(const WriterSelfTest::Recipes& recipes);
void verifyTransparentSourceCorners(const WriterSelfTest::Recipes& recipes);
void verifyScreenStreamGeometry();
std::string verifyCameraFormatSelection();
std::string verifyVideoColorRoundTrip(VideoRecordingFormat format);
void verifyCameraOutputLimit();
void verifyLanczosUpscaling(const WriterSelfTest::Recipes& recipes);
std::string verifyPausedRecording(VideoRecordingFormat format);
std::string verifyAudioMixing();

}  // namespace vantory::WriterSelfTestSupport
