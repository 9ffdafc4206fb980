// The writer self-test's encoder colour, pause and audio-mixing checks.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "diagnostics/WriterSelfTestSupport.h"
#include "engine/AudioMixer.h"
#include "engine/PauseClock.h"
#include "engine/VideoEncoding.h"
#include "platform/core/ResultLine.h"

namespace vantory::WriterSelfTestSupport {

namespace {

// Removes a temporary movie when the check ends, however it ends.
struct RemovedAtEnd {
    std::string path;
    // Both checks declare this before their writer, so the writer is destroyed first and the file
    // is unlinked after it.
    ~RemovedAtEnd() { (void)::unlink(path.c_str()); }
};

struct Rgb {
    int red, green, blue;
};
// Ten greys from black to white show errors in brightness and range, and six colours show errors
// in the conversion between RGB and the encoded form.
constexpr Rgb kChart[16] = {{0, 0, 0},       {16, 16, 16},    {32, 32, 32},    {64, 64, 64},
                            {96, 96, 96},    {128, 128, 128}, {160, 160, 160}, {192, 192, 192},
                            {224, 224, 224}, {255, 255, 255}, {190, 135, 110}, {145, 96, 39},
                            {200, 50, 50},   {50, 180, 70},   {40, 80, 200},   {40, 180, 180}};

// Hands back a writer that is ready for appends, with its session open at time zero. Without audio
// settings the movie gets no sound track. Each refused step throws, so the caller need not test
// the result.
std::unique_ptr<MovieWriter> startedWriter(const std::string& path, const MovieVideoSettings& video,
                                           const std::optional<MovieAudioSettings>& audio) {
    Result<std::unique_ptr<MovieWriter>> created = MovieWriter::create(path);
    if (!created) raise(created.error(), SelfTestError::writerStartFailed);
    std::unique_ptr<MovieWriter> writer = std::move(created.value());
    if (!writer->addVideoInput(video)) raise(writer->error(), SelfTestError::writerStartFailed);
    if (audio && !writer->addAudioInput(*audio)) raise(writer->error(), SelfTestError::writerStartFailed);
    if (!writer->startWriting()) raise(writer->error(), SelfTestError::writerStartFailed);
    writer->startSession(MediaTime::zero());
    return writer;
}

}  // namespace

// Encodes one still chart for 30 frames, decodes the first frame and compares the centre of each
// patch with the colour that went in. The largest difference in a single channel is both the
// verdict and the reported text.
std::string verifyVideoColorRoundTrip(VideoRecordingFormat format) {
    // Four patches of 192 across and four of 128 down. They are large so that the centres stay
    // clear of colour bleeding at the patch edges.
    constexpr int w = 768, h = 512;
    PixelBufferRef chart = PixelBuffer::create(w, h);
    if (!chart) raise(SelfTestError::pixelBufferFailed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division finds the patch: x = 400, y = 300 gives 4 * 2 + 2 = 10, the entry
            // {190, 135, 110}.
            const Rgb& c = kChart[4 * (y / 128) + x / 192];
            uint8_t* p = chart->pixel(x, y);
            // The bytes of a pixel are stored blue, green, red, alpha.
            p[0] = uint8_t(c.blue), p[1] = uint8_t(c.green), p[2] = uint8_t(c.red), p[3] = 255;
        }
    PixelBufferRef frame = renderedBuffer(Image::fromPixelBuffer(chart), w, h);
    frame->attachments = VideoEncoding::colorAttachments();

    RemovedAtEnd movie{temporaryMoviePath("vantory-color-")};
    std::unique_ptr<MovieWriter> writer = startedWriter(movie.path, VideoEncoding::writerSettings(w, h, format), std::nullopt);
    for (int i = 0; i < 30; ++i) {
        waitForInput(WriterInput::video, *writer);
        if (!writer->appendVideo(SampleBuffer::makeVideo(frame, MediaTime(i, 30), MediaTime(1, 30))))
            raise(refusalOf(*writer), SelfTestError::appendFailed);
    }
    writer->markVideoFinished();
    finishWriting(writer, 15);

    ReadBack back = loadTracks(movie.path, true);
    if (!back.video || !back.firstFrame || !back.firstFrame->pixels) raise(SelfTestError::decodedFrameMissing);
    const PixelBuffer& decoded = *back.firstFrame->pixels;
    // The probes below use fixed coordinates, so a frame of another size would be read in the
    // wrong places.
    if (decoded.width() != w || decoded.height() != h) raise(SelfTestError::decodedFrameMissing);
    int error = 0;
    for (int k = 0; k < 16; ++k) {
        // Patch 6 is column 2 of row 1, so its centre is (480, 192) and its expected colour is
        // grey 160.
        Pixel p = probe(decoded, 192 * (k % 4) + 96, 128 * (k / 4) + 64);
        error = std::max({error, std::abs(p.red - kChart[k].red), std::abs(p.green - kChart[k].green), std::abs(p.blue - kChart[k].blue)});
    }
    // A difference of 4 still passes and 5 fails; the measured error goes along with the failure.
    if (error > 4) raise(SelfTestError::videoColorRoundTripFailed, error);
    return "maxRGBError=" + std::to_string(error) + "/255";
}

// Offers four seconds of frames with a pause from frame 30 up to frame 90, and expects a
// two-second movie without a gap. Picture times come from the clock, while the sound is built at
// its source time and then shifted by the time the clock has skipped.
std::string verifyPausedRecording(VideoRecordingFormat format) {
    constexpr int w = 320, h = 240;
    RemovedAtEnd movie{temporaryMoviePath("vantory-pause-")};
    std::unique_ptr<MovieWriter> writer =
        startedWriter(movie.path, VideoEncoding::writerSettings(w, h, format), MovieAudioSettings{48000, 1, 128000});
    PauseClock clock;
    int written = 0;
    for (int i = 0; i < 120; ++i) {
        if (i == 30) clock.isPaused = true;
        if (i == 90) clock.isPaused = false;
        std::optional<MediaTime> at = clock.writerTime(MediaTime(i, 30));
        // Skips the sound of a paused frame together with its picture, so neither track gets
        // material that the other lacks.
        if (!at) continue;
        waitForInput(WriterInput::video, *writer);
        Image picture = Image::constant({0.2 + 0.6 * (i % 30) / 30.0, 0.3, 0.6, 1}).cropped({0, 0, double(w), double(h)});
        PixelBufferRef frame = renderedBuffer(picture, w, h);
        if (!writer->appendVideo(SampleBuffer::makeVideo(frame, *at, MediaTime(1, 30)))) raise(refusalOf(*writer), SelfTestError::appendFailed);
        ++written;
        waitForInput(WriterInput::audio, *writer);
        // At frame 90 the sound is built at sample 144000, which is 3 seconds; after a 2-second
        // pause it belongs at 1 second. The shift is read after writerTime() has been called for
        // the same frame, so keep that order.
        SampleBufferRef audio = retimedSampleBuffer(syntheticAudioSampleBuffer(int64_t(i) * 1600, 1600, 48000), clock.skipped);
        if (!audio) raise(SelfTestError::pausedRetimeFailed);
        if (!writer->appendAudio(audio)) raise(refusalOf(*writer), SelfTestError::audioAppendFailed);
    }
    writer->markVideoFinished();
    writer->markAudioFinished();
    finishWriting(writer, 120);
    // Frames 0 to 29 and 90 to 119 make 60.
    if (written != 60) raise(SelfTestError::pausedFrameCountWrong);

    ReadBack back = loadTracks(movie.path, false);
    if (!back.video || !back.audio) raise(SelfTestError::audioTrackMissing);
    const double v = back.video->durationSeconds, a = back.audio->durationSeconds;
    // A pause left in the movie would bring it close to 4 seconds. The negated form also rejects
    // NaN, and the sound gets a slightly wider margin than the picture.
    if (!(std::abs(v - 2) < 0.1) || !(std::abs(a - 2) < 0.15)) raise(SelfTestError::pausedDurationWrong);
    // Needed besides the separate limits: 1.95 s of picture and 2.10 s of sound pass both of those
    // but lie 0.15 s apart.
    if (!(std::abs(v - a) < 0.1)) raise(SelfTestError::pausedTracksDesynced);
    return "video=" + formatFixed(v, 2) + "s audio=" + formatFixed(a, 2) + "s frames=" + std::to_string(written);
}

// Takes one mixer through four stages: microphone alone, microphone with system audio, system
// audio alone, and microphone again after system audio is switched off. The order matters, because
// the last stage also shows whether anything of the earlier system audio is left over.
std::string verifyAudioMixing() {
    AudioMixer mixer;
    std::vector<SampleBufferRef> emitted;
    // Each stage reads this list right after adding its input, so it relies on the mixer
    // delivering before the add call returns.
    mixer.onMixedBuffer = [&](const SampleBufferRef& buffer) { emitted.push_back(buffer); };
    auto floatSamples = [](const SampleBufferRef& buffer) {
        std::vector<float> out;
        const AudioPayload* audio = buffer ? buffer->audio() : nullptr;
        if (!audio || audio->planes.empty()) return out;
        // Joins the planes end to end, so the size counts the samples of all channels together.
        // Peak and mean do not depend on the order of the samples.
        for (const std::vector<uint8_t>& plane : audio->planes) {
            size_t n = plane.size() / sizeof(float);
            const float* f = reinterpret_cast<const float*>(plane.data());
            out.insert(out.end(), f, f + n);
        }
        return out;
    };
    // Requires exactly one buffer since the last clear, so both silence and a doubled output fail.
    auto onlyOutput = [&] {
        if (emitted.size() != 1) raise(SelfTestError::audioMixWrongOutput);
        return floatSamples(emitted.front());
    };
    auto peak = [](const std::vector<float>& s) {
        float m = 0;
        for (float v : s) m = std::max(m, std::abs(v));
        return double(m);
    };
    auto mean = [](const std::vector<float>& s) {
        double sum = 0;
        for (float v : s) sum += v;
        // An empty buffer gives NaN, which the negated comparisons below turn into a failure.
        return s.empty() ? std::nan("") : sum / double(s.size());
    };

    mixer.addMicrophone(syntheticAudioSampleBuffer(0, 1600, 48000));
    std::vector<float> pass = onlyOutput();
    const double passPeak = peak(pass);
    // 1600 frames must come out as 3200 floats, which is two channels.
    if (pass.size() != 3200 || !(std::abs(passPeak - 0.244140625) <= 0.02)) raise(SelfTestError::audioMixWrongOutput);

    emitted.clear();
    mixer.setSystemAudioEnabled(true);
    // System audio goes in first and must wait for the microphone: the two adds together may
    // produce just one buffer.
    mixer.addSystemAudio(syntheticSystemAudioBuffer(48000, 4800, 0.25f));
    mixer.addMicrophone(syntheticAudioSampleBuffer(48000, 1600, 48000));
    std::vector<float> mix = onlyOutput();
    const double mixPeak = peak(mix);
    // The peak is the sum 0.244140625 + 0.25, and the mean stays near 0.25 because the tone swings
    // evenly around zero. Losing the tone would lower the peak; losing the system audio would
    // lower the mean.
    if (!(std::abs(mixPeak - 0.494140625) <= 0.03) || !(std::abs(mean(mix) - 0.25) <= 0.02)) raise(SelfTestError::audioMixWrongOutput);

    emitted.clear();
    // With no microphone to wait for, system audio has to bring out a buffer by itself.
    mixer.setMicrophonePresent(false);
    mixer.addSystemAudio(syntheticSystemAudioBuffer(144000, 1600, 0.3f));
    std::vector<float> system = onlyOutput();
    if (system.size() != 3200 || !(std::abs(peak(system) - 0.3) <= 0.01)) raise(SelfTestError::audioMixWrongOutput);

    // Done before the list is cleared, so a buffer emitted by this switch would not count towards
    // the next stage.
    mixer.setMicrophonePresent(true);
    emitted.clear();
    mixer.setSystemAudioEnabled(false);
    mixer.addMicrophone(syntheticAudioSampleBuffer(96000, 1600, 48000));
    std::vector<float> after = onlyOutput();
    // The tone alone averages to about zero, so a remainder of the 0.25 or 0.3 level would show up
    // here.
    if (!(std::abs(mean(after)) <= 0.01)) raise(SelfTestError::audioMixWrongOutput);

    return "passthrough_peak=" + formatFixed(passPeak, 3) + " mixed_peak=" + formatFixed(mixPeak, 3);
}

}  // namespace vantory::WriterSelfTestSupport
